// + on a working order through the whole path: the key, the order desk and
// the real DXtrade adapter against tavrik-sim's platform. The order is
// cancelled first and replaced by one a tick higher; never two working.

#include <gtest/gtest.h>

#include "sim/dxtrade/server.h"
#include "tests/support/eventually.h"
#include "tests/support/private_keyring.h"
#include "tests/tui/sim_app.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/keys/normal_key.h"
#include "tui/run_loop.h"

namespace tavrik::test {
namespace {

using namespace std::chrono_literals;

class ChangeAgainstSim : public ::testing::Test {
protected:
    void SetUp() override {
        if (!::tavrik::testing::clear_private_keyring()) GTEST_SKIP() << "no private key ring available";
        sim::DxTradeServerOptions options;
        options.quote_interval = 0ms;  // prices stand still: the order rests
        options.seed_activity = false;
        server = std::make_unique<sim::DxTradeServer>(options);
        ASSERT_TRUE(server->start(0)) << server->last_error();

        const Status connected = connect_app_to_sim(app, *server);
        ASSERT_TRUE(connected.ok()) << connected.error().display();
        account = app.current_account();
    }

    void TearDown() override {
        app.desk.close();
        app.event_rx.reset();
        app.handle.reset();
        if (server) server->stop();
    }

    // The account's orders in the platform's book that still work.
    std::vector<sim::SimOrder> working() {
        return server->market().with([&](sim::Book& book) {
            std::vector<sim::SimOrder> out;
            for (const auto& o : book.orders(account))
                if (!o.is_final()) out.push_back(o);
            return out;
        });
    }

    std::vector<std::string> trading_requests() const {
        std::vector<std::string> out;
        for (const auto& r : server->requests())
            if (r.method != "GET" && r.path().rfind("/api/", 0) == 0 && r.path() != "/api/marketdata" &&
                r.path().find("Metrics") == std::string::npos && r.path().find("subscribe") == std::string::npos)
                out.push_back(r.method + " " + r.path());
        return out;
    }

    TempHome home;
    tui::App app{test_config()};
    std::unique_ptr<sim::DxTradeServer> server;
    std::string account;
};

TEST_F(ChangeAgainstSim, PlusReplacesTheWorkingOrderByOneATickHigher) {
    ::testing::internal::CaptureStderr();
    Result<std::string> placed =
        app.handle->place_order("AAPL", "BUY", 10, "LIMIT", 100.0, "DAY", std::nullopt, std::nullopt);
    ASSERT_TRUE(placed.ok()) << placed.error().display();
    // The pushed order reaches the orders table; it is selected.
    ASSERT_TRUE(::tavrik::testing::eventually([&] {
        tui::process_turn(app);
        const auto& listed = app.listed_orders();
        return listed.size() == 1 && listed.front()->status.view() == "WORKING";
    }));
    app.focus = tui::Focus::Orders;
    app.select_row(tui::Focus::Orders, 0);
    server->clear_requests();

    tui::normal_key(app, ui::KeyEvent::character(U'+'));
    ASSERT_TRUE(::tavrik::testing::eventually([&] {
        tui::process_turn(app);
        return app.desk.unanswered().empty();
    }, 10s));
    ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(trading_requests(), (std::vector<std::string>{"DELETE /api/orders/cancel", "POST /api/orders/single"}));
    const std::vector<sim::SimOrder> now_working = working();
    ASSERT_EQ(now_working.size(), 1u);
    EXPECT_EQ(now_working.front().limit_price, std::optional<double>(100.01));
    EXPECT_EQ(now_working.front().quantity, 10.0);
    EXPECT_NE(std::to_string(now_working.front().id), *placed);
    EXPECT_EQ(app.status_message.rfind(::fmt::format("Order {} AAPL moved to 100.01 — now order", *placed), 0), 0u)
        << app.status_message;
}

}  // namespace
}  // namespace tavrik::test
