#pragma once
// Numbers written as text: TWS's account-summary values and multipliers, and
// order ids typed back by the front-end.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrik::ibkr {

// A finite decimal number ("12.5", "-3", "+1e3", ".5"); nullopt for anything
// else, including empty text, surrounding blanks, "NaN" and "inf".
std::optional<double> parse_finite_number(std::string_view text);

// A signed 32-bit decimal integer: an optional "+" or "-", then digits only.
std::optional<std::int32_t> parse_int32(std::string_view text);

}  // namespace tavrik::ibkr
