/*
 * Runs a stop order through a fixed series of checks and returns the text of the first that fails.
 * Size comes first, then the prices and trail its kind needs, and last the stop against the quote,
 * so that comparison only sees a stop already known to be finite and positive.
 */
#include "core/stop_rules.h"

#include <cmath>

#include <fmt/format.h>

namespace tavrik {
namespace {

// Absent, NaN, infinite, zero and negative values all fail.
bool positive(const std::optional<double>& value) { return value && std::isfinite(*value) && *value > 0; }

}  // namespace

std::optional<std::string> stop_order_problem(const StopOrder& order, std::optional<double> bid,
                                              std::optional<double> ask) {
    using Kind = StopOrder::Kind;
    if (!std::isfinite(order.quantity) || order.quantity <= 0) return fmt::format("Invalid quantity: {}", order.quantity);
    // Any side other than exactly "BUY" is checked as a sell.
    const bool sell = order.side != "BUY";
    const bool trailing = order.kind == Kind::Trail || order.kind == Kind::TrailLimit;
    if (!trailing && !positive(order.stop_price)) return std::string("Stop price required");
    // Only trailing kinds can fail here, since the others were checked above: their stop may be
    // left out, but a given one must be valid.
    if (order.stop_price && !positive(order.stop_price)) return fmt::format("Invalid stop price: {}", *order.stop_price);
    if (order.kind == Kind::StopLimit && !positive(order.limit_price)) return std::string("Limit price required for STOP LIMIT orders");
    if (trailing) {
        // Equal flags mean both were given or neither.
        if (order.trail_amount.has_value() == order.trail_percent.has_value()) {
            return std::string("Give the trail as an amount or as a percent, one of the two");
        }
        if (order.trail_amount && !positive(order.trail_amount)) {
            return fmt::format("Invalid trail amount: {}", *order.trail_amount);
        }
        // 99.5 passes and 100 does not.
        if (order.trail_percent && (!positive(order.trail_percent) || *order.trail_percent >= 100)) {
            return fmt::format("Invalid trail percent: {}", *order.trail_percent);
        }
    }
    // Unlike the prices, an offset of 0 is accepted.
    if (order.kind == Kind::TrailLimit &&
        !(order.limit_offset && std::isfinite(*order.limit_offset) && *order.limit_offset >= 0)) {
        return std::string("Limit offset required for TRAIL LIMIT orders");
    }
    if (order.stop_price) {
        const double stop = *order.stop_price;
        // Equality fails too: with a bid of 10, a stop at 10 is refused and 9.99 passes.
        if (sell && bid && stop >= *bid) {
            return fmt::format("A sell stop must be below the bid {}: at {} it would fire at once", *bid, stop);
        }
        if (!sell && ask && stop <= *ask) {
            return fmt::format("A buy stop must be above the ask {}: at {} it would fire at once", *ask, stop);
        }
    }
    return std::nullopt;
}

}  // namespace tavrik
