// TWS market-data messages → the quote line's updates: which price each tick
// carries, and the label saying how current the prices are.

#include <gtest/gtest.h>

#include "core/ibkr/quote_mapping.h"

namespace tavrik::ibkr {
namespace {

// A price tick in which only the tick type and the value vary; the mapping under test reads both.
tws::TickPrice price(int type, double value) { return tws::TickPrice{9101, type, value, tws::Decimal::from_int(1), 0}; }

// The expected update. Fields left empty must be empty in the result as well, since whole quotes
// are compared: a bid tick may not bring an ask along.
PriceQuote quote(std::optional<double> bid, std::optional<double> ask, std::optional<double> last,
                 std::optional<std::string> feed, std::optional<int64_t> time = std::nullopt) {
    PriceQuote q;
    q.symbol = "AAPL";
    q.bid = bid;
    q.ask = ask;
    q.last = last;
    q.time = time;
    q.feed = std::move(feed);
    return q;
}

// The previous session's close alone, as a close tick brings it.
PriceQuote closed(double close, std::optional<std::string> feed) {
    PriceQuote q = quote({}, {}, {}, std::move(feed));
    q.previousClose = close;
    return q;
}

// The steps form one sequence and cannot be reordered, because the label depends on the data type
// remembered from earlier messages. With none remembered, the tick itself decides: a live bid is
// "live", a delayed ask "delayed". Once a type is known it wins, so a delayed close after type 2
// is labelled "frozen".
TEST(IbkrQuoteMapping, EachMessageInTurn) {
    // An empty expected means the message produces no update; data_type_after is what must be
    // remembered once it has been handled.
    struct Step {
        const char* name;
        tws::MarketData data;
        std::optional<PriceQuote> expected;
        std::optional<int> data_type_after;
    };
    // One request's messages in the order a delayed-data account gets them,
    // with a few that change nothing shown.
    const Step steps[] = {
        {"live bid before any data type", price(tws::tick::kBid, 189.2), quote(189.2, {}, {}, "live"), std::nullopt},
        {"delayed ask before any data type", price(tws::tick::kDelayedAsk, 189.3), quote({}, 189.3, {}, "delayed"),
         std::nullopt},
        {"10167 notice", tws::Notice{9101, 10167, "Displaying delayed market data.", "", 0},
         quote({}, {}, {}, "delayed"), 3},
        {"another notice", tws::Notice{9101, 10090, "Part of requested market data is not subscribed.", "", 0},
         std::nullopt, 3},
        {"data type live", tws::MarketDataType{9101, 1}, quote({}, {}, {}, "live"), 1},
        {"live last", price(tws::tick::kLast, 189.25), quote({}, {}, 189.25, "live"), 1},
        {"data type delayed frozen", tws::MarketDataType{9101, 4}, quote({}, {}, {}, "delayed frozen"), 4},
        {"10167 keeps frozen", tws::Notice{9101, 10167, "", "", 0}, quote({}, {}, {}, "delayed frozen"), 4},
        {"delayed bid", price(tws::tick::kDelayedBid, 189.1), quote(189.1, {}, {}, "delayed frozen"), 4},
        {"delayed last", price(tws::tick::kDelayedLast, 189.0), quote({}, {}, 189.0, "delayed frozen"), 4},
        {"data type frozen", tws::MarketDataType{9101, 2}, quote({}, {}, {}, "frozen"), 2},
        {"no value right now", price(tws::tick::kAsk, -1), std::nullopt, 2},
        {"high of the day", price(6, 190.0), std::nullopt, 2},
        {"previous close", price(tws::tick::kClose, 187.5), closed(187.5, "frozen"), 2},
        {"delayed previous close", price(tws::tick::kDelayedClose, 187.25), closed(187.25, "frozen"), 2},
        {"no previous close", price(tws::tick::kClose, -1), std::nullopt, 2},
        {"bid size", tws::TickSize{9101, tws::tick::kBidSize, tws::Decimal::from_int(300)}, std::nullopt, 2},
        {"time of last trade", tws::TickString{9101, 45, "1736951460"},
         quote({}, {}, {}, std::nullopt, int64_t{1736951460000}), 2},
        {"delayed time of last trade", tws::TickString{9101, 88, "1736951461"},
         quote({}, {}, {}, std::nullopt, int64_t{1736951461000}), 2},
        {"bid exchange", tws::TickString{9101, 32, "Q"}, std::nullopt, 2},
        {"time that is no number", tws::TickString{9101, 45, "soon"}, std::nullopt, 2},
        {"time beyond any calendar", tws::TickString{9101, 45, "99999999999999999999"}, std::nullopt, 2},
        {"halted flag", tws::TickGeneric{9101, 49, 0.0}, std::nullopt, 2},
        {"request parameters", tws::TickReqParams{9101, 0.01, "9c0001", 3}, std::nullopt, 2},
        {"unknown data type", tws::MarketDataType{9101, 9}, quote({}, {}, {}, std::nullopt), 9},
    };
    // Declared outside the loop so that it carries over from step to step. The 10167 notice shows
    // why: with nothing remembered it sets 3, but after type 4 it leaves 4 in place and the label
    // stays "delayed frozen".
    std::optional<int> data_type;
    for (const Step& step : steps) {
        // Trade times arrive as text in seconds and leave in milliseconds, 1736951460 becoming
        // 1736951460000, with no label. Text that is no number, or too large, gives no update.
        EXPECT_EQ(quote_from_market_data("AAPL", step.data, data_type), step.expected) << step.name;
        // Checked for ignored messages too: a size or a halted flag must not disturb the
        // remembered type. An unknown type, 9, is still remembered although it has no label.
        EXPECT_EQ(data_type, step.data_type_after) << step.name;
    }
}

}  // namespace
}  // namespace tavrik::ibkr
