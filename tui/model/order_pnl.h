#pragma once
// The figure the orders table shows in an order's P&L cell. The broker's own
// figure (Order::realisedPnl: IBKR books each execution against its cost,
// also for a position opened before the session) wins wherever it is given;
// the average-cost figure of realised_pnl stands in only where the broker
// gives none. A figure shown for a finished order is kept for the session:
// the average-cost rule works back from the positions held now, and a
// position report that arrives after the fill (or the position closing
// altogether) must not change what the close realised, nor blank it.

#include <string>
#include <unordered_map>
#include <vector>

#include "core/types.h"

namespace tavrik::tui {

// What was shown for finished orders, by account and order key.
using KeptPnl = std::unordered_map<std::string, double>;

// The figure per order key of `listed` (the table's orders): the broker's,
// else the one kept in `kept`, else `by_average_cost`'s. Figures of finished
// orders go into `kept`.
std::unordered_map<std::string, double> order_pnl(const std::vector<const Order*>& listed,
                                                  const std::unordered_map<std::string, double>& by_average_cost,
                                                  KeptPnl& kept);

}  // namespace tavrik::tui
