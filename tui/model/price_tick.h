#pragma once
// Moving a limit price by whole ticks of its instrument, so that a price
// changed by a key is always one the exchange accepts and prints exactly as
// the trader expects (189.21, never 189.21000000000001).

#include <optional>

namespace tavrik::tui {

// The instrument's price increment (IBKR's minimum tick, DXtrade's
// priceIncrement) when it is known and above 0; otherwise one unit of the
// last of the `price_decimals` it is quoted with (a precision of 4: 0.0001),
// 0.01 for two decimals.
double price_tick(std::optional<double> price_increment, int price_decimals = 2);

// `price` moved `steps` ticks (positive up, negative down). A price between
// two ticks moves to the next tick in that direction first: one step up from
// 189.203 with a 0.01 tick is 189.21. The result is the double nearest to the
// decimal tick multiple. Absent when it would not be above 0, or when the
// price or the tick is not a finite number above 0.
std::optional<double> step_price(double price, double tick, int steps);

// `price` rounded to the nearest tick, with the same exactness.
double round_to_tick(double price, double tick);

}  // namespace tavrik::tui
