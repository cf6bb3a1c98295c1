#pragma once
// Time & sales: reqTickByTickData and its cancel, and the tickByTick
// messages they bring. Only "AllLast" is asked for (every trade, odd lots
// and combo legs included); the other kinds decode too, so that a stray one
// reads as what it is instead of failing the session.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/ibkr/tws/decimal.h"
#include "core/ibkr/tws/field_reader.h"
#include "core/ibkr/tws/records.h"
#include "core/ibkr/tws/result.h"

namespace tavrik::tws {

// The tickType field of tickByTick (an int on the way in; a word on the way out).
namespace tick_by_tick {
inline constexpr int kNone = 0;
inline constexpr int kLast = 1;
inline constexpr int kAllLast = 2;
inline constexpr int kBidAsk = 3;
inline constexpr int kMidPoint = 4;
// attrMask of a Last / AllLast print.
inline constexpr int kPastLimit = 1;
inline constexpr int kUnreported = 2;
}  // namespace tick_by_tick

// tickByTick (99). For Last and AllLast: price, size, attr_mask, exchange,
// special_conditions. For BidAsk: bid/ask prices and sizes and attr_mask
// (1 bidPastLow, 2 askPastHigh). For MidPoint: price.
struct TickByTick {
    std::int32_t req_id = 0;
    std::int32_t tick_type = tick_by_tick::kNone;
    std::int64_t time = 0;  // epoch seconds
    double price = 0.0;
    Decimal size;
    std::int32_t attr_mask = 0;
    std::string exchange;
    std::string special_conditions;
    double bid_price = 0.0;
    double ask_price = 0.0;
    Decimal bid_size;
    Decimal ask_size;

    bool past_limit() const { return (attr_mask & tick_by_tick::kPastLimit) != 0; }
    bool unreported() const { return (attr_mask & tick_by_tick::kUnreported) != 0; }

    bool operator==(const TickByTick&) const = default;
};

// What a tick-by-tick subscription yields: prints, and the notices about the
// request that do not end it (warnings).
using TapeData = std::variant<TickByTick, Notice>;

// TWS's refusals of a tick-by-tick request, which end it.
namespace tape_error {
inline constexpr int kNoPermission = 10189;  // "Failed to request tick-by-tick data. No market data permissions …"
inline constexpr int kTooMany = 10190;       // "Max number of tick-by-tick requests has been reached."
}  // namespace tape_error

// Whether an error with this code, sent for a tick-by-tick request, ends it
// (every failure: 10189, 10190, 200, ...); warnings do not.
bool ends_tick_by_tick(int code);

TickByTick decode_tick_by_tick(FieldReader& reader);

// reqTickByTickData (97) with numberOfTicks 0 (no history first) and
// ignoreSize 0. `tick_type`: "Last", "AllLast", "BidAsk" or "MidPoint".
Result<std::string> encode_req_tick_by_tick(std::int32_t req_id, const Contract& contract,
                                            std::string_view tick_type = "AllLast");
// cancelTickByTickData (98).
std::string encode_cancel_tick_by_tick(std::int32_t req_id);

}  // namespace tavrik::tws
