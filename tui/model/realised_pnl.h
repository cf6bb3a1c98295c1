#pragma once
// Realised profit and loss of closing orders, matched first in, first out
// against the opening fills of the same instrument.

#include <string>
#include <unordered_map>
#include <vector>

#include "core/types.h"

namespace tavrik::tui {

// `listed` is the orders table's list, newest first. Returns the P&L of each
// closing fill by its order key (orderChainId, else orderId).
std::unordered_map<std::string, double> realised_pnl(const std::vector<const Order*>& listed);

}  // namespace tavrik::tui
