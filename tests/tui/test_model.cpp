// The pure rules of the front-end: final statuses, the order of the orders
// table, realised P&L, limit prices, what an instrument trades in, the
// wording of results, local times, how positions are named and addressed,
// and the symbol of the selected row. No terminal and no broker.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include <date/tz.h>

#include "tests/tui/tui_fixtures.h"
#include "tui/model/limit_price.h"
#include "tui/model/local_time.h"
#include "tui/model/order_words.h"
#include "tui/model/orders.h"
#include "tui/model/outcomes.h"
#include "tui/model/positions.h"
#include "tui/model/order_pnl.h"
#include "tui/model/realised_pnl.h"
#include "tui/model/selection.h"
#include "tui/model/trade_steps.h"

namespace tavrik::test {
namespace {

using namespace tavrik::tui;

// The match is exact and case-sensitive: both spellings of cancelled are final, while "filled" in
// lower case is not. PARTIALLY_FILLED stays open because the rest of the order can still trade,
// and an empty status counts as open too.
TEST(ModelOrders, DoneStatuses) {
    for (const char* done : {"FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED", "EXPIRED"}) {
        EXPECT_TRUE(is_done_status(done)) << done;
    }
    for (const char* open : {"WORKING", "PLACING", "PARTIALLY_FILLED", "filled", ""}) {
        EXPECT_FALSE(is_done_status(open)) << open;
    }
}

// Reduces a listing to its order ids so that a whole order of rows can be compared at once; an
// order without an id shows as "-".
std::vector<std::string> ids(const std::vector<const Order*>& orders) {
    std::vector<std::string> out;
    for (const Order* o : orders) out.push_back(o->orderId.value_or("-"));
    return out;
}

// At equal times the higher id is listed first: a DXtrade replacement placed
// in the same millisecond as the cancel of the order it replaces is above
// the cancelled row, and "10" is above "9".
TEST(ModelOrders, NewestFirstTiesByHigherOrderIdUntimedLast) {
    // With only an issueTime to go by, this order is placed by that: half a second after
    // 10:00:00.000 puts it above "10" and "9" and below "N" at 11:30.
    Order issued_only = order("I", "AAPL");
    issued_only.issueTime = "2026-12-15T10:00:00.500Z";
    const std::vector<Order> orders = {
        order("9", "AAPL", "BUY", "CANCELLED", "2026-12-15T10:00:00.000Z"),
        order("U", "AAPL"),  // neither time: sorts as the empty text
        order("10", "AAPL", "BUY", "WORKING", "2026-12-15T10:00:00.000Z"),
        order("N", "AAPL", "BUY", "WORKING", "2026-12-15T11:30:00.000Z"),
        issued_only,
        // Differs only past the eight bytes after the shared prefix.
        order("M", "AAPL", "BUY", "WORKING", "2026-12-15T11:30:00.001Z"),
    };
    // The sort works on pointers into orders, so that vector must stay alive and unchanged while
    // the listings are in use.
    std::vector<const Order*> given;
    for (const Order& o : orders) given.push_back(&o);
    const std::vector<std::string> expected = {"M", "N", "I", "10", "9", "U"};
    EXPECT_EQ(ids(sorted_orders(given)), expected);
    // Feeding the same orders in backwards shows that the tie between "10" and "9" is settled by
    // id and not by whichever came first in the input.
    std::reverse(given.begin(), given.end());
    EXPECT_EQ(ids(sorted_orders(given)), expected) << "the given order must not matter";
}

// A bracket's stop and target are listed right under their entry, whatever
// their own times; a child of an order not listed, of another account, or of
// a child stays where its time puts it.
TEST(ModelOrders, BracketChildrenFollowTheirParent) {
    // Builds an order from the seconds of its time alone. parentOrderId is assigned only when a
    // parent is named, so a plain order is not given an empty parent id.
    const auto at = [](std::string id, std::string time, std::string parent = {}, std::string account = "DU111") {
        Order o = order(std::move(id), "AAPL", "BUY", "WORKING", "2026-12-15T10:00:" + time + "Z");
        o.account = std::move(account);
        if (!parent.empty()) o.parentOrderId = std::move(parent);
        return o;
    };
    const std::vector<Order> orders = {
        at("10", "01"),              // an entry
        at("12", "03", "10"),        // its stop, changed later
        at("11", "02", "10"),        // its target
        at("20", "05"),              // a newer plain order
        at("30", "04", "99"),        // a child whose parent is not listed
        at("31", "06", "12"),        // a child of a child
        at("40", "07", "10", "U222"),  // another account's order naming the same id
    };
    std::vector<const Order*> given;
    for (const Order& o : orders) given.push_back(&o);
    // By time alone the rows would be 40, 31, 20, 30, 12, 11, 10. The entry 10 keeps the place its
    // own time gives it, and 12 and 11 move from above it to below it, the newer child first. 31
    // stays put although its parent 12 is listed, because 12 is itself a child.
    const std::vector<std::string> expected = {"40", "31", "20", "30", "10", "12", "11"};
    EXPECT_EQ(ids(sorted_orders(given)), expected);
    std::reverse(given.begin(), given.end());
    const std::vector<const Order*> listed = sorted_orders(given);
    EXPECT_EQ(ids(listed), expected) << "the given order must not matter";
    // Only the entry's stop and target are drawn as its branches.
    std::vector<std::string> branches;
    // The check needs the whole sorted listing as well as the row, since a parent id alone does
    // not make a branch: 30, 31 and 40 all name a parent and must not be drawn as one.
    for (size_t row = 0; row < listed.size(); ++row) {
        if (listed_under_parent(listed, row)) branches.push_back(std::string(*listed[row]->orderId));
    }
    EXPECT_EQ(branches, (std::vector<std::string>{"12", "11"}));
    // A row one past the end is answered with false, so a caller may ask about a row that no
    // longer exists.
    EXPECT_FALSE(listed_under_parent(listed, listed.size()));
}

// A fill as IBKR reports it: no legs, so no position effect.
Order bare_fill(std::string chain, std::string side, double quantity, double price, std::string time,
                std::string instrument = "XYZ") {
    Order o = fill(std::move(chain), std::move(side), "", quantity, price, std::move(time), std::move(instrument));
    // Dropping the legs after the build leaves side, quantity and price as the only facts from
    // which the P&L can tell an opening from a closing.
    o.legs.reset();
    return o;
}

// A position's cost is the total and not the price per unit: 5 held at 10.5 gives a cost of 52.5.
// The P&L has to divide by the quantity to get the average back.
Position held(std::string symbol, double quantity, double average) {
    Position p = position(std::move(symbol), quantity);
    p.cost = quantity * average;
    return p;
}

// Runs the orders through sorted_orders first, so realised_pnl is given them newest first, as the
// orders table lists them, although the costs build up from the oldest fill. The pointers refer to
// the caller's vector and are needed only during the call.
std::unordered_map<std::string, double> pnl_of(const std::vector<Order>& orders, const std::vector<Position>& positions) {
    std::vector<const Order*> listed;
    for (const Order& o : orders) listed.push_back(&o);
    return realised_pnl(sorted_orders(std::move(listed)), positions);
}

TEST(ModelOrders, RealisedPnlIsBookedAtTheAverageCostOfEveryFill) {
    struct Case {
        const char* name;
        std::vector<Order> orders;
        std::vector<Position> positions;
        std::map<std::string, double> expected;  // every order key with a P&L
    } cases[] = {
        {"two buys averaged, one sell",
         {fill("o1", "BUY", "OPENING", 10, 10.0, "2026-12-15T10:00:00Z"),
          fill("o2", "BUY", "OPENING", 10, 11.0, "2026-12-15T11:00:00Z"),
          fill("c1", "SELL", "CLOSING", 15, 12.0, "2026-12-15T12:00:00Z")},
         {held("XYZ", 5, 10.5)},
         {{"c1", 15 * (12.0 - 10.5)}}},
        // A half-close is sent as a plain limit order: its leg says OPENING.
        {"a half-close without a closing effect",
         {fill("o1", "BUY", "OPENING", 100, 190.0, "2026-12-15T10:00:00Z"),
          fill("h1", "SELL", "OPENING", 50, 189.2996, "2026-12-15T11:00:00Z")},
         {held("XYZ", 50, 190.0)},
         {{"h1", 50 * (189.2996 - 190.0)}}},
        // IBKR orders carry no legs at all.
        {"fills without legs",
         {bare_fill("7", "SELL", 20, 50.0, "2026-12-15T10:00:00Z"), bare_fill("8", "BUY", 20, 48.0, "2026-12-15T11:00:00Z")},
         {},
         {{"8", 20 * (50.0 - 48.0)}}},
        // Held since yesterday: the close is priced from the position's cost,
        // not left at +0.00 for want of an opening fill today.
        {"a close of what was held before the day",
         {fill("c1", "SELL", "CLOSING", 60, 191.0, "2026-12-15T10:00:00Z")},
         {held("XYZ", 40, 189.9833)},
         {{"c1", 60 * (191.0 - 189.9833)}}},
        {"held before the day and gone: no price, no figure",
         {fill("c1", "SELL", "CLOSING", 60, 191.0, "2026-12-15T10:00:00Z")},
         {},
         {}},
        // A short opened and a share bought back within one second: the
        // times tie, the ids say which came first ("10" after "9").
        {"fills of one second in the order of their ids",
         {bare_fill("9", "SELL", 20, 415.16, "2026-12-15T10:00:00Z"),
          bare_fill("10", "BUY", 1, 415.24, "2026-12-15T10:00:00Z")},
         {held("XYZ", -19, 415.16)},
         {{"10", 1 * (415.16 - 415.24)}}},
        {"a sell through a long position reverses it",
         {fill("o1", "BUY", "OPENING", 100, 10.0, "2026-12-15T09:00:00Z"),
          fill("c1", "SELL", "CLOSING", 60, 10.5, "2026-12-15T10:00:00Z"),
          fill("c2", "SELL", "CLOSING", 60, 9.0, "2026-12-15T11:00:00Z"),
          fill("c3", "BUY", "CLOSING", 20, 8.0, "2026-12-15T12:00:00Z")},
         {},
         {{"c1", 30.0}, {"c2", -40.0}, {"c3", 20.0}}},
    };
    for (const Case& c : cases) {
        const auto pnl = pnl_of(c.orders, c.positions);
        const std::map<std::string, double> got(pnl.begin(), pnl.end());
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (const auto& [key, value] : c.expected) {
            ASSERT_EQ(got.count(key), 1u) << c.name << ": " << key;
            EXPECT_NEAR(got.at(key), value, 1e-9) << c.name << ": " << key;
        }
    }
}

// What the P&L cell shows, report after report: the broker's figure over
// the average cost's; a finished order keeps what it showed, a working one
// follows its fills.
TEST(ModelOrders, OrderPnlPrefersTheBrokerAndKeepsAFinishedOrdersFigure) {
    Order cover = bare_fill("8", "BUY", 2, 415.6, "2026-12-15T10:00:00Z");
    Order partial = bare_fill("9", "SELL", 5, 50.0, "2026-12-15T11:00:00Z");
    partial.status = "WORKING";
    Order other = bare_fill("8", "BUY", 1, 20.0, "2026-12-15T12:00:00Z");  // the same id in another account
    other.account = "U222";
    struct Step {
        const char* name;
        std::optional<double> cover_broker;        // the cover's realisedPnl in this report
        std::map<std::string, double> by_average;  // what the average-cost rule says now
        std::map<std::string, double> expected;    // key → shown (for "8": the DU111 cover)
    } steps[] = {
        {"average cost only", std::nullopt, {{"8", 4.80}, {"9", 1.0}}, {{"8", 4.80}, {"9", 1.0}}},
        {"the broker's figure wins", 8.23, {{"8", 4.80}, {"9", 2.0}}, {{"8", 8.23}, {"9", 2.0}}},
        {"a report without it keeps it", std::nullopt, {{"9", 2.5}}, {{"8", 8.23}, {"9", 2.5}}},
        {"nothing computed any more", std::nullopt, {}, {{"8", 8.23}}},
    };
    cover.account = "DU111";
    KeptPnl kept;
    for (const Step& step : steps) {
        cover.realisedByBroker = step.cover_broker.has_value();
        cover.realisedPnl = step.cover_broker;
        const std::unordered_map<std::string, double> by_average(step.by_average.begin(), step.by_average.end());
        const auto shown = order_pnl({&cover, &partial}, by_average, kept);
        EXPECT_EQ((std::map<std::string, double>(shown.begin(), shown.end())), step.expected) << step.name;
    }
    // Another account's order of the same id has none of DU111's figure.
    EXPECT_TRUE(order_pnl({&other}, {}, kept).empty());

    // Where the broker says the order realised nothing (an opening sale), the
    // average cost's figure is not shown, nor afterwards when a report lacks the broker's word.
    Order sale = bare_fill("7", "SELL", 2, 418.0, "2026-12-15T09:00:00Z");
    sale.realisedByBroker = true;
    EXPECT_TRUE(order_pnl({&sale}, {{"7", -3.0}}, kept).empty());
    sale.realisedByBroker = false;
    EXPECT_TRUE(order_pnl({&sale}, {{"7", -3.0}}, kept).empty());
}

// A buy starts from the ask and a sell from the bid, and the last price is used when the side has
// no quote. AAPL is given 99 bid, 101 ask and 100 last, all different, so taking the wrong one
// shows up.
TEST(ModelLimitPrice, SideTakesItsQuoteElseLast) {
    AppState state;
    state.apply(events::PriceUpdate{quote("AAPL", 99.0, 101.0, 100.0)});
    state.apply(events::PriceUpdate{quote("LAST", std::nullopt, std::nullopt, 50.0)});
    state.apply(events::PriceUpdate{quote("NONE", std::nullopt, std::nullopt)});
    struct Case {
        const char* symbol;
        bool buy;
        std::optional<double> offset;
        // The offset is signed and added as it stands for both sides: a sell at 99 with -0.25
        // gives 98.75, and a sell from the last price 50 with 1.0 gives 51. A quote without prices
        // and a symbol never quoted both give no price rather than zero.
        std::optional<double> expected;
    } cases[] = {
        {"AAPL", true, std::nullopt, 101.0}, {"AAPL", false, std::nullopt, 99.0}, {"AAPL", true, 0.5, 101.5},
        {"AAPL", false, -0.25, 98.75},       {"LAST", true, std::nullopt, 50.0},  {"LAST", false, 1.0, 51.0},
        {"NONE", true, std::nullopt, std::nullopt}, {"MSFT", true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Exact comparison works here because the prices and offsets are all whole numbers, halves
        // or quarters, which doubles hold without error.
        EXPECT_EQ(get_limit_price(state, c.symbol, c.buy, c.offset), c.expected) << c.symbol << " buy=" << c.buy;
    }
}

// The two lookups report absence differently: a missing symbol is an empty optional, a missing id
// is an empty string. The position code stands in for either one, but only when the real value is
// absent, as "U-1" winning over "PC-1" shows.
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
    // The wanted position is put last, so a search that settles for the first entry would fail.
    // The result is a pointer into the vector that was passed in, valid only as long as that
    // vector is.
    const std::vector<Position> positions = {coded, position("MSFT", 1), both};
    EXPECT_EQ(find_position(positions, "AAPL"), &positions[2]);
    EXPECT_EQ(find_position(positions, "PC-7"), nullptr) << "a position code is no symbol";
}

// A selection names its item; after any update the item is found again on
// whatever row it moved to, or nothing is selected — never the neighbour
// that now sits on the old row.
TEST(ModelSelection, TheSelectionFollowsItsItemNeverTheRowNumber) {
    // The first case shows the rule in numbers: "n" is selected on row 0, three rows arrive above
    // it, and it has to be found on row 3. An empty expected value means that the selection is
    // dropped.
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
    // Positions and orders are built from the same keys, the key serving as the position's uid and
    // as the order's id. Each table then needs the same answer from its own overload.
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

        // The item is recorded from the old rows and looked up among newly built objects, so it
        // can be matched only by account and key, not by address or row. The account is part of it
        // because two accounts may hold rows with equal keys.
        const ItemKey position_item = item_at("A1", positions_before[c.selected]);
        const ItemKey order_item = item_at("A1", orders_before[c.selected]);
        EXPECT_EQ(row_of(position_item, c.account_now, positions_after), c.expected) << "positions: " << c.name;
        EXPECT_EQ(row_of(order_item, c.account_now, listed_after), c.expected) << "orders: " << c.name;
    }
    EXPECT_EQ(row_of(std::nullopt, "A1", std::vector<Position>{position("X", 1)}), std::nullopt) << "no selection";
}

// Right after connecting nothing is selected: the first Down takes the first
// row (it used to take the second), Up the last.
TEST(ModelSelection, UpAndDownWrapAndStartAtTheEnds) {
    const struct {
        std::optional<size_t> current;
        size_t rows;
        bool down;
        size_t expected;
    } cases[] = {
        {std::nullopt, 3, true, 0}, {std::nullopt, 3, false, 2}, {0, 3, true, 1}, {2, 3, true, 0},
        {0, 3, false, 2},           {1, 3, false, 0},            {5, 3, true, 0}, {0, 1, true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tui::step_row(c.current, c.rows, c.down), c.expected)
            << (c.current ? std::to_string(*c.current) : "none") << " of " << c.rows << (c.down ? " down" : " up");
    }
}

// The key takes the first of uid, position code, instrument id and symbol that is present. The
// prefix keeps the kinds apart: a position whose symbol is "U-1" must not be taken for the one
// whose uid is "U-1". A position with none of them gets an empty key.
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
        // Unlike position_symbol, which falls back to the position code, row_symbol gives nothing
        // for the coded position, so a code is not passed on as if it were a symbol.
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
        {"cancelled", Kind::Cancel, "A1", &cancelled, t0, "Order 7 AAPL cancelled"},
        {"canceled", Kind::Cancel, "A1", &canceled, t0, "Order 7 AAPL cancelled"},
        {"filled first", Kind::Cancel, "A1", &filled, t0, "Order 7 AAPL not cancelled — it is FILLED"},
        {"no report in time", Kind::Cancel, "A1", &working, deadline,
         "Cancel of order 7 AAPL not confirmed by the broker within 10 s — press r to check"},
        {"no report of an order not listed", Kind::Cancel, "A1", nullptr, deadline,
         "Cancel of order 7 not confirmed by the broker within 10 s — press r to check"},
    };
    for (const auto& c : cases) {
        const AwaitedOutcome awaited{c.kind, c.kind == Kind::Switch ? "A2" : "7", deadline};
        EXPECT_EQ(outcome_text(awaited, c.account, c.order, c.now), c.text) << c.name;
    }
}

// An empty tick, step or precision stands for a detail the broker did not give, which trade_steps
// has to cope with.
Instrument instrument(std::string symbol, std::optional<double> tick, std::optional<double> quantity_step,
                      std::optional<int32_t> precision = std::nullopt) {
    Instrument i;
    i.symbol = std::move(symbol);
    i.priceIncrement = tick;
    i.quantityIncrement = quantity_step;
    i.precision = precision;
    return i;
}

// The shortest text that reads back to the double: what goes on the wire.
std::string wire_text(double value) { return ::fmt::format("{}", value); }

// Prices go to the nearest tick: 10.02 is 200.4 nickels and becomes 10, 10.03 is 200.6 and becomes
// 10.05. The rounded double must also print cleanly, because a sum such as 189.36 + 0.05 can carry
// a binary error that would appear as extra digits in the order. Without a tick the precision sets
// the decimals, and without either there are two.
TEST(ModelTradeSteps, PricesGoOutOnTheTickAsTheyAreShown) {
    const TradeSteps cents = trade_steps(instrument("AAPL", 0.01, 1));
    const TradeSteps nickels = trade_steps(instrument("X", 0.05, 1));
    const TradeSteps fx = trade_steps(instrument("EURUSD", std::nullopt, 1000, 5));
    const TradeSteps unknown;  // a symbol the broker has not described
    struct Case {
        const char* name;
        double price;
        // A reference to one of the locals above, which must therefore be declared before the
        // table and outlive it.
        const TradeSteps& steps;
        std::string sent;
        std::string shown;
    } cases[] = {
        {"bid plus an offset", 189.36 + 0.05, cents, "189.41", "189.41"},
        {"a typed price finer than the tick", 189.3225, cents, "189.32", "189.32"},
        {"nearest nickel down", 10.02, nickels, "10", "10.00"},
        {"nickels", 10.03, nickels, "10.05", "10.05"},
        {"precision without a tick", 1.0834567, fx, "1.08346", "1.08346"},
        {"unknown instrument: two decimals", 189.36 + 0.05, unknown, "189.41", "189.41"},
    };
    for (const Case& c : cases) {
        // The same rounded value feeds both texts, so what is shown and what is sent cannot drift
        // apart in value; they differ only in padding, as with "10.00" and "10".
        const double rounded = round_price(c.price, c.steps);
        EXPECT_EQ(wire_text(rounded), c.sent) << c.name;
        EXPECT_EQ(price_text(rounded, c.steps), c.shown) << c.name;
    }
    // This check reports a price where round_price would change it: 10.03 rounds to 10.05 there
    // but is named as off the tick here. With no known tick the message speaks of decimals and
    // leaves the symbol out.
    EXPECT_EQ(price_off_tick(189.3225, "AAPL", cents), "Price 189.3225 is finer than AAPL's tick 0.01");
    EXPECT_EQ(price_off_tick(189.32, "AAPL", cents), std::nullopt);
    EXPECT_EQ(price_off_tick(10.03, "X", nickels), "Price 10.03 is finer than X's tick 0.05");
    EXPECT_EQ(price_off_tick(1.234, "Y", unknown), "Price 1.234 has more than 2 decimals");
}

// Rounding is towards zero, so -2.5 becomes -2 and the size never grows. The result can be zero,
// as 0.5 of a share shows, and callers have to expect that. With no known step the quantity is
// left alone.
TEST(ModelTradeSteps, QuantitiesRoundDownToWhatTheInstrumentTrades) {
    const TradeSteps shares = trade_steps(instrument("AAPL", 0.01, 1));
    const TradeSteps tenths = trade_steps(instrument("BTC", 0.01, 0.1));
    const TradeSteps unknown;
    struct Case {
        double quantity;
        const TradeSteps& steps;
        // The 0.3 case guards against a plain floor: in doubles 0.3 / 0.1 comes out just under 3,
        // which would cut the quantity to 0.2. 0.35 is a true remainder and does drop to 0.3.
        std::string rounded;
    } cases[] = {
        {50.5, shares, "50"}, {0.5, shares, "0"},   {-2.5, shares, "-2"}, {0.3, tenths, "0.3"},
        {0.35, tenths, "0.3"}, {50.5, unknown, "50.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quantity_text(round_quantity_down(c.quantity, c.steps)), c.rounded) << c.quantity;
    }
    EXPECT_EQ(quantity_problem(1.5, "AAPL", shares), "Quantity 1.5 is not a multiple of AAPL's quantity step 1");
    EXPECT_EQ(quantity_problem(2, "AAPL", shares), std::nullopt);
    // The multiple check needs the same tolerance as the rounding, or a valid 0.3 would be refused
    // for the binary error in 0.3 / 0.1.
    EXPECT_EQ(quantity_problem(0.3, "BTC", tenths), std::nullopt);
    // The upper limit holds even when no step is known, and the message writes the number out in
    // full instead of as 1e+20.
    EXPECT_EQ(quantity_problem(1e20, "AAPL", unknown), "Quantity 100000000000000000000 is more than an order can carry");
    EXPECT_EQ(quantity_text(0.5), "0.5");
    EXPECT_EQ(quantity_text(50), "50");
}

TEST(ModelOrderWords, ThePlatformsReasonComesFirst) {
    const std::string url = "http://127.0.0.1:8080/api/orders/single";
    struct Case {
        const char* name;
        Error error;
        std::string shown;
    } cases[] = {
        {"description", http_status_error(400, url, R"({"errorCode":"INVALID_ORDER","description":"Quantity must be a multiple of 1"})"),
         "Refused: Quantity must be a multiple of 1 (HTTP 400)"},
        {"error member", http_status_error(400, url, R"({"error":"Insufficient buying power"})"),
         "Refused: Insufficient buying power (HTTP 400)"},
        {"plain text", http_status_error(403, url, "Market closed\n"), "Refused: Market closed (HTTP 403)"},
        {"no reason", http_status_error(502, url, "<html>bad gateway</html>"),
         "HTTP 502 from " + url + ": <html>bad gateway</html>"},
        {"not an answer", Error::http("Couldn't connect to server"), "Couldn't connect to server"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal_text(c.error), c.shown) << c.name;

    EXPECT_EQ(placed_text("Buy", "AAPL", "1", std::string("189.20"), "500006"), "Buy AAPL ×1 @ 189.20 — order 500006");
    EXPECT_EQ(placed_text("Close ½", "AAPL", "0.5", std::string("189.10"), "7"), "Close ½ AAPL ×0.5 @ 189.10 — order 7");
    EXPECT_EQ(placed_text("Sell", "AAPL", "3", std::nullopt, ""), "Sell AAPL ×3 at market");
}

// What a rejected or filled order is told with: its id (else its chain id)
// and symbol, the broker's reason, what filled of how much at what price.
TEST(ModelOrderWords, RejectionsAndFillsNameTheOrderAndSymbol) {
    const auto with = [](std::function<void(Order&)> change) {
        Order o = order("c-1", "MSFT", "BUY", "REJECTED", std::nullopt, 100000, 414.84);
        o.orderId = "500006";
        change(o);
        return o;
    };
    const struct {
        const char* name;
        Order order;
        std::string rejected;
        std::string filled;
    } cases[] = {
        {"the broker's reason", with([](Order& o) { o.rejectReason = "Insufficient funds"; }),
         "Order 500006 MSFT rejected: Insufficient funds", "Order 500006 MSFT filled ×100000"},
        {"no reason", with([](Order&) {}), "Order 500006 MSFT rejected: no reason given",
         "Order 500006 MSFT filled ×100000"},
        {"only a chain id", with([](Order& o) { o.orderId.reset(); }), "Order c-1 MSFT rejected: no reason given",
         "Order c-1 MSFT filled ×100000"},
        {"no symbol", with([](Order& o) { o.instrument.reset(); }), "Order 500006 rejected: no reason given",
         "Order 500006 filled ×100000"},
        {"part of a sell filled", with([](Order& o) {
             o.quantity = -100;
             o.filledQuantity = -40;
             o.averagePrice = 414.8449999999;
         }),
         "Order 500006 MSFT rejected: no reason given", "Order 500006 MSFT filled ×40 of 100 @ 414.8450"},
        {"all filled at a round price", with([](Order& o) {
             o.filledQuantity = 100000;
             o.averagePrice = 414.8;
         }),
         "Order 500006 MSFT rejected: no reason given", "Order 500006 MSFT filled ×100000 @ 414.80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rejected_text(c.order), c.rejected) << c.name;
        EXPECT_EQ(filled_text(c.order), c.filled) << c.name;
    }
}

// The two New York dates sit on either side of the clock change: December is five hours behind
// UTC, so 21:56 reads 16:56, and May is four behind, so 13:45 reads 09:45. A fixed offset would
// fail one of them.
TEST(ModelLocalTime, BrokerTimesReadInTheLocalZone) {
    const date::time_zone* new_york = date::locate_zone("America/New_York");
    EXPECT_EQ(local_time_of_day("2026-12-15T21:56:46Z", new_york), "16:56:46");
    EXPECT_EQ(local_time_of_day("2024-05-01T13:45:07Z", new_york), "09:45:07");
    EXPECT_EQ(local_time_of_day("2024-05-01T13:45:07Z", nullptr), "13:45:07Z") << "UTC, labelled";
    EXPECT_EQ(local_time_of_day(int64_t{1'714'571'107'000}, new_york), "09:45:07");  // 2024-05-01T13:45:07Z
    // The integer form counts milliseconds, and the part below a second is cut off: 999 ms must
    // not push the time on to 13:45:08.
    EXPECT_EQ(local_time_of_day(int64_t{1'714'571'107'999}, nullptr), "13:45:07Z");
    // Text that is not a time comes back unchanged, so placeholders can go through the same call
    // as real times.
    EXPECT_EQ(local_time_of_day("pending", new_york), "pending");
    EXPECT_EQ(local_time_of_day("--", new_york), "--");

    // display_zone has to look at TZ on each call, since the second setting must take effect
    // within the same process. The leading colon of ":UTC" is a POSIX form and is not part of the
    // zone name. Comparing pointers is enough because locate_zone returns the entry in the loaded
    // zone database.
    setenv("TZ", "America/New_York", 1);
    EXPECT_EQ(display_zone(), new_york);
    setenv("TZ", ":UTC", 1);
    EXPECT_EQ(display_zone(), date::locate_zone("UTC"));
    // The environment is shared by the whole process, so TZ is removed to keep the UTC setting
    // from reaching tests that run later.
    unsetenv("TZ");
}

}  // namespace
}  // namespace tavrik::test
