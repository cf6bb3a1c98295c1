// What a key press decides, as values, without any broker: the command the
// order desk will send (symbol, side, quantity, price, account, the
// position's or order's own id) or the refusal the footer shows.

#include <gtest/gtest.h>

#include "tests/tui/tui_fixtures.h"
#include "tui/forms/order_entry.h"
#include "tui/keys/commands.h"
#include "tui/keys/hotkeys.h"
#include "tui/keys/normal_key.h"

namespace tavrik::test {
namespace {

using tui::CancelOrder;
using tui::ClosePosition;
using tui::Decision;
using tui::OrderOrigin;
using tui::PlaceOrder;
using tui::Refresh;

// Builds a binding with a fixed key, since the decisions are made from the action and its figures.
// A missing quantity is left to the action: limit_buy then orders 1, and close_half takes it from
// the position.
HotkeyBinding binding(std::string action, std::optional<double> quantity = {}, std::optional<double> offset = {}) {
    HotkeyBinding b;
    b.key = "!";
    b.action = std::move(action);
    b.quantity = quantity;
    b.price_offset = offset;
    return b;
}

// Holds one account with a long, a short and a flat position. The functions under test return
// their decision as a value, so a case is a screen going in and a Decision compared as a whole,
// with the account, the prices and the effect.
class DecisionTest : public ::testing::Test {
protected:
    void SetUp() override {
        state = state_with_accounts({account("A1")});
        // The order matters: a test below picks the short as positions[1] and the flat one as
        // positions[2].
        state.positions = {position("XYZ", 100, "pos-1"), position("ABC", -5, "pos-2"), position("FLAT", 0, "pos-3")};
        // Bid before ask. Buys are expected at 189.20 and sells at 189.10, so a mix-up of the two
        // sides shows in the price.
        state.quotes["XYZ"] = quote("XYZ", 189.10, 189.20);
        state.quotes["ABC"] = quote("ABC", 50.00, 50.10);
    }
    // The screen keeps pointers to state and limits, so a change made to them after this call
    // still counts. The exposure book and positions_by_effect are left at their defaults; the
    // closing test sets them itself.
    tui::HotkeyScreen hotkeys(std::optional<std::string> symbol) {
        return {true, std::move(symbol), &state, &limits, std::nullopt};
    }

    AppState state;
    AccountConfig limits;
};

TEST_F(DecisionTest, Hotkeys) {
    const struct {
        const char* what;
        HotkeyBinding binding;
        std::optional<std::string> symbol;
        Decision decided;
    } cases[] = {
        {"buy at the ask", binding("limit_buy"), "XYZ",
         Decision::send(PlaceOrder{{"XYZ", "BUY", 1, "LIMIT", 189.20, "DAY"}, OrderOrigin::Hotkey, "A1"})},
        {"sell at the bid plus the offset", binding("limit_sell", 3, 0.05), "XYZ",
         Decision::send(PlaceOrder{{"XYZ", "SELL", 3, "LIMIT", 189.10 + 0.05, "DAY", 2, "CLOSING"}, OrderOrigin::Hotkey, "A1"})},
        {"half of a long position sold at the bid", binding("close_half"), "XYZ",
         Decision::send(PlaceOrder{{"XYZ", "SELL", 50, "LIMIT", 189.10, "DAY", 2, "CLOSING"}, OrderOrigin::CloseHalf, "A1"})},
        {"half of a short position bought at the ask", binding("close_half"), "ABC",
         Decision::send(PlaceOrder{{"ABC", "BUY", 2.5, "LIMIT", 50.10, "DAY", 2, "CLOSING"}, OrderOrigin::CloseHalf, "A1"})},
        {"a whole position closed by its id", binding("close_position"), "XYZ",
         Decision::send(ClosePosition{"pos-1", "XYZ", "A1"})},
        {"no active symbol", binding("limit_buy"), std::nullopt,
         Decision::refuse("No active symbol — navigate to a position or order first")},
        {"no quote", binding("limit_buy"), "NOQ", Decision::refuse("No quote for NOQ — press r")},
        {"no position to close", binding("close_position"), "NOQ", Decision::refuse("No open position in NOQ")},
        {"a flat position is none", binding("close_half"), "FLAT", Decision::refuse("No open position in FLAT")},
        {"unknown action", binding("launch"), "XYZ", Decision::refuse("Unknown hotkey action: launch")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tui::decide_hotkey(hotkeys(c.symbol), c.binding), c.decided);
    }

    tui::HotkeyScreen disconnected = hotkeys("XYZ");
    disconnected.connected = false;
    // Offline a hotkey gives an empty decision, neither a command nor a refusal. Closing,
    // refreshing and the form answer "Not connected" instead.
    EXPECT_EQ(tui::decide_hotkey(disconnected, binding("limit_buy")), Decision{});
    tui::HotkeyScreen stale = hotkeys("XYZ");
    // The quote is there and would give a price, but the warning wins and is passed on word for
    // word as the refusal.
    stale.stale_quote = "Quote for XYZ is 12 s old — press r";
    EXPECT_EQ(tui::decide_hotkey(stale, binding("limit_buy")), Decision::refuse(*stale.stale_quote));
    // An order of 3 against a limit of 2 must give no command; the wording of the refusal is left
    // open. The new limit is seen through the screen's pointer.
    limits.max_order_quantity = 2;
    EXPECT_FALSE(tui::decide_hotkey(hotkeys("XYZ"), binding("limit_buy", 3)).command);
}

// Until the platform has sent the account's positions and orders, a key
// would trade on a picture that may be wrong (a close of a position not
// listed yet, a buy beside an order not seen); its figures alone may wait.
TEST_F(DecisionTest, HotkeysWaitForThePositionsAndOrders) {
    const Decision syncing = Decision::refuse("Syncing — positions and orders not known yet; XYZ not traded");
    const struct {
        const char* what;
        // The three flags stand for the figures, the positions and the orders, in that order, as
        // the cases below show.
        Awaited awaited;
        bool refused;
    } cases[] = {
        {"all known", {}, false},
        {"positions to come", {false, true, false}, true},
        {"orders to come", {false, false, true}, true},
        {"only the figures to come", {true, false, false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state.awaited = c.awaited;
        // Opening, closing and half-closing keys all wait alike, although each would otherwise
        // have a position and a quote to work with.
        for (const char* action : {"limit_buy", "close_position", "close_half"}) {
            const Decision decided = tui::decide_hotkey(hotkeys("XYZ"), binding(action));
            // Where no refusal is due, this shows only that the syncing message is absent, not
            // what was decided instead.
            EXPECT_EQ(decided == syncing, c.refused) << action;
        }
    }
}

// The focus decides which selection counts. The first case passes a working order as well as a
// position and must close the position; with nothing selected under the focus, the other selection
// is not used in its place.
TEST_F(DecisionTest, CloseOrCancelNamesTheSelectedItem) {
    const Order working = order("o-7", "XYZ", "BUY", "WORKING");
    const Order filled = order("o-8", "XYZ", "BUY", "FILLED");
    Order no_id = order("", "XYZ");
    // Makes the id absent, so that a cancel has nothing to name and must be refused.
    no_id.orderId.reset();
    const auto screen = [&](tui::Focus focus, const Position* position, const Order* selected) {
        return tui::SelectionScreen{true, focus, position, selected, &state, &limits};
    };
    // The cases point into this vector, so it must not grow or be reassigned while they are in
    // use.
    const auto& positions = state.positions;
    const struct {
        const char* what;
        tui::SelectionScreen screen;
        Decision decided;
    } cases[] = {
        {"selected position", screen(tui::Focus::Positions, &positions[1], &working),
         Decision::send(ClosePosition{"pos-2", "ABC", "A1"})},
        {"flat position", screen(tui::Focus::Positions, &positions[2], nullptr),
         Decision::refuse("No open position in FLAT")},
        {"nothing selected", screen(tui::Focus::Positions, nullptr, &working),
         Decision::refuse("Select a position or order first")},
        {"working order on the account on screen", screen(tui::Focus::Orders, &positions[0], &working),
         Decision::send(CancelOrder{"A1", "o-7"})},
        {"done order", screen(tui::Focus::Orders, nullptr, &filled), Decision::refuse("Order already FILLED")},
        {"order without an id", screen(tui::Focus::Orders, nullptr, &no_id), Decision::refuse("No order ID")},
        {"no order selected", screen(tui::Focus::Orders, &positions[0], nullptr),
         Decision::refuse("Select a position or order first")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tui::decide_close_or_cancel(c.screen), c.decided);
    }
    // The order could otherwise be cancelled, so the refusal comes from the lost connection alone.
    tui::SelectionScreen offline = screen(tui::Focus::Orders, nullptr, &working);
    offline.connected = false;
    EXPECT_EQ(tui::decide_close_or_cancel(offline), Decision::refuse("Not connected"));
}

TEST_F(DecisionTest, RefreshCarriesTheAccountTheRangeAndTheQuotesOnScreen) {
    EXPECT_EQ(tui::decide_refresh(true, std::string("A1"), {10, 20}, {"XYZ", "SPY"}),
              Decision::send(Refresh{"A1", {10, 20}, {"XYZ", "SPY"}}));
    // Without an account the refresh is still sent, with an empty account name; only a missing
    // connection stops it.
    EXPECT_EQ(tui::decide_refresh(true, std::nullopt, {10, 20}, {}), Decision::send(Refresh{"", {10, 20}, {}}));
    EXPECT_EQ(tui::decide_refresh(false, std::string("A1"), {10, 20}, {}), Decision::refuse("Not connected"));
}

TEST_F(DecisionTest, TheFormSendsWhatItShows) {
    // The defaults describe a limit buy for the day, so a case spells out only what differs from
    // that.
    const auto form = [](std::string symbol, std::string quantity, std::string price, bool sell = false,
                         bool market = false, bool gtc = false) {
        tui::OrderEntry f;
        f.symbol = std::move(symbol);
        f.quantity = std::move(quantity);
        f.price = std::move(price);
        f.is_sell = sell;
        f.is_market = market;
        f.is_gtc = gtc;
        return f;
    };
    // The fields are text as typed: " xyz " becomes XYZ, a lone "." is no quantity, and "0.00" is
    // a number but no valid price. A market order ignores the price, so its empty text is
    // accepted. The sell of 2 lies within the long of 100 and goes CLOSING.
    const struct {
        const char* what;
        tui::OrderEntry form;
        Decision decided;
    } cases[] = {
        {"limit buy, symbol trimmed and upper-cased", form(" xyz ", "10", "189.5"),
         Decision::send(PlaceOrder{{"XYZ", "BUY", 10, "LIMIT", 189.5, "DAY"}, OrderOrigin::Form, "A1"})},
        {"market sell GTC ignores the price", form("XYZ", "2", "", true, true, true),
         Decision::send(PlaceOrder{{"XYZ", "SELL", 2, "MARKET", std::nullopt, "GTC", 2, "CLOSING"}, OrderOrigin::Form, "A1"})},
        {"no symbol", form("  ", "1", "1"), Decision::refuse("Enter symbol")},
        {"no quantity", form("XYZ", ".", "1"), Decision::refuse("Enter valid quantity")},
        {"zero price", form("XYZ", "1", "0.00"), Decision::refuse("Enter valid price")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tui::decide_form_order(c.form, true, state, limits), c.decided);
    }
    // The form is complete and valid, so only the connection can be the reason for the refusal.
    EXPECT_EQ(tui::decide_form_order(form("XYZ", "1", "1"), false, state, limits), Decision::refuse("Not connected"));
}

// An order that reduces the position goes CLOSING for what other closing
// orders leave of it; one that would close and open both is refused where
// positions are kept by effect (DXtrade), and goes as before where they net.
TEST_F(DecisionTest, OrdersThatReduceThePositionGoClosing) {
    // What the symbol's exposure already takes off the long is claimed first:
    // a working sell of 98, or a close of the whole waiting on the desk.
    const Order working_sell = order("o-98", "XYZ", "SELL", "WORKING", {}, 98, 189.40);
    // An empty book for the account, copied to make the others so that each differs from it in one
    // claim.
    tui::ExposureBook none;
    none.account = "A1";
    tui::ExposureBook working = none;
    // The book holds a pointer, so working_sell has to outlive every case that uses it.
    working.orders = {&working_sell};
    tui::ExposureBook queued = none;
    // The same 98 as the working sell, but still waiting on the desk: both kinds of claim must
    // leave 2 of the long.
    queued.queued = {{tui::QueuedTrade::Kind::Order, "XYZ", false, 98, "", ""}};
    tui::ExposureBook closing = none;
    // A close names its position by id and carries quantity 0, yet it claims the whole long, as
    // the cases with this book show.
    closing.queued = {{tui::QueuedTrade::Kind::Close, "XYZ", false, 0, "", "pos-1"}};
    // The expected sell without any effect named, which is how an order goes out when it opens or
    // when positions net.
    const auto sell = [](double quantity) {
        return PlaceOrder{{"XYZ", "SELL", quantity, "LIMIT", 189.15, "DAY"}, OrderOrigin::Hotkey, "A1"};
    };
    // With 98 of the 100 claimed, 2 are left. A sell of 2 closes; a sell of 3 would close 2 and
    // open 1, so it is refused. Once the whole long is closing nothing is left to reduce, so a
    // sell of 3 is purely an opening order and is sent. A half-close wants 50 and is refused when
    // only 2 are left, not cut down to 2.
    const struct {
        const char* what;
        HotkeyBinding binding;
        tui::ExposureBook book;
        // True where an order must say whether it opens or closes, so one that does both cannot be
        // sent; false where positions net and a single order may pass through zero.
        bool by_effect;
        Decision decided;
        // Comes last with a default so that only the case on the short has to name its symbol.
        const char* symbol = "XYZ";
    } hotkey_cases[] = {
        {"a buy on a long opens", binding("limit_buy"), none, true,
         Decision::send(PlaceOrder{{"XYZ", "BUY", 1, "LIMIT", 189.20, "DAY"}, OrderOrigin::Hotkey, "A1"})},
        {"a sell within the long closes", binding("limit_sell", 100, 0.05), none, true,
         Decision::send(PlaceOrder{{"XYZ", "SELL", 100, "LIMIT", 189.15, "DAY", 2, "CLOSING"}, OrderOrigin::Hotkey, "A1"})},
        {"a sell past the long is refused on DXtrade", binding("limit_sell", 150, 0.05), none, true,
         Decision::refuse(
             "Sell XYZ ×150 not sent: it would close 100 and open 50 — close first, then send the 50 apart")},
        {"and reverses the position where positions net", binding("limit_sell", 150, 0.05), none, false,
         Decision::send(sell(150))},
        {"what a working sell claims is not closed twice", binding("limit_sell", 3, 0.05), working, true,
         Decision::refuse("Sell XYZ ×3 not sent: it would close 2 and open 1 — close first, then send the 1 apart")},
        {"nor what a sell waiting on the desk claims", binding("limit_sell", 3, 0.05), queued, true,
         Decision::refuse("Sell XYZ ×3 not sent: it would close 2 and open 1 — close first, then send the 1 apart")},
        {"within what is left it closes", binding("limit_sell", 2, 0.05), working, true,
         Decision::send(PlaceOrder{{"XYZ", "SELL", 2, "LIMIT", 189.15, "DAY", 2, "CLOSING"}, OrderOrigin::Hotkey, "A1"})},
        {"with the whole position closing a sell opens", binding("limit_sell", 3, 0.05), closing, true,
         Decision::send(sell(3))},
        {"a half-close never opens", binding("close_half"), queued, true,
         Decision::refuse("Close ½ XYZ not sent: 98 of the 100 held are already being closed")},
        {"nor behind a close of the whole", binding("close_half"), closing, true,
         Decision::refuse("XYZ is already closing — nothing sent")},
        {"a half-close of a short buys it back, closing", binding("close_half"), none, true,
         Decision::send(PlaceOrder{{"ABC", "BUY", 2.5, "LIMIT", 50.10, "DAY", 2, "CLOSING"}, OrderOrigin::CloseHalf, "A1"}), "ABC"},
    };
    for (const auto& c : hotkey_cases) {
        SCOPED_TRACE(c.what);
        tui::HotkeyScreen screen = hotkeys(c.symbol);
        screen.book = c.book;
        screen.positions_by_effect = c.by_effect;
        EXPECT_EQ(tui::decide_hotkey(screen, c.binding), c.decided);
    }

    // The same rules through the form. It is a market sell, so no price is filled in, and only the
    // quantity changes between the checks.
    tui::OrderEntry form;
    form.symbol = "XYZ";
    form.is_sell = true;
    form.is_market = true;
    form.quantity = "100";
    EXPECT_EQ(tui::decide_form_order(form, true, state, limits, std::nullopt, none, true),
              Decision::send(PlaceOrder{{"XYZ", "SELL", 100, "MARKET", std::nullopt, "DAY", 2, "CLOSING"},
                                        OrderOrigin::Form, "A1"}))
        << "a form sell of the whole long closes it";
    // One more than the long holds: 100 would close and 1 would open. By effect that is refused,
    // while the netting check below sends all 101 in one order with no effect named.
    form.quantity = "101";
    EXPECT_EQ(tui::decide_form_order(form, true, state, limits, std::nullopt, none, true),
              Decision::refuse(
                  "Sell XYZ ×101 not sent: it would close 100 and open 1 — close first, then send the 1 apart"));
    EXPECT_EQ(tui::decide_form_order(form, true, state, limits, std::nullopt, none, false),
              Decision::send(PlaceOrder{{"XYZ", "SELL", 101, "MARKET", std::nullopt, "DAY"}, OrderOrigin::Form, "A1"}));
}

// A trade carries the account it was decided on: while a switch waits for
// the broker it is not sent at all, and on the desk it goes only when the
// session still trades on that account. Reads and switches are no trades.
TEST(AccountOfATrade, WaitsDuringASwitchAndIsRefusedOnceTheAccountChanged) {
    const OrderChange change{"A1", "77", "AAPL", "BUY", "DAY", 1, 10.0};
    const struct {
        const char* what;
        tui::Command command;
        bool trades;
        // Takes the value of trades, declared before it, unless a case gives its own. Every trade
        // is therefore bound to its account, and the refresh and the two locate commands are bound
        // without being trades.
        bool bound = trades;  // refused once the account changed
    } commands[] = {
        {"order", PlaceOrder{{"AAPL", "BUY", 1, "LIMIT", 10.0, "DAY"}, OrderOrigin::Hotkey, "A1"}, true},
        {"close", ClosePosition{"p1", "AAPL", "A1"}, true},
        {"cancel", CancelOrder{"A1", "77"}, true},
        {"change", tui::ModifyOrder{change, tui::ChangeOrigin::Step, 2}, true},
        {"bracket", tui::PlaceBracket{{"AAPL", "BUY", 1, 10, 9, std::nullopt, "DAY"}, 2, "A1"}, true},
        // A refresh waits for nothing, but read on the new account it would
        // label that account's positions as the old one's.
        {"refresh", Refresh{"A1", {}, {}}, false, true},
        {"locate", tui::IssueLocate{"TSLA", 100, "A1"}, false, true},
        {"locate answer", tui::AnswerLocate{"6001", "TSLA", true, "A1"}, false, true},
        {"switch", tui::SwitchAccount{"A2", {}}, false},
        {"quotes", tui::SubscribeQuotes{{"AAPL"}}, false},
    };
    // Two separate gates: wait_for_switch() holds back trades while a switch is pending, and
    // account_changed() compares the command's account with the one in use now.
    for (const auto& c : commands) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tui::wait_for_switch(std::nullopt, c.command), std::nullopt);
        // Closes and cancels wait as well as new orders. The refresh, the locates, the switch
        // itself and the quotes pass.
        EXPECT_EQ(tui::wait_for_switch("A2", c.command),
                  c.trades ? std::optional<std::string>("Switching to A2 — wait") : std::nullopt);
        // The commands were decided on A1, so nothing is refused while that is still the account.
        EXPECT_EQ(tui::account_changed(c.command, "A1"), std::nullopt);
        // On A2 every bound command is refused, with the new account named. The switch and the
        // quote subscription pass, since neither depends on the account left behind.
        EXPECT_EQ(tui::account_changed(c.command, "A2"),
                  c.bound ? std::optional<std::string>("Not sent: the account changed to A2 after the key press")
                          : std::nullopt);
    }
}

TEST(AccountOfATrade, TheKeysThatTradeTheSelectedItem) {
    // The letter's case counts: x acts on the selected item, while X in the next list does not.
    for (const char32_t k : {U'x', U'+', U'-', U'e'}) EXPECT_TRUE(tui::trades_selected_item(ch(k)));
    for (const char32_t k : {U'j', U'k', U'a', U'r', U'b', U'g', U'X'}) EXPECT_FALSE(tui::trades_selected_item(ch(k)));
    // A key that is no character, such as an arrow, must be turned down too.
    EXPECT_FALSE(tui::trades_selected_item(key(ui::KeyCode::Down)));
}

}  // namespace
}  // namespace tavrik::test
