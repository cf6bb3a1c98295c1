#pragma once
// A direct reader for the two busiest message types, QUOTE and TRADE: their
// text goes straight into price quotes, without a JSON tree in between.
//
// It takes only what it can take exactly as the general path would (a
// well-formed envelope, no key twice, every element an object whose fields
// have their wire types) and declines everything else, so the general path
// still reads, reports and classifies anything unusual in its own words.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/types.h"

namespace tavrik::dxtrade {

struct PriceEnvelope {
    std::string type;  // "QUOTE" or "TRADE"
    Json accountId;    // a scalar; null when missing
    // The elements that name a symbol, in order, as the message's quotes.
    std::vector<PriceQuote> quotes;
    // TRADE: each quote's trade size, where the element gave one.
    std::vector<std::optional<int64_t>> trade_sizes;
};

// Absent when the text is anything but a valid QUOTE or TRADE envelope whose
// body matches its wire record.
std::optional<PriceEnvelope> read_price_envelope(std::string_view text);

}  // namespace tavrik::dxtrade
