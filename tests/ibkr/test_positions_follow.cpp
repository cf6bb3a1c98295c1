// IBKR positions follow fills: TWS's followed position rows, and each fill
// counted from its execution at once, so a fill reaches the positions
// without waiting for the periodic check or for TWS's own position update.
// The check period is set far beyond the test, so every picture here comes
// from the stream.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/ibkr/position_book.h"
#include "tests/ibkr/gateway_fixture.h"

namespace tavrik::ibkr {
namespace {

using namespace std::chrono_literals;
using testing::GatewayTest;

ConnectOptions without_poll() {
    ConnectOptions options = testing::fast_options();
    options.timings.poll_tick = 10ms;
    options.timings.poll_ticks = 1'000'000;  // hours: no check within a test
    return options;
}

std::optional<double> held(const events::Positions& positions, const std::string& symbol) {
    for (const Position& p : positions.positions) {
        if (p.symbol == symbol) return p.quantity;
    }
    return std::nullopt;
}

class FollowedPositions : public GatewayTest {
protected:
    // The next Positions event in which `symbol` is held `quantity` (absent: flat).
    std::optional<events::Positions> await_held(const std::string& symbol, std::optional<double> quantity) {
        auto event = await([&](const BrokerEvent& e) {
            const auto* positions = std::get_if<events::Positions>(&e);
            return positions && held(*positions, symbol) == quantity;
        });
        if (!event) return std::nullopt;
        return std::get<events::Positions>(*event);
    }

    void open(std::chrono::milliseconds lag) {
        auto options = quiet_gateway();
        options.position_lag = lag;
        start_gateway(options);
        open_session(std::nullopt, false, without_poll());
        // The first whole picture: the stream is following.
        ASSERT_TRUE(await([](const BrokerEvent& e) { return std::holds_alternative<events::Positions>(e); }));
    }

    void buy_at_market(double quantity) {
        submitted_id(handle->place_order("AAPL", quantity > 0 ? "BUY" : "SELL", std::fabs(quantity), "MARKET",
                                         std::nullopt, "DAY", std::nullopt, std::nullopt));
    }
};

TEST_F(FollowedPositions, AFillReachesThePositionsWithoutThePoll) {
    open(0ms);
    buy_at_market(10);
    auto bought = await_held("AAPL", 10.0);
    ASSERT_TRUE(bought) << "the fill never reached the positions";
    EXPECT_EQ(bought->account_id, "DU111");
    buy_at_market(-10);
    EXPECT_TRUE(await_held("AAPL", std::nullopt)) << "flat again";
}

// TWS's own position row comes long after the fill: the fill is counted from
// its execution and shown at once.
TEST_F(FollowedPositions, ALaggingPositionRowDoesNotHoldTheFillBack) {
    open(1h);
    buy_at_market(10);
    ASSERT_TRUE(await_held("AAPL", 10.0));
    buy_at_market(-4);
    EXPECT_TRUE(await_held("AAPL", 6.0));
}

// When TWS's row comes, it shows the fill already counted: the fill is not
// counted twice.
TEST_F(FollowedPositions, TheLateRowTakesInTheCountedFill) {
    open(300ms);
    buy_at_market(10);
    int pictures_with_aapl = 0;
    auto second = await([&](const BrokerEvent& e) {
        const auto* positions = std::get_if<events::Positions>(&e);
        if (!positions || !held(*positions, "AAPL")) return false;
        EXPECT_EQ(held(*positions, "AAPL"), 10.0);
        return ++pictures_with_aapl == 2;  // the execution's, then the row's
    });
    ASSERT_TRUE(second) << "TWS's row never came";
    EXPECT_EQ(held(std::get<events::Positions>(*second), "AAPL"), 10.0);
}

// The book's rule for TWS's rows against the fills counted ahead of them.
tws::Position row(double quantity, double avg = 100) {
    tws::Position r;
    r.account = "DU111";
    r.contract.con_id = 265598;
    r.contract.symbol = "AAPL";
    r.position = tws::Decimal::from_double(quantity);
    r.avg_cost = avg;
    return r;
}

tws::Execution fill(const std::string& id, double shares) {
    tws::Execution x;
    x.exec_id = id;
    x.account = "DU111";
    x.contract.con_id = 265598;
    x.contract.symbol = "AAPL";
    x.side = shares > 0 ? "BOT" : "SLD";
    x.shares = tws::Decimal::from_double(std::fabs(shares));
    x.price = 101;
    return x;
}

double shown(const PositionBook& book) {
    const auto positions = book.positions_of("DU111");
    return positions.empty() ? 0.0 : positions.front().quantity.value_or(0);
}

TEST(PositionBookRules, RowsTakeInTheFillsTheyShowAndOverruleTheRest) {
    struct Case {
        const char* what;
        std::vector<double> fills;  // counted after a picture of 100
        std::vector<double> rows;   // TWS's rows afterwards
        double expected;
    };
    const Case cases[] = {
        {"a fill shows before its row", {10}, {}, 110},
        {"its row takes it in", {10}, {110}, 110},
        {"a row of the first of two fills keeps the second", {10, 5}, {110}, 115},
        {"a row of both", {10, 5}, {115}, 115},
        {"a row that repeats the picture keeps the fills", {10}, {100}, 110},
        {"a row nothing explains is TWS's word", {10}, {40}, 40},
        {"a sell down to flat", {-100}, {}, 0},
    };
    for (const Case& c : cases) {
        PositionBook book;
        EXPECT_FALSE(book.count_fill(fill("before", 7), 0)) << "before the picture, a fill is in it";
        book.take_row(row(100), 0);
        book.picture_complete(0);
        int n = 0;
        for (double f : c.fills) book.count_fill(fill("x" + std::to_string(n++), f), 1);
        for (double r : c.rows) book.take_row(row(r), 1);
        EXPECT_EQ(shown(book), c.expected) << c.what;
    }

    {
        // The two streams are read on two threads: TWS's row of a fill may
        // be taken before the fill itself, which is then not counted again.
        PositionBook book;
        book.take_row(row(100), 0);
        book.picture_complete(0);
        EXPECT_TRUE(book.count_fill(fill("early", 5), 1)) << "a fill just after the picture is news";
        EXPECT_EQ(shown(book), 105);
        book.take_row(row(105), 2);  // the fill's own row
        book.take_row(row(95), 3);   // the sell's row, before its fill is read
        EXPECT_FALSE(book.count_fill(fill("sell", -10), 4));
        EXPECT_EQ(shown(book), 95);
        EXPECT_TRUE(book.count_fill(fill("later", -10), 10'000)) << "long after the row: a fill of its own";
        EXPECT_EQ(shown(book), 85);
        book.take_row(row(85), 10'001);
        book.take_row(row(0), 10'002);  // a close's row, then a fresh picture, then the close's fill
        book.picture_complete(0);
        EXPECT_FALSE(book.count_fill(fill("close", -85), 10'003));
        EXPECT_TRUE(book.positions_of("DU111").empty()) << "flat, not short";
    }

    {
        // Reproduced under load: a close's execution was read (by the session)
        // before a fresh picture that no longer lists the position, but the
        // order stream's thread took it only after that picture was whole:
        // counted, it showed a short of 100 that does not exist.
        PositionBook book;
        tws::Position held = row(100);
        held.arrival.seq = 1;
        book.take_row(held, 0);
        book.picture_complete(0, tws::PositionsComplete{{2}});
        tws::Execution close = fill("close", -100);
        close.arrival.seq = 3;  // read before the picture that follows
        book.picture_complete(0, tws::PositionsComplete{{4}});  // AAPL no longer in it
        EXPECT_FALSE(book.count_fill(close, 1));
        EXPECT_TRUE(book.positions_of("DU111").empty()) << "flat, not short";

    }
    {
        // Counted before a fresh picture came, a fill is that picture's to show.
        PositionBook book;
        book.take_row(row(100), 0);
        book.picture_complete(0, tws::PositionsComplete{{2}});
        tws::Execution buy = fill("buy", 10);
        buy.arrival.seq = 3;
        EXPECT_TRUE(book.count_fill(buy, 1));
        EXPECT_EQ(shown(book), 110);
        book.take_row(row(100), 2);  // the fresh picture, made after the fill, still says 100
        book.picture_complete(0, tws::PositionsComplete{{5}});
        EXPECT_EQ(shown(book), 100) << "TWS's picture, made after the fill, has the last word";
    }

    PositionBook book;
    book.take_row(row(100), 0);
    book.picture_complete(0);
    EXPECT_TRUE(book.count_fill(fill("a", 10), 5));
    EXPECT_FALSE(book.count_fill(fill("a", 10), 5)) << "one execution is counted once";
    book.take_row(row(100), 0);  // a fresh picture after the fill's lead ran out
    book.picture_complete(10);
    EXPECT_EQ(shown(book), 100) << "TWS's word wins in the end";
    book.picture_complete(10);  // a picture without the position: it is gone
    EXPECT_TRUE(book.positions_of("DU111").empty());
}

}  // namespace
}  // namespace tavrik::ibkr
