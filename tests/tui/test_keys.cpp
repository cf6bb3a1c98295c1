// Main-screen keys against a scripted broker: navigation, focus, commands,
// refresh, close and cancel, and the hotkeys.

#include <gtest/gtest.h>

#include <limits>

#include "tests/tui/scripted_broker.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/connection.h"
#include "tui/keys/hotkeys.h"
#include "tui/keys/normal_key.h"
#include "tui/run_loop.h"

namespace tavrik::test {
namespace {

using tui::App;
using tui::Focus;
using ui::KeyCode;

// A session on account A1 with positions XYZ (long 100) and ABC (short 4),
// a quote for each, and no order yet. Keys go straight to the handler.
class KeysTest : public ::testing::Test {
protected:
    // The session is put together by hand, without the connector, so it has a broker handle but no
    // event stream. What the broker "reports" in these tests is therefore either written into
    // app.state or returned as the answer to a request.
    void SetUp() override {
        handle = std::make_shared<ScriptedHandle>();
        app.session.handle = handle;
        app.session.broker_name = "dxtrade";
        app.state = state_with_accounts({account("A1"), account("A2", false)});
        // The sign of the quantity is the side: closing XYZ (100) sells, closing ABC (-4) buys.
        app.state.positions = {position("XYZ", 100, "pos-1"), position("ABC", -4, "pos-2")};
        // Bid, ask and last differ so that a price in a recorded call shows which one it came
        // from: 189.20 is the ask, 189.10 the bid, and 189.15 can also be the bid plus an offset
        // of 0.05.
        app.state.quotes["XYZ"] = quote("XYZ", 189.10, 189.20, 189.15);
        app.state.quotes["ABC"] = quote("ABC", 50.00, 50.10);
        // A fixed clock: the history range is then known.
        app.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1714560000)); };
    }

    // The key, then what it asked of the broker answered and on screen.
    bool press(ui::KeyEvent k) {
        // The result says whether the key asks to quit, not whether its request succeeded. Tests
        // that must look at the app while a request is still open call handle_key themselves,
        // since settle waits for the answers.
        const bool quit = tui::handle_key(app, k);
        EXPECT_TRUE(settle(app));
        return quit;
    }

    // Members are built in this order and destroyed in reverse, so the temporary home exists
    // before the app and outlives it.
    TempHome home;
    App app{test_config()};
    std::shared_ptr<ScriptedHandle> handle;
};

TEST_F(KeysTest, SelectionMovesAndWrapsAround) {
    // With nothing selected, down starts at the first row and up at the last; at either end the
    // selection wraps. With 3 rows, "j" on row 2 gives 0 and Up on row 0 gives 2. An empty table
    // stays without a selection.
    const struct {
        size_t rows;
        std::optional<size_t> selected;
        ui::KeyEvent key;
        std::optional<size_t> expected;
    } cases[] = {
        {3, std::nullopt, key(KeyCode::Down), 0}, {3, std::nullopt, ch('k'), 2}, {1, std::nullopt, ch('j'), 0},
        {1, std::nullopt, key(KeyCode::Up), 0},   {3, 2, ch('j'), 0},            {3, 0, key(KeyCode::Up), 2},
        {3, 1, with_ctrl(ch('j')), 2},            {0, std::nullopt, ch('j'), std::nullopt},
    };
    // Movement keys act on the focused table, so the same cases run against both; both tables are
    // filled alike for every case.
    for (const Focus focus : {Focus::Positions, Focus::Orders}) {
        for (const auto& c : cases) {
            app.screen.focus = focus;
            app.state.positions.clear();
            app.orders.session_orders.clear();
            for (size_t i = 0; i < c.rows; ++i) {
                app.state.positions.push_back(position("S" + std::to_string(i), 1));
                app.orders.session_orders["o" + std::to_string(i)] = order("o" + std::to_string(i));
            }
            // Without this the previous case's selection would carry over into the cases that
            // start with none.
            app.screen.selection(focus) = {};
            // A selection is held as an item rather than a row number, so the rows have to be in
            // place before one is selected.
            if (c.selected) app.select_row(focus, *c.selected);
            EXPECT_FALSE(press(c.key));
            EXPECT_EQ(app.selected_row(focus), c.expected) << ui::describe(c.key) << " on " << c.rows << " rows";
        }
    }
}

TEST_F(KeysTest, TabSwitchesFocusAndSelectsTheFirstRow) {
    app.orders.session_orders["o1"] = order("o1");
    press(key(KeyCode::Tab));
    EXPECT_EQ(app.screen.focus, Focus::Orders);
    EXPECT_EQ(app.selected_row(Focus::Orders), 0u);
    // Emptied while the orders table has the focus, so that the next Tab arrives at a table with
    // no first row to select.
    app.state.positions.clear();
    press(with_shift(key(KeyCode::Tab)));  // a reported Shift changes nothing
    EXPECT_EQ(app.screen.focus, Focus::Positions);
    EXPECT_FALSE(app.screen.positions_table.item);  // empty table: no selection
}

TEST_F(KeysTest, CommandKeysIgnoreModifiers) {
    // The quit key only returns true and leaves the app usable, which is why the test can go on
    // pressing keys.
    EXPECT_TRUE(press(ch('q')));
    EXPECT_TRUE(press(with_ctrl(ch('q'))));
    // Alt+c acts as plain "c": command keys drop modifiers, whereas hotkeys such as Alt+1 depend
    // on them.
    press(with_alt(ch('c')));
    EXPECT_EQ(app.status_message(), "Already connected — press d to disconnect");
    press(key(KeyCode::Esc));
    EXPECT_EQ(app.screen.mode, tui::Mode::ConfigEditor);
}

TEST_F(KeysTest, ConnectAndDisconnectKeys) {
    // A missing handle is what the key handler takes as "not connected"; the accounts and
    // positions from SetUp are still in the state.
    app.session.handle.reset();
    app.connector = [](const Config&) -> tui::ConnectResult { return Error::http("unreachable"); };
    press(ch('d'));
    EXPECT_EQ(app.status_message(), "Not connected");
    press(ch('c'));
    EXPECT_TRUE(app.session.connecting);
    EXPECT_EQ(app.status_message(), "Connecting to dxTrade…");
    // A connect in progress counts as connected here, so a second "c" starts no second attempt and
    // gives the same message as a live session.
    press(ch('c'));
    EXPECT_EQ(app.status_message(), "Already connected — press d to disconnect");
    app.screen.focus = Focus::Orders;
    press(ch('d'));  // a connect in progress is abandoned
    EXPECT_FALSE(app.session.connecting);
    // With the receiver gone, a result that the abandoned connect still delivers can no longer
    // turn into a session.
    EXPECT_FALSE(app.session.connect_rx);
    EXPECT_EQ(app.status_message(), "Disconnected");
    EXPECT_EQ(app.screen.focus, Focus::Orders);
}

TEST_F(KeysTest, AccountKeyOpensTheSwitcherOnTheCurrentAccount) {
    // A2 is the second account, index 1, so the check below fails if the switcher opens on the
    // first row instead of on the current account.
    app.state.apply(events::AccountSwitched{"A2"});
    press(ch('a'));
    EXPECT_EQ(app.screen.mode, tui::Mode::AccountSwitcher);
    EXPECT_EQ(app.screen.account_selection, 1u);

    // The switcher took over the keys when it opened; the mode is put back by hand so that the
    // next "a" reaches the main screen again.
    app.screen.mode = tui::Mode::Normal;
    app.state.accounts.clear();
    press(ch('a'));
    EXPECT_EQ(app.status_message(), "No accounts available");
    // The account list is still empty here, yet the message is now "Not connected": the session is
    // checked before the accounts.
    app.session.handle.reset();
    press(ch('a'));
    EXPECT_EQ(app.status_message(), "Not connected");
    EXPECT_EQ(app.screen.mode, tui::Mode::Normal);
}

TEST(HotkeyParsing, KeyTexts) {
    using tui::Hotkey;
    // After the key and its character, the three flags are Shift, Ctrl and Alt. An unknown
    // modifier such as "Hyper" is dropped and the key still binds, while names are case-sensitive,
    // so "shift+enter" gives nothing. "Shift++" is refused as well: a plus sign cannot be bound as
    // the key after a modifier.
    const struct {
        std::string text;
        std::optional<Hotkey> parsed;
    } cases[] = {
        {"Shift+!", Hotkey{KeyCode::Char, U'!', true, false, false}},
        {"Alt+1", Hotkey{KeyCode::Char, U'1', false, false, true}},
        {"Ctrl+Shift+K", Hotkey{KeyCode::Char, U'K', true, true, false}},
        {"Hyper+x", Hotkey{KeyCode::Char, U'x', false, false, false}},
        {"Space", Hotkey{KeyCode::Char, U' ', false, false, false}},
        {"Ctrl+Enter", Hotkey{KeyCode::Enter, 0, false, true, false}},
        {"Backspace", Hotkey{KeyCode::Backspace, 0, false, false, false}},
        {"Shift++", std::nullopt},
        {"F1", std::nullopt},
        {"", std::nullopt},
        {"Alt+é", std::nullopt},
        {"shift+enter", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(tui::parse_hotkey(c.text), c.parsed) << c.text;
}

TEST_F(KeysTest, DefaultHotkeysTradeTheActiveSymbol) {
    app.screen.active_symbol = "XYZ";
    // Buys go out at the ask, 189.20. The Alt sells go out 0.05 above the bid, 189.10 + 0.05 =
    // 189.15, and "C" sells half of 100 at the bid itself. Sells covered by the long position
    // carry effect=CLOSING; buys carry no effect. "X" names the position by its uid instead of
    // sending an order.
    const struct {
        ui::KeyEvent key;
        std::string call;
        std::string status;
    } cases[] = {
        {ch('!'), "place_order XYZ BUY 1 LIMIT 189.20 DAY", "Buy XYZ ×1 @ 189.20 — order ORD-1"},
        {with_shift(ch('!')), "place_order XYZ BUY 1 LIMIT 189.20 DAY", "Buy XYZ ×1 @ 189.20 — order ORD-1"},
        {ch('@'), "place_order XYZ BUY 2 LIMIT 189.20 DAY", "Buy XYZ ×2 @ 189.20 — order ORD-1"},
        {with_alt(ch('1')), "place_order XYZ SELL 1 LIMIT 189.15 DAY effect=CLOSING", "Sell XYZ ×1 @ 189.15 — order ORD-1"},
        {with_alt(ch('2')), "place_order XYZ SELL 2 LIMIT 189.15 DAY effect=CLOSING", "Sell XYZ ×2 @ 189.15 — order ORD-1"},
        {ch('C'), "place_order XYZ SELL 50 LIMIT 189.10 DAY effect=CLOSING", "Close ½ XYZ ×50 @ 189.10 — order ORD-1"},
        {with_shift(ch('X')), "close_position 'pos-1' XYZ", "Closing XYZ"},
    };
    // The position stays at 100 throughout while the answered sells keep their claim on it: 1 + 2
    // + 50 = 53, so every sell in the list still fits in what is held and goes out as closing.
    for (const auto& c : cases) {
        handle->clear_calls();
        EXPECT_FALSE(press(c.key));
        // Comparing the whole list also proves that the key caused no other request.
        EXPECT_EQ(handle->calls(), std::vector<std::string>{c.call}) << ui::describe(c.key);
        EXPECT_EQ(app.status_message(), c.status);
    }
}

TEST_F(KeysTest, KeysThatNeverFireAHotkey) {
    app.screen.active_symbol = "XYZ";
    // This replaces the default bindings, so an order in this test can only come from one of these
    // lines.
    app.config.hotkeys = {
        {"Shift+c", "limit_buy", 1.0, std::nullopt},  // the terminal reports "C"
        {"Shift++", "limit_buy", 1.0, std::nullopt},
        {"r", "limit_buy", 1.0, std::nullopt},  // a command key wins
        {"Tab", "limit_buy", 1.0, std::nullopt},
        {"!", "limit_buy", 1.0, std::nullopt},  // no modifier: not with Shift
    };
    // "r" is among the keys and still does its own work, the refresh, so the loop looks for placed
    // orders instead of expecting no calls at all.
    for (const ui::KeyEvent k : {with_shift(ch('c')), with_shift(ch('C')), ch('+'), with_shift(ch('+')), ch('r'),
                                 key(KeyCode::Tab), with_shift(ch('!'))}) {
        handle->clear_calls();
        press(k);
        // rfind with position 0 can match only at the start, so this tests the prefix of the call.
        for (const std::string& call : handle->calls()) EXPECT_EQ(call.rfind("place_order", 0), std::string::npos);
    }
    handle->clear_calls();
    // The counter-check: the same symbol, quote and "!" binding do place an order once Shift is
    // not reported. Without it the loop above could pass merely because no hotkey was able to
    // trade.
    press(ch('!'));
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"place_order XYZ BUY 1 LIMIT 189.20 DAY"});
}

// The quantity is half of what is held, raised to at least 1 and then capped at the holding. 5
// gives 2.5; 1.5 gives 0.75, raised to 1; 0.5 gives 0.25, raised to 1 and capped at 0.5. A short
// holding follows the same sizes but buys at the ask.
TEST_F(KeysTest, CloseHalfQuantities) {
    // An instrument the broker has not described: half is sent as it is.
    const struct {
        // An absent quantity is a position whose size the broker did not report; it is treated
        // like zero, since there is no amount that could be halved.
        std::optional<double> held;
        std::vector<std::string> calls;
        std::string status;
    } cases[] = {
        {1, {"place_order XYZ SELL 1 LIMIT 189.10 DAY effect=CLOSING"}, "Close ½ XYZ ×1 @ 189.10 — order ORD-1"},
        {5, {"place_order XYZ SELL 2.5 LIMIT 189.10 DAY effect=CLOSING"}, "Close ½ XYZ ×2.5 @ 189.10 — order ORD-1"},
        {-4, {"place_order XYZ BUY 2 LIMIT 189.20 DAY effect=CLOSING"}, "Close ½ XYZ ×2 @ 189.20 — order ORD-1"},
        // Never more than is held: a holding under 2 is closed, not reversed.
        {0.5, {"place_order XYZ SELL 0.5 LIMIT 189.10 DAY effect=CLOSING"}, "Close ½ XYZ ×0.5 @ 189.10 — order ORD-1"},
        {1.5, {"place_order XYZ SELL 1 LIMIT 189.10 DAY effect=CLOSING"}, "Close ½ XYZ ×1 @ 189.10 — order ORD-1"},
        {-0.25, {"place_order XYZ BUY 0.25 LIMIT 189.20 DAY effect=CLOSING"}, "Close ½ XYZ ×0.25 @ 189.20 — order ORD-1"},
        // Nothing held: nothing to close, and nothing may open a short.
        {0, {}, "No open position in XYZ"},
        {std::nullopt, {}, "No open position in XYZ"},
    };
    app.screen.active_symbol = "XYZ";
    for (const auto& c : cases) {
        // The position is built with a number and then overwritten, because the case may hold no
        // quantity at all.
        Position held = position("XYZ", 0);
        held.quantity = c.held;
        app.state.positions = {held};
        app.orders.answered_orders.clear();  // each case on its own: the last case's close is not on its way
        handle->clear_calls();
        press(ch('C'));
        // The -99 only labels the case without a quantity in a failure message; it never reaches
        // the app.
        EXPECT_EQ(handle->calls(), c.calls) << c.held.value_or(-99);
        EXPECT_EQ(app.status_message(), c.status);
    }
}

// What orders already close of a position is not closed again: a working
// closing sell on the screen, and half-closes still waiting on the desk,
// claim their part before the next key's order is called closing; a
// half-close cancels first a working sell that would close more than it
// leaves.
TEST_F(KeysTest, ClosingOrdersWorkingOrQueuedClaimTheirPartFirst) {
    app.screen.active_symbol = "XYZ";
    // A working sell of 60 at 190.00 against the 100 held. The CLOSING effect on its leg is what
    // makes it count as part of the position already being closed.
    Order working = order("w-1", "XYZ", "SELL", "WORKING", std::nullopt, -60, 190.0);
    OrderLeg leg;
    leg.positionEffect = "CLOSING";
    working.legs = std::vector<OrderLeg>{leg};
    app.orders.session_orders["w-1"] = working;
    // 60 of 100 are claimed, which leaves 40, so a sell of 2 fits beside the working order and is
    // still a closing one. Nothing has to be cancelled.
    press(with_alt(ch('2')));
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"place_order XYZ SELL 2 LIMIT 189.15 DAY effect=CLOSING"});
    app.state.orders.clear();
    app.orders.session_orders.clear();
    app.orders.answered_orders.clear();  // the answered sell is gone with the orders
    app.orders.session_orders["w-1"] = working;
    handle->clear_calls();
    // Half of 100 is 50, and the working sell of 60 is more than the 50 that remain afterwards:
    // together they would sell 110. The cancel must come before the new order, or both could fill
    // and turn the long position short.
    press(ch('C'));
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"cancel_order 'A1' w-1",
                                                          "place_order XYZ SELL 50 LIMIT 189.10 DAY effect=CLOSING"}));
    app.state.orders.clear();
    app.orders.session_orders.clear();
    app.orders.answered_orders.clear();  // the answered sell is gone with the orders

    // Two half-closes in a burst, the first still with the broker: the
    // second closes the other half, a third finds nothing left to close.
    handle->clear_calls();
    // The broker now keeps the first place_order open until release, which gives the later keys a
    // request in flight to reckon with.
    handle->hold("place_order");
    // press would wait for an answer that cannot come before the release, so the three keys go
    // straight to the handler.
    tui::handle_key(app, ch('C'));
    // Makes sure the first order has really reached the broker, so that the second key meets one
    // order in flight and the third meets one in flight and one queued.
    ASSERT_TRUE(handle->wait_held());
    tui::handle_key(app, ch('C'));
    tui::handle_key(app, ch('C'));
    // 50 in flight plus 50 queued make the 100 in the message. The refusal appears at once, while
    // the broker is still busy, so the claim is counted at the key press and not when an answer
    // arrives.
    EXPECT_EQ(app.status_message(), "Close ½ XYZ not sent: 100 of the 100 held are already being closed");
    handle->release();
    EXPECT_TRUE(settle(app));
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"place_order XYZ SELL 50 LIMIT 189.10 DAY effect=CLOSING",
                                                          "place_order XYZ SELL 50 LIMIT 189.10 DAY effect=CLOSING"}));
}

TEST_F(KeysTest, CloseHalfRoundsDownToWholeShares) {
    Instrument xyz;
    xyz.symbol = "XYZ";
    xyz.priceIncrement = 0.01;
    // This increment brings in the rounding: half of 101 is 50.5 and goes out as 50, and half of
    // the short 3 is 1.5 and goes out as 1. Rounding up would close more than half.
    xyz.quantityIncrement = 1;
    // Replaces the whole list. In the other close-half test no instrument is known, and there 2.5
    // is sent unrounded.
    app.state.instruments = {xyz};
    const struct {
        double held;
        std::vector<std::string> calls;
        std::string status;
    } cases[] = {
        {101, {"place_order XYZ SELL 50 LIMIT 189.10 DAY effect=CLOSING"}, "Close ½ XYZ ×50 @ 189.10 — order ORD-1"},
        {-3, {"place_order XYZ BUY 1 LIMIT 189.20 DAY effect=CLOSING"}, "Close ½ XYZ ×1 @ 189.20 — order ORD-1"},
        {1, {"place_order XYZ SELL 1 LIMIT 189.10 DAY effect=CLOSING"}, "Close ½ XYZ ×1 @ 189.10 — order ORD-1"},
        // Less than one share to close: nothing is sent, and the trader is told.
        {0.5, {}, "Close ½ XYZ: half of 0.5 is less than XYZ trades — nothing sent"},
    };
    app.screen.active_symbol = "XYZ";
    for (const auto& c : cases) {
        app.state.positions = {position("XYZ", c.held)};
        app.orders.answered_orders.clear();  // each case on its own
        handle->clear_calls();
        press(ch('C'));
        EXPECT_EQ(handle->calls(), c.calls) << c.held;
        EXPECT_EQ(app.status_message(), c.status) << c.held;
    }
}

TEST_F(KeysTest, HotkeyPricesGoOutOnTheTickShown) {
    // 189.36 + 0.05 is 189.41000000000003 in binary floating point.
    app.state.quotes["XYZ"] = quote("XYZ", 189.36, 189.37, 189.36);
    app.screen.active_symbol = "XYZ";
    // The default binding sells 0.05 above the bid, so the sum described above is what this key
    // computes.
    press(with_alt(ch('1')));
    // An assertion that stops the test, because the next line dereferences the price.
    ASSERT_TRUE(handle->last_limit_price);
    // Formatting with "{}" prints the shortest text that reads back as the same double, so
    // leftover digits from the addition would show. A comparison with a tolerance would hide them.
    EXPECT_EQ(::fmt::format("{}", *handle->last_limit_price), "189.41") << "the value on the wire";
    EXPECT_EQ(app.status_message(), "Sell XYZ ×1 @ 189.41 — order ORD-1");

    // A tick of 0.05: the offset price is put on the grid, and shown so.
    Instrument xyz;
    xyz.symbol = "XYZ";
    xyz.priceIncrement = 0.05;
    app.state.instruments = {xyz};
    // Bid 189.32 plus 0.05 is 189.37, which lies between the grid prices 189.35 and 189.40 and
    // goes out as 189.35.
    app.state.quotes["XYZ"] = quote("XYZ", 189.32, 189.37, 189.36);
    press(with_alt(ch('1')));
    EXPECT_EQ(::fmt::format("{}", *handle->last_limit_price), "189.35");
    EXPECT_EQ(app.status_message(), "Sell XYZ ×1 @ 189.35 — order ORD-1");
}

TEST_F(KeysTest, ClosingAFlatPositionSendsNothing) {
    app.screen.active_symbol = "XYZ";
    // The flat row comes first, where a search by symbol meets it before any other, and a flat row
    // can also be selected with the cursor.
    app.state.positions = {position("XYZ", 0, "pos-flat"), position("ABC", -4, "pos-2")};
    for (const ui::KeyEvent k : {ch('C'), with_shift(ch('X'))}) {
        press(k);
        EXPECT_EQ(app.status_message(), "No open position in XYZ") << ui::describe(k);
    }
    // "x" works on the selected row while "C" and "X" work on the active symbol, so the flat
    // position has to be refused on both paths.
    app.select_row(Focus::Positions, 0);
    press(ch('x'));
    EXPECT_EQ(app.status_message(), "No open position in XYZ");
    EXPECT_TRUE(handle->calls().empty());

    // A flat row of the symbol does not hide an open one after it.
    app.state.positions.push_back(position("XYZ", 10, "pos-open"));
    // The open XYZ row is now the last of three; the close must carry its uid, not that of the
    // flat row found first.
    press(with_shift(ch('X')));
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"close_position 'pos-open' XYZ"});
}

TEST_F(KeysTest, HotkeyWithAnUnusableQuantityIsRefused) {
    app.screen.active_symbol = "XYZ";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN and infinity need cases of their own: NaN compares false with everything, so a test for
    // "zero or less" lets it through, and infinity passes a test for "greater than zero".
    const struct {
        const char* action;
        double quantity;
        std::string status;
    } cases[] = {
        {"limit_buy", 0, "Hotkey z refused: quantity 0 is not a positive number — fix its quantity in the configuration"},
        {"limit_sell", -5, "Hotkey z refused: quantity -5 is not a positive number — fix its quantity in the configuration"},
        {"limit_buy", nan, "Hotkey z refused: quantity nan is not a positive number — fix its quantity in the configuration"},
        {"limit_sell", inf, "Hotkey z refused: quantity inf is not a positive number — fix its quantity in the configuration"},
    };
    for (const auto& c : cases) {
        app.config.hotkeys = {{"z", c.action, c.quantity, std::nullopt}};
        press(ch('z'));
        EXPECT_EQ(app.status_message(), c.status);
    }
    // The calls are not cleared between the cases, so this one check covers all four refusals.
    EXPECT_TRUE(handle->calls().empty());
}

TEST(HotkeyQuantities, StartUpWarningsNameEveryUnusableBinding) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A missing quantity is valid and means one, which is why "a" draws no warning. "close_half"
    // takes its size from the position, so the -3 on it is harmless and is not reported either.
    const std::vector<HotkeyBinding> bindings = {
        {"Shift+!", "limit_buy", 1.0, std::nullopt},      // fine
        {"Alt+1", "limit_sell", 0.0, 0.05},               // zero
        {"a", "limit_buy", std::nullopt, std::nullopt},   // absent: one
        {"b", "limit_buy", nan, std::nullopt},            // not a number
        {"c", "close_half", -3.0, std::nullopt},          // sends no quantity of its own
        {"d", "limit_sell", -0.5, std::nullopt},          // negative
    };
    // The warnings come in the order of the bindings, and each names the key and its action so
    // that the trader can find the line to correct.
    EXPECT_EQ(tui::hotkey_quantity_warnings(bindings),
              (std::vector<std::string>{
                  "hotkey Alt+1 (limit_sell): quantity 0 is not a positive number; the key will be refused until the "
                  "configuration is fixed",
                  "hotkey b (limit_buy): quantity nan is not a positive number; the key will be refused until the "
                  "configuration is fixed",
                  "hotkey d (limit_sell): quantity -0.5 is not a positive number; the key will be refused until the "
                  "configuration is fixed"}));
    EXPECT_TRUE(tui::hotkey_quantity_warnings(default_hotkeys()).empty());
}

// A request whose answer was lost may have acted: the footer says so, the
// orders are read afresh, and nothing is sent a second time.
TEST_F(KeysTest, LostAnswerAsksTheTraderToCheckTheOrders) {
    app.screen.active_symbol = "XYZ";
    // The fixture's clock stands still, so the range worked out here is the same one every re-read
    // in the loop asks for.
    const auto [from, to] = tui::today_order_range_ms(app);
    const std::string reread = fmt::format("request_order_history {} {}", from, to);
    const Error lost = Error::answer_lost("no answer to POST https://dx.example/api/orders/single");
    handle->place_result = lost;
    handle->close_result = lost;
    handle->cancel_result = lost;
    // Gives "x" an order to cancel when the orders table has the focus; the other cases work on
    // the position.
    app.orders.session_orders["w"] = order("w", "XYZ", "BUY", "WORKING", "2024-05-01T12:00:00Z");
    const struct {
        Focus focus;
        ui::KeyEvent key;
        std::string call;
        std::string status;
    } cases[] = {
        {Focus::Positions, ch('!'), "place_order XYZ BUY 1 LIMIT 189.20 DAY",
         "Buy XYZ: no answer from the platform — the order may have been placed; check the orders table"},
        {Focus::Positions, with_alt(ch('1')), "place_order XYZ SELL 1 LIMIT 189.15 DAY effect=CLOSING",
         "Sell XYZ: no answer from the platform — the order may have been placed; check the orders table"},
        {Focus::Positions, ch('C'), "place_order XYZ SELL 50 LIMIT 189.10 DAY effect=CLOSING",
         "Close ½ XYZ: no answer from the platform — the order may have been placed; check the orders table"},
        {Focus::Positions, ch('X'), "close_position 'pos-1' XYZ",
         "Close XYZ: no answer from the platform — the position may have been closed; check the orders table"},
        {Focus::Positions, ch('x'), "close_position 'pos-1' XYZ",
         "Close XYZ: no answer from the platform — the position may have been closed; check the orders table"},
        {Focus::Orders, ch('x'), "cancel_order 'A1' w",
         "Cancel w XYZ: no answer from the platform — the order may have been cancelled; check the orders table"},
    };
    // "X" and then "x" both send a close for pos-1. A close whose answer was lost does not block
    // the next one, unlike an accepted close, after which a second is held back.
    for (const auto& c : cases) {
        handle->clear_calls();
        app.screen.focus = c.focus;
        app.select_row(Focus::Positions, 0);
        app.select_row(Focus::Orders, 0);
        press(c.key);
        EXPECT_EQ(app.status_message(), c.status) << ui::describe(c.key);
        // The exact list is the proof that nothing was repeated: the request once, then the two
        // reads. A retry would show up as a further entry.
        EXPECT_EQ(handle->calls(), (std::vector<std::string>{c.call, "get_orders", reread})) << ui::describe(c.key);
    }
}

TEST_F(KeysTest, CancelShowsTheOutcomeTheBackEndReports) {
    app.screen.focus = Focus::Orders;
    app.orders.session_orders["77"] = order("77", "XYZ");
    app.select_row(Focus::Orders, 0);
    const struct {
        // Says whether the back-end's answer to a cancel is a sentence meant for the trader. If so
        // it is shown unchanged; if not, as with the JSON in the last case, the footer text is
        // built from the order's id and symbol.
        bool reports_outcome;
        std::string answer;
        std::string status;
    } cases[] = {
        {true, "Order 77 cancelled", "Order 77 cancelled"},
        {true, "Order 77 cancel sent; TWS has not confirmed it within 3 s",
         "Order 77 cancel sent; TWS has not confirmed it within 3 s"},
        {false, R"({"orderChainId":77})", "Cancelling 77 XYZ"},
    };
    // Nothing here changes the order's own status, so the same selected order can be cancelled
    // again in each case.
    for (const auto& c : cases) {
        handle->cancel_reports_outcome_value = c.reports_outcome;
        handle->cancel_result = c.answer;
        press(ch('x'));
        EXPECT_EQ(app.status_message(), c.status);
    }
}

TEST_F(KeysTest, HotkeyRefusalsAndErrors) {
    // Added to the defaults rather than replacing them, since the other cases need "!", "X" and
    // "C". An unknown action is reported when its key is pressed.
    app.config.hotkeys.push_back({"z", "flatten", std::nullopt, std::nullopt});
    // NOQ has neither a quote nor a position. A buy complains about the quote, but "C" names the
    // missing position, so the position is looked up before a price is needed.
    const struct {
        std::optional<std::string> active;
        ui::KeyEvent key;
        std::string status;
    } cases[] = {
        {std::nullopt, ch('!'), "No active symbol — navigate to a position or order first"},
        {"NOQ", ch('!'), "No quote for NOQ — press r"},
        {"NOQ", ch('X'), "No open position in NOQ"},
        {"NOQ", ch('C'), "No open position in NOQ"},
        {"XYZ", ch('z'), "Unknown hotkey action: flatten"},
    };
    for (const auto& c : cases) {
        app.screen.active_symbol = c.active;
        press(c.key);
        EXPECT_EQ(app.status_message(), c.status);
    }
    EXPECT_TRUE(handle->calls().empty());

    app.screen.active_symbol = "XYZ";
    // From here the requests do reach the broker and are refused by it. The footer puts the label
    // of the action before the reason, so "Buy", "Sell", "Close ½" and "Close" each get a check.
    handle->place_result = Error::http("rejected");
    handle->close_result = Error::http("no such position");
    press(ch('!'));
    EXPECT_EQ(app.status_message(), "Buy error: rejected");
    press(with_alt(ch('1')));
    EXPECT_EQ(app.status_message(), "Sell error: rejected");
    press(ch('C'));
    EXPECT_EQ(app.status_message(), "Close ½ error: rejected");
    press(ch('X'));
    EXPECT_EQ(app.status_message(), "Close error: no such position");

    // Without a session a hotkey does nothing and says nothing.
    app.session.handle.reset();
    // Puts a known text in the footer, so that a hotkey that stays silent can be told from one
    // that writes a message.
    app.messages.answer("before", app.clock());
    press(ch('!'));
    EXPECT_EQ(app.status_message(), "before");
}

TEST_F(KeysTest, RefreshFoldsWhatTheBackEndReadAndAsksForTodaysHistory) {
    // An order seen earlier in the session that the broker's answer leaves out. It must survive
    // the refresh, hence the count of 2 below: orders are merged in, whereas positions are
    // replaced.
    app.orders.session_orders["old"] = order("old");
    handle->positions_result = std::vector<Position>{position("NEW", 7)};
    handle->orders_result = std::vector<Order>{order("fresh", "NEW")};
    press(ch('r'));
    EXPECT_EQ(app.status_message(), "Refreshed");
    ASSERT_EQ(app.state.positions.size(), 1u);
    EXPECT_EQ(app.state.positions[0].symbol, "NEW");
    EXPECT_EQ(app.orders.session_orders.size(), 2u);
    EXPECT_TRUE(app.orders.session_orders.count("fresh"));
    const auto [from, to] = tui::today_order_range_ms(app);
    // The refresh asks again for the quotes on screen: the positions held.
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"get_positions", "get_orders",
                                                          fmt::format("request_order_history {} {}", from, to),
                                                          "subscribe_quotes XYZ,ABC"}));
}

TEST_F(KeysTest, RefreshKeepsWhatABackEndWithoutReadsReportsAsEmpty) {
    app.state.orders = {order("o1")};
    // With these flags off, an empty list means "cannot be read" and not "nothing there". Folding
    // it in would wipe the two positions from SetUp and the order.
    handle->reads_positions_value = false;
    handle->reads_orders_value = false;
    press(ch('r'));
    EXPECT_EQ(app.status_message(), "Refreshed");
    EXPECT_EQ(app.state.positions.size(), 2u);
    EXPECT_EQ(app.state.orders.size(), 1u);
}

TEST_F(KeysTest, RefreshFailures) {
    // The history is an extra: its failure does not turn the refresh into an error, and it stays
    // set for the steps that follow.
    handle->history_result = Error::http("history down");
    press(ch('r'));
    EXPECT_EQ(app.status_message(), "Refreshed");

    handle->positions_result = std::vector<Position>{position("NEW", 1)};
    // Positions are read before orders, so they have already arrived when this error ends the
    // refresh.
    handle->orders_result = Error::http("orders down");
    press(ch('r'));
    EXPECT_EQ(app.status_message(), "Refresh error: orders down");
    EXPECT_EQ(app.state.positions.size(), 1u);  // the positions stay applied

    handle->positions_result = Error::http("positions down");
    press(ch('r'));
    EXPECT_EQ(app.status_message(), "Refresh error: positions down");

    app.session.handle.reset();
    press(ch('r'));
    EXPECT_EQ(app.status_message(), "Not connected");
}

TEST_F(KeysTest, CloseSelectedPosition) {
    Position keyed;  // no symbol, no uid: both from the position code
    // This position has no quantity either, and "x" still sends its close: an unreported size is
    // not taken for a flat position here, unlike a quantity of 0.
    keyed.positionKey = PositionKey{std::string("42"), std::string("CODE")};
    Position blank;
    // A quantity of 1 keeps this row from being refused as flat, so the message it gets can only
    // be about the missing symbol.
    blank.quantity = 1;
    app.state.positions.push_back(keyed);
    app.state.positions.push_back(blank);
    const struct {
        std::optional<size_t> selected;
        std::string status;
        std::vector<std::string> calls;
    } cases[] = {
        // Nothing selected: never the first row.
        {std::nullopt, "Select a position or order first", {}},
        {0, "Closing XYZ", {"close_position 'pos-1' XYZ"}},
        {1, "Closing ABC", {"close_position 'pos-2' ABC"}},
        {2, "Closing CODE", {"close_position 'CODE' CODE"}},
        {3, "No symbol for position", {}},
    };
    for (const auto& c : cases) {
        handle->clear_calls();
        app.screen.positions_table = {};
        if (c.selected) app.select_row(Focus::Positions, *c.selected);
        press(ch('x'));
        EXPECT_EQ(app.status_message(), c.status);
        EXPECT_EQ(handle->calls(), c.calls);
    }
    // The positions never showed the accepted close: a second one is not sent.
    handle->clear_calls();
    app.select_row(Focus::Positions, 0);
    press(ch('x'));
    EXPECT_EQ(app.status_message(), "XYZ is already closing — nothing sent");
    EXPECT_TRUE(handle->calls().empty());
    // Forgetting the accepted close lifts the block, so that the next "x" reaches the broker and
    // its error can be seen.
    app.orders.answered_closes.clear();
    handle->close_result = Error::http("market closed");
    press(ch('x'));
    EXPECT_EQ(app.status_message(), "Close error: market closed");
}

TEST_F(KeysTest, CancelSelectedOrder) {
    app.screen.focus = Focus::Orders;
    Order nameless = order("", "AAPL", "BUY", "WORKING", "2024-05-01T08:00:00Z");
    // Without a chain id the cancel has to fall back on orderId, which is what the expected call
    // carries.
    nameless.orderChainId.reset();
    nameless.orderId = "only-id";
    // The table shows the newest order first, so the times fix the rows: "w" at 12:00 is row 0,
    // "f" at 11:00 row 1 and "only-id" at 08:00 row 2, whatever the order of insertion.
    app.orders.session_orders["w"] = order("w", "XYZ", "BUY", "WORKING", "2024-05-01T12:00:00Z");
    app.orders.session_orders["f"] = order("f", "XYZ", "BUY", "FILLED", "2024-05-01T11:00:00Z");
    app.orders.session_orders["only-id"] = nameless;
    const struct {
        std::optional<size_t> selected;
        std::string status;
        std::vector<std::string> calls;
    } cases[] = {
        // Nothing selected: never the first row.
        {std::nullopt, "Select a position or order first", {}},
        {0, "Cancelling w XYZ", {"cancel_order 'A1' w"}},
        {1, "Order already FILLED", {}},
        {2, "Cancelling only-id AAPL", {"cancel_order 'A1' only-id"}},
    };
    for (const auto& c : cases) {
        handle->clear_calls();
        app.screen.orders_table = {};
        if (c.selected) app.select_row(Focus::Orders, *c.selected);
        press(ch('x'));
        EXPECT_EQ(app.status_message(), c.status);
        EXPECT_EQ(handle->calls(), c.calls);
    }
    // "w" is still listed as WORKING, so a second cancel is allowed and goes to the broker, which
    // now refuses it.
    handle->cancel_result = Error::http("too late");
    app.select_row(Focus::Orders, 0);
    press(ch('x'));
    EXPECT_EQ(app.status_message(), "Cancel error: too late");

    app.session.handle.reset();
    press(ch('x'));
    EXPECT_EQ(app.status_message(), "Not connected");
}

// The reproduced fault: NVDA's working order selected, new orders arrive
// at the top of the newest-first table; "x" and the hotkeys still act on
// NVDA, and the highlight stays on its row.
TEST_F(KeysTest, NewOrdersAboveTheSelectionMoveNeitherItNorTheActiveSymbol) {
    app.screen.focus = Focus::Orders;
    // The hotkey at the end needs a quote for NVDA; its ask, 875.50, is the limit price expected
    // there.
    app.state.quotes["NVDA"] = quote("NVDA", 875.30, 875.50);
    app.orders.session_orders["n"] = order("n", "NVDA", "BUY", "WORKING", "2024-05-01T09:00:00Z");
    app.orders.session_orders["m"] = order("m", "MSFT", "SELL", "FILLED", "2024-05-01T08:00:00Z");
    app.select_row(Focus::Orders, 0);
    // The active symbol follows the selection in a turn of the loop, not in select_row itself, so
    // one turn has to run before it can be checked.
    tui::process_turn(app);
    ASSERT_EQ(app.screen.active_symbol, "NVDA");

    for (const char* id : {"p1", "p2", "p3"}) {
        // The digit of the id becomes the seconds, "p2" giving 10:00:02, so each order is newer
        // than the last and all are newer than NVDA's at 09:00. The state holds one order at a
        // time; the sync below adds it to the session's list, where they pile up.
        app.state.orders = {order(id, "MSFT", "BUY", "FILLED", fmt::format("2024-05-01T10:00:0{}Z", id[1]))};
        app.sync_session_orders();
        tui::process_turn(app);
    }
    // Three newer rows have come in above, so NVDA's order moved from row 0 to row 3 and the
    // selection went with it.
    EXPECT_EQ(app.selected_row(Focus::Orders), 3u);
    EXPECT_EQ(app.screen.active_symbol, "NVDA");
    // The turns may have asked for quotes. Those requests are finished before the calls are
    // cleared, so that the list below holds only what the two keys sent.
    ASSERT_TRUE(settle(app));
    handle->clear_calls();
    press(ch('x'));
    press(ch('!'));
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"cancel_order 'A1' n", "place_order NVDA BUY 1 LIMIT 875.50 DAY"}));
}

TEST_F(KeysTest, ASelectedPositionThatGoesLeavesNothingSelectedAndSaysSo) {
    app.select_row(Focus::Positions, 0);  // XYZ, above ABC
    // This turn sees XYZ selected and present; the next one finds it missing and can report it by
    // name.
    tui::process_turn(app);
    // NEW takes row 0, where XYZ stood. A selection kept by row number would now point at it, and
    // "x" would close a position the trader never chose.
    app.state.positions = {position("NEW", 1, "pos-3"), position("ABC", -4, "pos-2")};
    tui::process_turn(app);
    EXPECT_FALSE(app.screen.positions_table.item);
    EXPECT_EQ(app.status_message(), "Position XYZ is gone — nothing selected");
    ASSERT_TRUE(settle(app));
    handle->clear_calls();
    press(ch('x'));
    EXPECT_EQ(app.status_message(), "Select a position or order first");
    EXPECT_TRUE(handle->calls().empty()) << "never the row that moved up into its place";
}

}  // namespace
}  // namespace tavrik::test
