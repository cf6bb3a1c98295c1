#pragma once
// The members of QUOTE and TRADE elements as the direct price readers
// collect them, and their conversion into price quotes by the rules of the
// wire records. Shared by the plain-text scanner and the parser-event reader.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace tavrik::dxtrade {

// Members of QuoteWire and TradeWire together. Each message type checks its
// own; the others are recorded only to catch a key given twice.
enum PriceField { Symbol, Bid, Ask, MarkPrice, Date, Last, Volume, Quantity, Time, LastDirection, kPriceFieldCount };

// The member's index, or -1 for any other name.
int price_field(std::string_view name);

// One member's JSON value, as far as the wire records look at it.
struct Scalar {
    enum Kind : uint8_t { Missing, Null, Int, UInt, Float, String, Bool } kind = Missing;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0.0;
};

struct PriceElement {
    std::array<Scalar, kPriceFieldCount> fields;
    std::string symbol;  // the text of a String symbol
};

// The elements as QuoteWire (`quote`) or TradeWire read them, those with a
// symbol becoming quotes, in order. False where the wire record would fail
// (a member of the wrong type): the caller declines. A TRADE element's
// `quantity` (the trade's size) goes to `sizes`, one per quote, when given.
bool convert_price_elements(bool quote, std::vector<PriceElement>& elements, std::vector<PriceQuote>& out,
                            std::vector<std::optional<int64_t>>* sizes = nullptr);

}  // namespace tavrik::dxtrade
