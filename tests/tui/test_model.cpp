// The pure rules of the front-end: final statuses, the order of the orders
// table, realised P&L, limit prices, how positions are named and addressed,
// and the symbol of the selected row. No terminal and no broker.

#include <gtest/gtest.h>

#include "tests/tui/tui_fixtures.h"
#include "tui/model/limit_price.h"
#include "tui/model/orders.h"
#include "tui/model/outcomes.h"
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

// A selection names its item; after any update the item is found again on
// whatever row it moved to, or nothing is selected — never the neighbour
// that now sits on the old row.
TEST(ModelSelection, TheSelectionFollowsItsItemNeverTheRowNumber) {
    struct Case {
        const char* name;
        std::vector<std::string> before;  // row keys when the item was selected
        size_t selected;
        std::string account_now;
        std::vector<std::string> after;
        std::optional<size_t> expected;
    } cases[] = {
        {"three new rows arrive above", {"n", "m", "a"}, 0, "A1", {"p3", "p2", "p1", "n", "m", "a"}, 3},
        {"a row below arrives", {"n", "m"}, 1, "A1", {"n", "m", "x"}, 1},
        {"a row above goes", {"a", "b", "c"}, 2, "A1", {"b", "c"}, 1},
        {"re-sorted", {"a", "b", "c"}, 0, "A1", {"c", "b", "a"}, 2},
        {"read afresh, unchanged", {"a", "b"}, 1, "A1", {"a", "b"}, 1},
        {"the item goes: not its neighbour", {"a", "b", "c"}, 1, "A1", {"a", "c"}, std::nullopt},
        {"the last row goes", {"a", "b"}, 1, "A1", {"a"}, std::nullopt},
        {"the table empties", {"a"}, 0, "A1", {}, std::nullopt},
        {"another account with the same keys", {"a", "b"}, 0, "A2", {"a", "b"}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The same rule for both tables.
        std::vector<Position> positions_before, positions_after;
        std::vector<Order> orders_before, orders_after;
        for (const std::string& k : c.before) {
            positions_before.push_back(position("S" + k, 1, k));
            orders_before.push_back(order(k, "S" + k));
        }
        for (const std::string& k : c.after) {
            positions_after.push_back(position("S" + k, 1, k));
            orders_after.push_back(order(k, "S" + k));
        }
        std::vector<const Order*> listed_after;
        for (const Order& o : orders_after) listed_after.push_back(&o);

        const ItemKey position_item = item_at("A1", positions_before[c.selected]);
        const ItemKey order_item = item_at("A1", orders_before[c.selected]);
        EXPECT_EQ(row_of(position_item, c.account_now, positions_after), c.expected) << "positions: " << c.name;
        EXPECT_EQ(row_of(order_item, c.account_now, listed_after), c.expected) << "orders: " << c.name;
    }
    EXPECT_EQ(row_of(std::nullopt, "A1", std::vector<Position>{position("X", 1)}), std::nullopt) << "no selection";
}

TEST(ModelSelection, PositionKeysAndRowSymbols) {
    Position coded;
    coded.positionKey = PositionKey{std::string("265598"), std::string("PC-7")};
    Position instrument_only;
    instrument_only.positionKey = PositionKey{std::string("265598"), std::nullopt};
    Position named_like_a_uid = position("U-1", 1);
    const struct {
        const char* name;
        Position position;
        std::string key;
        std::optional<std::string> symbol;
    } cases[] = {
        {"uid first", position("AAPL", 1, "U-1"), "uid:U-1", "AAPL"},
        {"position code", coded, "code:PC-7", std::nullopt},  // a position code names no instrument
        {"instrument id", instrument_only, "instrument:265598", std::nullopt},
        {"symbol last", named_like_a_uid, "symbol:U-1", "U-1"},
        {"nothing", Position{}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(position_key(c.position), c.key) << c.name;
        EXPECT_EQ(row_symbol(c.position), c.symbol) << c.name;
    }
    EXPECT_EQ(row_symbol(order("1", "MSFT")), "MSFT");
    Order unnamed = order("2");
    unnamed.instrument.reset();
    EXPECT_EQ(row_symbol(unnamed), std::nullopt);
}

TEST(ModelOutcomes, TheFooterSaysWhatBecameOfASwitchOrACancel) {
    using Kind = AwaitedOutcome::Kind;
    const auto t0 = std::chrono::system_clock::time_point(std::chrono::seconds(1000));
    const auto deadline = t0 + kOutcomeWait;
    const Order working = order("7", "AAPL", "BUY", "WORKING");
    const Order cancelled = order("7", "AAPL", "BUY", "CANCELLED");
    const Order canceled = order("7", "AAPL", "BUY", "CANCELED");
    const Order filled = order("7", "AAPL", "BUY", "FILLED");
    const struct {
        const char* name;
        Kind kind;
        std::optional<std::string> account;
        const Order* order;
        std::chrono::system_clock::time_point now;
        std::optional<std::string> text;
    } cases[] = {
        {"switch not yet", Kind::Switch, "A1", nullptr, t0, std::nullopt},
        {"switch confirmed", Kind::Switch, "A2", nullptr, t0, "Switched to A2"},
        {"switch confirmed late", Kind::Switch, "A2", nullptr, deadline, "Switched to A2"},
        {"switch never confirmed", Kind::Switch, "A1", nullptr, deadline,
         "Switch to A2 not confirmed by the broker within 10 s"},
        {"cancel still working", Kind::Cancel, "A1", &working, t0, std::nullopt},
        {"cancel not listed yet", Kind::Cancel, "A1", nullptr, t0, std::nullopt},
        {"cancelled", Kind::Cancel, "A1", &cancelled, t0, "Order 7 cancelled"},
        {"canceled", Kind::Cancel, "A1", &canceled, t0, "Order 7 cancelled"},
        {"filled first", Kind::Cancel, "A1", &filled, t0, "Order 7 not cancelled — it is FILLED"},
        {"no report in time", Kind::Cancel, "A1", &working, deadline,
         "Cancel of order 7 not confirmed by the broker within 10 s — press r to check"},
    };
    for (const auto& c : cases) {
        const AwaitedOutcome awaited{c.kind, c.kind == Kind::Switch ? "A2" : "7", deadline};
        EXPECT_EQ(outcome_text(awaited, c.account, c.order, c.now), c.text) << c.name;
    }
}

}  // namespace
}  // namespace tavrik::test
