#pragma once
// What one market-data message of TWS means for the quote line: which price
// it carries (bid, ask and last, live or delayed; the previous session's
// close), and how current it is.

#include <optional>
#include <string>

#include "core/ibkr/tws/market_data.h"
#include "core/types.h"

namespace tavrik::ibkr {

// "live", "frozen", "delayed", "delayed frozen" for the market-data types
// 1 to 4; nullptr for any other value.
const char* feed_label(int market_data_type);

// The quote update of `symbol` that `data` brings, or nullopt when it brings
// nothing the quote shows (sizes, volumes, exchange letters, a price of -1).
// `data_type` is the request's latest announced market-data type: a
// marketDataType message or a delayed-data notice (10167) updates it, and
// every update carries the label it gives.
std::optional<PriceQuote> quote_from_market_data(const std::string& symbol, const tws::MarketData& data,
                                                 std::optional<int>& data_type);

}  // namespace tavrik::ibkr
