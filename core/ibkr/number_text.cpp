/*
 * Turns text into a finite double or a 32-bit integer, taking it only when the whole text is a
 * number and answering nullopt otherwise.
 */
#include "core/ibkr/number_text.h"

#include <charconv>
#include <cmath>

namespace tavrik::ibkr {

std::optional<double> parse_finite_number(std::string_view text) {
    // from_chars takes no leading "+", which TWS and people do write.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // Without this, from_chars would accept the minus left over from "+-5" and read it as -5.
        if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::int32_t> parse_int32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Stopping above 2147483648 keeps a long row of digits from overflowing the 64-bit value,
        // yet lets "-2147483648" through; a positive 2147483648 is turned away once the sign is
        // applied.
        if (value > std::int64_t{1} << 31) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace tavrik::ibkr
