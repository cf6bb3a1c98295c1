/*
 * Works out the prices of a bracket and then the size of its entry: bracket_prices puts entry,
 * stop and target on the tick, and risk_quantity divides the money at risk by the distance between
 * the rounded entry and stop. Both return either a result or a text saying why there is none, so a
 * caller has to check which of the two it holds.
 */
#include "tui/model/bracket.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "tui/model/price_tick.h"

namespace tavrik::tui {

namespace {

bool above_zero(std::optional<double> value) { return value && std::isfinite(*value) && *value > 0.0; }

// Whole shares, without losing one to binary noise (60 / 0.6 is 99.999…).
double whole(double value) { return std::floor(value + 1e-9); }

}  // namespace

std::variant<BracketPrices, std::string> bracket_prices(bool buy, double entry, double stop_offset,
                                                        std::optional<double> target_offset, double tick) {
    if (!above_zero(entry)) return std::string("Bracket needs an entry price above 0");
    if (!above_zero(stop_offset)) return std::string("Bracket needs a stop_offset above 0");
    if (target_offset && !above_zero(target_offset)) return std::string("Bracket target_offset must be above 0");
    const double direction = buy ? 1.0 : -1.0;
    BracketPrices prices;
    prices.entry = round_to_tick(entry, tick);
    // Offsets count from the rounded entry, so an entry of 100 with an offset of 2 stops at 98 for
    // a buy and at 102 for a sell.
    prices.stop = round_to_tick(prices.entry - direction * stop_offset, tick);
    if (target_offset) prices.target = round_to_tick(prices.entry + direction * *target_offset, tick);
    // Written as negations so that a NaN price is refused too.
    if (!(prices.stop > 0.0) || (prices.target && !(*prices.target > 0.0))) {
        return fmt::format("Bracket refused: a price at or below 0 from entry {}", prices.entry);
    }
    // An offset smaller than the tick can round back onto the entry, leaving no distance to size
    // by.
    if (prices.stop == prices.entry) return std::string("Bracket refused: the stop is at the entry price");
    return prices;
}

std::variant<double, std::string> risk_quantity(const AccountConfig& limits, const std::string& symbol,
                                                double risk, const BracketPrices& prices) {
    const double distance = std::fabs(prices.entry - prices.stop);
    if (!above_zero(risk) || !above_zero(distance)) {
        return fmt::format("Risk {:.2f} sizes no {} order", risk, symbol);
    }
    // Risking 100 with entry 50 and stop 48 gives 100 / 2 = 50; a max_order_value of 2000 then
    // caps it at 2000 / 50 = 40.
    double quantity = whole(risk / distance);
    if (limits.max_order_quantity && *limits.max_order_quantity > 0) {
        quantity = std::min(quantity, whole(*limits.max_order_quantity));
    }
    if (limits.max_order_value && *limits.max_order_value > 0) {
        quantity = std::min(quantity, whole(*limits.max_order_value / prices.entry));
    }
    if (quantity < 1.0) {
        return fmt::format("Risk {:.2f} at a stop {:g} away sizes 0 {}: nothing sent", risk, distance, symbol);
    }
    return quantity;
}

}  // namespace tavrik::tui
