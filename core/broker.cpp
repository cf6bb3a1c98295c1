// Default answers of the optional BrokerHandle operations, for back-ends that
// do not offer them.

#include "core/broker.h"

#include <array>

namespace tavrik {

// Success here means only that nothing failed: no quotes are requested, and the caller gets no
// sign of that.
Status BrokerHandle::subscribe_quotes(const std::vector<std::string>&) { return {}; }

// A back-end that overrides this must also override reads_positions(), which otherwise keeps
// answering false; get_orders() and reads_orders() pair the same way.
Result<std::vector<Position>> BrokerHandle::get_positions() { return std::vector<Position>{}; }

Result<std::vector<Order>> BrokerHandle::get_orders() { return std::vector<Order>{}; }

Status BrokerHandle::request_order_history(int64_t, int64_t) { return {}; }

Status BrokerHandle::request_short_locate(const std::string&, int64_t) {
    return Error::http("Short locate not supported");
}

Status BrokerHandle::accept_short_locate(const std::string&) { return Error::http("Short locate not supported"); }

Status BrokerHandle::decline_short_locate(const std::string&) { return Error::http("Short locate not supported"); }

void BrokerHandle::disconnect() {}

Result<std::string> BrokerHandle::modify_order(const OrderChange&) {
    return Error::http("Changing an order is not supported by this broker");
}

Result<BracketIds> BrokerHandle::place_bracket(const BracketOrder&) {
    return Error::http("Brackets need an IBKR connection");
}

Result<std::string> BrokerHandle::place_stop(const StopOrder&) { return Error::http("Stops need an IBKR connection"); }

// Stopping succeeds even here, since nothing is streaming, so callers can clear the symbol without
// knowing the back-end; follow_book does the same.
Status BrokerHandle::follow_tape(const std::string& symbol) {
    if (symbol.empty()) return {};
    return Error::http("Time & sales needs an IBKR connection");
}

Status BrokerHandle::follow_book(const std::string& symbol) {
    if (symbol.empty()) return {};
    return Error::http("Level 2 needs an IBKR connection");
}

namespace {
// Both lookups below read this table, so a name and its kind convert back and forth unchanged. A
// new kind needs a row here and a larger count.
constexpr std::array<std::pair<StopOrder::Kind, const char*>, 4> kStopKinds{{
    {StopOrder::Kind::Stop, "STOP"},
    {StopOrder::Kind::StopLimit, "STOP LIMIT"},
    {StopOrder::Kind::Trail, "TRAIL"},
    {StopOrder::Kind::TrailLimit, "TRAIL LIMIT"},
}};
}  // namespace

const char* stop_kind_name(StopOrder::Kind kind) {
    for (const auto& [k, name] : kStopKinds) {
        if (k == kind) return name;
    }
    // Reached only for a kind without a row; the result is never null, but reads back as
    // Kind::Stop.
    return "STOP";
}

// Matches the whole text, case included: "STOP LIMIT" gives StopLimit, not Stop, while "trail"
// gives nullopt.
std::optional<StopOrder::Kind> stop_kind_from_name(std::string_view name) {
    for (const auto& [k, text] : kStopKinds) {
        if (name == text) return k;
    }
    return std::nullopt;
}

}  // namespace tavrik
