// Default answers of the optional BrokerHandle operations, for back-ends that
// do not offer them.

#include "core/broker.h"

namespace tavrik {

// Reports success without doing anything, so callers need no special case for such a back-end. The
// short-locate defaults below return an error instead.
Status BrokerHandle::subscribe_quotes(const std::vector<std::string>&) { return {}; }

Result<std::vector<Position>> BrokerHandle::get_positions() { return std::vector<Position>{}; }

Result<std::vector<Order>> BrokerHandle::get_orders() { return std::vector<Order>{}; }

// Success here does not mean that any history will arrive.
Status BrokerHandle::request_order_history(int64_t, int64_t) { return {}; }

Status BrokerHandle::request_short_locate(const std::string&, int64_t) {
    return Error::http("Short locate not supported");
}

Status BrokerHandle::accept_short_locate(const std::string&) { return Error::http("Short locate not supported"); }

Status BrokerHandle::decline_short_locate(const std::string&) { return Error::http("Short locate not supported"); }

void BrokerHandle::disconnect() {}

// The refusal comes back as an error value, not an exception, and the change is not looked at. A
// back-end that can change orders has to override this.
Result<std::string> BrokerHandle::modify_order(const OrderChange&) {
    return Error::http("Changing an order is not supported by this broker");
}

Result<BracketIds> BrokerHandle::place_bracket(const BracketOrder&) {
    return Error::http("Brackets need an IBKR connection");
}

}  // namespace tavrik
