#pragma once
// The fat-finger guard: an order larger than the account's configured
// quantity or value limit is refused before anything reaches the broker.
// Hotkeys, the order form and position closes all ask here first.

#include <optional>
#include <string>

#include "core/config.h"
#include "core/types.h"

namespace tavrik::tui {

struct App;

// The refusal text for an order of `quantity` at `price`, or nothing when it
// may go. `price` is the order's limit price, or for a market order or a
// close the last known quote; without one an order under a value limit is
// refused. A limit that is absent or 0 does not apply; an order exactly at a
// limit may go.
std::optional<std::string> order_limit_refusal(const AccountConfig& limits, const std::string& symbol,
                                               double quantity, std::optional<double> price);

// The same check against the app's configuration; a refusal goes to the
// footer and true is returned.
bool refuse_over_limits(App& app, const std::string& symbol, double quantity, std::optional<double> price);

// Closing a whole position: its size at the quote of the side that reduces it.
bool refuse_close_over_limits(App& app, const Position& position, const std::string& symbol);

}  // namespace tavrik::tui
