/*
 * Compares a net position with the account's orders and builds a plan of order ids to cancel plus
 * either one changed order or one new order. plan_protective_stop takes the closing side and size
 * from the position, filters the orders through is_protective_stop, and sorts each match into the
 * change or the cancels. Nothing is sent and nothing is kept between calls.
 */
#include "core/protective_stop.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

namespace tavrik {
namespace {

// Matched exactly, case included. An order with no status matches none of these and so counts as
// working.
constexpr std::array<const char*, 6> kDone{"FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED", "EXPIRED"};
constexpr std::array<const char*, 4> kStopTypes{"STOP", "STOP_LIMIT", "TRAIL", "TRAIL_LIMIT"};

template <std::size_t N>
bool one_of(const Text& word, const std::array<const char*, N>& words) {
    for (const char* w : words) {
        if (word == w) return true;
    }
    return false;
}

}  // namespace

bool is_stop_type(std::string_view type) {
    for (const char* w : kStopTypes) {
        if (type == w) return true;
    }
    return false;
}

bool is_protective_stop(const Order& order, const std::string& symbol, const std::string& closing_side) {
    return order.instrument == symbol && order.side == closing_side && one_of(order.type, kStopTypes) &&
           !one_of(order.status, kDone);
}

Result<ProtectiveStopPlan> plan_protective_stop(double position_quantity, const std::string& account,
                                                const std::vector<Order>& orders, StopOrder wanted) {
    // NaN must stop here: it is not equal to 0, and it would otherwise fall through to "BUY"
    // below.
    if (!std::isfinite(position_quantity) || position_quantity == 0) {
        return Error::broker(fmt::format("No open position in {}", wanted.symbol));
    }
    // A position of -200 gives BUY 200, one of 200 gives SELL 200.
    wanted.side = position_quantity > 0 ? "SELL" : "BUY";
    wanted.quantity = std::fabs(position_quantity);

    ProtectiveStopPlan plan;
    for (const Order& order : orders) {
        if (!is_protective_stop(order, wanted.symbol, wanted.side)) continue;
        // An order without an account, or a call without one, passes this filter.
        if (order.account && !account.empty() && order.account != account) continue;
        // Only a plain stop's change carries all of the wanted stop (its stop price and size).
        if (!plan.change && wanted.kind == StopOrder::Kind::Stop && order.type == "STOP") {
            OrderChange change;
            change.account_id = account;
            change.order_id = order.orderId.str();
            change.symbol = wanted.symbol;
            change.side = wanted.side;
            change.tif = order.tif ? order.tif.str() : wanted.tif;
            change.quantity = wanted.quantity;
            change.stop_price = wanted.stop_price;
            plan.change = std::move(change);
            continue;
        }
        // With two working STOP orders, the first becomes the change and the second lands here.
        plan.cancels.push_back(order.orderId.str());
    }
    // Moved only after the loop, which reads the wanted symbol and side for each order.
    if (!plan.change) plan.place = std::move(wanted);
    return plan;
}

}  // namespace tavrik
