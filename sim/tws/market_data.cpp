// The gateway's market data: reqMarketDataType, reqMktData and cancelMktData,
// and the ticks of the running requests from the book's price walk.

#include <cmath>

#include <fmt/format.h>

#include "sim/tws/core.h"
#include "sim/tws/messages.h"
#include "sim/tws/wire.h"

namespace tavrik::sim {
namespace {

// Tick type ids: live, and the delayed ones TWS uses without a subscription.
struct TickIds {
    // The sets below are filled by position, so a change of this order must be made in both of
    // them too.
    int bid, ask, last, bid_size, ask_size, last_size, close;
};
constexpr TickIds kLiveTicks{1, 2, 4, 0, 3, 5, 9};
constexpr TickIds kDelayedTicks{66, 67, 68, 69, 70, 71, 75};

// Shares reported on both sides of the quote; the price walk supplies prices, not sizes.
constexpr std::int64_t kQuoteSize = 100;

using twsgw::int_at;

}  // namespace

// The type is kept on the connection and read when a later reqMktData arrives. Requests already
// running keep the choice stored with them.
void GatewayCore::on_req_market_data_type(GatewayConnection& c, const Fields& f) {
    auto type = int_at(f, 2);
    if (!type || *type < 1 || *type > 4) return malformed(c, -1);
    c.market_data_type = *type;
}

// The checks run from malformed to duplicate, unlisted and unsubscribed, and each one returns
// before the request is stored. A refused id therefore stays free and can be used again.
void GatewayCore::on_req_mkt_data(GatewayConnection& c, const Fields& f) {
    // A stock request has 20 fields; the gateway serves nothing else.
    auto req_id = int_at(f, 2);
    // The length check also covers the reads of fields 4 and 5 below.
    if (!req_id || f.size() < 20) return malformed(c, -1);
    const std::int64_t now = now_ms();
    if (c.quotes.count(*req_id)) {
        send(c, twsgw::error_message(*req_id, 322, "Error processing request:-'bW' : cause - Duplicate ticker id", now));
        return;
    }
    const std::string& symbol = f[4];
    const std::string& sec_type = f[5];
    std::optional<double> previous_close;
    // The listing pointer belongs to the book, so it stays inside the callback; what is needed
    // later is copied out.
    const bool found = market_.with([&](Book& book) {
        const InstrumentSpec* listed = book.find_instrument(symbol);
        if (listed && listed->previous_close > 0) previous_close = listed->previous_close;
        return listed != nullptr;
    });
    // An empty security type passes as a stock.
    if (!found || (sec_type != "STK" && !sec_type.empty())) {
        send(c, twsgw::error_message(*req_id, 200, "No security definition has been found for the request", now));
        return;
    }
    const bool delayed_allowed = c.market_data_type == 3 || c.market_data_type == 4;
    if (options_.delayed_quotes && !delayed_allowed) {
        send(c, twsgw::error_message(*req_id, 354,
                                     "Requested market data is not subscribed.Delayed market data is available." +
                                         std::string("Error&NASDAQ.NMS/TOP/ALL"),
                                     now));
        return;
    }
    // Delay follows the gateway's option, not the client's wish: a client that asked for type 3
    // still gets live tick ids when delayed_quotes is off.
    QuoteRequest request{symbol, options_.delayed_quotes};
    if (request.delayed) {
        send(c, twsgw::error_message(*req_id, 10167,
                                     "Requested market data is not subscribed. Displaying delayed market data.", now));
    }
    // The paper market never closes, so frozen data is never what flows.
    send(c, twsgw::market_data_type(*req_id, request.delayed ? 3 : 1));
    // The market-data increment: TWS sends it whatever the order tick (contract details) is.
    send(c, twsgw::tick_req_params(*req_id, 0.01, "9c0001", 3));
    // Stored before the first prices go out; from here on send_quotes() serves it too, until it is
    // cancelled or the data is lost.
    c.quotes[*req_id] = request;
    // TWS sends the previous session's close once, with the first prices.
    if (previous_close) {
        send(c, twsgw::tick_price(*req_id, (request.delayed ? kDelayedTicks : kLiveTicks).close, *previous_close, 0, 0));
    }
    // The first quote goes out at once, without waiting for the next market step or quote
    // interval.
    send_quote(c, *req_id, request);
}

// A successful cancel is silent; an id that is not running gets error 300.
void GatewayCore::on_cancel_mkt_data(GatewayConnection& c, const Fields& f) {
    auto req_id = int_at(f, 2);
    if (!req_id) return malformed(c, -1);
    if (c.quotes.erase(*req_id) == 0) {
        send(c, twsgw::error_message(*req_id, 300, fmt::format("Can't find EId with tickerId:{}", *req_id), now_ms()));
    }
}

void GatewayCore::lose_market_data() {
    std::lock_guard lock(mutex_);
    for (auto& c : connections_) {
        // Connections that have not finished their handshake hold no requests worth dropping and
        // get no error.
        if (!c->started) continue;
        c->quotes.clear();
        // Id -1 marks a message that belongs to no request. Clients must ask anew to get ticks
        // again.
        send(*c, twsgw::error_message(-1, 1101,
                                      "Connectivity between IB and Trader Workstation has been restored - data lost.",
                                      now_ms()));
    }
}

void GatewayCore::send_quotes() {
    for (auto& c : connections_) {
        for (const auto& [req_id, request] : c->quotes) send_quote(*c, req_id, request);
    }
}

// Sends price and size in pairs, bid first. On a live request the bid goes out as tick type 1 and
// its size as type 0; on a delayed one they are 66 and 69.
void GatewayCore::send_quote(GatewayConnection& c, std::int32_t req_id, const QuoteRequest& request) {
    auto quote = market_.with([&](Book& book) { return book.quote(request.symbol); });
    // Without a quote from the book, the client hears nothing this round.
    if (!quote) return;
    const TickIds& ids = request.delayed ? kDelayedTicks : kLiveTicks;
    send(c, twsgw::tick_price(req_id, ids.bid, quote->bid, kQuoteSize, 1));
    send(c, twsgw::tick_size(req_id, ids.bid_size, kQuoteSize));
    send(c, twsgw::tick_price(req_id, ids.ask, quote->ask, kQuoteSize, 1));
    send(c, twsgw::tick_size(req_id, ids.ask_size, kQuoteSize));
    // The last price is left out while the book has none, so the client does not take a made-up
    // number for a trade.
    if (quote->last) {
        send(c, twsgw::tick_price(req_id, ids.last, *quote->last, 1, 0));
        send(c, twsgw::tick_size(req_id, ids.last_size, 1));
    }
}

}  // namespace tavrik::sim
