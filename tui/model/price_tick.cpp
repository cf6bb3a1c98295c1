#include "tui/model/price_tick.h"

#include <algorithm>
#include <cmath>

namespace tavrik::tui {

namespace {

// Prices are read off a quote or typed: within this many ticks of a multiple
// they count as on it (binary noise, not a real fraction of a tick).
constexpr double kOnTick = 1e-6;

// The decimal places of a tick (0.01 → 2, 0.25 → 2, 5 → 0), up to 10.
int tick_decimals(double tick) {
    double scaled = tick;
    for (int places = 0; places <= 10; ++places) {
        if (std::fabs(scaled - std::round(scaled)) < 1e-9 * std::fmax(1.0, scaled)) return places;
        scaled *= 10.0;
    }
    return 10;
}

// The double nearest to `ticks` × `tick` written in decimal: both factors are
// brought to integers, so the one division rounds correctly.
double tick_multiple(double ticks, double tick) {
    const double scale = std::pow(10.0, tick_decimals(tick));
    const double tick_units = std::round(tick * scale);
    return ticks * tick_units / scale;
}

bool usable(double value) { return std::isfinite(value) && value > 0.0; }

}  // namespace

double price_tick(std::optional<double> price_increment, int price_decimals) {
    if (price_increment && usable(*price_increment)) return *price_increment;
    // Written as a decimal, so that 4 gives the double nearest 0.0001.
    return std::pow(10.0, -std::clamp(price_decimals, 0, 10));
}

std::optional<double> step_price(double price, double tick, int steps) {
    if (!usable(price) || !usable(tick)) return std::nullopt;
    const double ticks = price / tick;
    const double nearest = std::round(ticks);
    const bool on_tick = std::fabs(ticks - nearest) < kOnTick;
    double moved = 0.0;
    if (steps > 0) {
        moved = (on_tick ? nearest : std::floor(ticks)) + steps;
    } else if (steps < 0) {
        moved = (on_tick ? nearest : std::ceil(ticks)) + steps;
    } else {
        moved = nearest;
    }
    if (moved < 1.0) return std::nullopt;
    return tick_multiple(moved, tick);
}

double round_to_tick(double price, double tick) {
    if (!std::isfinite(price) || !usable(tick)) return price;
    return tick_multiple(std::round(price / tick), tick);
}

}  // namespace tavrik::tui
