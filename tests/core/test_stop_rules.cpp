// The stop order's own rule, table-tested: each kind's fields, and the stop
// on the right side of the market (a sell stop at or above the bid, a buy
// stop at or below the ask, would fire as it arrives).

#include <gtest/gtest.h>

#include "core/stop_rules.h"
#include "core/tape_log.h"

namespace tavrik {
namespace {

using Kind = StopOrder::Kind;

// A valid symbol, side and quantity with no price or trail set. On its own it lacks what each kind
// requires, so a table row adds just the fields it is about.
StopOrder sell_stop(Kind kind) {
    StopOrder order;
    order.symbol = "AAPL";
    order.side = "SELL";
    order.quantity = 100;
    order.kind = kind;
    return order;
}

// Each row is checked for the exact message, because the wording, including how prices are
// printed, is part of what is pinned here.
TEST(StopRules, EachKindsFieldsAndTheSideOfTheMarket) {
    struct Case {
        const char* name;
        StopOrder order;
        // Both are empty when no quote is known. The side of the market cannot be judged then, so
        // a stop at 190 that fails against the bid 189.2 passes without one.
        std::optional<double> bid, ask;
        const char* problem;  // nullptr: fine
    };
    // Takes the order by value, so `change` works on a copy and each row starts from a fresh
    // order.
    const auto with = [](StopOrder o, auto change) {
        change(o);
        return o;
    };
    // The messages print 189.20 as 189.2, without the trailing zero.
    const std::optional<double> bid = 189.20, ask = 189.30;
    // For a sell stop, 185 is below the bid 189.2 and passes, while 190 and 189.2 itself fail; a
    // buy stop mirrors this against the ask 189.3. A trail needs exactly one of amount and
    // percent, and a percent of 100 is refused. A trailing order that names a first stop price
    // gets the same side check as a plain stop. A NaN stop price counts as missing, which matters
    // because every comparison with NaN is false and the side check could not catch it.
    const Case cases[] = {
        {"sell stop under the bid", with(sell_stop(Kind::Stop), [](StopOrder& o) { o.stop_price = 185; }), bid, ask,
         nullptr},
        {"sell stop above the bid", with(sell_stop(Kind::Stop), [](StopOrder& o) { o.stop_price = 190; }), bid, ask,
         "A sell stop must be below the bid 189.2: at 190 it would fire at once"},
        {"sell stop at the bid", with(sell_stop(Kind::Stop), [](StopOrder& o) { o.stop_price = 189.20; }), bid, ask,
         "A sell stop must be below the bid 189.2: at 189.2 it would fire at once"},
        {"buy stop under the ask",
         with(sell_stop(Kind::Stop), [](StopOrder& o) { o.side = "BUY"; o.stop_price = 189; }), bid, ask,
         "A buy stop must be above the ask 189.3: at 189 it would fire at once"},
        {"buy stop above the ask",
         with(sell_stop(Kind::Stop), [](StopOrder& o) { o.side = "BUY"; o.stop_price = 190; }), bid, ask, nullptr},
        {"no quote: no side check", with(sell_stop(Kind::Stop), [](StopOrder& o) { o.stop_price = 190; }),
         std::nullopt, std::nullopt, nullptr},
        {"stop without a price", sell_stop(Kind::Stop), bid, ask, "Stop price required"},
        {"stop limit without a limit", with(sell_stop(Kind::StopLimit), [](StopOrder& o) { o.stop_price = 185; }),
         bid, ask, "Limit price required for STOP LIMIT orders"},
        {"stop limit", with(sell_stop(Kind::StopLimit), [](StopOrder& o) { o.stop_price = 185; o.limit_price = 184.9; }),
         bid, ask, nullptr},
        {"trail by amount", with(sell_stop(Kind::Trail), [](StopOrder& o) { o.trail_amount = 2; }), bid, ask, nullptr},
        {"trail by percent", with(sell_stop(Kind::Trail), [](StopOrder& o) { o.trail_percent = 1.5; }), bid, ask,
         nullptr},
        {"trail by neither", sell_stop(Kind::Trail), bid, ask,
         "Give the trail as an amount or as a percent, one of the two"},
        {"trail by both", with(sell_stop(Kind::Trail), [](StopOrder& o) { o.trail_amount = 2; o.trail_percent = 1; }),
         bid, ask, "Give the trail as an amount or as a percent, one of the two"},
        {"trail of 100 %", with(sell_stop(Kind::Trail), [](StopOrder& o) { o.trail_percent = 100; }), bid, ask,
         "Invalid trail percent: 100"},
        {"trail whose first stop is above the bid",
         with(sell_stop(Kind::Trail), [](StopOrder& o) { o.trail_amount = 2; o.stop_price = 191; }), bid, ask,
         "A sell stop must be below the bid 189.2: at 191 it would fire at once"},
        {"trail limit without an offset", with(sell_stop(Kind::TrailLimit), [](StopOrder& o) { o.trail_amount = 2; }),
         bid, ask, "Limit offset required for TRAIL LIMIT orders"},
        {"trail limit", with(sell_stop(Kind::TrailLimit), [](StopOrder& o) { o.trail_amount = 2; o.limit_offset = 0.1; }),
         bid, ask, nullptr},
        {"no size", with(sell_stop(Kind::Stop), [](StopOrder& o) { o.stop_price = 185; o.quantity = 0; }), bid, ask,
         "Invalid quantity: 0"},
        {"a stop price that is no number",
         with(sell_stop(Kind::Stop), [](StopOrder& o) { o.stop_price = std::nan(""); }), bid, ask,
         "Stop price required"},
    };
    for (const Case& c : cases) {
        const auto problem = stop_order_problem(c.order, c.bid, c.ask);
        if (c.problem) {
            // If no problem was found, "(none)" takes its place, so the failure prints a readable
            // mismatch and an empty optional is never dereferenced.
            EXPECT_EQ(problem.value_or("(none)"), c.problem) << c.name;
        } else {
            // Adds the unexpected message to the failure text, since a bare false would not tell
            // which rule objected.
            EXPECT_FALSE(problem) << c.name << ": " << problem.value_or("");
        }
    }
}

// Each kind must survive the way to its name and back, so that a kind stored or shown by name is
// read back as the same one.
TEST(StopRules, KindNamesRoundTrip) {
    for (Kind kind : {Kind::Stop, Kind::StopLimit, Kind::Trail, Kind::TrailLimit}) {
        EXPECT_EQ(stop_kind_from_name(stop_kind_name(kind)), kind);
    }
    // The names use a space between words, and the lookup has to expect the same spelling.
    EXPECT_EQ(std::string(stop_kind_name(Kind::TrailLimit)), "TRAIL LIMIT");
    // A name that is no stop kind gives an empty result, not a default kind.
    EXPECT_FALSE(stop_kind_from_name("LIMIT"));
}

TEST(TapeLog, KeepsTheNewestPrintsOfEachSymbol) {
    // The limit of three applies to each symbol by itself, not to the log as a whole.
    TapeLog log(3);
    // Builds one tape event whose prints differ only in their time, so the times alone show which
    // prints were kept.
    const auto batch = [](std::string symbol, std::initializer_list<int64_t> times) {
        events::Tape tape{std::move(symbol), {}};
        for (int64_t t : times) tape.prints.push_back(events::TapePrint{t, 1.0, 1.0, "X", 0});
        return tape;
    };
    log.add(batch("AAPL", {1, 2}));
    log.add(batch("MSFT", {10}));
    // AAPL now has 1, 2, 3, 4, one over the limit. The oldest goes, which leaves 2, 3, 4 with the
    // newest at the back.
    log.add(batch("AAPL", {3, 4}));
    ASSERT_EQ(log.prints("AAPL").size(), 3u);
    EXPECT_EQ(log.prints("AAPL").front().time_ms, 2);
    EXPECT_EQ(log.prints("AAPL").back().time_ms, 4);
    // MSFT still has its single print: trimming AAPL does not touch other symbols.
    EXPECT_EQ(log.prints("MSFT").size(), 1u);
    // Of 5 to 9 only 7, 8 and 9 may stay, so trimming has to drop prints of the new batch as well
    // as all the older ones.
    log.add(batch("AAPL", {5, 6, 7, 8, 9}));  // longer than the limit by itself
    ASSERT_EQ(log.prints("AAPL").size(), 3u);
    EXPECT_EQ(log.prints("AAPL").front().time_ms, 7);
    // Asking for a symbol that never had a print gives an empty list.
    EXPECT_TRUE(log.prints("SPY").empty());
    EXPECT_EQ(kTapeKeep, 2000u);
}

}  // namespace
}  // namespace tavrik
