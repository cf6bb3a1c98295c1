// Closing keys through the whole path — the key, the order desk and the
// real DXtrade adapter — against tavrik-sim on a hedging account, where an
// order sent as opening opens a second, opposite position: a half-close
// and a form sell of the held size must reduce the long, never open a
// short beside it.

#include <gtest/gtest.h>

#include "sim/dxtrade/server.h"
#include "tests/support/eventually.h"
#include "tests/support/private_keyring.h"
#include "tests/tui/sim_app.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/forms/order_entry.h"
#include "tui/keys/normal_key.h"
#include "tui/run_loop.h"

namespace tavrik::test {
namespace {

using namespace std::chrono_literals;

class ClosesAgainstHedgingSim : public ::testing::Test {
protected:
    void SetUp() override {
        if (!::tavrik::testing::clear_private_keyring()) GTEST_SKIP() << "no private key ring available";
        sim::DxTradeServerOptions options;
        options.quote_interval = 0ms;  // prices stand still
        options.seed_activity = false;
        options.hedging = true;
        server = std::make_unique<sim::DxTradeServer>(options);
        ASSERT_TRUE(server->start(0)) << server->last_error();

        const Status connected = connect_app_to_sim(app, *server);
        ASSERT_TRUE(connected.ok()) << connected.error().display();
        account = app.current_account();

        // Long 100 AAPL, on screen with its quote.
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(app.session.handle->place_order("AAPL", "BUY", 100, "MARKET", std::nullopt, "DAY", std::nullopt,
                                            std::nullopt)
                        .ok());
        ASSERT_TRUE(app.session.handle->subscribe_quotes({"AAPL"}).ok());
        ASSERT_TRUE(::tavrik::testing::eventually([&] {
            tui::process_turn(app);
            const Position* held = find_held("AAPL");
            return held && held->quantity == 100.0 && app.state.quotes.contains("AAPL");
        }));
        app.screen.active_symbol = "AAPL";
    }

    void TearDown() override {
        ::testing::internal::GetCapturedStderr();
        app.session.desk.close();
        app.session.event_rx.reset();
        app.session.handle.reset();
        if (server) server->stop();
    }

    const Position* find_held(const std::string& symbol) const {
        for (const Position& p : app.state.positions)
            if (p.symbol == symbol) return &p;
        return nullptr;
    }

    // The signed quantities of the account's positions in the platform's book.
    std::vector<double> held_in_book() {
        return server->market().with([&](sim::Book& book) {
            std::vector<double> out;
            for (const auto& p : book.positions(account)) out.push_back(p.quantity);
            return out;
        });
    }

    std::vector<double> held_on_screen() const {
        std::vector<double> out;
        for (const Position& p : app.state.positions) out.push_back(p.quantity.value_or(0.0));
        return out;
    }

    // What the desk sent has been answered, and the platform's book and the
    // positions on screen are as expected.
    void settle_against(const std::vector<double>& expected) {
        EXPECT_TRUE(::tavrik::testing::eventually([&] {
            tui::process_turn(app);
            return app.session.desk.unanswered().empty() && held_in_book() == expected && held_on_screen() == expected;
        }, 10s)) << app.status_message();
        EXPECT_EQ(held_in_book(), expected) << app.status_message();
    }

    TempHome home;
    tui::App app{test_config()};
    std::unique_ptr<sim::DxTradeServer> server;
    std::string account;
};

TEST_F(ClosesAgainstHedgingSim, AHalfCloseReducesTheLongAndOpensNoShort) {
    tui::handle_key(app, ui::KeyEvent::character(U'C'));
    settle_against({50});
    const auto orders = server->market().with([&](sim::Book& book) { return book.orders(account); });
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders.back().position_effect, "CLOSING");
    EXPECT_EQ(orders.back().side, sim::Side::Sell);
    EXPECT_EQ(orders.back().quantity, 50.0);
}

TEST_F(ClosesAgainstHedgingSim, AFormSellOfTheHeldSizeClosesIt) {
    tui::open_order_entry(app, true);
    app.screen.order_entry.quantity = "100";
    app.screen.order_entry.is_market = true;
    tui::handle_key(app, ui::KeyEvent::key(ui::KeyCode::Enter));
    settle_against({});
    EXPECT_EQ(app.screen.order_entry.message.rfind("Sell AAPL ×100 at market", 0), 0u) << app.screen.order_entry.message;

    // Flat now: a further sell opens a short, as an opening order.
    tui::handle_key(app, ui::KeyEvent::key(ui::KeyCode::Enter));
    settle_against({-100});
    const auto orders = server->market().with([&](sim::Book& book) { return book.orders(account); });
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders[1].position_effect, "CLOSING");
    EXPECT_EQ(orders[2].position_effect, "OPENING");
}

}  // namespace
}  // namespace tavrik::test
