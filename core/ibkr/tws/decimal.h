#pragma once
// Exact decimal quantities as TWS writes them ("100", "0.5"): a signed count of
// 10^-8 units, so quantities never pass through binary floating point on the wire.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrik::tws {

class Decimal {
public:
    static constexpr int kFractionDigits = 8;
    static constexpr std::int64_t kScale = 100'000'000;

    // Unset ("not specified"), what TWS means by an empty field or a sentinel.
    constexpr Decimal() = default;
    static constexpr Decimal from_units(std::int64_t units) { return Decimal(units); }
    static Decimal from_int(std::int64_t whole);
    // Rounds to 8 fraction digits; NaN, infinities and values out of range give unset.
    static Decimal from_double(double value);

    // Wire text → value. Empty text and the TWS sentinels give an unset Decimal;
    // text that is not a plain decimal number gives nullopt.
    static std::optional<Decimal> parse(std::string_view text);

    constexpr bool is_set() const { return set_; }
    constexpr std::int64_t units() const { return units_; }
    double to_double() const;
    // Plain decimal text without trailing zeros ("100", "0.5", "-3.25");
    // empty for an unset value.
    std::string to_string() const;

    constexpr bool operator==(const Decimal&) const = default;

private:
    constexpr explicit Decimal(std::int64_t units) : units_(units), set_(true) {}

    std::int64_t units_ = 0;
    bool set_ = false;
};

}  // namespace tavrik::tws
