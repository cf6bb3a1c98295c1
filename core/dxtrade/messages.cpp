// Decoding of one pushed envelope into a DxTradeMessage, and of a message
// into broker events. One decoder per message type, chosen from a table.

#include <array>
#include <cmath>
#include <string_view>

#include "core/debug.h"
#include "core/dxtrade/short_locate_convert.h"
#include "core/dxtrade/types.h"
#include "core/dxtrade/wire_reader.h"
#include "core/dxtrade/wire_records.h"

namespace tavrik::dxtrade {

namespace {

using Decoded = Result<DxTradeMessage>;
// A decoder fails only when the body does not match its wire record; the
// caller then reports it and keeps the message as Unknown.
using Decoder = Decoded (*)(WsEnvelope& envelope, const std::string& account);

// Used for log text only. Writing JSON out throws when a string in it is not UTF-8; the catch
// turns that into empty text, so a log line cannot break the handling of a message.
std::string compact(const Json& value) {
    try {
        return value.dump();
    } catch (const Json::exception&) {
        return "";
    }
}

void debug_raw_body(const WsEnvelope& envelope) {
    // The check comes before the formatting so that a large body is not written out as text when
    // debugging is off.
    if (debug_enabled()) diag_line(fmt::format("[ws] {} raw body: {}", envelope.type, compact(envelope.body)));
}

// The type is copied because into_message and decode_locate_update name it in their log lines. The
// body is moved out, so a caller must be finished with envelope.body by then.
msg::Unknown unknown_of(WsEnvelope& envelope) { return {envelope.type, std::move(envelope.body)}; }

Decoded decode_accounts(WsEnvelope& e, const std::string&) {
    Result<AccountsBody> body = accounts_body_from_json(e.body);
    if (!body) return body.error();
    return DxTradeMessage{msg::Accounts{std::move(body->availableAccounts), std::move(body->currentAccount)}};
}

Decoded decode_account_switched(WsEnvelope& e, const std::string&) {
    // Stays empty when the body is no object or has no textual accountId. The switch is still
    // reported then, as this decoder has no failing path.
    std::string to;
    if (e.body.is_object())
        if (auto it = e.body.find("accountId"); it != e.body.end() && it->is_string()) to = it->get<std::string>();
    debug_line("[ws] ACCOUNT_SWITCHED to {}", to);
    return DxTradeMessage{msg::AccountSwitched{std::move(to)}};
}

Decoded decode_account_metrics(WsEnvelope& e, const std::string& account) {
    Result<AccountMetricsBody> body = account_metrics_body_from_json(e.body);
    if (!body) return body.error();
    // A metrics message without figures changes nothing: no event, no complaint.
    if (!body->allMetrics) return DxTradeMessage{unknown_of(e)};
    // The figures carry the envelope's account, not one from the body; InitialPicture files the
    // message under that same id.
    return DxTradeMessage{msg::AccountMetrics{std::move(*body->allMetrics), account}};
}

// Fills the fields the platform leaves empty from the ones it does send.
void complete_order(Order& order, const Json& raw, const std::string& account) {
    // An account the order names itself wins; the envelope's is only a fallback, and an empty one
    // is not written.
    if (!order.account && !account.empty()) order.account = account;
    if (!order.instrument) {
        auto it = raw.find("instruments");
        // Object members are kept sorted by name, so the first is the smallest.
        if (it != raw.end() && it->is_object() && !it->empty()) order.instrument = it->begin().key();
    }
    // The sign of the quantity tells the side: -3 gives "SELL", 3 gives "BUY", and 0 counts as
    // "BUY". With neither a side nor a quantity the side stays unset.
    if (!order.side && order.quantity) order.side = *order.quantity >= 0 ? "BUY" : "SELL";
    if (!order.tif) order.tif = order.timeInForce;
    // Read from the raw element, and unlike the other fields here it replaces a value already in
    // the order. A reason that is not a string is ignored.
    if (const auto reason = raw.find("rejectReason"); reason != raw.end() && reason->is_string()) {
        order.rejectReason = reason->get<std::string>();
    }
    if (!order.issueTime && order.createdTime) order.issueTime = epoch_ms_to_iso(*order.createdTime);
    // A fill time is preferred to a modification time even when it is the older one: with
    // lastFillTime 2000 and modifiedTime 3000, the text is made from 2000. With neither, the field
    // stays unset.
    if (!order.transactionTime) {
        if (order.lastFillTime)
            order.transactionTime = epoch_ms_to_iso(*order.lastFillTime);
        else if (order.modifiedTime)
            order.transactionTime = epoch_ms_to_iso(*order.modifiedTime);
    }
}

Decoded decode_orders(WsEnvelope& e, const std::string& account) {
    // Logged before decoding, so the body can be read in the log even when the decoding below
    // fails.
    debug_raw_body(e);
    // The array is walked by hand instead of through read_array because complete_order needs each
    // raw element beside its decoded order.
    if (!e.body.is_array()) return Error::json("invalid type: " + describe_json(e.body) + ", expected a sequence");
    std::vector<Order> orders;
    orders.reserve(e.body.size());
    for (const Json& raw : e.body) {
        Result<Order> order = order_from_json(raw);
        // One malformed order fails the whole message, so a shortened list is not passed on as if
        // it were the full one.
        if (!order) return order.error();
        complete_order(*order, raw, account);
        orders.push_back(std::move(*order));
    }
    // Runs after the loop so that it sees the whole list, including the fields complete_order has
    // filled in.
    share_equal_text(orders);
    // An empty array still makes an Orders message. InitialPicture depends on this: an account
    // without orders would otherwise stay awaited.
    return DxTradeMessage{msg::Orders{account, std::move(orders)}};
}

Decoded decode_positions(WsEnvelope& e, const std::string& account) {
    debug_raw_body(e);
    Result<std::vector<Position>> positions = read_array<Position>(e.body, position_from_json);
    if (!positions) return positions.error();
    // As with orders, an empty list is passed on with its account, which tells InitialPicture that
    // the positions have come.
    return DxTradeMessage{msg::Positions{account, std::move(*positions)}};
}

Decoded decode_instruments(WsEnvelope& e, const std::string&) {
    Result<std::vector<Instrument>> list = read_array<Instrument>(e.body, instrument_from_json);
    if (!list) return list.error();
    return DxTradeMessage{msg::Instruments{std::move(*list)}};
}

Decoded decode_quotes(WsEnvelope& e, const std::string&) {
    Result<std::vector<QuoteWire>> wires = read_array<QuoteWire>(e.body, quote_wire_from_json);
    if (!wires) return wires.error();
    msg::Quotes out;
    out.quotes.reserve(wires->size());
    // An element without a symbol is skipped and the rest are kept. The mark price and date take
    // the places that decode_trades gives to a trade's last price and time.
    for (QuoteWire& w : *wires)
        if (w.symbol) out.quotes.push_back({std::move(*w.symbol), w.bid, w.ask, w.markPrice, w.date});
    return DxTradeMessage{std::move(out)};
}

Decoded decode_trades(WsEnvelope& e, const std::string&) {
    Result<std::vector<TradeWire>> wires = read_array<TradeWire>(e.body, trade_wire_from_json);
    if (!wires) return wires.error();
    msg::Trades out;
    out.quotes.reserve(wires->size());
    for (TradeWire& w : *wires) {
        if (!w.symbol) continue;
        // A trade says nothing of bid and ask, so both are left unset rather than given as zero.
        out.quotes.push_back({std::move(*w.symbol), std::nullopt, std::nullopt, w.last, w.time});
        // Pushed only together with a quote, so sizes[i] belongs to quotes[i]. A trade without a
        // quantity adds an empty entry to keep the two lists in step.
        out.sizes.push_back(w.quantity);
    }
    return DxTradeMessage{std::move(out)};
}

Decoded decode_summaries(WsEnvelope& e, const std::string&) {
    // A malformed summary is reported and dropped whole. Of a good one only
    // the previous close is taken (the base of the day's change); a close
    // that is no price (0, negative, out of range) is left out.
    Result<std::vector<SummaryWire>> wires = read_array<SummaryWire>(e.body, summary_wire_from_json);
    if (!wires) return wires.error();
    msg::Summaries out;
    for (SummaryWire& w : *wires) {
        // The presence tests must come before the dereferences. The finiteness test is needed for
        // NaN, which would pass the comparison with 0. A close of 101.5 is kept; 0 and -1 are
        // skipped without failing the message.
        if (!w.symbol || !w.prevDayClose || !std::isfinite(*w.prevDayClose) || *w.prevDayClose <= 0) continue;
        PriceQuote close;
        close.symbol = std::move(*w.symbol);
        close.previousClose = w.prevDayClose;
        out.quotes.push_back(std::move(close));
    }
    return DxTradeMessage{std::move(out)};
}

Decoded decode_locate_destinations(WsEnvelope& e, const std::string&) {
    Result<ShortLocateDestinationsBody> body = short_locate_destinations_from_json(e.body);
    if (!body) return body.error();
    return DxTradeMessage{msg::ShortLocateDestinations{std::move(body->destinationCodes)}};
}

Decoded decode_locate_orders(WsEnvelope& e, const std::string&) {
    debug_raw_body(e);
    Result<std::vector<ShortLocateOrderWire>> wires =
        read_array<ShortLocateOrderWire>(e.body, short_locate_order_from_json);
    if (!wires) return wires.error();
    // Taken once, so all requests converted from one message get the same time.
    const std::string now = now_iso();
    msg::ShortLocateOrders out;
    out.requests.reserve(wires->size());
    for (const ShortLocateOrderWire& w : *wires) out.requests.push_back(locate_from_order(w, now));
    return DxTradeMessage{std::move(out)};
}

// Serves four message types of the table below, which is why the log line takes the name from the
// envelope.
Decoded decode_locate_update(WsEnvelope& e, const std::string&) {
    debug_raw_body(e);
    Result<ShortLocateUpdateBody> body = short_locate_update_from_json(e.body);
    if (!body) return body.error();
    std::optional<ShortLocateRequest> request = locate_from_update(*body, now_iso());
    // A body that decodes but yields no request is no decoding error: it is logged here and handed
    // on as Unknown.
    if (!request) {
        debug_line("[ws] Failed to convert {} body to ShortLocateRequest", e.type);
        return DxTradeMessage{unknown_of(e)};
    }
    return DxTradeMessage{msg::ShortLocateUpdate{std::move(*request)}};
}

struct Entry {
    std::string_view type;
    Decoder decode;
};

// Searched from the top by exact, case-sensitive name. A new message type needs its decoder and a
// line here; without the line it ends as Unknown.
constexpr std::array kDecoders{
    Entry{"QUOTE", decode_quotes},  // by far the most frequent: first
    Entry{"TRADE", decode_trades},
    Entry{"SUMMARY", decode_summaries},
    Entry{"ORDERS", decode_orders},
    Entry{"POSITIONS", decode_positions},
    Entry{"ACCOUNT_METRICS", decode_account_metrics},
    Entry{"ACCOUNTS", decode_accounts},
    Entry{"ACCOUNT_SWITCHED", decode_account_switched},
    Entry{"INSTRUMENTS", decode_instruments},
    Entry{"SHORT_LOCATE_DESTINATIONS", decode_locate_destinations},
    Entry{"SHORT_LOCATE_ORDER", decode_locate_orders},
    Entry{"SHORT_LOCATE_UPDATE", decode_locate_update},
    Entry{"SHORT_LOCATE_QUOTE", decode_locate_update},
    Entry{"SHORT_LOCATE_STATUS", decode_locate_update},
    Entry{"SHORT_LOCATE_REQUEST", decode_locate_update},
};

// Joins the lambdas of into_broker_events into one visitor, the overload being picked by the
// message's type. There is no catch-all, so a new alternative in DxTradeMessage does not compile
// until it has a lambda.
template <typename... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Makes one event per quote, in order, and empties the quotes by moving them. The reserve counts
// only these quotes, as the callers pass a list that is still empty.
void add_price_updates(std::vector<BrokerEvent>& out, std::vector<PriceQuote>& quotes) {
    out.reserve(quotes.size());
    for (PriceQuote& q : quotes) out.emplace_back(events::PriceUpdate{std::move(q)});
}

}  // namespace

DxTradeMessage into_message(WsEnvelope envelope) {
    // Prices that were already converted skip the table and the JSON body. Envelopes of other
    // types, and those without ready prices, go through the decoders.
    if (envelope.prices) {
        if (envelope.type == "QUOTE") return msg::Quotes{std::move(*envelope.prices)};
        if (envelope.type == "TRADE") return msg::Trades{std::move(*envelope.prices), std::move(envelope.trade_sizes)};
    }
    const std::string account = value_to_string(envelope.accountId);
    for (const Entry& entry : kDecoders) {
        if (entry.type != envelope.type) continue;
        Decoded decoded = entry.decode(envelope, account);
        if (decoded) return std::move(*decoded);
        // A failed decoding is not passed to the caller as an error: it is logged, and the message
        // goes on as Unknown, so reading can continue.
        debug_line("[ws] Failed to parse {} body: {}", envelope.type, decoded.error().text());
        return unknown_of(envelope);
    }
    return unknown_of(envelope);
}

// The number of events depends on the message: one per quote or locate order, a single one for
// most other types, none for Unknown. Trade sizes do not enter the events, so whoever needs them
// must read them before handing the message over.
std::vector<BrokerEvent> into_broker_events(DxTradeMessage message) {
    std::vector<BrokerEvent> out;
    std::visit(
        Overloaded{
            [&](msg::Accounts& m) {
                events::Accounts e;
                e.accounts.reserve(m.available.size());
                for (DxTradeAccount& a : m.available) e.accounts.push_back(into_normalized(std::move(a)));
                // Without a current account e.current keeps its default, and the list of accounts
                // is still sent.
                if (m.current) e.current = into_normalized(std::move(*m.current));
                out.emplace_back(std::move(e));
            },
            [&](msg::AccountSwitched& m) { out.emplace_back(events::AccountSwitched{std::move(m.account_id)}); },
            [&](msg::AccountMetrics& m) {
                out.emplace_back(events::Metrics{std::move(m.metrics), std::move(m.account_id)});
            },
            [&](msg::Orders& m) { out.emplace_back(events::Orders{std::move(m.account_id), std::move(m.orders)}); },
            [&](msg::Positions& m) {
                out.emplace_back(events::Positions{std::move(m.account_id), std::move(m.positions)});
            },
            [&](msg::Instruments& m) { out.emplace_back(events::Instruments{std::move(m.instruments)}); },
            [&](msg::Quotes& m) { add_price_updates(out, m.quotes); },
            [&](msg::Trades& m) { add_price_updates(out, m.quotes); },
            [&](msg::Summaries& m) { add_price_updates(out, m.quotes); },
            [&](msg::ShortLocateDestinations& m) {
                out.emplace_back(events::ShortLocateDestinations{std::move(m.destinations)});
            },
            [&](msg::ShortLocateUpdate& m) { out.emplace_back(events::ShortLocateUpdate{std::move(m.request)}); },
            [&](msg::ShortLocateOrders& m) {
                out.reserve(m.requests.size());
                // Each listed request becomes the same kind of event as a single update, so
                // receivers need only one way of handling both.
                for (ShortLocateRequest& r : m.requests) out.emplace_back(events::ShortLocateUpdate{std::move(r)});
            },
            [&](msg::Unknown& m) {
                // Only logged, with the body cut to 200 characters, and no event is made. The
                // check avoids writing out the body when debugging is off.
                if (debug_enabled())
                    diag_line(fmt::format("[ws] Unhandled message type={} body={:.200}", m.type, compact(m.body)));
            },
        },
        message);
    return out;
}

}  // namespace tavrik::dxtrade
