#pragma once
// The reference price of a limit order from the latest quote of a symbol.

#include <optional>
#include <string>

#include "core/state.h"

namespace tavrik::tui {

// A buy takes the ask, a sell the bid, either falling back to the last price;
// the offset (when present) is added for both sides. Absent without a quote
// or when neither price is known.
std::optional<double> get_limit_price(const AppState& state, const std::string& symbol, bool buy,
                                      std::optional<double> offset);

}  // namespace tavrik::tui
