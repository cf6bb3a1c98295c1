/*
 * Converts quantities between wire text, doubles and a signed 64-bit count of 10^-8 units. Parsing
 * tries exact integer arithmetic first and goes through a double only for scientific notation;
 * printing works from the integer count alone. Values that do not fit are refused or become unset,
 * depending on the entry point.
 */
#include "core/ibkr/tws/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tavrik::tws {
namespace {

// Texts TWS uses for "no value" in a decimal field.
bool is_sentinel(std::string_view text) {
    return text == "2147483647" || text == "9223372036854775807" || text == "-9223372036854775808" ||
           text == "1.7976931348623157E308";
}

// True for empty text as well, which lets ".5" and "5." through; parse_plain itself refuses text
// with no digits on either side.
bool all_digits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// "123.45" → units; digits beyond the eighth fraction digit must be zeros.
std::optional<std::int64_t> parse_plain(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::string_view whole = text;
    std::string_view fraction;
    if (auto dot = text.find('.'); dot != std::string_view::npos) {
        whole = text.substr(0, dot);
        fraction = text.substr(dot + 1);
    }
    if ((whole.empty() && fraction.empty()) || !all_digits(whole) || !all_digits(fraction)) return std::nullopt;
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    std::int64_t units = 0;
    for (char c : whole) {
        // Tests before multiplying, since signed overflow is undefined: units * 10 + digit fits
        // exactly when units is at most (max - digit) / 10.
        if (units > (max - (c - '0')) / 10) return std::nullopt;
        units = units * 10 + (c - '0');
    }
    // The largest whole part that can be scaled is 92233720368.
    if (units > max / Decimal::kScale) return std::nullopt;
    units *= Decimal::kScale;
    // Value of the first fraction digit in units: for "0.5" it is 10000000, giving 50000000 units.
    // It shrinks tenfold with each digit.
    std::int64_t place = Decimal::kScale / 10;
    for (std::size_t i = 0; i < fraction.size(); ++i) {
        int digit = fraction[i] - '0';
        if (i >= static_cast<std::size_t>(Decimal::kFractionDigits)) {
            if (digit != 0) return std::nullopt;
            continue;
        }
        if (units > max - digit * place) return std::nullopt;
        units += digit * place;
        place /= 10;
    }
    return negative ? -units : units;
}

}  // namespace

// The product must fit 64 bits, so whole has to stay within 92233720368 either side of zero.
Decimal Decimal::from_int(std::int64_t whole) { return Decimal(whole * kScale); }

Decimal Decimal::from_double(double value) {
    if (!std::isfinite(value)) return Decimal();
    double scaled = std::round(value * static_cast<double>(kScale));
    // The bound lies just under the 64-bit maximum of about 9.22e18, so the cast below is always
    // in range.
    if (std::fabs(scaled) >= 9.2e18) return Decimal();
    return Decimal(static_cast<std::int64_t>(scaled));
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
    // Sentinels are checked before parsing, because "2147483647" would otherwise read as an
    // ordinary quantity.
    if (text.empty() || is_sentinel(text)) return Decimal();
    if (auto units = parse_plain(text)) return Decimal(*units);
    // Scientific notation ("1.0E-4") is rare; go through a double, then round.
    if (text.find_first_of("eE") != std::string_view::npos) {
        double value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size()) {
            Decimal d = from_double(value);
            // from_double answers unset when out of range; "1E300" must end as nullopt here, not
            // pass for "no value".
            if (d.is_set()) return d;
        }
    }
    return std::nullopt;
}

double Decimal::to_double() const {
    if (!set_) return 0.0;
    // Whole part and remainder are converted separately, as the full unit count may exceed the 53
    // bits a double holds exactly.
    return static_cast<double>(units_ / kScale) + static_cast<double>(units_ % kScale) / kScale;
}

std::string Decimal::to_string() const {
    if (!set_) return {};
    // Work on the magnitude as unsigned so that the most negative value is safe.
    bool negative = units_ < 0;
    std::uint64_t magnitude = negative ? std::uint64_t(0) - static_cast<std::uint64_t>(units_)
                                       : static_cast<std::uint64_t>(units_);
    std::string text = std::to_string(magnitude / kScale);
    std::uint64_t fraction = magnitude % kScale;
    if (fraction != 0) {
        std::string digits = std::to_string(fraction);
        // Restores the leading zeros lost in the number: 5000000 units give "5000000", padded to
        // "05000000", trimmed to "05", printed as "0.05".
        digits.insert(0, kFractionDigits - digits.size(), '0');
        while (digits.back() == '0') digits.pop_back();
        text += '.';
        text += digits;
    }
    if (negative) text.insert(0, 1, '-');
    return text;
}

}  // namespace tavrik::tws
