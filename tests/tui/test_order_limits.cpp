// The fat-finger guard: order quantity and value limits, checked by the
// hotkeys, the order form and position closes before anything is sent.

#include <gtest/gtest.h>

#include "tests/tui/scripted_broker.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/keys/normal_key.h"
#include "tui/model/order_limits.h"

namespace tavrik::test {
namespace {

using tui::App;
using tui::Focus;
using tui::Mode;
using ui::KeyCode;

// Calls the check on its own, with no session or broker. A limit refuses only what is strictly
// above it: 50 × 200.0 is exactly 10000 and goes, 50 × 200.01 is 10000.50 and does not. The sign
// of the quantity is ignored, so -101 is measured and shown as 101. A missing price matters only
// when a value limit is set; with a quantity limit alone it is no obstacle.
TEST(OrderLimits, AtBelowAndAboveEachLimit) {
    const struct {
        std::optional<double> max_quantity, max_value;
        double quantity;
        std::optional<double> price;
        std::optional<std::string> refusal;
    } cases[] = {
        {std::nullopt, std::nullopt, 1e9, std::nullopt, std::nullopt},  // no limits at all
        {0.0, 0.0, 1e9, 1e9, std::nullopt},                             // 0 means no limit
        {100.0, std::nullopt, 99, std::nullopt, std::nullopt},
        {100.0, std::nullopt, 100, std::nullopt, std::nullopt},  // exactly at the limit goes
        {100.0, std::nullopt, 100.5, std::nullopt, "Blocked: XYZ ×100.5 is above max_order_quantity 100"},
        {100.0, std::nullopt, -101, 1.0, "Blocked: XYZ ×101 is above max_order_quantity 100"},  // a short close
        {std::nullopt, 10000.0, 50, 199.99, std::nullopt},
        {std::nullopt, 10000.0, 50, 200.0, std::nullopt},
        {std::nullopt, 10000.0, 50, 200.01, "Blocked: XYZ ×50 ≈ 10000.50 is above max_order_value 10000"},
        {std::nullopt, 2500.5, 2.5, 1000.3, "Blocked: XYZ ×2.5 ≈ 2500.75 is above max_order_value 2500.5"},
        {std::nullopt, 10000.0, 1, std::nullopt, "Blocked: no quote for XYZ to check max_order_value 10000"},
        {1000.0, 10000.0, 2000, 1.0, "Blocked: XYZ ×2000 is above max_order_quantity 1000"},
    };
    for (const auto& c : cases) {
        AccountConfig limits;
        limits.max_order_quantity = c.max_quantity;
        limits.max_order_value = c.max_value;
        // Both sides are optionals, so a row without a refusal also demands that no text comes
        // back. The -1 only stands in for a missing price in the failure output.
        EXPECT_EQ(tui::order_limit_refusal(limits, "XYZ", c.quantity, c.price), c.refusal)
            << c.quantity << " @ " << c.price.value_or(-1);
    }
}

// A session holding XYZ (long 100) and ABC (short 4), with quotes, and an
// account limited to 10000 in value.
class LimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        handle = std::make_shared<ScriptedHandle>();
        app.session.handle = handle;
        app.state = state_with_accounts({account("A1")});
        app.state.positions = {position("XYZ", 100, "pos-1"), position("ABC", -4, "pos-2")};
        // The last figure lies between bid and ask, so a value worked out from it would show: 53 ×
        // 189.15 is 10024.95, not the 10027.60 expected at the ask.
        app.state.quotes["XYZ"] = quote("XYZ", 189.10, 189.20, 189.15);
        app.state.quotes["ABC"] = quote("ABC", 50.00, 50.10);
        app.config.account.max_order_value = 10000;
        app.config.hotkeys = {{"1", "limit_buy", 52.0, std::nullopt},  // 52 × 189.20 = 9838.40
                              {"2", "limit_buy", 53.0, std::nullopt},  // 53 × 189.20 = 10027.60
                              {"C", "close_half", std::nullopt, std::nullopt},
                              {"X", "close_position", std::nullopt, std::nullopt}};
        app.screen.active_symbol = "XYZ";
    }

    // Commands run on the desk's own thread, so the key alone is not enough: status and broker
    // calls are read only after everything has settled.
    void press(ui::KeyEvent k) {
        tui::handle_key(app, k);
        EXPECT_TRUE(settle(app));
    }

    // Members are built in this order and destroyed in reverse, so the temporary home is there
    // before the app is made and outlasts it.
    TempHome home;
    App app{test_config()};
    std::shared_ptr<ScriptedHandle> handle;
};

TEST_F(LimitsTest, HotkeysAboveTheLimitSendNothing) {
    const struct {
        std::string symbol;
        ui::KeyEvent key;
        std::string status;
        bool sent;
    } cases[] = {
        {"XYZ", ch('1'), "Buy XYZ ×52 @ 189.20 — order ORD-1", true},
        {"XYZ", ch('2'), "Blocked: XYZ ×53 ≈ 10027.60 is above max_order_value 10000", false},
        {"XYZ", ch('C'), "Close ½ XYZ ×50 @ 189.10 — order ORD-1", true},  // 50 × 189.10 = 9455
        {"XYZ", ch('X'), "Blocked: XYZ ×100 ≈ 18910.00 is above max_order_value 10000", false},
        {"ABC", ch('X'), "Closing ABC", true},  // 4 × 50.10
    };
    // The cases share one session, and an order sent by one does not alter the positions: after
    // half of XYZ is sold, the next row still closes all 100. Only the recorded calls are cleared,
    // so that each count belongs to one key press.
    for (const auto& c : cases) {
        handle->clear_calls();
        app.screen.active_symbol = c.symbol;
        press(c.key);
        EXPECT_EQ(app.status_message(), c.status);
        EXPECT_EQ(handle->calls().size(), c.sent ? 1u : 0u) << c.status;
    }
}

// Three presses of the same key, each building on the state the last one left. Closing a long
// position sells, so it is valued at the bid: 100 × 189.10 = 18910.00.
TEST_F(LimitsTest, ClosingTheSelectedPositionIsChecked) {
    app.screen.focus = Focus::Positions;
    app.select_row(tui::Focus::Positions, 0);
    press(ch('x'));
    EXPECT_EQ(app.status_message(), "Blocked: XYZ ×100 ≈ 18910.00 is above max_order_value 10000");
    EXPECT_TRUE(handle->calls().empty());

    // Without a quote the value cannot be known, so the close is refused.
    app.state.quotes.erase("XYZ");
    press(ch('x'));
    EXPECT_EQ(app.status_message(), "Blocked: no quote for XYZ to check max_order_value 10000");
    EXPECT_TRUE(handle->calls().empty());

    // The quote is still missing here. With no value limit there is nothing to price, so the close
    // goes out all the same.
    app.config.account.max_order_value.reset();
    press(ch('x'));
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"close_position 'pos-1' XYZ"});
}

TEST_F(LimitsTest, FormOrdersAreCheckedAtTheirPriceOrTheQuote) {
    // Leaves room for the value cases, whose quantities stay at 53 or less, while 61 at a price of
    // 1 is worth only 61 and can fail on quantity alone.
    app.config.account.max_order_quantity = 60;
    const struct {
        std::string symbol, quantity, price;
        bool sell, market;
        std::string message;
    } cases[] = {
        {"XYZ", "52", "189.20", false, false, "Buy XYZ ×52 @ 189.20 — order ORD-1"},
        {"XYZ", "50", "200.01", false, false, "Blocked: XYZ ×50 ≈ 10000.50 is above max_order_value 10000"},
        {"XYZ", "61", "1", false, false, "Blocked: XYZ ×61 is above max_order_quantity 60"},
        // A market buy is valued at the ask, a market sell at the bid.
        {"XYZ", "53", "", false, true, "Blocked: XYZ ×53 ≈ 10027.60 is above max_order_value 10000"},
        {"XYZ", "52", "", true, true, "Sell XYZ ×52 at market — order ORD-1"},
        {"NOQ", "1", "", false, true, "Blocked: no quote for NOQ to check max_order_value 10000"},
    };
    for (const auto& c : cases) {
        handle->clear_calls();
        app.screen.mode = Mode::OrderEntry;
        // A fresh form for each case, with an empty message, so the text checked below cannot be
        // left over from the case before.
        app.screen.order_entry = tui::OrderEntry{c.symbol, c.quantity, c.price, "", c.sell, c.market, false, 0, false, ""};
        press(key(KeyCode::Enter));
        EXPECT_EQ(app.screen.order_entry.message, c.message);
        // True when the expected message begins with the word; the number of broker calls to
        // expect follows from it.
        const bool blocked = c.message.rfind("Blocked", 0) == 0;
        EXPECT_EQ(handle->calls().size(), blocked ? 0u : 1u) << c.message;
        if (blocked) {
            EXPECT_EQ(app.status_message(), c.message);
        }
        // The form stays open whether the order was sent or refused.
        EXPECT_EQ(app.screen.mode, Mode::OrderEntry);
    }
}

}  // namespace
}  // namespace tavrik::test
