/*
 * Translates TWS order records and status reports into the front-end's Order. order_from_ibkr does
 * the main work: it picks the order's id through tws_order_key, translates TWS's words through the
 * tables, and fills prices according to the order type. order_as_sent passes an order that TWS has
 * not yet described through the same path, so both kinds come out alike. The functions keep no
 * state; the id prefix written here is also what modify_order tests before it parses an id.
 */
#include "core/ibkr/order_mapping.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace tavrik::ibkr {

namespace {

// An exact, case-sensitive search; nullptr on a miss leaves the fallback to the caller, and the
// callers differ in what they fall back to.
template <std::size_t N>
const char* lookup(const std::array<std::pair<const char*, const char*>, N>& table, const std::string& word) {
    for (const auto& [from, to] : table) {
        if (word == from) return to;
    }
    return nullptr;
}

constexpr std::array<std::pair<const char*, const char*>, 8> kStatuses{{
    {"ApiPending", "PENDING"},
    {"PendingSubmit", "PENDING"},
    {"PreSubmitted", "PENDING"},
    {"Submitted", "WORKING"},
    {"Filled", "FILLED"},
    {"Cancelled", "CANCELLED"},
    {"ApiCancelled", "CANCELLED"},
    {"Inactive", "REJECTED"},
}};

constexpr std::array<std::pair<const char*, const char*>, 6> kOrderTypes{{
    {"MKT", "MARKET"},
    {"LMT", "LIMIT"},
    {"STP", "STOP"},
    {"STP LMT", "STOP_LIMIT"},
    {"TRAIL", "TRAIL"},
    {"TRAIL LIMIT", "TRAIL_LIMIT"},
}};

constexpr std::array<std::pair<const char*, const char*>, 3> kTimesInForce{{
    {"GTC", "GTC"},
    {"IOC", "IOC"},
    {"GTD", "GTD"},
}};

// Order types that carry no limit price. TWS still reports a limit price
// for them (0.0), which would read as a limit of 0.
bool has_no_limit_price(const std::string& order_type) {
    // A TRAIL LIMIT's limit follows its stop by lmtPriceOffset; no fixed limit.
    static constexpr std::array<const char*, 6> kWithout{"MKT", "MOC", "MIT", "STP", "TRAIL", "TRAIL LIMIT"};
    return std::find_if(kWithout.begin(), kWithout.end(), [&](const char* type) { return order_type == type; }) !=
           kWithout.end();
}

// Order types whose auxPrice is the price that triggers them.
bool has_stop_price(const std::string& order_type) { return order_type == "STP" || order_type == "STP LMT"; }
bool is_trailing(const std::string& order_type) { return order_type == "TRAIL" || order_type == "TRAIL LIMIT"; }

// An unset Decimal becomes nullopt, so a quantity TWS did not report is not shown as 0.
std::optional<double> decimal_value(const tws::Decimal& value) {
    if (!value.is_set()) return std::nullopt;
    return value.to_double();
}

}  // namespace

// An order id of 0 or below does not single out an order, so the permanent id takes over when
// there is one: (0, 987) gives {987, true}, (42, 987) gives {42, false}, (0, 0) gives {0, false}.
// The flag keeps the two kinds of number apart when their values coincide.
TwsOrderKey tws_order_key(std::int32_t order_id, std::int64_t perm_id) {
    if (order_id <= 0 && perm_id != 0) return {perm_id, true};
    return {order_id, false};
}

TwsOrderKey tws_order_key(const tws::OpenOrder& record) { return tws_order_key(record.order_id, record.order.perm_id); }

TwsOrderKey tws_order_key(const tws::OrderStatus& status) { return tws_order_key(status.order_id, status.perm_id); }

namespace {
constexpr std::string_view kTwsEnteredPrefix = "TWS-";
}

// The prefix keeps a permanent id from being read back as an API order id: 987 becomes "TWS-987",
// which is not a plain integer.
std::string tws_entered_order_id(std::int64_t perm_id) {
    return std::string(kTwsEnteredPrefix) + std::to_string(perm_id);
}

bool is_tws_entered_order_id(const std::string& order_id) { return order_id.starts_with(kTwsEnteredPrefix); }

// A status outside the table is passed on in capitals: "PendingCancel" becomes "PENDINGCANCEL".
// Only a to z are changed, whatever the locale.
std::string normalize_order_status(const std::string& status) {
    if (const char* known = lookup(kStatuses, status)) return known;
    std::string upper = status;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return upper;
}

std::string order_type_from_tws(const std::string& order_type) {
    if (const char* known = lookup(kOrderTypes, order_type)) return known;
    return order_type;
}

// "DAY" needs no table row because it is the fallback; other unlisted values read as DAY too.
std::string tif_from_tws(const std::string& tif) {
    if (const char* known = lookup(kTimesInForce, tif)) return known;
    return "DAY";
}

// Anything but an exact "BUY" counts as a sell, so a short sale ("SSHORT") reads SELL.
std::string side_from_action(const std::string& action) { return action == "BUY" ? "BUY" : "SELL"; }

// "PendingSubmit" makes the order read PENDING. With no status report passed, its filled and
// remaining quantities stay unset.
Order order_as_sent(std::int32_t order_id, const tws::Contract& contract, const tws::Order& order) {
    tws::OpenOrder record;
    record.order_id = order_id;
    record.contract = contract;
    record.order = order;
    record.state.status = "PendingSubmit";
    return order_from_ibkr(record, nullptr);
}

// `status` may be null. When given, its status word replaces the one in the record, and it is the
// only source of the fill figures.
Order order_from_ibkr(const tws::OpenOrder& record, const tws::OrderStatus* status) {
    const tws::Order& order = record.order;
    Order out;
    out.account = order.account;
    const TwsOrderKey key = tws_order_key(record);
    out.orderId = key.by_perm_id ? tws_entered_order_id(key.id) : std::to_string(record.order_id);
    out.orderChainId = out.orderId;
    out.instrument = record.contract.symbol;
    out.side = side_from_action(order.action);
    out.type = order_type_from_tws(order.order_type);
    out.tif = tif_from_tws(order.tif);
    out.timeInForce = out.tif;
    out.status = normalize_order_status(status ? status->status : record.state.status);
    out.quantity = decimal_value(order.total_quantity);
    // The type decides which prices are shown: a "STP LMT" gets both its limit and its trigger, a
    // "STP" only the trigger, a "LMT" only the limit.
    if (!has_no_limit_price(order.order_type)) out.limitPrice = order.lmt_price;
    if (has_stop_price(order.order_type)) out.stopPrice = order.aux_price;
    // A trail's stop is where TWS last said it stands (its auxPrice is the trail).
    if (is_trailing(order.order_type)) out.stopPrice = order.trail_stop_price;
    // A bracket's stop and target name their entry, so the table can list them under it.
    if (order.parent_id > 0) out.parentOrderId = std::to_string(order.parent_id);
    if (status) {
        out.filledQuantity = decimal_value(status->filled);
        out.remainingQuantity = decimal_value(status->remaining);
        // An average of 0 means nothing has filled yet, so it is left unset and not shown as a
        // price.
        if (status->avg_fill_price > 0) out.averagePrice = status->avg_fill_price;
    }
    return out;
}

}  // namespace tavrik::ibkr
