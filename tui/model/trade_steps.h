#pragma once
// What an instrument trades in: the price tick and the quantity step, and
// the rounding of prices and quantities to them. An order is sent exactly
// as it is shown: the price and quantity written here are the ones that go
// to the broker and the ones the footer repeats.

#include <optional>
#include <string>

#include "core/state.h"

namespace tavrik::tui {

struct TradeSteps {
    std::optional<double> tick;           // the smallest price move, when known
    int price_decimals = 2;               // digits a price is written with
    std::optional<double> quantity_step;  // the smallest quantity, when known
};

// From the instrument's priceIncrement (else its precision, else two
// decimals) and quantityIncrement, as the broker reported them.
TradeSteps trade_steps(const Instrument& instrument);
// The steps of `symbol` among the state's instruments; two decimals and no
// known steps for a symbol the broker has not described.
TradeSteps trade_steps(const AppState& state, const std::string& symbol);

// The nearest price on the tick grid (or at the decimals), as the double
// closest to its decimal text, so that 189.41 goes out as 189.41.
double round_price(double price, const TradeSteps& steps);

// Why a typed price cannot be sent as it is: finer than the tick (or the
// decimals) — "Price 189.3225 is finer than AAPL's tick 0.01". Absent when
// it lies on the grid.
std::optional<std::string> price_off_tick(double price, const std::string& symbol, const TradeSteps& steps);

// A size rounded down to the quantity step (whole shares for a step of 1);
// unchanged without a known step. 0 when less than one step.
double round_quantity_down(double quantity, const TradeSteps& steps);

// Why a typed quantity cannot be sent as it is: not a multiple of the step,
// or more than a broker can take exactly (beyond 2^53 a double no longer
// holds every whole number). Absent when it can.
std::optional<std::string> quantity_problem(double quantity, const std::string& symbol, const TradeSteps& steps);

// Digits after the point needed to write `value` exactly, up to ten
// (0.01 → 2, 0.05 → 2, 1 → 0, 511.1499999999999 → 2).
int decimals_of(double value);

// How many decimals a price of the instrument is written with: its
// decimals, or more where its tick is finer.
int price_digits(const TradeSteps& steps);
// "189.20": a price with `digits` decimals.
std::string price_text(double price, int digits);
// "189.20" with the instrument's decimals.
std::string price_text(double price, const TradeSteps& steps);
// "1", "0.5", "50": the quantity as it is sent, without float noise.
std::string quantity_text(double quantity);

}  // namespace tavrik::tui
