// A lost connection and "c" against tavrik-sim's platform, through the real
// DXtrade adapter: the session comes back on the account the trader had
// switched to, not on the one the platform makes current at login.

#include <gtest/gtest.h>

#include "sim/dxtrade/server.h"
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

TEST(ReconnectAgainstSim, AReconnectComesBackOnTheAccountThatWasCurrent) {
    if (!::tavrik::testing::clear_private_keyring()) GTEST_SKIP() << "no private key ring available";
    ASSERT_TRUE(save_credentials("demo", "demo").ok());
    std::unique_ptr<sim::DxTradeServer> server = start_platform(0);
    ASSERT_TRUE(server);
    const uint16_t port = server->port();

    TempHome home;
    tui::App app{test_config()};
    app.config.broker.base_url = server->base_url();
    app.connector = [](const Config& config) { return dxtrade::connect(config, ::tavrik::testing::quick_connect_options()); };
    tui::normal_key(app, ch('c'));
    ASSERT_TRUE(turns_until(app, [&] { return app.connected(); })) << app.status_message();
    ASSERT_EQ(app.current_account(), "default:DX1001");

    tui::normal_key(app, ch('a'));
    tui::handle_key(app, ch('j'));
    tui::handle_key(app, key(ui::KeyCode::Enter));
    ASSERT_TRUE(turns_until(app, [&] { return app.current_account() == "default:DX1002" && !app.pending_switch; }))
        << app.status_message();

    // The platform restarts on the same port.
    server->stop();
    ASSERT_TRUE(turns_until(app, [&] { return !app.connected(); })) << app.status_message();
    server.reset();
    server = start_platform(port);
    ASSERT_TRUE(server);

    tui::normal_key(app, ch('c'));
    ASSERT_TRUE(turns_until(app, [&] { return app.connected(); })) << app.status_message();
    EXPECT_EQ(app.current_account(), "default:DX1002");
    tui::do_disconnect(app);
    server->stop();
}

}  // namespace
}  // namespace tavrik::test
