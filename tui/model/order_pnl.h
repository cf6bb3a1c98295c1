#pragma once
// The figure the orders table shows in an order's P&L cell. Where the broker
// books the order's profit itself (Order::realisedByBroker: IBKR books each
// execution against its cost, also for a position opened before the
// session), its figure is the one shown, and none for an order that
// realised nothing; the average-cost figure of realised_pnl stands in only
// where the broker gives nothing. What was shown for a finished order is
// kept for the session: the average-cost rule works back from the positions
// held now, and a position report that arrives after the fill (or the
// position closing altogether) must not change what the close realised,
// nor blank it; nor may a later report of the order that lacks the
// broker's figure (a fresh read of the orders).

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/types.h"

namespace tavrik::tui {

// What was shown for finished orders, by account, then order key; no value
// where the broker said the order realised nothing. (Keyed in two steps so
// that a day of orders is looked up without building a key for each.)
using KeptPnl = std::unordered_map<std::string, std::unordered_map<std::string, std::optional<double>>>;

// The figure per order key of `listed` (the table's orders): the broker's,
// else the one kept in `kept`, else `by_average_cost`'s. What finished
// orders show goes into `kept`.
std::unordered_map<std::string, double> order_pnl(const std::vector<const Order*>& listed,
                                                  std::unordered_map<std::string, double> by_average_cost,
                                                  KeptPnl& kept);

}  // namespace tavrik::tui
