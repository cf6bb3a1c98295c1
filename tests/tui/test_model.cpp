// The pure rules of the front-end: final statuses, the order of the orders
// table, realised P&L, limit prices, how positions are named and addressed,
// and the symbol of the selected row. No terminal and no broker.

#include <gtest/gtest.h>

#include "tests/tui/tui_fixtures.h"
#include "tui/model/limit_price.h"
#include "tui/model/orders.h"
#include "tui/model/positions.h"
#include "tui/model/realised_pnl.h"
#include "tui/model/selection.h"

namespace tavrik::test {
namespace {

using namespace tavrik::tui;

TEST(ModelOrders, DoneStatuses) {
    for (const char* done : {"FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED", "EXPIRED"}) {
        EXPECT_TRUE(is_done_status(done)) << done;
    }
    for (const char* open : {"WORKING", "PLACING", "PARTIALLY_FILLED", "filled", ""}) {
        EXPECT_FALSE(is_done_status(open)) << open;
    }
}

std::vector<std::string> ids(const std::vector<const Order*>& orders) {
    std::vector<std::string> out;
    for (const Order* o : orders) out.push_back(o->orderId.value_or("-"));
    return out;
}

TEST(ModelOrders, NewestFirstTiesByOrderIdUntimedLast) {
    Order issued_only = order("I", "AAPL");
    issued_only.issueTime = "2026-12-15T10:00:00.500Z";
    const std::vector<Order> orders = {
        order("B", "AAPL", "BUY", "WORKING", "2026-12-15T10:00:00.000Z"),
        order("U", "AAPL"),  // neither time: sorts as the empty text
        order("A", "AAPL", "BUY", "WORKING", "2026-12-15T10:00:00.000Z"),
        order("N", "AAPL", "BUY", "WORKING", "2026-12-15T11:30:00.000Z"),
        issued_only,
        // Differs only past the eight bytes after the shared prefix.
        order("M", "AAPL", "BUY", "WORKING", "2026-12-15T11:30:00.001Z"),
    };
    std::vector<const Order*> given;
    for (const Order& o : orders) given.push_back(&o);
    const std::vector<std::string> expected = {"M", "N", "I", "A", "B", "U"};
    EXPECT_EQ(ids(sorted_orders(given)), expected);
    std::reverse(given.begin(), given.end());
    EXPECT_EQ(ids(sorted_orders(given)), expected) << "the given order must not matter";
}

TEST(ModelOrders, RealisedPnlMatchesClosingFillsFirstInFirstOut) {
    const std::vector<Order> orders = {
        fill("c1", "SELL", "CLOSING", 15, 12.0, "2026-12-15T12:00:00Z"),
        fill("o2", "BUY", "OPENING", 10, 11.0, "2026-12-15T11:00:00Z"),
        fill("o1", "BUY", "OPENING", 10, 10.0, "2026-12-15T10:00:00Z"),
    };
    std::vector<const Order*> listed;
    for (const Order& o : orders) listed.push_back(&o);
    const auto pnl = realised_pnl(listed);
    ASSERT_EQ(pnl.count("c1"), 1u);
    EXPECT_DOUBLE_EQ(pnl.at("c1"), 10 * (12.0 - 10.0) + 5 * (12.0 - 11.0));
    EXPECT_EQ(pnl.count("o1"), 0u);
}

TEST(ModelLimitPrice, SideTakesItsQuoteElseLast) {
    AppState state;
    state.apply(events::PriceUpdate{quote("AAPL", 99.0, 101.0, 100.0)});
    state.apply(events::PriceUpdate{quote("LAST", std::nullopt, std::nullopt, 50.0)});
    state.apply(events::PriceUpdate{quote("NONE", std::nullopt, std::nullopt)});
    struct Case {
        const char* symbol;
        bool buy;
        std::optional<double> offset;
        std::optional<double> expected;
    } cases[] = {
        {"AAPL", true, std::nullopt, 101.0}, {"AAPL", false, std::nullopt, 99.0}, {"AAPL", true, 0.5, 101.5},
        {"AAPL", false, -0.25, 98.75},       {"LAST", true, std::nullopt, 50.0},  {"LAST", false, 1.0, 51.0},
        {"NONE", true, std::nullopt, std::nullopt}, {"MSFT", true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(get_limit_price(state, c.symbol, c.buy, c.offset), c.expected) << c.symbol << " buy=" << c.buy;
    }
}

TEST(ModelPositions, SymbolAndIdFallBackToThePositionCode) {
    Position coded;
    coded.positionKey = PositionKey{std::nullopt, std::string("PC-7")};
    Position both = position("AAPL", 5, std::string("U-1"));
    both.positionKey = PositionKey{std::nullopt, std::string("PC-1")};
    struct Case {
        const char* name;
        Position position;
        std::optional<std::string> symbol;
        std::string id;
    } cases[] = {
        {"symbol and uid", both, "AAPL", "U-1"},
        {"symbol only", position("MSFT", 1), "MSFT", ""},
        {"position code only", coded, "PC-7", "PC-7"},
        {"nothing", Position{}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(position_symbol(c.position), c.symbol) << c.name;
        EXPECT_EQ(position_id(c.position), c.id) << c.name;
    }
    const std::vector<Position> positions = {coded, position("MSFT", 1), both};
    EXPECT_EQ(find_position(positions, "AAPL"), &positions[2]);
    EXPECT_EQ(find_position(positions, "PC-7"), nullptr) << "a position code is no symbol";
}

TEST(ModelSelection, SymbolOfTheSelectedRowOfTheFocusedTable) {
    Position coded;
    coded.positionKey = PositionKey{std::nullopt, std::string("PC-7")};
    const std::vector<Position> positions = {position("AAPL", 5), coded};
    const Order msft = order("1", "MSFT");
    const std::vector<const Order*> listed = {&msft};
    struct Case {
        Focus focus;
        std::optional<size_t> position_row;
        std::optional<size_t> order_row;
        std::optional<std::string> expected;
    } cases[] = {
        {Focus::Positions, 0, 0, "AAPL"},
        {Focus::Positions, 1, 0, std::nullopt},  // only a position code
        {Focus::Positions, 2, 0, std::nullopt},  // past the end
        {Focus::Positions, std::nullopt, 0, std::nullopt},
        {Focus::Orders, 0, 0, "MSFT"},
        {Focus::Orders, 0, 1, std::nullopt},
        {Focus::Orders, 0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(selected_row_symbol(c.focus, c.position_row, c.order_row, positions, listed), c.expected)
            << (c.focus == Focus::Orders ? "orders " : "positions ") << c.position_row.value_or(99) << "/"
            << c.order_row.value_or(99);
    }
}

}  // namespace
}  // namespace tavrik::test
