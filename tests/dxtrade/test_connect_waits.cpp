// What a DXtrade connect waits for: the current account's whole picture
// (figures, positions, orders) after the account list, and the platform's
// word of an account switch before the push channel is reopened; each with
// an upper bound for a platform that never says it. Against tavrik-sim,
// whose slow mode sends the positions late or never announces a switch.
//
// The bounds under test are set to ten minutes where the test shows that
// the connect does not wait for them; a connect still running after a
// generous limit is stopped by stopping the platform, and fails the test.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "core/dxtrade/initial_picture.h"
#include "sim/book/catalogue.h"
#include "sim/dxtrade/server.h"
#include "tests/support/dxtrade_sim_session.h"
#include "tests/support/eventually.h"
#include "tests/support/private_keyring.h"

namespace tavrik::dxtrade {
namespace {

using namespace std::chrono_literals;
using ::tavrik::testing::SimSession;

constexpr auto kForever = 10min;  // a bound the connect must not reach

TEST(DxTradeInitialPicture, CompleteOnceFiguresPositionsAndOrdersOfTheCurrentAccountCame) {
    const DxTradeMessage metrics_a1 = msg::AccountMetrics{{}, "A1"};
    const DxTradeMessage positions_a1 = msg::Positions{"A1", {}};  // an empty list is an answer too
    const DxTradeMessage orders_a1 = msg::Orders{"A1", {}};
    const DxTradeMessage orders_a2 = msg::Orders{"A2", {}};
    const DxTradeMessage orders_unnamed = msg::Orders{"", {}};
    const DxTradeMessage quotes = msg::Quotes{};
    struct Case {
        const char* name;
        std::vector<DxTradeMessage> messages;
        std::optional<std::string> current;
        bool complete;
    };
    const Case cases[] = {
        {"all three", {metrics_a1, positions_a1, orders_a1}, "A1", true},
        {"in any order", {orders_a1, quotes, positions_a1, metrics_a1}, "A1", true},
        {"positions missing", {metrics_a1, orders_a1, quotes}, "A1", false},
        {"orders of another account", {metrics_a1, positions_a1, orders_a2}, "A1", false},
        {"orders without an account are the current one's", {metrics_a1, positions_a1, orders_unnamed}, "A1", true},
        {"no current account", {metrics_a1, positions_a1, orders_a1}, std::nullopt, false},
        {"nothing yet", {}, "A1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InitialPicture picture;
        for (const auto& message : c.messages) picture.note(message);
        EXPECT_EQ(picture.complete_for(c.current), c.complete);
    }
}

class DxTradeConnectWaits : public ::testing::Test {
protected:
    void SetUp() override {
        if (!::tavrik::testing::clear_private_keyring()) GTEST_SKIP() << "no private key ring available";
    }

    // Starts the platform (the day's seeded orders and positions, a market
    // that stands still) with the slow-mode knobs of `adjust`.
    void start(const std::function<void(sim::DxTradeServerOptions&)>& adjust = {}) {
        sim::DxTradeServerOptions options;
        options.quote_interval = 0ms;
        if (adjust) adjust(options);
        server_ = std::make_unique<sim::DxTradeServer>(options);
        ASSERT_TRUE(server_->start(0)) << server_->last_error();
    }

    // Connects as the terminal does, on `account` when given. A connect
    // still running after a minute is ended by stopping the platform (the
    // push channel closes, which ends any read) and reported as hung.
    Result<SimSession> connect_within_a_minute(ConnectOptions options, std::optional<std::string> account = {}) {
        auto connecting = std::async(std::launch::async, [&] {
            return ::tavrik::testing::connect_to_sim(*server_, options, account);
        });
        if (connecting.wait_for(60s) == std::future_status::ready) return connecting.get();
        server_->stop();
        (void)connecting.get();
        return Error::io("the connect waited for its bound");
    }

    // The first positions of the push stream, or none before the limit.
    static std::optional<events::Positions> next_positions(EventReceiver& events) {
        const auto limit = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < limit) {
            std::optional<BrokerEvent> event;
            if (events.recv_for(event, 50ms) == RecvStatus::Closed) return std::nullopt;
            if (event)
                if (const auto* positions = std::get_if<events::Positions>(&*event)) return *positions;
        }
        return std::nullopt;
    }

    void TearDown() override {
        if (server_) server_->stop();
    }

    std::unique_ptr<sim::DxTradeServer> server_;
};

TEST_F(DxTradeConnectWaits, TheWholePictureEndsTheSynchronisationAtOnce) {
    start();
    ConnectOptions options = ::tavrik::testing::quick_connect_options();
    options.push.second_phase = kForever;
    auto session = connect_within_a_minute(options);
    ASSERT_TRUE(session.ok()) << session.error().display();
    EXPECT_EQ(session->state.current_account_id(), sim::kPaperAccount);
    EXPECT_TRUE(session->state.metrics.has_value());
    EXPECT_FALSE(session->state.positions.empty());
    EXPECT_FALSE(session->state.orders.empty());
    EXPECT_FALSE(session->state.awaited.any());
}

TEST_F(DxTradeConnectWaits, PositionsThatComeAfterTheBoundArriveAsAnEvent) {
    start([](sim::DxTradeServerOptions& o) {
        o.late_positions = 1s;
        // A switch that goes through pushes the account's data again, the
        // positions among them; refused, it leaves the late push the only one.
        o.refuse_switch = true;
    });
    ConnectOptions options = ::tavrik::testing::quick_connect_options();
    options.push.second_phase = 50ms;
    auto session = connect_within_a_minute(options);
    ASSERT_TRUE(session.ok()) << session.error().display();
    // The connect went on at its bound with what had come…
    EXPECT_TRUE(session->state.metrics.has_value());
    EXPECT_FALSE(session->state.orders.empty());
    EXPECT_TRUE(session->state.positions.empty());
    EXPECT_EQ(session->state.awaited, (Awaited{false, true, false}));
    // …and the positions follow on the stream, as every later message does.
    const auto positions = next_positions(*session->events);
    ASSERT_TRUE(positions.has_value()) << "the late positions were lost";
    EXPECT_EQ(positions->account_id, sim::kPaperAccount);
    EXPECT_FALSE(positions->positions.empty());
}

TEST_F(DxTradeConnectWaits, TheBoundEndsTheSynchronisationWhenAMessageNeverComes) {
    start([](sim::DxTradeServerOptions& o) { o.late_positions = 1h; });
    ConnectOptions options = ::tavrik::testing::quick_connect_options();
    options.push.second_phase = 200ms;
    auto session = connect_within_a_minute(options);
    ASSERT_TRUE(session.ok()) << session.error().display();
    EXPECT_EQ(session->state.current_account_id(), sim::kPaperAccount);
    EXPECT_FALSE(session->state.orders.empty());
    EXPECT_TRUE(session->state.positions.empty());
}

TEST_F(DxTradeConnectWaits, AnAnnouncedSwitchReopensThePushChannelAtOnce) {
    start();
    ConnectOptions options = ::tavrik::testing::quick_connect_options();
    options.switch_settle = kForever;
    auto session = connect_within_a_minute(options, sim::kSecondPaperAccount);
    ASSERT_TRUE(session.ok()) << session.error().display();
    EXPECT_EQ(session->state.current_account_id(), sim::kSecondPaperAccount);
    ASSERT_FALSE(session->state.positions.empty());
    EXPECT_EQ(session->state.positions.front().accountId, sim::kSecondPaperAccount);
}

TEST_F(DxTradeConnectWaits, AnUnannouncedSwitchReopensAtTheBound) {
    start([](sim::DxTradeServerOptions& o) { o.announce_switch = false; });
    ConnectOptions options = ::tavrik::testing::quick_connect_options();
    options.switch_settle = 100ms;
    auto session = connect_within_a_minute(options, sim::kSecondPaperAccount);
    ASSERT_TRUE(session.ok()) << session.error().display();
    EXPECT_EQ(session->state.current_account_id(), sim::kSecondPaperAccount);
    // The first channel was closed.
    EXPECT_TRUE(::tavrik::testing::eventually([&] { return server_->push_channel_count() == 1; }));
}

TEST_F(DxTradeConnectWaits, ASwitchToTheCurrentAccountIsNotWaitedFor) {
    start([](sim::DxTradeServerOptions& o) { o.announce_switch = false; });
    ConnectOptions options = ::tavrik::testing::quick_connect_options();
    options.switch_settle = kForever;
    auto session = connect_within_a_minute(options, sim::kPaperAccount);
    ASSERT_TRUE(session.ok()) << session.error().display();
    EXPECT_EQ(session->state.current_account_id(), sim::kPaperAccount);
    // The switch was still sent, and its pushes go to the read thread.
    size_t switches = 0;
    for (const auto& request : server_->requests()) switches += request.path() == "/api/accounts/switch";
    EXPECT_EQ(switches, 1u);
}

}  // namespace
}  // namespace tavrik::dxtrade
