#pragma once
// SlimOptional<T>: an optional number in the space of the number itself, for
// records held by the thousand (a std::optional<double> takes 16 bytes, this
// takes 8). One bit pattern no broker sends means "absent": for double a NaN
// with a payload of its own (arithmetic and JSON never produce it), for an
// integer the smallest value. Reads and writes look like std::optional's.

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <type_traits>

namespace tavrik {

template <typename T>
class SlimOptional {
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, int64_t>, "double or int64_t");

public:
    constexpr SlimOptional() noexcept : value_(absent()) {}
    constexpr SlimOptional(std::nullopt_t) noexcept : SlimOptional() {}
    constexpr SlimOptional(T value) noexcept : value_(value) {}
    constexpr SlimOptional(const std::optional<T>& value) noexcept : value_(value ? *value : absent()) {}

    constexpr bool has_value() const noexcept { return !is_absent(value_); }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    // The value; only meaningful when present, as with std::optional.
    constexpr T operator*() const noexcept { return value_; }
    constexpr T value_or(T fallback) const noexcept { return has_value() ? value_ : fallback; }
    constexpr void reset() noexcept { value_ = absent(); }
    constexpr T& emplace(T value) noexcept { return value_ = value; }
    operator std::optional<T>() const noexcept { return has_value() ? std::optional<T>(value_) : std::nullopt; }

    // False for the one value that stands for "absent": a reader of outside
    // input refuses it rather than turning a number into nothing.
    static constexpr bool holds(T value) noexcept { return !is_absent(value); }

    friend constexpr bool operator==(const SlimOptional& a, const SlimOptional& b) noexcept {
        if (a.has_value() != b.has_value()) return false;
        return !a.has_value() || a.value_ == b.value_;
    }
    friend constexpr bool operator==(const SlimOptional& a, T b) noexcept { return a.has_value() && a.value_ == b; }
    friend constexpr bool operator==(const SlimOptional& a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend constexpr bool operator==(const SlimOptional& a, const std::optional<T>& b) noexcept {
        return a == SlimOptional(b);
    }

private:
    static constexpr uint64_t kAbsentDoubleBits = 0x7ff8'a6b5'e7a1'0001ULL;  // a quiet NaN, own payload

    static constexpr T absent() noexcept {
        if constexpr (std::is_same_v<T, double>) {
            return std::bit_cast<double>(kAbsentDoubleBits);
        } else {
            return std::numeric_limits<int64_t>::min();
        }
    }
    static constexpr bool is_absent(T value) noexcept {
        if constexpr (std::is_same_v<T, double>) {
            return std::bit_cast<uint64_t>(value) == kAbsentDoubleBits;
        } else {
            return value == std::numeric_limits<int64_t>::min();
        }
    }

    T value_;
};

// What a test failure prints: the number, or nullopt.
template <typename T>
void PrintTo(const SlimOptional<T>& value, std::ostream* out) {
    if (value) {
        *out << *value;
    } else {
        *out << "nullopt";
    }
}

}  // namespace tavrik
