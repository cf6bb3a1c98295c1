// Managing a trade from the keyboard: + / - and e change the selected
// working order, the bracket hotkeys, the panic key's two presses and the
// daily loss lock, decided without a broker, then through the order desk
// against a scripted one.

#include <gtest/gtest.h>

#include "tests/tui/scripted_broker.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/desk/order_desk.h"
#include "tui/forms/help_overlay.h"
#include "tui/forms/order_entry.h"
#include "tui/keys/hotkeys.h"
#include "tui/keys/normal_key.h"
#include "tui/keys/order_change.h"
#include "tui/keys/panic_key.h"
#include "tui/run_loop.h"

namespace tavrik::test {
namespace {

using namespace std::chrono_literals;
using tui::ChangeOrigin;
using tui::Decision;
using tui::ModifyOrder;
using tui::PlaceBracket;
using ui::KeyCode;

// Compared as a whole, so it fits just those tests whose limit is 500. The sign is U+2212, not an
// ASCII hyphen.
const std::string kLocked = "Daily loss limit \u2212500.00 reached: only closing orders";

// The defaults describe the working buy o-7 on A1, so a case names just what it changes. The stop
// price stays unset, which marks this as a change of a limit price.
OrderChange xyz_change(double price, double quantity = 10, std::string id = "o-7") {
    return {"A1", std::move(id), "XYZ", "BUY", "DAY", quantity, price};
}

// An empty optional stays empty in the binding, which lets a case leave out the quantity, the risk
// or even the required stop. The key name comes back in the text of a refusal.
HotkeyBinding bracket(std::string action, std::optional<double> quantity, std::optional<double> risk,
                      std::optional<double> stop, std::optional<double> target = {}) {
    HotkeyBinding b;
    b.key = "Shift+B";
    b.action = std::move(action);
    b.quantity = quantity;
    b.stop_offset = stop;
    b.target_offset = target;
    b.risk = risk;
    return b;
}

class TradeDecisionTest : public ::testing::Test {
protected:
    // ABC has an instrument with a 0.05 tick while XYZ has none, so XYZ shows the fallback of one
    // cent. The long of 100 and the short of 5 decide which orders count as reducing under the
    // loss lock.
    void SetUp() override {
        state = state_with_accounts({account("A1")});
        state.positions = {position("XYZ", 100, "pos-1"), position("ABC", -5, "pos-2")};
        state.quotes["XYZ"] = quote("XYZ", 189.10, 189.20);
        state.quotes["ABC"] = quote("ABC", 50.00, 50.10);
        Instrument abc;
        abc.symbol = "ABC";
        abc.priceIncrement = 0.05;
        state.instruments = {abc};
    }
    // The returned screen points at the order and at the fixture's state and copies neither, so
    // the order must outlive it, and later edits to state are seen. `pending` stands for a change
    // sent but not answered yet.
    tui::ChangeScreen change(const Order* order, std::optional<OrderChange> pending = {},
                             tui::Focus focus = tui::Focus::Orders) {
        return {true, focus, order, &state, "A1", std::move(pending)};
    }
    // The lock as a day at `day_pnl` leaves it under limits.max_daily_loss.
    std::optional<double> lock(std::optional<double> day_pnl) const {
        // Gives the limit itself rather than a flag, as the refusal text quotes it. With a limit
        // of 500, a day at −500 gives 500 and one at −499.99 gives nothing.
        return tui::loss_locked(limits.max_daily_loss, day_pnl) ? limits.max_daily_loss : std::nullopt;
    }
    // The lock is worked out here, at the call, while state and limits are passed as pointers and
    // read later. A test must therefore set max_daily_loss before it builds a screen with a day's
    // P&L.
    tui::HotkeyScreen hotkeys(std::optional<double> day_pnl = {}, bool brackets = true) {
        return {true, std::string("XYZ"), &state, &limits, std::nullopt, lock(day_pnl), brackets};
    }

    AppState state;
    AccountConfig limits;
};

// The new price is the base price plus the ticks times the instrument's tick, where the base is
// the pending change's price if there is one. ABC at 50.10 one tick down gives 50.05; XYZ asked
// for 188.53 and pressed again gives 188.54, although 188.50 is still on screen. The last field of
// ModifyOrder is the number of decimals.
TEST_F(TradeDecisionTest, PlusAndMinusMoveTheSelectedOrderOneTick) {
    // The orders are named locals because the table below holds pointers to them until the loop
    // has run.
    const Order working = order("o-7", "XYZ", "BUY", "WORKING", {}, 10, 188.50);
    const Order abc = order("o-8", "ABC", "SELL", "WORKING", {}, 5, 50.10);
    const Order filled = order("o-9", "XYZ", "BUY", "FILLED", {}, 10, 188.50);
    Order market = order("o-10", "XYZ", "BUY", "WORKING");
    market.type = "MARKET";
    // One cent is already the lowest price on a cent tick: a step down would give 0, so it is
    // refused rather than sent.
    const Order penny = order("o-11", "XYZ", "BUY", "WORKING", {}, 10, 0.01);
    // DXtrade pushes a sell with a negative quantity; a change names its size.
    const Order signed_sell = order("o-12", "ABC", "SELL", "WORKING", {}, -5, 50.10);
    const struct {
        const char* what;
        tui::ChangeScreen screen;
        int ticks;
        Decision decided;
    } cases[] = {
        {"up a cent", change(&working), 1, Decision::send(ModifyOrder{xyz_change(188.51), ChangeOrigin::Step, 2})},
        {"down a cent", change(&working), -1, Decision::send(ModifyOrder{xyz_change(188.49), ChangeOrigin::Step, 2})},
        {"the instrument's own tick", change(&abc), -1,
         Decision::send(ModifyOrder{{"A1", "o-8", "ABC", "SELL", "DAY", 5, 50.05}, ChangeOrigin::Step, 2})},
        // A change not answered yet: the next press starts from its price,
        // not from the one still on screen.
        {"a sell pushed with a signed quantity", change(&signed_sell), 1,
         Decision::send(ModifyOrder{{"A1", "o-12", "ABC", "SELL", "DAY", 5, 50.15}, ChangeOrigin::Step, 2})},
        {"from the price last asked for", change(&working, xyz_change(188.53)), 1,
         Decision::send(ModifyOrder{xyz_change(188.54), ChangeOrigin::Step, 2})},
        {"a done order", change(&filled), 1, Decision::refuse("Order already FILLED")},
        {"a market order", change(&market), 1,
         Decision::refuse("Order o-10 is not a limit order: only its price can move")},
        {"nothing below one tick", change(&penny), -1, Decision::refuse("Order o-11 cannot move below 0.01")},
        {"nothing selected", change(nullptr), 1, Decision::refuse("Select a working order first")},
        {"the positions have the focus", change(&working, {}, tui::Focus::Positions), 1,
         Decision::refuse("Select a working order first")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tui::decide_price_step(c.screen, c.ticks), c.decided);
    }
    // The same order steps without trouble while connected, so the refusal here comes from the
    // connection alone.
    tui::ChangeScreen offline = change(&working);
    offline.connected = false;
    EXPECT_EQ(tui::decide_price_step(offline, 1), Decision::refuse("Not connected"));
}

// While locked a new price keeps what the order opens: refused, unless the
// order reduces the position (judged without the order itself).
TEST_F(TradeDecisionTest, LockedPlusAndMinusMoveOnlyReducingOrders) {
    // Judged against the long of 100 XYZ: the buy would raise it, selling 100 brings it to 0 and
    // is let through, selling 150 would leave a short of 50.
    const Order buy = order("o-7", "XYZ", "BUY", "WORKING", {}, 10, 188.50);
    const Order sell = order("o-8", "XYZ", "SELL", "WORKING", {}, 100, 190.00);
    const Order too_big = order("o-9", "XYZ", "SELL", "WORKING", {}, 150, 190.00);
    const struct {
        const char* what;
        const Order* order;
        bool sent;
    } cases[] = {
        {"a buy adding to the long", &buy, false},
        {"a sell of the whole long", &sell, true},
        {"a sell past the long", &too_big, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tui::ChangeScreen screen = change(c.order);
        // Set directly, without a day's P&L: the decision goes by the lock it is handed and does
        // not work it out again.
        screen.loss_lock = 500;
        // The order itself is listed: it does not count against its own change.
        screen.book = {"A1", {c.order}, {}, {}, {}};
        const Decision decided = tui::decide_price_step(screen, 1);
        // A sent order has a command and a refused one has none, so the command's presence is the
        // verdict, and the status is printed to explain a mismatch.
        EXPECT_EQ(decided.command.has_value(), c.sent) << decided.status;
        if (!c.sent) {
            EXPECT_EQ(decided.status, kLocked);
        }
    }
}

// A bracket's stop moves by its stop price, on the instrument's tick; an
// instrument known only by its precision moves by its last decimal.
TEST_F(TradeDecisionTest, PlusAndMinusMoveAStopsStopPriceAndAPriceByItsPrecision) {
    // Builds a sell that carries its level in stopPrice. The stop price is optional so that a case
    // can leave it out, and the type is a parameter because stop-limits and trails step the same
    // way.
    const auto stop = [](std::string id, std::string symbol, std::optional<double> stop_price, std::string type = "STOP") {
        Order o = order(std::move(id), std::move(symbol), "SELL", "PENDING");
        o.type = std::move(type);
        o.stopPrice = stop_price;
        return o;
    };
    // The expected change keeps the price at 0 and puts the new level in stop_price. Comparing
    // whole decisions thus also checks that a stop's level does not slip into the limit price.
    const auto stop_change = [](std::string id, std::string symbol, double stop_price) {
        OrderChange c{"A1", std::move(id), std::move(symbol), "SELL", "DAY", 10, 0};
        c.stop_price = stop_price;
        return c;
    };
    const Order xyz_stop = stop("o-12", "XYZ", 180.00);
    const Order abc_stop = stop("o-13", "ABC", 49.00);
    const Order no_price = stop("o-14", "XYZ", std::nullopt);
    const Order stop_limit = stop("o-15", "XYZ", 180.00, "STOP_LIMIT");
    const Order trail = stop("o-17", "XYZ", 180.00, "TRAIL");
    const Order trail_limit = stop("o-18", "XYZ", 180.00, "TRAIL_LIMIT");
    // Without an increment the tick comes from the precision: 4 decimals make it 0.0001, so 1.0850
    // steps to 1.0851 and the decision carries 4 decimals instead of 2.
    Instrument eur;
    eur.symbol = "EURUSD";
    eur.precision = 4;  // no priceIncrement
    state.instruments.push_back(eur);
    const Order eur_order = order("o-16", "EURUSD", "BUY", "WORKING", {}, 1000, 1.0850);
    const struct {
        const char* what;
        tui::ChangeScreen screen;
        int ticks;
        Decision decided;
    } cases[] = {
        {"a stop up a cent", change(&xyz_stop), 1,
         Decision::send(ModifyOrder{stop_change("o-12", "XYZ", 180.01), ChangeOrigin::Step, 2})},
        {"a stop on its instrument's tick", change(&abc_stop), -1,
         Decision::send(ModifyOrder{stop_change("o-13", "ABC", 48.95), ChangeOrigin::Step, 2})},
        {"a stop from the stop price last asked for", change(&xyz_stop, stop_change("o-12", "XYZ", 180.05)), -1,
         Decision::send(ModifyOrder{stop_change("o-12", "XYZ", 180.04), ChangeOrigin::Step, 2})},
        {"a stop without its stop price", change(&no_price), 1,
         Decision::refuse("Order o-14 shows no stop price to move")},
        // Its limit moves with its stop (the IBKR adapter keeps the distance).
        {"a stop-limit by its stop", change(&stop_limit), 1,
         Decision::send(ModifyOrder{stop_change("o-15", "XYZ", 180.01), ChangeOrigin::Step, 2})},
        // It trails on from the new stop.
        {"a trail by its stop", change(&trail), -1,
         Decision::send(ModifyOrder{stop_change("o-17", "XYZ", 179.99), ChangeOrigin::Step, 2})},
        {"a trail limit by its stop", change(&trail_limit), 1,
         Decision::send(ModifyOrder{stop_change("o-18", "XYZ", 180.01), ChangeOrigin::Step, 2})},
        {"precision 4 without an increment", change(&eur_order), 1,
         Decision::send(ModifyOrder{{"A1", "o-16", "EURUSD", "BUY", "DAY", 1000, 1.0851}, ChangeOrigin::Step, 4})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tui::decide_price_step(c.screen, c.ticks), c.decided);
    }
    // An empty answer means that nothing stands against changing this order. The key e asks this
    // before it opens the form.
    EXPECT_EQ(tui::unchangeable(change(&xyz_stop)), std::nullopt) << "e opens the form for a stop too";

    // The form (e) of a stop changes its stop price.
    tui::OrderEntry form;
    // A filled `changing` turns the form from a new order into a change of that one. As it holds a
    // stop price, the 179.50 typed as the price ends up in stop_price.
    form.changing = stop_change("o-12", "XYZ", 180.00);
    form.symbol = "XYZ";
    form.quantity = "10";
    form.price = "179.50";
    EXPECT_EQ(tui::decide_form_order(form, true, state, limits, std::nullopt),
              Decision::send(ModifyOrder{stop_change("o-12", "XYZ", 179.50), ChangeOrigin::Form, 2}));
}

// A price off the grid is refused with words, not rounded. Under the lock the new quantity is
// compared with the order's present 10: 5 still goes even at a higher price, while 20 would open
// more.
TEST_F(TradeDecisionTest, TheFormChangesPriceAndQuantityOnTheGrid) {
    const auto form = [](std::string quantity, std::string price) {
        tui::OrderEntry f;
        f.changing = xyz_change(188.50);
        f.symbol = "XYZ";
        f.quantity = std::move(quantity);
        f.price = std::move(price);
        return f;
    };
    // Sets the limit that lock() reads in the loop below. Cases without a day's P&L stay unlocked,
    // those at −600 are past it.
    limits.max_daily_loss = 500;
    const struct {
        const char* what;
        tui::OrderEntry form;
        std::optional<double> day_pnl;
        Decision decided;
    } cases[] = {
        {"new price and quantity", form("12", "188.40"), {},
         Decision::send(ModifyOrder{xyz_change(188.40, 12), ChangeOrigin::Form, 2})},
        {"a price off the tick", form("10", "188.405"), {},
         Decision::refuse("Price 188.405 has more than 2 decimals")},
        {"no quantity", form("", "188.40"), {}, Decision::refuse("Enter valid quantity")},
        {"locked: a smaller order still goes", form("5", "188.60"), -600,
         Decision::send(ModifyOrder{xyz_change(188.60, 5), ChangeOrigin::Form, 2})},
        {"locked: a larger one adds", form("20", "188.60"), -600, Decision::refuse(kLocked)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tui::decide_form_order(c.form, true, state, limits, lock(c.day_pnl)), c.decided);
    }
}

TEST_F(TradeDecisionTest, BracketHotkeys) {
    // The cap shows in the risk cases: 50 / 0.4 is 125 and passes, 100 / 0.4 is 250 and is cut to
    // 150. A risk of 0.3 gives 0.75 of a share, which rounds down to 0 and is refused.
    limits.max_order_quantity = 150;
    const struct {
        const char* what;
        HotkeyBinding binding;
        tui::HotkeyScreen screen;
        Decision decided;
    } cases[] = {
        {"buy at the ask, stop below, target above", bracket("bracket_buy", 10, {}, 0.5, 1.0), hotkeys(),
         Decision::send(PlaceBracket{{"XYZ", "BUY", 10, 189.20, 188.70, 190.20, "DAY"}, 2, "A1"})},
        {"sell at the bid without a target", bracket("bracket_sell", {}, {}, 0.25), hotkeys(),
         Decision::send(PlaceBracket{{"XYZ", "SELL", 1, 189.10, 189.35, std::nullopt, "DAY"}, 2, "A1"})},
        {"risk sizes the entry: 50 / 0.40", bracket("bracket_buy", {}, 50, 0.4), hotkeys(),
         Decision::send(PlaceBracket{{"XYZ", "BUY", 125, 189.20, 188.80, std::nullopt, "DAY"}, 2, "A1"})},
        {"risk capped by max_order_quantity", bracket("bracket_buy", {}, 100, 0.4), hotkeys(),
         Decision::send(PlaceBracket{{"XYZ", "BUY", 150, 189.20, 188.80, std::nullopt, "DAY"}, 2, "A1"})},
        {"risk that sizes nothing", bracket("bracket_buy", {}, 0.3, 0.4), hotkeys(),
         Decision::refuse("Risk 0.30 at a stop 0.4 away sizes 0 XYZ: nothing sent")},
        {"no stop configured", bracket("bracket_buy", 1, {}, {}), hotkeys(),
         Decision::refuse("Hotkey Shift+B refused: stop_offset is required — fix it in the configuration")},
        {"a DXtrade session", bracket("bracket_buy", 10, {}, 0.5), hotkeys({}, false),
         Decision::refuse("Brackets need an IBKR connection")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tui::decide_hotkey(c.screen, c.binding), c.decided);
    }
}

// What counts is where the position would end. From a long of 100, selling 40 leaves 60 and
// passes, selling 150 leaves a short of 50 and is refused. A buy or a bracket opens more and is
// refused too.
TEST_F(TradeDecisionTest, TheDailyLossLockLetsOnlyClosingOrdersThrough) {
    limits.max_daily_loss = 500;
    HotkeyBinding buy;
    buy.key = "!";
    buy.action = "limit_buy";
    // Each binding is copied from an earlier one, so it keeps that key and differs in its action
    // or quantity alone.
    HotkeyBinding sell = buy;
    sell.action = "limit_sell";
    sell.quantity = 40;
    HotkeyBinding sell_more = sell;
    sell_more.quantity = 150;
    HotkeyBinding half = buy;
    half.action = "close_half";
    HotkeyBinding close = buy;
    close.action = "close_position";
    const struct {
        const char* what;
        HotkeyBinding binding;
        // The limit itself already locks: −500 refuses the buy and −499.99 lets it through.
        std::optional<double> day_pnl;
        bool sent;
    } cases[] = {
        {"a buy adds to the long", buy, -500, false},
        {"a sell of part of the long reduces it", sell, -500, true},
        {"a sell past the long reverses it", sell_more, -600, false},
        {"half a position", half, -600, true},
        {"a whole position", close, -600, true},
        {"a bracket opens", bracket("bracket_buy", 1, {}, 0.5), -600, false},
        {"above the limit anything goes", buy, -499.99, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Decision decided = tui::decide_hotkey(hotkeys(c.day_pnl), c.binding);
        EXPECT_EQ(decided.command.has_value(), c.sent);
        if (!c.sent) {
            EXPECT_EQ(decided.status, kLocked);
        }
    }
    // A form without `changing` is a new order, and it starts as a buy. Against the short of 5
    // ABC, buying 10 would end at a long of 5, buying 5 ends flat.
    tui::OrderEntry form;
    form.symbol = "ABC";
    form.quantity = "10";
    form.price = "50.10";
    EXPECT_EQ(tui::decide_form_order(form, true, state, limits, lock(-600)), Decision::refuse(kLocked))
        << "buying 10 against a short of 5 opens a long";
    form.quantity = "5";
    EXPECT_TRUE(tui::decide_form_order(form, true, state, limits, lock(-600)).command) << "buying the short back";
}

TEST_F(TradeDecisionTest, PanicCancelsThenClosesWithinThreeSeconds) {
    // FLAT has quantity 0: it is left out of the count in the prompt, and no close is sent for it.
    state.positions = {position("XYZ", 100, "pos-1"), position("ABC", -5, "pos-2"), position("FLAT", 0, "pos-3")};
    // The filled order stands between two open ones, so a cancel list of o-1 and o-3 shows that it
    // was passed over and that the order of the list was kept.
    const Order working = order("o-1", "XYZ", "BUY", "WORKING"), done = order("o-2", "XYZ", "BUY", "FILLED"),
                pending = order("o-3", "ABC", "SELL", "PENDING");
    // The screen holds pointers to these orders and to the positions. `closing` starts empty and
    // is filled before the second press.
    tui::PanicScreen screen{"A1", {&working, &done, &pending}, &state.positions, {}, "Shift+P"};
    const auto t0 = std::chrono::system_clock::time_point{} + 1h;

    // The first press is given no armed time. It returns one in `armed`, and the caller has to
    // hand that back with the next press; decide_panic is given the time as an argument too, so
    // the window can be tested without waiting.
    const tui::PanicDecision first = tui::decide_panic(true, std::nullopt, t0, screen);
    EXPECT_EQ(first.commands,
              (std::vector<tui::Command>{tui::CancelOrder{"A1", "o-1"}, tui::CancelOrder{"A1", "o-3"}}));
    EXPECT_EQ(first.status, "Press Shift+P again within 3 s to close all 2 positions");

    // Within 3 s: every position closed, one already closing left alone.
    screen.closing = {"pos-2"};
    // Two seconds on, the press is the second one: XYZ is closed, pos-2 is skipped as already
    // closing, and the cancels are not repeated.
    const tui::PanicDecision second = tui::decide_panic(true, first.armed, t0 + 2s, screen);
    EXPECT_EQ(second.commands, (std::vector<tui::Command>{tui::ClosePosition{"pos-1", "XYZ", "A1"}}));
    // Disarmed again, so a further press would begin anew with cancels instead of sending the
    // closes twice.
    EXPECT_FALSE(second.armed);

    // After 3 s the second press is a first press again: cancels, no closes.
    const tui::PanicDecision late = tui::decide_panic(true, first.armed, t0 + 3s + 1ms, screen);
    EXPECT_EQ(late.commands,
              (std::vector<tui::Command>{tui::CancelOrder{"A1", "o-1"}, tui::CancelOrder{"A1", "o-3"}}));
    EXPECT_TRUE(late.armed);

    // Without a connection even a first press gives no commands, though there are open orders to
    // cancel.
    EXPECT_TRUE(tui::decide_panic(false, std::nullopt, t0, screen).commands.empty());
}

// Through the order desk against a scripted broker: a session on A1 long
// 100 XYZ and short 4 ABC, with a working XYZ buy at 188.50 selected.
class TradeKeysTest : public ::testing::Test {
protected:
    // The handle is shared between the fixture and the session, so a test can hold calls, set
    // results and read what was sent while the app uses it. The order is listed and the table
    // focused before row 0 is selected.
    void SetUp() override {
        handle = std::make_shared<ScriptedHandle>();
        app.session.handle = handle;
        // Brackets and stops are offered on this connection alone; the test of stop_position
        // changes the name to see the refusal.
        app.session.broker_name = "ibkr";
        app.state = state_with_accounts({account("A1")});
        app.state.positions = {position("XYZ", 100, "pos-1"), position("ABC", -4, "pos-2")};
        app.state.quotes["XYZ"] = quote("XYZ", 189.10, 189.20, 189.15);
        app.state.quotes["ABC"] = quote("ABC", 50.00, 50.10);
        app.orders.session_orders["o-7"] = order("o-7", "XYZ", "BUY", "WORKING", "2024-05-01T12:00:00Z", 10, 188.50);
        app.screen.focus = tui::Focus::Orders;
        app.select_row(tui::Focus::Orders, 0);
        app.screen.active_symbol = "XYZ";
        now = std::chrono::system_clock::time_point(std::chrono::seconds(1714560000));
        // The clock reads the fixture's `now` at each call, so adding to `now` moves the app's
        // time on without waiting.
        app.clock = [this] { return now; };
        app.config.hotkeys = {{"Shift+!", "limit_buy", 1.0, std::nullopt},
                              {"Shift+X", "close_position", std::nullopt, std::nullopt},
                              {"Shift+P", "panic", std::nullopt, std::nullopt}};
    }

    // The day at −650 against a limit of 500, nothing but the positions.
    void lock_the_day() {
        // A day at −650 is past the limit of 500, so the lock is on as soon as the metrics are
        // set.
        app.config.account.max_daily_loss = 500;
        AccountMetrics m;
        m.dayNetPl = -650;
        app.state.metrics = m;
        // Orders already working count towards what a closing order may still sell, so with the
        // list empty just the long of 100 does.
        app.orders.session_orders.clear();
    }

    TempHome home;
    tui::App app{test_config()};
    std::shared_ptr<ScriptedHandle> handle;
    std::chrono::system_clock::time_point now;
};

TEST_F(TradeKeysTest, PlusPressesInARowFoldIntoOneChangeToTheLatestPrice) {
    // Keeps the broker's answer back until release(), which makes the in-flight state last as long
    // as the test needs it.
    handle->hold("modify_order");
    tui::handle_key(app, ch('+'));
    // The first change must have reached the broker before the next presses. Otherwise they could
    // fold into it while it still waited, and one call would be seen instead of two.
    ASSERT_TRUE(handle->wait_held());
    // Three more while the first is in flight: one change waits, to 188.54.
    for (int i = 0; i < 3; ++i) tui::handle_key(app, ch('+'));
    // One change is in flight and one is waiting; the second and third extra presses replaced the
    // waiting one's price instead of joining the queue.
    EXPECT_EQ(app.session.desk.unanswered().size(), 2u);
    handle->release();
    ASSERT_TRUE(settle(app));
    // The presses count from the price last asked for: 188.51 plus three cents is 188.54. The
    // steps 188.52 and 188.53 were folded away and are not sent.
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"modify_order 'A1' o-7 XYZ BUY 10 188.51 DAY",
                                                         "modify_order 'A1' o-7 XYZ BUY 10 188.54 DAY"}));
    EXPECT_EQ(app.status_message(), "Order o-7 XYZ moved to 188.54");

    handle->clear_calls();
    // A failed change shows the broker's own words in place of the "moved to" message.
    handle->modify_result = Error::http("Not replaced: o-7 filled");
    tui::handle_key(app, ch('-'));
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(app.status_message(), "Not replaced: o-7 filled");
}

TEST_F(TradeKeysTest, AWaitingChangeFollowsItsOrderToTheReplacement) {
    // A back-end that cancels and replaces: the order goes on as R-1.
    handle->modify_result = std::string("R-1");
    // The hold lets the second press find the first change unanswered, so it is queued under the
    // old id before the new one is known.
    handle->hold("modify_order");
    tui::handle_key(app, ch('+'));
    ASSERT_TRUE(handle->wait_held());
    tui::handle_key(app, ch('+'));
    handle->release();
    ASSERT_TRUE(settle(app));
    // The waiting change was made for o-7 and is readdressed once the first answer names R-1. Its
    // price still counts on from 188.51.
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"modify_order 'A1' o-7 XYZ BUY 10 188.51 DAY",
                                                         "modify_order 'A1' R-1 XYZ BUY 10 188.52 DAY"}));
    // The old order cancelled, its successor listed: the selection follows it.
    app.orders.session_orders["o-7"].status = "CANCELLED";
    app.orders.session_orders["R-1"] = order("R-1", "XYZ", "BUY", "WORKING", "2024-05-01T12:01:00Z", 10, 188.52);
    // The selection moves on a turn of the loop, not when the answer comes: first the successor
    // has to be in the list.
    tui::process_turn(app);
    ASSERT_NE(app.selected_order(), nullptr);
    EXPECT_EQ(app.selected_order()->orderChainId.str(), "R-1");
}

// Reproduced on DXtrade: x pressed while a + of the same order was in flight
// cancelled the old id ("already CANCELLED") and left the replacement
// working; panic's first press had the same gap. Both follow the order.
void cancel_behind_a_change(tui::App& app, ScriptedHandle& handle, ui::KeyEvent cancel_key) {
    // Tells the desk that on this connection a change gives the order a new id, so a cancel behind
    // it must wait for that id.
    handle.change_replaces_order_value = true;
    handle.modify_result = std::string("R-1");
    handle.hold("modify_order");
    tui::handle_key(app, ch('+'));
    // The change must be in flight before the cancel key is pressed, since the cancel is meant to
    // queue behind it.
    ASSERT_TRUE(handle.wait_held());
    tui::handle_key(app, cancel_key);
    handle.release();
    ASSERT_TRUE(settle(app));
    // The whole list is compared, so a cancel sent to o-7 as well, or one sent ahead of the
    // change, would fail here.
    EXPECT_EQ(handle.calls(), (std::vector<std::string>{"modify_order 'A1' o-7 XYZ BUY 10 188.51 DAY",
                                                        "cancel_order 'A1' R-1"}));
}

TEST_F(TradeKeysTest, ACancelInLineBehindAChangeFollowsTheOrderToItsReplacement) {
    cancel_behind_a_change(app, *handle, ch('x'));
}

TEST_F(TradeKeysTest, PanicsFirstPressBehindAChangeCancelsTheReplacement) {
    // Panic's first press cancels each open order. o-7 is the one order in this session, so the
    // helper's expectation of a single cancel holds for this key too.
    cancel_behind_a_change(app, *handle, with_shift(ch('P')));
}

// A replacement the platform has not named yet (its push did not come in
// time): what waits for the old order is refused with words, never sent to
// the old id or a guessed one.
TEST_F(TradeKeysTest, NothingIsSentToAReplacementNotNamedYet) {
    handle->change_replaces_order_value = true;
    handle->modify_result = std::string();
    handle->hold("modify_order");
    tui::handle_key(app, ch('+'));
    ASSERT_TRUE(handle->wait_held());
    // Queued behind the held change like the cancel above, but here the answer gives it no id to
    // go to.
    tui::handle_key(app, ch('x'));
    handle->release();
    ASSERT_TRUE(settle(app));
    // The change is the one call that got out; the cancel was dropped by the desk and did not
    // reach the broker.
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"modify_order 'A1' o-7 XYZ BUY 10 188.51 DAY"});
    EXPECT_EQ(app.status_message(),
              "Not sent: order o-7 was replaced and its new order is not reported yet — select it and press again");
}

// Reproduced: after +, j could not move past the replaced order's rows (the
// selection jumped back to the replacement), so "j x" cancelled the
// replacement. The selection follows the order once; a row the trader then
// selects stays selected.
TEST_F(TradeKeysTest, TheSelectionFollowsAReplacementOnceAndThenStaysWhereTheTraderMovesIt) {
    handle->change_replaces_order_value = true;
    handle->modify_result = std::string("R-1");
    // Nothing is held here: the change is answered before the lists are edited, so the test is
    // about the selection alone.
    tui::handle_key(app, ch('+'));
    ASSERT_TRUE(settle(app));
    app.orders.session_orders["o-7"].status = "CANCELLED";
    app.orders.session_orders["R-1"] = order("R-1", "XYZ", "BUY", "WORKING", "2024-05-01T12:01:00Z", 10, 188.51);
    // This turn sees both rows and moves the selection to R-1, which uses up the one follow.
    tui::process_turn(app);
    ASSERT_NE(app.selected_order(), nullptr);
    ASSERT_EQ(app.selected_order()->orderChainId.str(), "R-1");

    // Newest comes first, so R-1 of 12:01 stands above o-7 of 12:00 and one j goes down to the
    // replaced order.
    tui::handle_key(app, ch('j'));
    // Several turns, because a follow that repeated itself would pull the selection back on a
    // later turn and not on the key press.
    for (int turn = 0; turn < 3; ++turn) tui::process_turn(app);
    ASSERT_NE(app.selected_order(), nullptr);
    EXPECT_EQ(app.selected_order()->orderChainId.str(), "o-7");
    handle->clear_calls();
    tui::handle_key(app, ch('x'));
    // Refused at the key from the order's known status. No settle is needed, and the empty call
    // list shows that R-1 was not cancelled in its place.
    EXPECT_EQ(app.status_message(), "Order already CANCELLED");
    EXPECT_TRUE(handle->calls().empty());
}

TEST_F(TradeKeysTest, EOpensTheFormOnTheOrderAndEnterSendsTheChange) {
    tui::handle_key(app, ch('e'));
    // Fatal if the form did not open, as the keys below would otherwise act on the main screen.
    ASSERT_EQ(app.screen.mode, tui::Mode::OrderEntry);
    EXPECT_EQ(app.screen.order_entry.symbol, "XYZ");
    EXPECT_EQ(app.screen.order_entry.price, "188.50");
    EXPECT_EQ(app.screen.order_entry.quantity, "10");
    // The symbol is fixed; the price is typed over.
    app.screen.order_entry.focused_field = tui::OrderEntry::kSymbol;
    // Typed while the symbol field has the focus and still dropped, because a change stays with
    // its order's symbol.
    tui::handle_key(app, ch('Q'));
    EXPECT_EQ(app.screen.order_entry.symbol, "XYZ");
    app.screen.order_entry.focused_field = tui::OrderEntry::kPrice;
    // Six presses empty the field: "188.50" has six characters.
    for (int i = 0; i < 6; ++i) tui::handle_key(app, key(KeyCode::Backspace));
    for (char32_t c : U"188.6") {
        // A range-for over a string literal also visits its closing zero, which must not be typed
        // as a key.
        if (c != 0) tui::handle_key(app, ch(c));
    }
    tui::handle_key(app, key(KeyCode::Enter));
    ASSERT_TRUE(settle(app));
    // Opening the form asks for quotes first, which is why that call leads the list. The typed
    // 188.6 goes out with two decimals.
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"subscribe_quotes XYZ,ABC",
                                                         "modify_order 'A1' o-7 XYZ BUY 10 188.60 DAY"}));
    EXPECT_EQ(app.screen.order_entry.message, "Order o-7 XYZ changed to ×10 @ 188.60");

    // Replaced by the back-end: a further Enter changes the successor.
    handle->modify_result = std::string("R-2");
    handle->clear_calls();
    // The form stays open with the price field focused after Enter, so one Backspace and a digit
    // turn "188.6" into "188.5", and later into "188.7".
    tui::handle_key(app, key(KeyCode::Backspace));
    tui::handle_key(app, ch('5'));
    tui::handle_key(app, key(KeyCode::Enter));
    ASSERT_TRUE(settle(app));
    tui::handle_key(app, key(KeyCode::Backspace));
    tui::handle_key(app, ch('7'));
    tui::handle_key(app, key(KeyCode::Enter));
    ASSERT_TRUE(settle(app));
    // The first Enter still names o-7, whose answer is R-2. The form takes over that id, so the
    // second Enter changes R-2 and not an order that is gone.
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"modify_order 'A1' o-7 XYZ BUY 10 188.50 DAY",
                                                         "modify_order 'A1' R-2 XYZ BUY 10 188.70 DAY"}));
}

TEST_F(TradeKeysTest, ALossLockedBuyIsRefusedWhileACloseGoes) {
    app.config.account.max_daily_loss = 500;
    AccountMetrics m;
    // The day is given here as a realised and an open part without dayNetPl, so the lock has to be
    // reached from these: −650 plus 0 is past −500.
    m.dayClosedPl = -650;
    m.openPl = 0;
    app.state.metrics = m;
    app.state.positions = {};  // nothing open: the day is the realised loss
    app.state.positions = {position("XYZ", 100, "pos-1")};
    // A precondition: without the lock the buy below would be sent and the test would say nothing
    // about refusing.
    ASSERT_TRUE(app.loss_locked());
    tui::handle_key(app, with_shift(ch('!')));
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(app.status_message(), kLocked);
    EXPECT_TRUE(handle->calls().empty());

    // Same locked day, but a whole close cannot open anything, so it goes out.
    tui::handle_key(app, with_shift(ch('X')));
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"close_position 'pos-1' XYZ"});
}

// Locked with a 100 long: the first 100-share sell reduces it; the second,
// pressed while the first is still on the desk (or working), would reverse it.
TEST_F(TradeKeysTest, ALockedSecondSellOfTheWholeLongIsRefused) {
    lock_the_day();
    app.config.hotkeys.push_back({"Shift+@", "limit_sell", 100.0, std::nullopt});
    // Keeps the first sell unanswered on the desk, the first of three places where it must be
    // counted: in flight, answered but unlisted, and listed as working.
    handle->hold("place_order");
    tui::handle_key(app, with_shift(ch('@')));
    ASSERT_TRUE(handle->wait_held());
    tui::handle_key(app, with_shift(ch('@')));
    // The long of 100 is already spoken for by the sell in flight; another 100 would end at a
    // short of 100.
    EXPECT_EQ(app.status_message(), kLocked);
    handle->release();
    ASSERT_TRUE(settle(app));
    // One sell went out, priced at the bid of 189.10 and marked as closing. The refused press left
    // no call.
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"place_order XYZ SELL 100 LIMIT 189.10 DAY effect=CLOSING"});

    // Answered before its report: neither on the desk nor listed, it still
    // takes the whole long (a third sell went through here).
    handle->clear_calls();
    tui::handle_key(app, with_shift(ch('@')));
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(app.status_message(), kLocked);
    EXPECT_TRUE(handle->calls().empty());

    // Reported, the sell works: a fourth press is refused the same.
    Order working = order(handle->place_result.value(), "XYZ", "SELL", "WORKING", "2024-05-01T12:01:00Z", 100, 189.10);
    // Listed under the id the broker gave when it was placed, so the desk can match the report to
    // the sell it sent and need not count it twice.
    app.orders.session_orders[working.orderId] = working;
    tui::handle_key(app, with_shift(ch('@')));
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(app.status_message(), kLocked);
    EXPECT_TRUE(handle->calls().empty());
}

TEST_F(TradeKeysTest, ALockedFormSendsOneSellOfTheWholeLongForThreeEnters) {
    lock_the_day();
    handle->hold("place_order");
    // The flag opens the form on the sell side, as the order sent below shows.
    tui::open_order_entry(app, true);
    app.screen.order_entry.symbol = "XYZ";
    app.screen.order_entry.quantity = "100";
    app.screen.order_entry.price = "189.10";
    // All three come before the broker is known to have the first, so the count must include a
    // sell that is still waiting to go out.
    for (int i = 0; i < 3; ++i) tui::handle_key(app, key(KeyCode::Enter));
    ASSERT_TRUE(handle->wait_held());
    // A form's refusal is shown in the form itself, unlike a hotkey's, which goes to the status
    // line.
    EXPECT_EQ(app.screen.order_entry.message, kLocked);
    handle->release();
    ASSERT_TRUE(settle(app));
    // The first Enter made the one sell; the list would show a second or third had they passed.
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"subscribe_quotes XYZ,ABC",
                                                         "place_order XYZ SELL 100 LIMIT 189.10 DAY effect=CLOSING"}));
}

TEST_F(TradeKeysTest, TheLossLockHoldsUntilMidnightInNewYork) {
    // A small limit of its own, so the expected refusal below quotes 5.00 and kLocked does not
    // fit.
    app.config.account.max_daily_loss = 5;
    AccountMetrics m;
    m.dayNetPl = -5.50;
    app.state.metrics = m;
    // This turn records the lock: −5.50 is past −5. Without a turn while the loss stands there
    // would be nothing to hold once it recovers.
    tui::process_turn(app);
    ASSERT_TRUE(app.loss_locked());
    // The P&L recovers, the limit is lifted: the lock holds for the day.
    app.state.metrics->dayNetPl = 1.50;
    app.config.account.max_daily_loss = 0;
    tui::process_turn(app);
    EXPECT_TRUE(app.loss_locked());
    // Still the limit in force when the lock was set, not the 0 configured since. The refusal text
    // quotes the same figure.
    EXPECT_EQ(app.loss_lock(), 5.0);
    tui::handle_key(app, with_shift(ch('!')));
    EXPECT_EQ(app.status_message(), "Daily loss limit \u22125.00 reached: only closing orders");
    // 1714560000 is 2024-05-01 06:40 in New York; the day ends 17 h 20 min later.
    now += std::chrono::hours(17) + std::chrono::minutes(19);
    tui::process_turn(app);
    EXPECT_TRUE(app.loss_locked());
    // Now it is midnight there. The turn that follows drops the lock, and with the P&L at 1.50
    // nothing sets it again.
    now += std::chrono::minutes(1);
    tui::process_turn(app);
    EXPECT_FALSE(app.loss_locked()) << "a new trading day, under the limit changed meanwhile";
}

// Long 100 bought with a bracket: its stop would sell 100 after the close.
TEST_F(TradeKeysTest, ACloseCancelsTheBracketsStopFirst) {
    // The fixture's own buy would be one more open order in XYZ, so the list is emptied and holds
    // just the bracket.
    app.orders.session_orders.clear();
    app.orders.session_orders["1"] = order("1", "XYZ", "BUY", "FILLED", "2024-05-01T12:00:00Z", 100, 189.20);
    Order stop = order("2", "XYZ", "SELL", "WORKING", "2024-05-01T12:00:00Z", 100);
    // Ties the stop to the filled entry, order 1, as a bracket's child.
    stop.parentOrderId = "1";
    stop.type = "STOP";
    stop.stopPrice = 188.70;
    app.orders.session_orders["2"] = stop;
    app.config.hotkeys.push_back({"Shift+H", "close_half", std::nullopt, std::nullopt});
    tui::handle_key(app, with_shift(ch('H')));
    // Half of 100 is 50, so the stop is cut to the 50 that stay. The message is checked by its
    // beginning alone.
    EXPECT_EQ(app.status_message().rfind("Close ½ XYZ ×50: cut its stop 2 to ×50 first", 0), 0u) << app.status_message();
    ASSERT_TRUE(settle(app));
    // The order of the calls is the point: if the sell filled first, a stop still at 100 could
    // sell 50 more than are left and open a short.
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"modify_order 'A1' 2 XYZ SELL 50 188.70 DAY stop 188.70",
                                                         "place_order XYZ SELL 50 LIMIT 189.10 DAY effect=CLOSING"}));
    handle->clear_calls();
    // No fill was reported, so the position still stands at 100 and the whole close is for ×100.
    // Nothing would remain to protect, so the stop is cancelled instead of cut.
    tui::handle_key(app, with_shift(ch('X')));
    EXPECT_EQ(app.status_message(), "Close XYZ ×100: cancelled its stop 2 first");
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(handle->calls(),
              (std::vector<std::string>{"cancel_order 'A1' 2", "close_position 'pos-1' XYZ"}));
}

TEST_F(TradeKeysTest, PanicLeavesNoSecondCloseForAPositionAlreadyClosing) {
    handle->hold("close_position");
    app.screen.focus = tui::Focus::Positions;
    // Row 0 of the positions is XYZ, whose close is then held in flight for the rest of the key
    // presses.
    app.select_row(tui::Focus::Positions, 0);
    tui::handle_key(app, with_shift(ch('X')));  // XYZ's close, held in flight
    ASSERT_TRUE(handle->wait_held());

    tui::handle_key(app, with_shift(ch('P')));
    // The prompt counts both open positions, the closing one included; the one already closing is
    // sorted out at the second press.
    EXPECT_EQ(app.status_message(), "Press Shift+P again within 3 s to close all 2 positions");
    // One second is well within the window, so the next press is the second one.
    now += 1s;
    tui::handle_key(app, with_shift(ch('P')));
    EXPECT_EQ(app.status_message(), "Closing 1 positions (1 already closing)");
    handle->release();
    ASSERT_TRUE(settle(app));
    // The cancel from the first press waited behind the held close. pos-1 appears once: the second
    // press added a close for pos-2 alone.
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"close_position 'pos-1' XYZ", "cancel_order 'A1' o-7",
                                                         "close_position 'pos-2' ABC"}));
}

TEST_F(TradeKeysTest, ThePanicPromptStaysWhileTheCancelsAreAnswered) {
    tui::handle_key(app, with_shift(ch('P')));
    // The cancel has been answered by now. Its success must not overwrite the prompt, or the offer
    // of a second press would vanish from the screen.
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"cancel_order 'A1' o-7"});
    EXPECT_EQ(app.status_message(), "Press Shift+P again within 3 s to close all 2 positions");
    // A refused cancel is said, and the second press stays offered while
    // it is open; after the window only the refusal is news.
    handle->cancel_result = Error::http("too late");
    // Five seconds are past the window, so the press counts as a first one again and cancels once
    // more: o-7 is still listed as working.
    now += 5s;
    tui::handle_key(app, with_shift(ch('P')));
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(app.status_message(),
              "Press Shift+P again within 3 s to close all 2 positions — Cancel error: too late");
    handle->hold("cancel_order");
    now += 5s;
    tui::handle_key(app, with_shift(ch('P')));
    ASSERT_TRUE(handle->wait_held());
    // Time moves on while the cancel is held, so its refusal arrives after the 3 s window has
    // closed and the prompt no longer belongs beside it.
    now += 4s;
    handle->release();
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(app.status_message(), "Cancel error: too late");
}

TEST_F(TradeKeysTest, HelpListsTheNewKeysAndActions) {
    app.config.hotkeys.push_back(bracket("bracket_buy", {}, 100, 0.5, 1.0));
    HotkeyBinding stop;
    stop.key = "Shift+S";
    stop.action = "stop_position";
    stop.stop_offset = 0.5;
    HotkeyBinding trail = stop;
    trail.key = "Shift+T";
    trail.action = "trail_position";
    // The binding was copied from the stop, so its offset has to be cleared for the help to
    // describe a trail by percent.
    trail.stop_offset.reset();
    trail.trail_percent = 1.5;
    app.config.hotkeys.push_back(stop);
    app.config.hotkeys.push_back(trail);
    tui::handle_key(app, ch('?'));
    std::string text;
    for (const ui::Line& line : tui::help_lines(app, 120)) {
        // Spans are joined without a gap, so a text drawn in several styles can still be found
        // whole; the newline keeps matches within one line.
        for (const ui::Span& span : line.spans) text += span.text;
        text += '\n';
    }
    for (const char* expected : {"move the selected order's price (or stop) one tick up",
                                 "move the selected order's price (or stop) one tick down",
                                 "stop_position  stop for the whole position 0.5 from its average price",
                                 "trail_position  trailing stop for the whole position, 1.5 %",
                                 "also STOP, STOP LIMIT, TRAIL, TRAIL LIMIT (IBKR)",
                                 "change the selected working order's price and quantity",
                                 "bracket_buy  risk 100  stop 0.5  target 1",
                                 "panic  cancel all orders; again within 3 s: close all positions"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
}

}  // namespace
}  // namespace tavrik::test

namespace tavrik::test {
namespace {

// stop_position through the whole front-end: the stop the desk placed is
// waited for until the orders list it, then the key finds it where it
// stands, then moves it under its id once the position grew.
TEST_F(TradeKeysTest, StopPositionWaitsForItsStopThenMovesIt) {
    HotkeyBinding stop;
    stop.key = "Shift+S";
    stop.action = "stop_position";
    stop.stop_offset = 1.0;
    app.config.hotkeys.push_back(stop);
    // The stop is measured from the average price, so a basis of 180.00 less the offset of 1.0
    // puts it at 179.00.
    app.state.positions[0].costBasis = 180.00;
    // Leaves no other XYZ order beside the position, so the stop's size is the whole 100.
    app.orders.session_orders.clear();

    // A capital S without the shift flag reaches the same Shift+S binding.
    tui::handle_key(app, ch('S'));
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"place_stop XYZ SELL 100 STOP stop 179.00 GTC"});
    EXPECT_EQ(app.status_message(), "Stop Sell XYZ ×100 at 179.00 — order STP-1");

    // The broker has not reported it yet: a second one would stand beside it.
    handle->clear_calls();
    tui::handle_key(app, ch('S'));
    ASSERT_TRUE(settle(app));
    // The desk remembers the stop it placed until a report lists it, so the press is answered with
    // a wait and no call.
    EXPECT_TRUE(handle->calls().empty());
    EXPECT_EQ(app.status_message(), "Stop STP-1 XYZ is not reported yet — wait");

    Order placed = order("STP-1", "XYZ", "SELL", "WORKING", "2024-05-01T12:00:00Z", 100);
    placed.type = "STOP";
    placed.stopPrice = 179.00;
    placed.tif = "GTC";
    // Comes in as a broker's report instead of being written into the list directly, so the app
    // also learns that the awaited stop has arrived. The id must be STP-1, the one given when it
    // was placed.
    app.take_orders(events::Orders{"A1", {placed}});
    tui::handle_key(app, ch('S'));
    ASSERT_TRUE(settle(app));
    EXPECT_TRUE(handle->calls().empty());
    // Size and level both match what the key would ask for, so there is nothing to change.
    EXPECT_EQ(app.status_message(), "Stop STP-1 XYZ is already ×100 at 179.00 — nothing sent");

    // Both parts move: 120 shares at an average of 181.00 ask for a stop of ×120 at 180.00.
    app.state.positions[0].quantity = 120;
    app.state.positions[0].costBasis = 181.00;
    tui::handle_key(app, ch('S'));
    ASSERT_TRUE(settle(app));
    // One change under the same id, not a second stop beside the first, which together would sell
    // more than is held.
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"modify_order 'A1' STP-1 XYZ SELL 120 0.00 GTC stop 180.00"});
    EXPECT_EQ(app.status_message(), "Stop STP-1 XYZ moved to ×120 at 180.00");

    handle->clear_calls();
    // The name is switched with the stop and position unchanged, so the refusal rests on the
    // connection alone. It comes at the key, before the desk is asked, so nothing needs to settle.
    app.session.broker_name = "dxtrade";
    tui::handle_key(app, ch('S'));
    EXPECT_EQ(app.status_message(), "Stops need an IBKR connection");
    EXPECT_TRUE(handle->calls().empty());
}

}  // namespace
}  // namespace tavrik::test
