// Historical bars on the wire: the request is written field for field, the
// bars decode, and a mangled answer gives up its bad parts (with the reason)
// instead of failing the message, which would end the session.

#include <gtest/gtest.h>

#include "core/ibkr/tws/historical.h"
#include "core/ibkr/tws/incoming.h"
#include "tests/tws/wire_text.h"

namespace tavrik::tws {
namespace {

using testing::readable;
using testing::wire;

// After the id and the bar count come eight fields for each bar: time, open, high, low, close,
// volume, a price these tests don't check (100.6 here) and the bar count. Two bars therefore make
// 3 + 16 = 19 fields.
constexpr std::string_view kTwoBars =
    "17|1073741824|2|1765872000|100.5|101|100.25|100.75|1200|100.6|31|1765872060|100.75|100.9|100.5|100.8|800|100.7|"
    "20|";

// Used for intact and mangled vectors alike: each must decode without error and leave no field
// unread, so a bad bar may cost its data but not the message. On a wrong type it records a failure
// and returns an empty result.
HistoricalData decode(std::string_view vector) {
    std::string payload = wire(vector);
    FieldReader reader(payload);
    auto message = decode_message(reader);
    EXPECT_TRUE(message.ok()) << (message.ok() ? "" : message.error().message);
    EXPECT_EQ(reader.fields_left(), 0u) << vector;
    if (!message.ok() || !std::holds_alternative<HistoricalData>(*message)) {
        ADD_FAILURE() << "not historicalData: " << vector;
        return {};
    }
    return std::get<HistoricalData>(*message);
}

TEST(HistoricalRequestWire, TodaysMinuteBarsOfAStock) {
    auto payload = encode_req_historical_data(1073741824, stock_contract("AAPL"), HistoricalRequest{});
    ASSERT_TRUE(payload.ok()) << payload.error().message;
    // Empty fields still take their place, because the receiver knows a field only by its
    // position.
    EXPECT_EQ(readable(*payload), "20|1073741824|0|AAPL|STK||0|||SMART||USD|||0||1 min|1 D|0|TRADES|2|0||");
    EXPECT_EQ(readable(encode_cancel_historical_data(1073741824)), "25|1|1073741824|");

    Contract combo = stock_contract("AAPL");
    combo.sec_type = "BAG";
    EXPECT_FALSE(encode_req_historical_data(1, combo, {}).ok());
    HistoricalRequest odd;
    // The length 8 keeps the NUL and the X. Without it the string would stop at "TRADES", a valid
    // value, and nothing would be refused.
    odd.what_to_show = std::string("TRADES\0X", 8);
    EXPECT_FALSE(encode_req_historical_data(1, stock_contract("AAPL"), odd).ok());
}

TEST(HistoricalDataWire, BarsAndEndDecode) {
    HistoricalData data = decode(kTwoBars);
    EXPECT_EQ(data.req_id, 1073741824);
    EXPECT_TRUE(data.problems.empty());
    ASSERT_EQ(data.bars.size(), 2u);
    EXPECT_EQ(data.bars[0].time, "1765872000");
    EXPECT_DOUBLE_EQ(data.bars[0].open, 100.5);
    EXPECT_DOUBLE_EQ(data.bars[0].high, 101);
    EXPECT_DOUBLE_EQ(data.bars[0].low, 100.25);
    EXPECT_DOUBLE_EQ(data.bars[0].close, 100.75);
    EXPECT_EQ(data.bars[0].volume.to_string(), "1200");
    EXPECT_EQ(data.bars[0].bar_count, 31);
    EXPECT_DOUBLE_EQ(data.bars[1].close, 100.8);

    auto end = decode_message(wire("108|1073741824|20251216 00:00:00|20251216 10:15:00|"));
    ASSERT_TRUE(end.ok());
    ASSERT_TRUE(std::holds_alternative<HistoricalDataEnd>(*end));
    EXPECT_EQ(std::get<HistoricalDataEnd>(*end).req_id, 1073741824);
    EXPECT_EQ(incoming_name(msg_in::kHistoricalData), "historicalData");
    EXPECT_EQ(incoming_name(msg_in::kHistoricalDataEnd), "historicalDataEnd");
}

TEST(HistoricalDataWire, MangledAnswersKeepWhatReadsAndSayWhatDidNot) {
    struct Case {
        const char* name;
        std::string_view vector;
        std::size_t bars;
        std::string_view problem;  // a piece of the first problem; empty for none
    };
    // Field numbers in a problem count from the message id as 0, so in the first case the id is 1,
    // the count 2, the time 3 and the bad open 4. The second bar survives because the reader still
    // steps over all eight fields of the first. In the second case ten fields follow the count:
    // one whole bar and two left over.
    for (const Case& c : {
             Case{"a bar with a price that is no number",
                  "17|5|2|1765872000|x|101|100|100.5|10|100.2|3|1765872060|100.5|101|100|100.7|10|100.4|2|", 1,
                  "bar 1 left out: field 4 (open): 'x' is not a number"},
             Case{"fewer bars than announced", "17|5|3|1765872000|100|101|99|100.5|10|100.2|3|1765872060|100.5|", 1,
                  "3 bars announced, 1 present"},
             Case{"a count far beyond the message", "17|5|2147483647|", 0, "truncated"},
             Case{"a negative count", "17|5|-4|", 0, "negative"},
             Case{"a request id that is no number", "17|x|1|1765872000|100|101|99|100.5|10|100.2|3|", 0,
                  "historicalData skipped"},
             Case{"no fields after the id", "17|", 0, "historicalData skipped"},
             Case{"no bars", "17|5|0|", 0, ""},
         }) {
        SCOPED_TRACE(c.name);
        HistoricalData data = decode(c.vector);
        EXPECT_EQ(data.bars.size(), c.bars);
        // An empty piece is found in every string, so the search below would prove nothing for a
        // clean answer.
        if (c.problem.empty()) {
            EXPECT_TRUE(data.problems.empty());
        } else {
            // Must stop the test here: front() on an empty vector is undefined.
            ASSERT_FALSE(data.problems.empty());
            EXPECT_NE(data.problems.front().find(c.problem), std::string::npos) << data.problems.front();
        }
    }
}

}  // namespace
}  // namespace tavrik::tws
