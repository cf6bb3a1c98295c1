/*
 * Turns an instrument's reported increments into a price grid and a quantity step, then rounds,
 * checks and writes prices and quantities against them. The trade_steps overloads build the
 * TradeSteps value that the rounding and checking functions take; nothing is kept between calls.
 * Rounded values pass through their decimal text and back, so the double is the one nearest to
 * what is shown. The two checks return a sentence for the trader, or nothing when the value fits.
 */
#include "tui/model/trade_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace tavrik::tui {

namespace {

// Beyond 2^53 a double skips whole numbers: such a size cannot be sent as typed.
constexpr double kLargestExactQuantity = 9007199254740992.0;

// The double nearest to `value` written with `decimals` digits.
double at_decimals(double value, int decimals) {
    const std::string text = fmt::format("{:.{}f}", value, decimals);
    // Multiplying by a step leaves binary noise: 3 * 0.1 is 0.30000000000000004, and the trip
    // through "0.3" removes it.
    return std::strtod(text.c_str(), nullptr);
}

// The step is a divisor later on, so zero, negative, infinite and NaN increments count as unknown.
bool usable_step(const std::optional<double>& step) { return step && std::isfinite(*step) && *step > 0; }

}  // namespace

TradeSteps trade_steps(const Instrument& instrument) {
    TradeSteps steps;
    if (usable_step(instrument.priceIncrement)) {
        steps.tick = instrument.priceIncrement;
        // A coarse tick still gets two decimals: 0.5 writes 189.50, while 0.0001 gives four.
        steps.price_decimals = std::max(2, decimals_of(*instrument.priceIncrement));
    } else if (instrument.precision && *instrument.precision >= 0 && *instrument.precision <= 10) {
        // Used only without a usable increment; a precision outside 0 to 10 leaves the default of
        // two.
        steps.price_decimals = *instrument.precision;
    }
    if (usable_step(instrument.quantityIncrement)) steps.quantity_step = instrument.quantityIncrement;
    return steps;
}

TradeSteps trade_steps(const AppState& state, const std::string& symbol) {
    const auto found = std::find_if(state.instruments.begin(), state.instruments.end(),
                                    [&](const Instrument& i) { return i.symbol == symbol; });
    return found == state.instruments.end() ? TradeSteps{} : trade_steps(*found);
}

double round_price(double price, const TradeSteps& steps) {
    if (!std::isfinite(price)) return price;
    // With a tick of 0.05, 189.33 is about 3786.6 ticks, which rounds to 3787 and gives 189.35.
    const double on_grid = steps.tick ? std::round(price / *steps.tick) * *steps.tick : price;
    return at_decimals(on_grid, price_digits(steps));
}

std::optional<std::string> price_off_tick(double price, const std::string& symbol, const TradeSteps& steps) {
    const double rounded = round_price(price, steps);
    if (std::fabs(price - rounded) <= 1e-9 * std::max(1.0, std::fabs(price))) return std::nullopt;
    if (steps.tick) {
        return fmt::format("Price {} is finer than {}'s tick {}", price, symbol, quantity_text(*steps.tick));
    }
    return fmt::format("Price {} has more than {} decimals", price, steps.price_decimals);
}

double round_quantity_down(double quantity, const TradeSteps& steps) {
    if (!steps.quantity_step || !std::isfinite(quantity)) return quantity;
    const double step = *steps.quantity_step;
    // Working on the magnitude rounds a negative quantity towards zero: -2.7 at a step of 1
    // becomes -2.
    const double size = std::fabs(quantity);
    // A hair of tolerance keeps 3 × 0.1 at three steps.
    const double whole_steps = std::floor(size / step + 1e-9);
    const double rounded = at_decimals(whole_steps * step, decimals_of(step));
    return std::copysign(rounded, quantity);
}

std::optional<std::string> quantity_problem(double quantity, const std::string& symbol, const TradeSteps& steps) {
    if (std::fabs(quantity) > kLargestExactQuantity) {
        return fmt::format("Quantity {:.0f} is more than an order can carry", quantity);
    }
    if (steps.quantity_step) {
        const double in_steps = quantity / *steps.quantity_step;
        // The tolerance forgives division noise: 0.3 / 0.1 is a hair under 3 and passes, 0.25 /
        // 0.1 is 2.5 and does not.
        if (std::fabs(in_steps - std::round(in_steps)) > 1e-9 * std::max(1.0, std::fabs(in_steps))) {
            return fmt::format("Quantity {} is not a multiple of {}'s quantity step {}", quantity_text(quantity),
                               symbol, quantity_text(*steps.quantity_step));
        }
    }
    return std::nullopt;
}

int decimals_of(double value) {
    std::string text = fmt::format("{:.10f}", value);
    // The point stops the stripping, so 100 keeps its zeros and ends as "100.", which counts as no
    // decimals.
    text.erase(text.find_last_not_of('0') + 1);
    const size_t dot = text.find('.');
    return dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
}

int price_digits(const TradeSteps& steps) {
    return steps.tick ? std::max(steps.price_decimals, decimals_of(*steps.tick)) : steps.price_decimals;
}

std::string price_text(double price, int digits) { return fmt::format("{:.{}f}", price, digits); }

std::string price_text(double price, const TradeSteps& steps) { return price_text(price, price_digits(steps)); }

std::string quantity_text(double quantity) { return fmt::format("{}", quantity); }

}  // namespace tavrik::tui
