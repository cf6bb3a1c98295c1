#pragma once
// The fat-finger guard: an order larger than the account's configured
// quantity or value limit is refused before anything reaches the broker.

#include <optional>
#include <string>

#include "core/config.h"

namespace tavrik::tui {

// The refusal text for an order of `quantity` at `price`, or nothing when it
// may go. `price` is the order's limit price, or for a market order or a
// close the last known quote; without one an order under a value limit is
// refused. A limit that is absent or 0 does not apply; an order exactly at a
// limit may go.
std::optional<std::string> order_limit_refusal(const AccountConfig& limits, const std::string& symbol,
                                               double quantity, std::optional<double> price);

}  // namespace tavrik::tui
