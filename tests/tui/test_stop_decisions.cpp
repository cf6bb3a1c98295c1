// What the keys that protect a position decide (stop_position,
// trail_position), as values: one stop for the whole position, moved under
// its id or replaced, never a second one beside it; refused in words when the
// market, the session or the symbol's exposure says no.

#include <gtest/gtest.h>

#include "tests/tui/tui_fixtures.h"
#include "tui/keys/hotkeys.h"

namespace tavrik::test {
namespace {

using namespace std::chrono_literals;
using tui::ChangeOrigin;
using tui::Decision;
using tui::ModifyOrder;
using tui::PlaceStop;
using tui::StopOrigin;
using Kind = StopOrder::Kind;

// Taken as the current time by screen(). The ages in the cases below (2 s, 11 s) are subtracted
// from it, so no result depends on when the test runs.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1714560000));

// Fills both fields as given and checks nothing, so a case can build a binding that has both an
// offset and a price and expect the refusal. The key "S" set here is the one quoted in that
// refusal.
HotkeyBinding stop_binding(std::optional<double> offset, std::optional<double> price = {}) {
    HotkeyBinding b;
    b.key = "S";
    b.action = "stop_position";
    b.stop_offset = offset;
    b.price = price;
    return b;
}

// Built like stop_binding(). Called with {} alone it leaves amount and percent both empty, which
// is how the "neither kind" refusal is reached.
HotkeyBinding trail_binding(std::optional<double> amount, std::optional<double> percent = {}) {
    HotkeyBinding b;
    b.key = "T";
    b.action = "trail_position";
    b.trail_amount = amount;
    b.trail_percent = percent;
    return b;
}

// A working order as the broker's list would show it. The account has to be A1, the one screen()
// puts in the book, and GTC has to agree with moved(), because an expected change is compared
// together with its time in force.
Order stop_order(std::string id, std::string side, std::string type, double quantity, std::optional<double> stop,
                 std::string symbol = "XYZ") {
    Order o = order(std::move(id), std::move(symbol), std::move(side), "WORKING", {}, quantity);
    o.type = std::move(type);
    o.stopPrice = stop;
    o.tif = "GTC";
    o.account = "A1";
    return o;
}

// Leaves the kind at its default, where trail() sets Kind::Trail.
StopOrder stop(std::string side, double quantity, double price, std::string symbol = "XYZ") {
    StopOrder s;
    s.symbol = std::move(symbol);
    s.side = std::move(side);
    s.quantity = quantity;
    s.stop_price = price;
    return s;
}

// Symbol and side are fixed to the closing side of the long XYZ position, and no stop price is
// set. The cases fill one of amount and percent and leave the other empty.
StopOrder trail(double quantity, std::optional<double> amount, std::optional<double> percent) {
    StopOrder s;
    s.symbol = "XYZ";
    s.side = "SELL";
    s.quantity = quantity;
    s.kind = Kind::Trail;
    s.trail_amount = amount;
    s.trail_percent = percent;
    return s;
}

// The expected change repeats account, side, time in force and quantity beside the new price. It
// fits only the long XYZ position, since symbol and side are fixed.
OrderChange moved(std::string id, double quantity, double price) {
    OrderChange c;
    c.account_id = "A1";
    c.order_id = std::move(id);
    c.symbol = "XYZ";
    c.side = "SELL";
    c.tif = "GTC";
    c.quantity = quantity;
    c.stop_price = price;
    return c;
}

// Three positions, each leading to a different answer: a long and a short with an average price,
// and one that is given none. Screens point into state and limits, so a later change to either is
// seen by screens already made.
class StopDecisionTest : public ::testing::Test {
protected:
    void SetUp() override {
        state = state_with_accounts({account("A1")});
        // With an average of 180.00, an offset of 0.5 puts the stop at 179.50, well under the bid
        // of 189.10.
        Position xyz = position("XYZ", 100, "pos-1");
        xyz.costBasis = 180.00;
        // The negative quantity is a short: 5 have to be bought back, and an offset of 1.0 gives
        // 50.00 + 1.00 = 51.00, above the ask of 50.10.
        Position abc = position("ABC", -5, "pos-2");
        abc.costBasis = 50.00;
        state.positions = {xyz, abc, position("NOAVG", 10, "pos-3")};
        state.quotes["XYZ"] = quote("XYZ", 189.10, 189.20);
        state.quotes["ABC"] = quote("ABC", 50.00, 50.10);
    }
    // The book stores pointers to the caller's orders, so the vector must outlive the returned
    // screen and must not grow after the call. Passing {} is fine because nothing is pointed to.
    tui::HotkeyScreen screen(const std::vector<Order>& orders, std::vector<tui::QueuedTrade> queued = {}) {
        tui::HotkeyScreen s{true, "XYZ", &state, &limits, std::nullopt};
        s.book.account = "A1";
        // The loop variable has to be a reference: the address of a copy would dangle after each
        // round.
        for (const Order& o : orders) s.book.orders.push_back(&o);
        s.book.queued = std::move(queued);
        s.now = kNow;
        return s;
    }

    AppState state;
    AccountConfig limits;
};

TEST_F(StopDecisionTest, OneStopForTheWholePosition) {
    // These lists are named variables because the case table refers to them and each screen points
    // at their elements.
    const std::vector<Order> none;
    const std::vector<Order> with_stop{stop_order("s-1", "SELL", "STOP", 100, 178.00)};
    // Already at 180.00 − 0.50 = 179.50 for all 100, so the same key has nothing left to change.
    const std::vector<Order> stop_where_wanted{stop_order("s-1", "SELL", "STOP", 100, 179.50)};
    const std::vector<Order> with_trail{stop_order("t-1", "SELL", "TRAIL", 100, 187.00)};
    // The right stop comes last on purpose: a search that took the first stop, or ignored symbol
    // or side, would move s-9 or s-8 instead of s-7.
    const std::vector<Order> others{stop_order("s-9", "SELL", "STOP", 100, 170.00, "ABC"),  // another symbol
                                    stop_order("s-8", "BUY", "STOP", 100, 195.00),          // the opening side
                                    stop_order("s-7", "SELL", "STOP", 100, 170.00)};
    std::vector<Order> done{stop_order("s-6", "SELL", "STOP", 100, 170.00)};
    // Only the status differs from a stop that would be moved, so the status alone must rule it
    // out.
    done[0].status = "CANCELLED";
    // The ids in replaces are the orders whose place the new one takes; the list stays empty when
    // the position has no stop yet.
    const auto place = [](StopOrder order, std::vector<std::string> replaces = {}) {
        return Decision::send(PlaceStop{std::move(order), StopOrigin::Protect, 2, "A1", std::move(replaces)});
    };
    const auto move = [](std::string id, double quantity, double price) {
        return Decision::send(ModifyOrder{moved(std::move(id), quantity, price), ChangeOrigin::Protect, 2});
    };
    // For the tick case, 180.00 − 0.333 = 179.667, which must come out as 179.67.
    const struct {
        const char* what;
        HotkeyBinding binding;
        std::string symbol;
        const std::vector<Order>& orders;
        Decision decided;
    } cases[] = {
        {"a long: a sell stop the offset below the average price", stop_binding(0.5), "XYZ", none,
         place(stop("SELL", 100, 179.50))},
        {"at the binding's price", stop_binding({}, 175.0), "XYZ", none, place(stop("SELL", 100, 175.00))},
        {"a short: a buy stop the offset above", stop_binding(1.0), "ABC", none, place(stop("BUY", 5, 51.00, "ABC"))},
        {"the offset put on the tick", stop_binding(0.333), "XYZ", none, place(stop("SELL", 100, 179.67))},
        {"the working stop moved under its id", stop_binding(0.5), "XYZ", with_stop, move("s-1", 100, 179.50)},
        {"only the closing side's stop of the symbol is the position's", stop_binding(0.5), "XYZ", others,
         move("s-7", 100, 179.50)},
        {"a done stop is none", stop_binding(0.5), "XYZ", done, place(stop("SELL", 100, 179.50))},
        {"a trail cannot carry a stop price: it is replaced", stop_binding(0.5), "XYZ", with_trail,
         place(stop("SELL", 100, 179.50), {"t-1"})},
        {"a trail by an amount replaces the stop", trail_binding(0.5), "XYZ", with_stop,
         place(trail(100, 0.5, std::nullopt), {"s-1"})},
        {"a trail by a percent replaces the trail", trail_binding({}, 1.5), "XYZ", with_trail,
         place(trail(100, std::nullopt, 1.5), {"t-1"})},
        {"pressed again where it stands: nothing to move", stop_binding(0.5), "XYZ", stop_where_wanted,
         Decision::refuse("Stop s-1 XYZ is already ×100 at 179.50 — nothing sent")},
        {"a sell stop above the bid would fire at once", stop_binding({}, 189.50), "XYZ", none,
         Decision::refuse("Stop for XYZ not sent: A sell stop must be below the bid 189.1: at 189.5 it would fire "
                          "at once")},
        {"a buy stop below the ask", stop_binding({}, 50.05), "ABC", none,
         Decision::refuse("Stop for ABC not sent: A buy stop must be above the ask 50.1: at 50.05 it would fire at "
                          "once")},
        {"no position", stop_binding(0.5), "NOQ", none, Decision::refuse("No open position in NOQ")},
        {"no average price to start from", stop_binding(0.5), "NOAVG", none,
         Decision::refuse("No average price for NOAVG: give the binding a price")},
        {"an offset and a price", stop_binding(0.5, 175.0), "XYZ", none,
         Decision::refuse("Hotkey S refused: give stop_offset or price, one of the two — fix it in the configuration")},
        {"a trail of neither kind", trail_binding({}), "XYZ", none,
         Decision::refuse(
             "Hotkey T refused: give trail_amount or trail_percent, one of the two — fix it in the configuration")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tui::HotkeyScreen s = screen(c.orders);
        // screen() starts on XYZ; the cases for ABC, NOQ and NOAVG need their own symbol here.
        s.active_symbol = c.symbol;
        // The whole decision is compared, refusal text included, so rewording a message means
        // changing the table too.
        EXPECT_EQ(tui::decide_hotkey(s, c.binding), c.decided);
    }
}

// What else is on its way for the symbol: a second stop planned beside one
// not yet listed would be a second stop for the position.
TEST_F(StopDecisionTest, WaitsForWhatIsOnItsWay) {
    using Queued = tui::QueuedTrade;
    const std::vector<Order> none;
    // Has the same id as the placed order below, so that order counts as reported and its stop can
    // be moved.
    const std::vector<Order> listed{stop_order("s-1", "SELL", "STOP", 100, 178.00)};
    const Decision waits_on_desk = Decision::refuse("A stop for XYZ is on its way — wait for its answer");
    const Decision not_reported = Decision::refuse("Stop s-1 XYZ is not reported yet — wait");
    // Answered 2 s before kNow. The last value marks it as a stop: with false there, the order
    // does not hold the key back. At 11 s old it no longer does either.
    const tui::AnsweredOrder placed{"A1", "s-1", "XYZ", false, 100, kNow - 2s, true};
    const struct {
        const char* what;
        const std::vector<Order>& orders;
        std::vector<Queued> queued;
        std::vector<tui::AnsweredOrder> placed;
        // For nullopt the test asks only that some command goes out, not which one.
        std::optional<Decision> refused;  // nullopt: it goes
    } cases[] = {
        {"a stop of the symbol on the desk", none, {{Queued::Kind::Order, "XYZ", false, 100, {}, {}, true}}, {},
         waits_on_desk},
        {"a limit order on the desk is no stop", none, {{Queued::Kind::Order, "XYZ", false, 100, {}, {}}}, {}, std::nullopt},
        {"another symbol's stop on the desk", none, {{Queued::Kind::Order, "ABC", true, 5, {}, {}, true}}, {},
         std::nullopt},
        {"a close on the desk", none, {{Queued::Kind::Close, "XYZ", true, 0, {}, "pos-1"}}, {},
         Decision::refuse("XYZ is already closing — nothing sent")},
        {"placed, not listed yet", none, {}, {placed}, not_reported},
        {"placed and listed: it moves", listed, {}, {placed}, std::nullopt},
        {"placed long ago and never listed", none, {}, {{"A1", "s-1", "XYZ", false, 100, kNow - 11s, true}}, std::nullopt},
        {"placed on another account", none, {}, {{"A2", "s-1", "XYZ", false, 100, kNow - 2s, true}}, std::nullopt},
        {"an answered order that is no stop", none, {}, {{"A1", "o-1", "XYZ", false, 5, kNow - 2s, false}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tui::HotkeyScreen s = screen(c.orders, c.queued);
        s.book.answered = c.placed;
        const Decision decided = tui::decide_hotkey(s, stop_binding(0.5));
        if (c.refused) EXPECT_EQ(decided, *c.refused);
        else EXPECT_TRUE(decided.command) << decided.status;
    }
}

TEST_F(StopDecisionTest, SessionAndLimits) {
    const std::vector<Order> with_stop{stop_order("s-1", "SELL", "STOP", 100, 178.00)};
    tui::HotkeyScreen dxtrade = screen({});
    dxtrade.stops = false;
    EXPECT_EQ(tui::decide_hotkey(dxtrade, stop_binding(0.5)), Decision::refuse("Stops need an IBKR connection"));
    EXPECT_EQ(tui::decide_hotkey(dxtrade, trail_binding(0.5)), Decision::refuse("Stops need an IBKR connection"));

    // At the daily loss limit a stop only closes: judged without the stop it
    // moves, it goes; beside a sell that already takes the whole position it
    // would open a short.
    tui::HotkeyScreen locked = screen(with_stop);
    // The stop being moved already sells all 100. Counted beside its own replacement it would make
    // 200 against 100 held, so it has to be left out for this to pass.
    locked.loss_lock = 500.0;
    EXPECT_TRUE(tui::decide_hotkey(locked, stop_binding(0.5)).command);
    std::vector<Order> with_sell = with_stop;
    // Added before screen() is called, since push_back may move the elements the book would point
    // to. This sell takes 100 of 100, leaving nothing for a stop to close.
    with_sell.push_back(order("o-2", "XYZ", "SELL", "WORKING", {}, 100, 195.0));
    tui::HotkeyScreen locked_sell = screen(with_sell);
    locked_sell.loss_lock = 500.0;
    EXPECT_TRUE(tui::decide_hotkey(locked_sell, stop_binding(0.5)).status.starts_with("Daily loss limit"));

    tui::HotkeyScreen stale = screen({});
    stale.stale_quote = "Quote for XYZ is 12 s old — press r";
    // The stale quote's own words become the refusal, unchanged.
    EXPECT_EQ(tui::decide_hotkey(stale, stop_binding(0.5)), Decision::refuse(*stale.stale_quote));
    // The stop covers the whole position, 100 against a maximum of 50. This is set last because
    // the fixture's limits are shared with the screens above.
    limits.max_order_quantity = 50;
    EXPECT_TRUE(tui::decide_hotkey(screen({}), stop_binding(0.5)).status.starts_with("Blocked"));
}

}  // namespace
}  // namespace tavrik::test
