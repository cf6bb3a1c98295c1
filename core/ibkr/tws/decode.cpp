// Message dispatch: one table from message id to name and body decoder.

#include <array>
#include <limits>
#include <string>

#include "core/ibkr/tws/contract_fields.h"
#include "core/ibkr/tws/incoming.h"

namespace tavrik::tws {
namespace {

// Cuts the list at its commas and drops empty pieces, keeping the order. "A1,,B2," gives "A1",
// then an empty piece that is left out, then "B2"; the last comma leaves an empty rest, which ends
// the loop. Empty text gives an empty vector.
std::vector<std::string> split_accounts(std::string_view list) {
    std::vector<std::string> out;
    while (!list.empty()) {
        auto comma = list.find(',');
        std::string_view piece = list.substr(0, comma);
        if (!piece.empty()) out.emplace_back(piece);
        // The last piece has no comma after it. Without this exit npos + 1 would wrap to 0,
        // nothing would be removed and the loop would never end.
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return out;
}

// The error message is read without a version field, so its first field is already the id;
// skipping one here would shift every field after it.
Incoming notice(FieldReader& r) {
    Notice n;
    n.id = r.int32("id");
    n.code = r.int32("errorCode");
    n.message = r.unescaped_text("errorString");
    n.advanced_order_reject_json = r.unescaped_text("advancedOrderRejectJson");
    n.time_ms = r.int64("errorTime");
    return n;
}

Incoming next_valid_id(FieldReader& r) {
    r.skip("version");
    return NextValidId{r.int32("orderId")};
}

Incoming managed_accounts(FieldReader& r) {
    r.skip("version");
    return ManagedAccounts{split_accounts(r.raw("accountsList"))};
}

Incoming current_time(FieldReader& r) {
    r.skip("version");
    const std::int64_t seconds = r.int64("time");
    // Seconds whose milliseconds do not fit 64 bits are no time at all.
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
    // The check comes before the multiplication because signed overflow is undefined. A time of
    // 1,700,000,000 s passes and becomes 1,700,000,000,000 ms.
    if (seconds > kLimit || seconds < -kLimit) {
        r.fail("time", std::to_string(seconds) + " seconds is out of range");
        return CurrentTime{};
    }
    return CurrentTime{seconds * 1000};
}

// Already in milliseconds, so it fills the same CurrentTime record as current_time without
// scaling; whoever receives the record sees one unit for both messages.
Incoming current_time_millis(FieldReader& r) { return CurrentTime{r.int64("timeInMillis")}; }

Incoming position(FieldReader& r) {
    Position p;
    r.skip("version");
    p.account = r.text("account");
    read_contract(r, p.contract);
    p.position = r.decimal("position");
    p.avg_cost = r.number("avgCost");
    return p;
}

Incoming account_summary(FieldReader& r) {
    AccountSummaryRow row;
    r.skip("version");
    row.req_id = r.int32("reqId");
    row.account = r.text("account");
    row.tag = r.text("tag");
    row.value = r.text("value");
    row.currency = r.text("currency");
    return row;
}

// The three amounts are read as optional, so that an amount TWS leaves unset is not taken for a
// profit of zero.
Incoming pnl(FieldReader& r) {
    PnL p;
    p.req_id = r.int32("reqId");
    p.daily_pnl = r.optional_number("dailyPnL");
    p.unrealized_pnl = r.optional_number("unrealizedPnL");
    p.realized_pnl = r.optional_number("realizedPnL");
    return p;
}

Incoming order_bound(FieldReader& r) {
    OrderBound b;
    b.perm_id = r.int64("permId");
    b.client_id = r.int32("clientId");
    b.order_id = r.int32("orderId");
    return b;
}

// For end markers that name their request. End must be an aggregate whose first member takes the
// request id; bare_end serves the markers that carry no id.
template <typename End>
Incoming req_end(FieldReader& r) {
    r.skip("version");
    return End{r.int32("reqId")};
}

template <typename End>
Incoming bare_end(FieldReader& r) {
    r.skip("version");
    return End{};
}

// Gives a decoder that returns its own record type the signature the table needs, by converting
// the record to Incoming. The decoder is a template argument, so each use is a plain function
// pointer with no state.
template <auto Decode>
Incoming wrap(FieldReader& r) {
    return Decode(r);
}

struct Entry {
    int id;
    const char* name;
    Incoming (*decode)(FieldReader&);
};

// A new message needs an entry here and a raised array size. Too many entries for the size do not
// compile, but too few do: the rest would be zero-filled, with id 0 and a null decoder that
// find_entry could return.
constexpr std::array<Entry, 32> kTable{{
    {msg_in::kTickPrice, "tickPrice", wrap<decode_tick_price>},
    {msg_in::kTickSize, "tickSize", wrap<decode_tick_size>},
    {msg_in::kOrderStatus, "orderStatus", wrap<decode_order_status>},
    {msg_in::kError, "error", notice},
    {msg_in::kOpenOrder, "openOrder", wrap<decode_open_order>},
    {msg_in::kNextValidId, "nextValidId", next_valid_id},
    {msg_in::kContractData, "contractData", wrap<decode_contract_data>},
    {msg_in::kExecDetails, "execDetails", wrap<decode_exec_details>},
    {msg_in::kUpdateMktDepth, "updateMktDepth", wrap<decode_update_mkt_depth>},
    {msg_in::kUpdateMktDepthL2, "updateMktDepthL2", wrap<decode_update_mkt_depth_l2>},
    {msg_in::kManagedAccounts, "managedAccounts", managed_accounts},
    {msg_in::kHistoricalData, "historicalData", wrap<decode_historical_data>},
    {msg_in::kTickGeneric, "tickGeneric", wrap<decode_tick_generic>},
    {msg_in::kTickString, "tickString", wrap<decode_tick_string>},
    {msg_in::kCurrentTime, "currentTime", current_time},
    {msg_in::kContractDataEnd, "contractDataEnd", req_end<ContractDataEnd>},
    {msg_in::kOpenOrderEnd, "openOrderEnd", bare_end<OpenOrderEnd>},
    {msg_in::kExecDetailsEnd, "execDetailsEnd", req_end<ExecDetailsEnd>},
    {msg_in::kTickSnapshotEnd, "tickSnapshotEnd", req_end<TickSnapshotEnd>},
    {msg_in::kMarketDataType, "marketDataType", wrap<decode_market_data_type>},
    {msg_in::kCommissionReport, "commissionReport", wrap<decode_commission_report>},
    {msg_in::kPosition, "position", position},
    {msg_in::kPositionEnd, "positionEnd", bare_end<PositionEnd>},
    {msg_in::kAccountSummary, "accountSummary", account_summary},
    {msg_in::kAccountSummaryEnd, "accountSummaryEnd", req_end<AccountSummaryEnd>},
    {msg_in::kSymbolSamples, "symbolSamples", wrap<decode_symbol_samples>},
    {msg_in::kTickReqParams, "tickReqParams", wrap<decode_tick_req_params>},
    {msg_in::kPnl, "pnl", pnl},
    {msg_in::kTickByTick, "tickByTick", wrap<decode_tick_by_tick>},
    {msg_in::kOrderBound, "orderBound", order_bound},
    {msg_in::kHistoricalDataEnd, "historicalDataEnd", wrap<decode_historical_data_end>},
    {msg_in::kCurrentTimeInMillis, "currentTimeInMillis", current_time_millis},
}};

// Takes the first match, so ids must be unique in the table. The pointer stays valid for the whole
// run because the table is static; null means the id has no decoder.
const Entry* find_entry(int id) {
    for (const Entry& e : kTable) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

}  // namespace

std::string incoming_name(int id) {
    const Entry* e = find_entry(id);
    return e ? e->name : "message " + std::to_string(id);
}

// Reads the id, then lets the decoder of that id consume the body from the same reader. The
// decoders read field after field without checking, so a record built after a failed read may hold
// meaningless values; the reader's state decides whether it is handed out.
Result<Incoming> decode_message(FieldReader& reader) {
    std::int32_t id = reader.int32("msgId");
    if (!reader.ok()) return Error{ErrorCode::Protocol, "malformed message: " + reader.error()};
    const Entry* entry = find_entry(id);
    // An id outside the table is a normal result and not an error, so a message this client has no
    // decoder for does not count as malformed.
    if (!entry) return Incoming{Unhandled{id}};
    Incoming message = entry->decode(reader);
    // This one check covers the whole body, including failures a decoder reported itself, such as
    // the range check in current_time.
    if (!reader.ok()) {
        return Error{ErrorCode::Protocol,
                     std::string("malformed ") + entry->name + " message (id " + std::to_string(id) + "): " + reader.error()};
    }
    return message;
}

Result<Incoming> decode_message(std::string_view payload) {
    // Each field is closed by a NUL, the last one too, so a payload without it was cut short or is
    // not in this format. The empty test must stand first: back() on an empty view is undefined.
    if (payload.empty() || payload.back() != '\0') {
        return Error{ErrorCode::Protocol, "malformed message: the payload does not end with a field terminator"};
    }
    FieldReader reader(payload);
    return decode_message(reader);
}

std::optional<ServerHello> decode_server_hello(std::string_view payload) {
    FieldReader reader(payload);
    // The hello has no message id, only the version and the time, as in "200", NUL, time, NUL. The
    // count is taken before anything is read, since reading lowers it.
    if (payload.empty() || payload.back() != '\0' || reader.fields_left() != 2) return std::nullopt;
    ServerHello hello;
    hello.version = reader.int32("serverVersion");
    hello.connection_time = reader.text("connectionTime");
    if (!reader.ok()) return std::nullopt;
    return hello;
}

}  // namespace tavrik::tws
