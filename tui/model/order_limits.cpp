/*
 * Tests an order's size and then its value against the account's limits, and returns the text for
 * the first limit broken.
 */
#include "tui/model/order_limits.h"

#include <cmath>

#include <fmt/format.h>

namespace tavrik::tui {

namespace {

bool applies(const std::optional<double>& limit) { return limit && *limit > 0; }

// Quantities and limits as the trader wrote them: 100, 2.5.
std::string plain(double value) { return fmt::format("{}", value); }

}  // namespace

std::optional<std::string> order_limit_refusal(const AccountConfig& limits, const std::string& symbol,
                                               double quantity, std::optional<double> price) {
    // The sign is dropped so that sells meet the same limits: -500 is checked as 500.
    const double size = std::fabs(quantity);
    if (applies(limits.max_order_quantity) && size > *limits.max_order_quantity) {
        return fmt::format("Blocked: {} ×{} is above max_order_quantity {}", symbol, plain(size),
                           plain(*limits.max_order_quantity));
    }
    if (!applies(limits.max_order_value)) return std::nullopt;
    // Comes after the test for a value limit, so a missing quote blocks only accounts that have
    // one.
    if (!price) {
        return fmt::format("Blocked: no quote for {} to check max_order_value {}", symbol,
                           plain(*limits.max_order_value));
    }
    const double value = size * std::fabs(*price);
    // With a limit of 5000, 100 at 50.00 passes and 101, worth 5050.00, is refused.
    if (value > *limits.max_order_value) {
        return fmt::format("Blocked: {} ×{} ≈ {:.2f} is above max_order_value {}", symbol, plain(size), value,
                           plain(*limits.max_order_value));
    }
    return std::nullopt;
}

}  // namespace tavrik::tui
