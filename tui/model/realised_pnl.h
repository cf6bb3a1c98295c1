#pragma once
// Realised profit and loss of the orders that reduced a position, worked out
// the way the brokers book it (average cost): every fill of the day, oldest
// first, moves a running position per instrument; a fill against it realises
// (fill price − average price) per unit closed, signed by the side closed.
// Whatever was held before the day's first listed fill is found from the
// position held now, so a close of a position opened on another day has its
// figure too. The position effect of an order plays no part (a half-close
// sent as a plain sell is still a close, and IBKR reports none).

#include <string>
#include <unordered_map>
#include <vector>

#include "core/types.h"

namespace tavrik::tui {

// `listed` is the orders table's list, newest first; `positions` what is held
// now. Returns the P&L of each order that closed something, by its order key
// (orderChainId, else orderId). An order whose close cannot be priced (the
// position was opened before the day and is gone) has no entry.
std::unordered_map<std::string, double> realised_pnl(const std::vector<const Order*>& listed,
                                                     const std::vector<Position>& positions);

}  // namespace tavrik::tui
