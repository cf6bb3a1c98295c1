// A symbol's exposure (position, working orders, the desk's commands, the
// closes on their way) and the rules that read it: what a close clears
// first, what the daily loss lock lets through and how it latches over the
// trading day, which positions the panic key still closes.

#include <gtest/gtest.h>

#include <date/date.h>
#include <date/tz.h>

#include "tests/tui/tui_fixtures.h"
#include "tui/keys/close_plan.h"
#include "tui/model/exposure.h"
#include "tui/model/loss_lock.h"
#include "tui/model/panic.h"

namespace tavrik::test {
namespace {

using namespace std::chrono_literals;
using Kind = tui::QueuedTrade::Kind;

// A fixed instant instead of the real clock, so each age in these tests is an exact offset from it
// and a wait can be checked right at its boundary.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1714560000));

// A bracket child of `entry`, as IBKR reports it.
Order child(std::string id, std::string entry, std::string side, std::string type, double quantity,
            double price) {
    Order o = order(std::move(id), "AAPL", std::move(side), "WORKING", {}, quantity);
    o.parentOrderId = std::move(entry);
    o.type = std::move(type);
    // The price goes into one field only, chosen by type: a "STOP" fills stopPrice and any other
    // type fills limitPrice. The type must therefore be set before this line.
    if (o.type.view() == "STOP") o.stopPrice = price;
    else o.limitPrice = price;
    return o;
}

// The result points into `orders` and copies nothing, so the vector passed in must outlive every
// book built from the list. A temporary would leave the pointers dangling.
std::vector<const Order*> list(const std::vector<Order>& orders) {
    std::vector<const Order*> listed;
    for (const Order& o : orders) listed.push_back(&o);
    return listed;
}

TEST(Exposure, CountsWorkingOrdersQueuedCommandsAndClosesOnTheirWay) {
    const std::vector<Position> long100 = {position("AAPL", 100, "p-1")};
    // DXtrade signs a sell's quantities.
    Order part = order("5", "AAPL", "SELL", "WORKING", {}, -60);
    // Signed like the total, so what is left is 60 − 20 = 40. With order 1's 30 that gives the 70
    // working sells expected below; the filled order 6 and the MSFT order add nothing.
    part.filledQuantity = -20;
    const std::vector<Order> sells = {order("1", "AAPL", "SELL", "WORKING", {}, 30), part,
                                      order("6", "AAPL", "SELL", "FILLED", {}, 100),
                                      order("7", "MSFT", "SELL", "WORKING", {}, 100)};
    // Entry 10 filled: its stop and target (one-cancels-other) count once.
    // Entry 20 still works: its children act on its fill only.
    const std::vector<Order> brackets = {order("10", "AAPL", "BUY", "FILLED", {}, 100),
                                         child("11", "10", "SELL", "STOP", 100, 180),
                                         child("12", "10", "SELL", "LIMIT", 100, 200),
                                         order("20", "AAPL", "BUY", "WORKING", {}, 50),
                                         child("21", "20", "SELL", "STOP", 50, 180)};
    // The sums to follow: a queued change of order 1 to 50 replaces its 30, so 50 + 40 = 90.
    // Leaving out order 5 removes its 40 and keeps 30. In the brackets, children 11 and 12 give
    // 100 together rather than 200, entry 20 counts as a 50 buy, and its child 21 gives nothing.
    const struct {
        const char* what;
        std::vector<Order> orders;
        std::vector<tui::QueuedTrade> queued;
        std::vector<tui::AnsweredClose> closes;
        std::string except;
        // Read in order: the signed position, working buys, working sells, buys on their way,
        // sells on their way, and whether a close is under way. The order sizes are positive even
        // where the broker signs them.
        tui::Exposure expected;
    } cases[] = {
        {"the position alone", {}, {}, {}, "", {100, 0, 0, 0, 0, false}},
        {"what is left of working orders of the symbol", sells, {}, {}, "", {100, 0, 70, 0, 0, false}},
        {"a change on the desk sizes its order", sells, {{Kind::Change, "AAPL", false, 50, "1", {}}}, {}, "",
         {100, 0, 90, 0, 0, false}},
        {"an order left out to judge its own change", sells, {}, {}, "5", {100, 0, 30, 0, 0, false}},
        {"bracket children: once per entry, none while it works", brackets, {}, {}, "",
         {100, 50, 100, 0, 0, false}},
        {"orders on the desk", {},
         {{Kind::Order, "AAPL", false, 100, {}, {}}, {Kind::Order, "AAPL", true, 5, {}, {}},
          {Kind::Order, "MSFT", false, 9, {}, {}}},
         {}, "", {100, 0, 0, 5, 100, false}},
        {"a close on the desk", {}, {{Kind::Close, "AAPL", true, 0, {}, "p-1"}}, {}, "", {100, 0, 0, 0, 0, true}},
        {"a close answered, the position not yet changed", {}, {}, {{"p-1", "AAPL", 100, kNow}}, "",
         {100, 0, 0, 0, 0, true}},
        {"a close answered of another size: reflected", {}, {}, {{"p-1", "AAPL", 150, kNow}}, "",
         {100, 0, 0, 0, 0, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The book is for one account and holds the listed orders, the commands still on the desk,
        // the answered closes and the answered orders. The last list is empty here and has its own
        // test below.
        const tui::ExposureBook book{"A1", list(c.orders), c.queued, c.closes, {}};
        EXPECT_EQ(tui::exposure_of(long100, book, "AAPL", c.except), c.expected);
    }
}

// An order the broker answered before reporting it counts as on its way
// until the table lists it (then once, as a working order), and only on its
// own account; past the wait, or on another account, it is dropped.
TEST(Exposure, AnAnsweredOrderCountsUntilItIsListed) {
    const std::vector<Position> long100 = {position("AAPL", 100, "p-1")};
    // The first `false` makes this a sell, which is why its 100 is expected in the last quantity
    // of the exposure, next to the sells queued on the desk.
    const tui::AnsweredOrder sell{"A1", "77", "AAPL", false, 100, kNow, false};
    const struct {
        const char* what;
        std::vector<Order> orders;
        tui::AnsweredOrder answered;
        tui::Exposure expected;
    } cases[] = {
        {"answered, not listed", {}, sell, {100, 0, 0, 0, 100, false}},
        {"listed: counted once, as working", {order("77", "AAPL", "SELL", "WORKING", {}, 100)}, sell,
         {100, 0, 100, 0, 0, false}},
        {"listed and filled: not at all", {order("77", "AAPL", "SELL", "FILLED", {}, 100)}, sell,
         {100, 0, 0, 0, 0, false}},
        {"another symbol", {}, {"A1", "78", "MSFT", false, 100, kNow, false}, {100, 0, 0, 0, 0, false}},
        {"another account", {}, {"A2", "79", "AAPL", false, 100, kNow, false}, {100, 0, 0, 0, 0, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The answered order and the table's order are matched by id, "77" in both. Without that
        // match the same 100 would count twice, once as working and once as on its way.
        const tui::ExposureBook book{"A1", list(c.orders), {}, {}, {c.answered}};
        EXPECT_EQ(tui::exposure_of(long100, book, "AAPL"), c.expected);
    }
    std::vector<tui::AnsweredOrder> kept = {sell, {"A2", "79", "AAPL", false, 100, kNow, false}};
    // One second before the wait runs out, A1's order stays while the A2 order goes at once,
    // although it is just as young: the account is checked apart from the age.
    tui::drop_stale_answered(kept, "A1", kNow + tui::kOrderListWait - 1s);
    EXPECT_EQ(kept, std::vector<tui::AnsweredOrder>{sell});
    // The boundary belongs to the dropping side: an order aged exactly kOrderListWait is no longer
    // kept.
    tui::drop_stale_answered(kept, "A1", kNow + tui::kOrderListWait);
    EXPECT_TRUE(kept.empty());
}

TEST(Exposure, ReducingRoomIsThePositionNetOfItsSidesOrders) {
    const struct {
        tui::Exposure exposure;
        // Room is the size of the position less the working and queued orders on the side that
        // reduces it, with zero as the floor. A long has room for sells only: 100 − 40 = 60. A
        // short has room for buys only: 30 − 10 = 20.
        double sell_room, buy_room;
    } cases[] = {
        {{100, 0, 0, 0, 0, false}, 100, 0},
        {{100, 500, 40, 0, 0, false}, 60, 0},     // buys do not take the sells' room
        {{100, 0, 40, 0, 60, false}, 0, 0},       // a working and a queued sell take it all
        {{100, 0, 150, 0, 0, false}, 0, 0},       // never below nothing
        {{-30, 10, 0, 0, 0, false}, 0, 20},
        {{100, 0, 0, 0, 0, true}, 0, 0},          // closing: flat already
        {{0, 0, 0, 0, 0, false}, 0, 0},
    };
    for (const auto& c : cases) {
        // The argument tells whether the order is a buy, so `false` asks for the sells' room and
        // `true` for the buys'.
        EXPECT_EQ(c.exposure.reducing_room(false), c.sell_room) << c.exposure.held;
        EXPECT_EQ(c.exposure.reducing_room(true), c.buy_room) << c.exposure.held;
    }
}

// The close remembers the position's size at the time it was answered. A different size, or no
// such position id, means the positions have caught up; the same size means they have not, until
// the wait ends and the close stops counting anyway.
TEST(Exposure, AnAnsweredCloseCountsUntilThePositionsShowIt) {
    const tui::AnsweredClose close{"p-1", "AAPL", 100, kNow};
    const struct {
        const char* what;
        std::vector<Position> positions;
        std::chrono::seconds after;
        bool reflected;
    } cases[] = {
        {"unchanged", {position("AAPL", 100, "p-1")}, 1s, false},
        {"smaller", {position("AAPL", 40, "p-1")}, 1s, true},
        {"flat", {position("AAPL", 0, "p-1")}, 1s, true},
        {"gone", {position("MSFT", 100, "p-2")}, 1s, true},
        {"unchanged past the wait", {position("AAPL", 100, "p-1")}, tui::kCloseReflectWait, true},
    };
    for (const auto& c : cases) {
        // The last case lands exactly on kCloseReflectWait, so the wait is already over at that
        // age. A close that never shows in the positions thus cannot mark them as closing forever.
        EXPECT_EQ(tui::close_reflected(close, c.positions, kNow + c.after), c.reflected) << c.what;
    }
}

TEST(Exposure, AWholeCloseClearsWhatWouldActOnTheClosedPosition) {
    Order other_side = order("30", "AAPL", "BUY", "WORKING", {}, 10);
    const std::vector<Order> orders = {order("10", "AAPL", "BUY", "FILLED", {}, 200),
                                       child("2", "10", "SELL", "STOP", 200, 188.70),
                                       child("3", "10", "SELL", "LIMIT", 200, 190.20),
                                       order("7", "AAPL", "SELL", "WORKING", {}, 50),
                                       order("8", "AAPL", "SELL", "WORKING", {}, 40),
                                       other_side,
                                       order("20", "AAPL", "BUY", "WORKING", {}, 50),
                                       child("21", "20", "SELL", "STOP", 50, 180),
                                       order("9", "MSFT", "SELL", "WORKING", {}, 40)};
    // Order 8 has a cancel waiting on the desk, so it must not be given a second one, though it is
    // a working sell just like order 7.
    const tui::ExposureBook book{"A1", list(orders), {{Kind::Cancel, {}, true, 0, "8", {}}}, {}, {}};
    // The arguments are the size held and the size being closed. With 300 of 300 closed nothing is
    // left for a sell to reduce, so each one still standing has to go whole rather than be cut.
    const std::vector<tui::OrderAdjustment> cleared = tui::orders_to_clear(book, "AAPL", 300, 300);
    std::vector<std::string> ids;
    for (const auto& a : cleared) {
        ids.push_back(a.what);
        EXPECT_TRUE(a.cancels()) << a.what;
    }
    // Not the buys (they reduce nothing), not the working entry's stop, not
    // an order already being cancelled, not another symbol's.
    EXPECT_EQ(ids, (std::vector<std::string>{"stop 2", "target 3", "order 7"}));
    // The wording depends on the order of the list: commas between the items, "and" before the
    // last one.
    EXPECT_EQ(tui::clearing_words(cleared), "cancelled its stop 2, target 3 and order 7 first");
}

// What is left after the close is the most the remaining orders on the closing side may take. 300
// − 150 leaves 150, so the stop and the target are each cut from 200 to 150; they share that room
// because only one of them can fill.
TEST(Exposure, AHalfCloseCutsTheChildrenToWhatIsLeft) {
    const std::vector<Order> bracket = {order("10", "AAPL", "BUY", "FILLED", {}, 200),
                                        child("2", "10", "SELL", "STOP", 200, 188.70),
                                        child("3", "10", "SELL", "LIMIT", 200, 190.20)};
    std::vector<Order> with_sell = bracket;
    // This sell competes with the bracket for the same shares. Closing 100 of 300 leaves 200, the
    // bracket takes all of it, and nothing remains for order 7, which is cancelled.
    with_sell.push_back(order("7", "AAPL", "SELL", "WORKING", {}, 100));
    const struct {
        const char* what;
        std::vector<Order> orders;
        // `held` carries the sign of the position, while `closed` is a plain size: the short case
        // is −300 with 150 closed.
        double held, closed;
        std::vector<std::pair<std::string, double>> expected;  // what, new size (0: cancel)
    } cases[] = {
        {"300 long, half closed: 150 left for a stop of 200", bracket, 300, 150, {{"stop 2", 150}, {"target 3", 150}}},
        {"400 long, half closed: the stop of 200 fits", bracket, 400, 200, {}},
        {"the brackets first, then a plain sell that no longer fits", with_sell, 300, 100, {{"order 7", 0}}},
        {"a short: sells are not its closing side", bracket, -300, 150, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const tui::ExposureBook book{"A1", list(c.orders), {}, {}, {}};
        std::vector<std::pair<std::string, double>> got;
        for (const auto& a : tui::orders_to_clear(book, "AAPL", c.held, c.closed)) got.emplace_back(a.what, a.new_quantity);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(Exposure, ACloseSaysWhatItCancelsFirstAndSendsItFirst) {
    AppState state = state_with_accounts({account("A1")});
    state.positions = {position("AAPL", 300, "p-1")};
    const std::vector<Order> orders = {order("1", "AAPL", "BUY", "FILLED", {}, 200),
                                       child("2", "1", "SELL", "STOP", 200, 188.70)};
    const tui::ExposureBook book{"A1", list(orders), {}, {}, {}};
    const AccountConfig limits;
    // The decision keeps the cancels in `first`, apart from the close in `command`. If the close
    // went out ahead of them, the stop could still fill afterwards and open a short.
    tui::Decision decided = tui::decide_close(state.positions[0], "AAPL", book, state, limits);
    EXPECT_EQ(decided.status, "Close AAPL ×300: cancelled its stop 2 first");
    EXPECT_EQ(decided.first, (std::vector<tui::Command>{tui::CancelOrder{"A1", "2"}}));
    EXPECT_EQ(decided.command, tui::Command(tui::ClosePosition{"p-1", "AAPL", "A1"}));

    // A close already on its way is not sent again.
    const tui::ExposureBook closing{"A1", list(orders), {{Kind::Close, "AAPL", true, 0, {}, "p-1"}}, {}, {}};
    // The queued close is recognised by the position id p-1. The whole decision is a refusal, so
    // the stop's cancel is not sent again either, even though the stop is still listed as working.
    EXPECT_EQ(tui::decide_close(state.positions[0], "AAPL", closing, state, limits),
              tui::Decision::refuse("AAPL is already closing — nothing sent"));
}

TEST(LossLock, ASellIsJudgedWithTheSellsAlreadyWorkingOrQueued) {
    // The sign is U+2212, the typographic minus, not an ASCII hyphen. The text is compared whole,
    // so a hyphen in its place would fail the test.
    const std::string refused = "Daily loss limit \u2212500.00 reached: only closing orders";
    using K = tui::TradeKind;
    const struct {
        const char* what;
        // A new order passes only if it fits the reducing room: 40 fits in 100 − 60, but 100 does
        // not fit once another sell has taken the long. For a change, the number after the
        // exposure is the order's present size: an opening buy may go from 10 to 5, but may not
        // stay at 10 with a new price.
        tui::TradeIntent intent;
        bool allowed;
    } cases[] = {
        {"the first sell of a 100 long", {K::Order, false, 100, {100, 0, 0, 0, 0, false}}, true},
        {"the second, the first on the desk", {K::Order, false, 100, {100, 0, 0, 0, 100, false}}, false},
        {"the second, the first working", {K::Order, false, 100, {100, 0, 100, 0, 0, false}}, false},
        {"what is left of the long", {K::Order, false, 40, {100, 0, 60, 0, 0, false}}, true},
        {"a sell after a close on its way", {K::Order, false, 10, {100, 0, 0, 0, 0, true}}, false},
        {"a new price of an opening buy", {K::Change, true, 10, {100, 0, 0, 0, 0, false}, 10}, false},
        {"a smaller opening buy", {K::Change, true, 5, {100, 0, 0, 0, 0, false}, 10}, true},
        {"a new price of a reducing sell", {K::Change, false, 50, {100, 0, 0, 0, 0, false}, 50}, true},
        {"a cancel", {K::Cancel, true, 0, {100, 0, 100, 0, 100, false}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first argument is the limit at which the account locked; no value means it is not
        // locked, and then each of these intents passes.
        const auto refusal = tui::loss_lock_refusal(500.0, c.intent);
        if (c.allowed) EXPECT_FALSE(refusal);
        else EXPECT_EQ(refusal, refused);
        EXPECT_FALSE(tui::loss_lock_refusal(std::nullopt, c.intent)) << "unlocked, anything goes";
    }
}

TEST(LossLock, OnceReachedItHoldsUntilTheTradingDayEnds) {
    // P&L seen in turn: the day's limit is the one in force when it locked.
    const struct {
        const char* what;
        int day;
        // The limit is a positive size and the P&L is signed, so a limit of 3 is reached at −4
        // while 5 is not. A configured 0 means no limit: on day 2 even −100 does not lock. An
        // empty P&L is an unknown one.
        std::optional<double> configured, pnl;
        std::optional<double> locked_at;
    } steps[] = {
        {"above the limit", 1, 5, -4, std::nullopt},
        {"unlocked: a new limit applies at once", 1, 3, -4, 3},
        {"the P&L recovers: still locked", 1, 3, 1.5, 3},
        {"the limit lifted while locked: still locked", 1, 0, 1.5, 3},
        {"the P&L unknown: still locked", 1, 0, std::nullopt, 3},
        {"the next day: unlocked, under the new limit", 2, 0, -100, std::nullopt},
        {"and locks again under a limit set that day", 2, 50, -100, 50},
    };
    tui::LossLatch latch;
    for (const auto& s : steps) {
        // Each step starts from the latch the step before it returned, so the rows depend on their
        // order. Only a new day number releases a lock; within the day, the limit stored in the
        // latch wins over the configured one.
        latch = tui::next_latch(latch, s.day, s.configured, s.pnl);
        EXPECT_EQ(tui::locked_limit(latch), s.locked_at) << s.what;
    }
}

TEST(LossLock, TheTradingDayEndsAtMidnightInNewYork) {
    using namespace date;
    const auto at = [](sys_days day, std::chrono::hours h, std::chrono::minutes m) {
        return std::chrono::system_clock::time_point(day + h + m);
    };
    // 2024-05-01, New York on EDT (UTC−4): its midnight is 04:00 UTC.
    const sys_days may1 = 2024_y / May / 1;
    // 03:59 UTC on May 1 is still 23:59 on April 30 in New York, the same day as noon UTC on April
    // 30. A day taken from the UTC date would tell them apart.
    EXPECT_EQ(tui::new_york_day(at(may1, 3h, 59min)), tui::new_york_day(at(may1 - days(1), 12h, 0min)));
    // One minute later the day number goes up by exactly one, which is the change that releases
    // the loss lock.
    EXPECT_EQ(tui::new_york_day(at(may1, 4h, 0min)), tui::new_york_day(at(may1, 3h, 59min)) + 1);
    EXPECT_EQ(tui::new_york_day(at(may1, 23h, 59min)), tui::new_york_day(at(may1, 4h, 0min)));
}

TEST(Panic, TheSecondPressClosesNothingAlreadyClosing) {
    const std::vector<Position> positions = {position("XYZ", 100, "pos-1"), position("ABC", -4, "pos-2"),
                                             position("QQQ", 7, "pos-3")};
    // The entry is filled, so its stop is live and would sell 7 QQQ. The lambda builds the stop in
    // place because its parent and type have to be set after order() returns.
    const std::vector<Order> orders = {order("1", "QQQ", "BUY", "FILLED", {}, 7), [] {
                                           Order stop = order("2", "QQQ", "SELL", "WORKING", {}, 7);
                                           stop.parentOrderId = "1";
                                           stop.type = "STOP";
                                           return stop;
                                       }()};
    tui::PanicScreen screen;
    screen.account = "A1";
    // The screen keeps only a pointer to the positions, and its book points into `orders`; both
    // vectors must live until panic_press returns.
    screen.positions = &positions;
    screen.key = "Shift+P";
    screen.book = {"A1", list(orders),
                   // XYZ's close waits on the desk; ABC's was answered, not yet reflected.
                   {{Kind::Close, "XYZ", true, 0, {}, "pos-1"}},
                   {{"pos-2", "ABC", -4, kNow}}, {}};
    // Armed one second earlier on the same account, so this press counts as the confirming one and
    // acts instead of asking again.
    const tui::PanicArmed armed{"A1", kNow - 1s, "prompt"};
    const tui::PanicStep step = tui::panic_press(armed, kNow, screen);
    // Only pos-3 remains. pos-1 has a close on the desk, and pos-2 still shows the −4 its answered
    // close was recorded with, so that close is still under way.
    EXPECT_EQ(step.closes, (std::vector<tui::PanicClose>{{"A1", "pos-3", "QQQ", 7}}));
    // The stop that would act on QQQ's closed position goes before its close.
    EXPECT_EQ(step.cancels, (std::vector<tui::PanicCancel>{{"A1", "2", "QQQ"}}));
    EXPECT_EQ(step.message, "Closing 1 positions (2 already closing)");
}

}  // namespace
}  // namespace tavrik::test
