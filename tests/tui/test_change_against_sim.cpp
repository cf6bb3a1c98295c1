// + on a working order through the whole path: the key, the order desk and
// the real DXtrade adapter against tavrik-sim's platform. The order is
// cancelled first and replaced by one a tick higher; never two working.

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/ranges.h>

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
        options.order_answer_delay = order_answer_delay;
        server = std::make_unique<sim::DxTradeServer>(options);
        ASSERT_TRUE(server->start(0)) << server->last_error();

        const Status connected = connect_app_to_sim(app, *server);
        ASSERT_TRUE(connected.ok()) << connected.error().display();
        account = app.current_account();
    }

    void TearDown() override {
        app.session.desk.close();
        app.session.event_rx.reset();
        app.session.handle.reset();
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

    // A working limit buy of `quantity` AAPL at 100, listed and selected;
    // its id ("" when it could not be placed).
    std::string select_working_order(double quantity) {
        ::testing::internal::CaptureStderr();
        Result<std::string> placed =
            app.session.handle->place_order("AAPL", "BUY", quantity, "LIMIT", 100.0, "DAY", std::nullopt, std::nullopt);
        ::testing::internal::GetCapturedStderr();
        if (!placed.ok()) {
            ADD_FAILURE() << placed.error().display();
            return {};
        }
        // The pushed order reaches the orders table; it is selected.
        EXPECT_TRUE(::tavrik::testing::eventually([&] {
            tui::process_turn(app);
            const auto& listed = app.listed_orders();
            return listed.size() == 1 && listed.front()->status.view() == "WORKING";
        }));
        app.screen.focus = tui::Focus::Orders;
        app.select_row(tui::Focus::Orders, 0);
        server->clear_requests();
        return *placed;
    }

    bool settled() {
        return ::tavrik::testing::eventually([&] {
            tui::process_turn(app);
            return app.session.desk.unanswered().empty();
        }, 10s);
    }

    std::chrono::milliseconds order_answer_delay{0};
    TempHome home;
    tui::App app{test_config()};
    std::unique_ptr<sim::DxTradeServer> server;
    std::string account;
};

// The platform holds back its answer to an order request: a + stays in
// flight long enough for the trader's next key.
class ChangeAgainstSlowSim : public ChangeAgainstSim {
protected:
    ChangeAgainstSlowSim() { order_answer_delay = 300ms; }
};

// Reproduced: x pressed while a + of the same order was in flight cancelled
// the old id ("already CANCELLED") and left the replacement working.
TEST_F(ChangeAgainstSlowSim, XWhileAPlusIsInFlightCancelsTheReplacement) {
    ASSERT_FALSE(select_working_order(10).empty());
    tui::handle_key(app, ui::KeyEvent::character(U'+'));
    tui::handle_key(app, ui::KeyEvent::character(U'x'));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(settled());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(trading_requests(), (std::vector<std::string>{"DELETE /api/orders/cancel", "POST /api/orders/single",
                                                            "DELETE /api/orders/cancel"}));
    EXPECT_TRUE(working().empty()) << "the replacement is left working";
}

// Reproduced: two + on a partly filled order of 8 (each cancel half-fills
// first) left 6 filled and 6 working. Pressed in a row, the chain never has
// more than 8.
TEST_F(ChangeAgainstSlowSim, PlusPressedInARowOnAPartFilledOrderNeverExceedsWhatWasOrdered) {
    ASSERT_FALSE(select_working_order(8).empty());
    server->set_cancel_handling(sim::CancelHandling::HalfFillsFirst);
    ::testing::internal::CaptureStderr();
    tui::handle_key(app, ui::KeyEvent::character(U'+'));
    ASSERT_TRUE(::tavrik::testing::eventually([&] { return app.session.desk.in_flight().has_value(); }));
    // Two more while the first is in flight: one change behind it, decided
    // on the first order (its 8).
    for (int i = 0; i < 2; ++i) tui::handle_key(app, ui::KeyEvent::character(U'+'));
    ASSERT_TRUE(settled());
    ::testing::internal::GetCapturedStderr();
    const auto [filled, left] = server->market().with([&](sim::Book& book) {
        double f = 0, w = 0;
        for (const auto& o : book.orders(account)) {
            f += o.filled;
            if (!o.is_final()) w += o.quantity - o.filled;
        }
        return std::pair<double, double>{f, w};
    });
    EXPECT_DOUBLE_EQ(filled, 6.0);
    EXPECT_DOUBLE_EQ(left, 2.0);
}

TEST_F(ChangeAgainstSim, PlusReplacesTheWorkingOrderByOneATickHigher) {
    const std::string placed = select_working_order(10);
    ASSERT_FALSE(placed.empty());
    ::testing::internal::CaptureStderr();
    tui::handle_key(app, ui::KeyEvent::character(U'+'));
    ASSERT_TRUE(settled());
    ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(trading_requests(), (std::vector<std::string>{"DELETE /api/orders/cancel", "POST /api/orders/single"}));
    const std::vector<sim::SimOrder> now_working = working();
    ASSERT_EQ(now_working.size(), 1u);
    EXPECT_EQ(now_working.front().limit_price, std::optional<double>(100.01));
    EXPECT_EQ(now_working.front().quantity, 10.0);
    EXPECT_NE(std::to_string(now_working.front().id), placed);
    EXPECT_EQ(app.status_message().rfind(::fmt::format("Order {} AAPL moved to 100.01 — now order", placed), 0), 0u)
        << app.status_message();
}

// Reported: after a day of 10,000 orders a + left its replacement out of
// the orders table ("now order 500009", only the cancelled order listed)
// until another order arrived. Each turn is drawn at 80×24, as the loop
// draws it, so the table's scroll window follows the selection.
TEST_F(ChangeAgainstSim, AfterADayOfOrdersTheReplacementIsListedAndDrawnAtOnce) {
    const std::string placed = select_working_order(10);
    ASSERT_FALSE(placed.empty());
    std::vector<std::string> drawn;
    const auto turn = [&] {
        tui::process_turn(app);
        drawn = screen(app, 80, 24);
    };
    server->push_order_day(10'000);
    ASSERT_TRUE(::tavrik::testing::eventually([&] {
        turn();
        return app.listed_orders().size() == 10'001;
    }, 20s)) << app.listed_orders().size() << " orders listed";
    ::testing::internal::CaptureStderr();
    tui::handle_key(app, ui::KeyEvent::character(U'+'));
    ASSERT_TRUE(::tavrik::testing::eventually([&] {
        turn();
        return app.session.desk.unanswered().empty();
    }, 10s));
    ::testing::internal::GetCapturedStderr();

    const std::vector<sim::SimOrder> now_working = working();
    ASSERT_EQ(now_working.size(), 1u);
    const std::string successor = std::to_string(now_working.front().id);
    ASSERT_NE(app.status_message().find("now order " + successor), std::string::npos) << app.status_message();
    // The replacement is listed, selected and drawn as soon as its report is
    // in, with no other order arriving: the platform's push of it may come
    // a moment after the answer (it did under ThreadSanitizer), never later
    // than the next few turns.
    ASSERT_TRUE(::tavrik::testing::eventually([&] {
        turn();
        return app.listed_orders().size() == 10'002;
    }, 10s)) << app.listed_orders().size() << " orders listed";
    const auto& listed = app.listed_orders();
    const auto row = app.selected_row(tui::Focus::Orders);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(listed[*row]->orderId.view(), successor);
    EXPECT_EQ(listed[*row]->status.view(), "WORKING");
    const bool shown = std::any_of(drawn.begin(), drawn.end(), [](const std::string& line) {
        return line.find("100.01") != std::string::npos && line.find("WORKING") != std::string::npos;
    });
    EXPECT_TRUE(shown) << ::fmt::format("{}", ::fmt::join(drawn, "\n"));
}

}  // namespace
}  // namespace tavrik::test
