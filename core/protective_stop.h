#pragma once
// What a "protect the position" key sends (stop_position, trail_position):
// one stop for the whole position of a symbol, never a second. A working
// STOP on the closing side is moved and resized under its own id; any other
// protective stop of the symbol (another kind, whose trail or limit a change
// cannot carry, or a second one) is cancelled first and the wanted one placed.
// Pure: the front-end decides from the orders on screen, the desk sends.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/broker.h"
#include "core/result.h"
#include "core/types.h"

namespace tavrik {

struct ProtectiveStopPlan {
    std::vector<std::string> cancels;     // sent first, in this order
    std::optional<OrderChange> change;    // the stop moved to the new price and size
    std::optional<StopOrder> place;       // a new stop, when none could be moved
};

// `position_quantity`: the symbol's net position (negative short); `orders`:
// the account's orders as shown (done ones are passed over); `wanted`: the
// stop asked for (kind, prices, trail, tif) — its symbol, side and size are
// set here from the position. Fails with "No open position in {symbol}".
Result<ProtectiveStopPlan> plan_protective_stop(double position_quantity, const std::string& account,
                                                const std::vector<Order>& orders, StopOrder wanted);

// Whether an order type is one of the stop kinds: STOP, STOP_LIMIT, TRAIL,
// TRAIL_LIMIT (as the orders table has them).
bool is_stop_type(std::string_view type);

// Whether `order` is a working stop of any kind on `closing_side` of `symbol`.
bool is_protective_stop(const Order& order, const std::string& symbol, const std::string& closing_side);

}  // namespace tavrik
