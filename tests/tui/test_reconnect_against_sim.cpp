// A lost connection against tavrik-sim's platform, through the real DXtrade
// adapter: the session comes back on the account the trader had switched
// to, not on the one the platform makes current at login — after "c", and
// by itself with no key pressed; and the same over the TWS socket.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/ibkr/connect.h"
#include "sim/dxtrade/server.h"
#include "sim/tws/gateway.h"
#include "tests/support/dxtrade_sim_session.h"
#include "tests/support/eventually.h"
#include "tests/support/private_keyring.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/connection.h"
#include "tui/keys/normal_key.h"
#include "tui/run_loop.h"

namespace tavrik::test {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<sim::DxTradeServer> start_platform(uint16_t port) {
    sim::DxTradeServerOptions options;
    options.quote_interval = 0ms;
    auto server = std::make_unique<sim::DxTradeServer>(options);
    if (!server->start(port)) return nullptr;
    return server;
}

bool turns_until(tui::App& app, const std::function<bool()>& done) {
    return ::tavrik::testing::eventually(
        [&] {
            tui::process_turn(app);
            return done();
        },
        15s);
}

// Presses c and waits for the session on `first`, then switches in the
// account switcher to the row `move` ('j' below, 'k' above) and waits until
// the broker confirmed `then`.
void connect_then_switch(tui::App& app, const std::string& first, char32_t move, const std::string& then) {
    tui::handle_key(app, ch('c'));
    ASSERT_TRUE(turns_until(app, [&] { return app.session.connected() && app.current_account() == first; }))
        << app.status_message() << " on " << app.current_account();
    tui::handle_key(app, ch('a'));
    tui::handle_key(app, ch(move));
    tui::handle_key(app, key(ui::KeyCode::Enter));
    ASSERT_TRUE(turns_until(app, [&] { return app.current_account() == then && !app.session.pending_switch; }))
        << app.status_message();
}

// The platform on a port of its own, the login in the key ring, the app
// connecting through the real adapter.
class ReconnectAgainstSim : public ::testing::Test {
protected:
    void SetUp() override {
        if (!::tavrik::testing::clear_private_keyring()) GTEST_SKIP() << "no private key ring available";
        ASSERT_TRUE(save_credentials("demo", "demo").ok());
        server = start_platform(0);
        ASSERT_TRUE(server);
        port = server->port();
        app.config.broker.base_url = server->base_url();
        app.connector = [](const Config& config) {
            return dxtrade::connect(config, ::tavrik::testing::quick_connect_options());
        };
    }

    std::unique_ptr<sim::DxTradeServer> server;
    uint16_t port = 0;
    TempHome home;
    tui::App app{test_config()};
};

TEST_F(ReconnectAgainstSim, AReconnectComesBackOnTheAccountThatWasCurrent) {
    connect_then_switch(app, "default:DX1001", 'j', "default:DX1002");
    if (HasFatalFailure()) return;

    // The platform restarts on the same port.
    server->stop();
    ASSERT_TRUE(turns_until(app, [&] { return !app.session.connected(); })) << app.status_message();
    server.reset();
    server = start_platform(port);
    ASSERT_TRUE(server);

    tui::handle_key(app, ch('c'));
    ASSERT_TRUE(turns_until(app, [&] { return app.session.connected(); })) << app.status_message();
    EXPECT_EQ(app.current_account(), "default:DX1002");
    tui::do_disconnect(app);
    server->stop();
}

TEST_F(ReconnectAgainstSim, APlatformRestartedOnTheSamePortIsReconnectedByItself) {
    app.config.account.id = "default:DX1002";
    // The trader is on the first account when the platform goes.
    connect_then_switch(app, "default:DX1002", 'k', "default:DX1001");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(turns_until(app, [&] { return app.orders.session_orders.size() == 3; })) << app.orders.session_orders.size();

    server->stop();
    ASSERT_TRUE(turns_until(app, [&] { return !app.session.connected(); })) << app.status_message();
    EXPECT_TRUE(app.session.reconnect);
    // Said in the log at once; the footer shows it once the switch's answer
    // has held its 5 s.
    // (The switch's own answer may come in after it, on a slow machine.)
    const auto& said = app.messages.entries();
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const tui::LoggedMessage& m) {
        return m.text.rfind("Connection lost — reconnecting in ", 0) == 0;
    })) << app.status_message();
    server.reset();
    server = start_platform(port);
    ASSERT_TRUE(server);

    ASSERT_TRUE(turns_until(app, [&] { return app.session.connected(); })) << app.status_message();
    EXPECT_EQ(app.current_account(), "default:DX1001");
    EXPECT_FALSE(app.session.reconnect);
    // The orders are the platform's, read afresh.
    ASSERT_TRUE(turns_until(app, [&] { return app.orders.session_orders.size() == 3; })) << app.orders.session_orders.size();
    tui::do_disconnect(app);
    server->stop();
}

std::unique_ptr<sim::TwsGateway> start_gateway(uint16_t port) {
    sim::TwsGatewayOptions options;
    options.step_interval = 0ms;
    options.quote_interval = 0ms;
    options.accounts = {"DU111", "DU333"};
    auto gateway = std::make_unique<sim::TwsGateway>(options);
    if (!gateway->start(port)) return nullptr;
    return gateway;
}

TEST(ReconnectAgainstGateway, AGatewayRestartedOnTheSamePortIsReconnectedByItself) {
    std::unique_ptr<sim::TwsGateway> gateway = start_gateway(0);
    ASSERT_TRUE(gateway);
    const uint16_t port = gateway->port();

    TempHome home;
    tui::App app{test_config()};
    app.config.broker.broker_type = BrokerType::Ibkr;
    app.config.broker.gateway_address = gateway->address();
    app.connector = [](const Config& config) {
        ibkr::ConnectOptions fast;
        fast.timings.poll_tick = 10ms;
        fast.timings.poll_ticks = 5;
        fast.timings.order_idle = 10ms;
        fast.timings.pnl_check = 10ms;
        return ibkr::connect(config, fast);
    };
    connect_then_switch(app, "DU111", 'j', "DU333");
    if (HasFatalFailure()) return;

    gateway->stop();
    ASSERT_TRUE(turns_until(app, [&] { return !app.session.connected(); })) << app.status_message();
    EXPECT_TRUE(app.session.reconnect);
    gateway.reset();
    gateway = start_gateway(port);
    ASSERT_TRUE(gateway);

    ASSERT_TRUE(turns_until(app, [&] { return app.session.connected(); })) << app.status_message();
    EXPECT_EQ(app.current_account(), "DU333");
    tui::do_disconnect(app);
    gateway->stop();
}

}  // namespace
}  // namespace tavrik::test
