#pragma once
// A bracket: an entry with its protective stop and optional profit target,
// and the entry's size from the money the trader risks down to the stop.

#include <optional>
#include <string>
#include <variant>

#include "core/config.h"

namespace tavrik::tui {

struct BracketPrices {
    double entry = 0.0;
    double stop = 0.0;                 // below the entry for a buy, above for a sell
    std::optional<double> target;      // above the entry for a buy, below for a sell

    bool operator==(const BracketPrices&) const = default;
};

// The stop at entry ∓ stop_offset and the target at entry ± target_offset,
// each on the tick. Refused (the text says why) when an offset is not above
// 0 or a price would not be above 0.
std::variant<BracketPrices, std::string> bracket_prices(bool buy, double entry, double stop_offset,
                                                        std::optional<double> target_offset, double tick);

// floor(risk / stop distance), capped by the account's max_order_quantity and
// max_order_value (at the entry price); refused when that leaves nothing.
std::variant<double, std::string> risk_quantity(const AccountConfig& limits, const std::string& symbol,
                                                double risk, const BracketPrices& prices);

}  // namespace tavrik::tui
