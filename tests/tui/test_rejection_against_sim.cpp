// A rejected order says why, through the whole path — the form, the order
// desk, the real DXtrade adapter and tavrik-sim, which rejects an order
// beyond the account's funds at placement and pushes it REJECTED with its
// rejectReason: the form, the footer and the log say "Order N MSFT
// rejected: Insufficient funds", once.

#include <gtest/gtest.h>

#include <regex>

#include "sim/dxtrade/server.h"
#include "tests/support/eventually.h"
#include "tests/support/private_keyring.h"
#include "tests/tui/sim_app.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/run_loop.h"

namespace tavrik::test {
namespace {

using namespace std::chrono_literals;

class RejectionAgainstSim : public ::testing::Test {
protected:
    void SetUp() override {
        if (!::tavrik::testing::clear_private_keyring()) GTEST_SKIP() << "no private key ring available";
        sim::DxTradeServerOptions options;
        options.quote_interval = 0ms;
        options.seed_activity = false;
        server = std::make_unique<sim::DxTradeServer>(options);
        ASSERT_TRUE(server->start(0)) << server->last_error();
        const Status connected = connect_app_to_sim(app, *server);
        ASSERT_TRUE(connected.ok()) << connected.error().display();
        ::testing::internal::CaptureStderr();
    }

    void TearDown() override {
        ::testing::internal::GetCapturedStderr();
        app.session.desk.close();
        app.session.event_rx.reset();
        app.session.handle.reset();
        if (server) server->stop();
    }

    const Order* listed(std::string_view symbol) const {
        for (const Order* order : app.listed_orders()) {
            if (order->instrument.view() == symbol) return order;
        }
        return nullptr;
    }

    TempHome home;
    std::unique_ptr<sim::DxTradeServer> server;
    tui::App app{test_config()};
};

TEST_F(RejectionAgainstSim, AFormOrderBeyondTheFundsSaysWhyInTheFormTheFooterAndTheLog) {
    tui::handle_key(app, ch('b'));
    ASSERT_EQ(app.screen.mode, tui::Mode::OrderEntry);
    type(app, "MSFT");
    tui::handle_key(app, key(ui::KeyCode::Tab));
    type(app, "100000");
    for (int i = 0; i < 3; ++i) tui::handle_key(app, key(ui::KeyCode::Tab));  // price, side, type
    tui::handle_key(app, ch(' '));                                          // at market
    tui::handle_key(app, key(ui::KeyCode::Enter));

    ASSERT_TRUE(turn_until(app, [&] {
        const Order* order = listed("MSFT");
        return app.session.desk.unanswered().empty() && order && order->status.view() == "REJECTED";
    }, 10s)) << app.screen.order_entry.message;
    tui::process_turn(app);

    const std::regex said("Order [0-9]+ MSFT rejected: Insufficient funds");
    EXPECT_TRUE(std::regex_match(app.screen.order_entry.message, said)) << app.screen.order_entry.message;
    EXPECT_TRUE(std::regex_match(app.status_message(), said)) << app.status_message();
    EXPECT_EQ(listed("MSFT")->rejectReason.view(), "Insufficient funds") << "the pushed order carries its reason";
    size_t rejections = 0;
    for (const tui::LoggedMessage& m : app.messages.entries()) {
        if (m.kind == tui::MessageKind::Rejection && std::regex_match(m.text, said)) ++rejections;
    }
    EXPECT_EQ(rejections, 1u) << "the answer and the pushed report say it once";
}

}  // namespace
}  // namespace tavrik::test
