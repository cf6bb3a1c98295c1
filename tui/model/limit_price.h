#pragma once
// The reference price of a limit order from the latest quote of a symbol,
// and a stop order read against that quote.

#include <optional>
#include <string>

#include "core/broker.h"
#include "core/state.h"

namespace tavrik::tui {

// A buy takes the ask, a sell the bid, either falling back to the last price;
// the offset (when present) is added for both sides. Absent without a quote
// or when neither price is known.
std::optional<double> get_limit_price(const AppState& state, const std::string& symbol, bool buy,
                                      std::optional<double> offset);

// Whether a stop order can go against the symbol's quote now (a sell stop
// below the bid, a buy stop above the ask; core/stop_rules.h): the reason
// it cannot, or nothing. Without a quote only its fields are checked.
std::optional<std::string> stop_problem_at_quote(const StopOrder& order, const AppState& state);

}  // namespace tavrik::tui
