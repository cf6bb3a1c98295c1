#pragma once
// Market data of one reqMktData request: the tick messages TWS streams for it,
// the data type it announces, and which error codes end such a request.

#include <cstdint>
#include <string>
#include <variant>

#include "core/ibkr/tws/decimal.h"
#include "core/ibkr/tws/records.h"

namespace tavrik::tws {

// Tick type ids of a stock quote; delayed data comes with the delayed ids.
namespace tick {
inline constexpr int kBidSize = 0;
inline constexpr int kBid = 1;
inline constexpr int kAsk = 2;
inline constexpr int kAskSize = 3;
inline constexpr int kLast = 4;
inline constexpr int kLastSize = 5;
inline constexpr int kVolume = 8;
inline constexpr int kClose = 9;  // the previous session's close
inline constexpr int kDelayedBid = 66;
inline constexpr int kDelayedAsk = 67;
inline constexpr int kDelayedLast = 68;
inline constexpr int kDelayedBidSize = 69;
inline constexpr int kDelayedAskSize = 70;
inline constexpr int kDelayedLastSize = 71;
inline constexpr int kDelayedVolume = 74;
inline constexpr int kDelayedClose = 75;
}  // namespace tick

// Values of reqMarketDataType and of the marketDataType message.
namespace market_data_type {
inline constexpr int kLive = 1;
inline constexpr int kFrozen = 2;
inline constexpr int kDelayed = 3;  // live where the account is subscribed, delayed otherwise
inline constexpr int kDelayedFrozen = 4;
}  // namespace market_data_type

// tickPrice (1). A price of -1 means no value is available now.
struct TickPrice {
    std::int32_t req_id = 0;
    std::int32_t tick_type = 0;
    double price = 0.0;
    Decimal size;  // the size that belongs to a bid, ask or last price
    std::int32_t attr_mask = 0;  // 1 canAutoExecute, 2 pastLimit, 4 preOpen

    bool operator==(const TickPrice&) const = default;
};

// tickSize (2).
struct TickSize {
    std::int32_t req_id = 0;
    std::int32_t tick_type = 0;
    Decimal size;

    bool operator==(const TickSize&) const = default;
};

// tickString (46): times of trades, exchange letters.
struct TickString {
    std::int32_t req_id = 0;
    std::int32_t tick_type = 0;
    std::string value;

    bool operator==(const TickString&) const = default;
};

// tickGeneric (45): the halted flag and similar.
struct TickGeneric {
    std::int32_t req_id = 0;
    std::int32_t tick_type = 0;
    double value = 0.0;

    bool operator==(const TickGeneric&) const = default;
};

// marketDataType (58): the kind of data now flowing for the request.
struct MarketDataType {
    std::int32_t req_id = 0;
    std::int32_t type = 0;

    bool operator==(const MarketDataType&) const = default;
};

// tickReqParams (81).
struct TickReqParams {
    std::int32_t req_id = 0;
    double min_tick = 0.0;
    std::string bbo_exchange;
    std::int32_t snapshot_permissions = 0;

    bool operator==(const TickReqParams&) const = default;
};

// tickSnapshotEnd (57): a snapshot request is complete.
struct TickSnapshotEnd {
    std::int32_t req_id = 0;

    bool operator==(const TickSnapshotEnd&) const = default;
};

// What a market-data subscription yields: ticks, the data type, and the
// notices about the request that do not end it (10167 "displaying delayed
// market data", 10090, warnings).
using MarketData = std::variant<TickPrice, TickSize, TickString, TickGeneric, MarketDataType, TickReqParams, Notice>;

// Whether an error with this code, sent for a market-data request, ends it.
// 10167 and 10090 never do, nor warnings; 10089 does only when live data was
// asked for (with delayed data allowed, the delayed ticks follow).
bool ends_market_data(int code, int requested_type);

}  // namespace tavrik::tws
