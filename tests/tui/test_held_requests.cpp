// A platform that is slow to answer never freezes the screen: against real
// adapters on loopback peers that hold one request (a DXtrade order, a
// DXtrade refresh, an IBKR cancel), the loop goes on taking quotes and keys
// while the request is held, the footer says what is on its way, a second
// trading key waits its turn, and each key press reaches the platform once.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "tests/tui/tui_fixtures.h"
#include "tui/keys/normal_key.h"

#ifdef TAVRIK_HAVE_DXTRADE
#include "core/dxtrade/handle.h"
#include "tests/dxtrade/peer.h"
#endif
#ifdef TAVRIK_HAVE_IBKR
#include "core/ibkr/connect.h"
#include "tests/tws/fake_tws.h"
#endif

namespace tavrik::test {
namespace {

using namespace std::chrono_literals;

// Holds whoever passes until the test opens it, at most 10 s (the stall the
// trader saw), and counts them.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++passed_;
        changed_.notify_all();
        changed_.wait_for(lock, 10s, [&] { return open_; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    bool wait_passed(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return passed_ >= count; });
    }
    int passed() {
        std::lock_guard lock(mutex_);
        return passed_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int passed_ = 0;
    bool open_ = false;
};

std::string footer(tui::App& app) { return rstrip(screen(app, 200, 24).back()); }
bool on_screen(tui::App& app, std::string_view text) {
    for (const std::string& row : screen(app, 200, 24))
        if (row.find(text) != std::string::npos) return true;
    return false;
}

// The screen of a connected session with AAPL and MSFT held and quoted,
// AAPL selected; the test pushes broker events through `events`.
class HeldRequestTest : public ::testing::Test {
protected:
    void connect(BrokerHandlePtr handle, AppState state) {
        auto [tx, rx] = make_channel<BrokerEvent>();
        events.emplace(std::move(tx));
        app.session.event_rx.emplace(std::move(rx));
        app.session.handle = std::move(handle);
        app.session.desk.open(app.session.handle);
        app.state = std::move(state);
        app.state.quotes["AAPL"] = quote("AAPL", 189.10, 189.20);
        app.state.quotes["MSFT"] = quote("MSFT", 410.00, 410.50);
        app.select_row(tui::Focus::Positions, 0);
        tui::process_turn(app);
        ASSERT_EQ(app.screen.active_symbol, "AAPL");
    }

    // What must go on while a request is held: a new quote reaches the
    // screen, Tab moves the focus and back.
    void screen_keeps_turning() {
        ASSERT_TRUE(events->send(events::PriceUpdate{quote("AAPL", 190.05, 190.15)}));
        EXPECT_TRUE(turn_until(app, [&] { return on_screen(app, "190.05"); }));
        tui::handle_key(app, key(ui::KeyCode::Tab));
        EXPECT_EQ(app.screen.focus, tui::Focus::Orders);
        tui::handle_key(app, key(ui::KeyCode::Tab));
        EXPECT_EQ(app.screen.focus, tui::Focus::Positions);
    }

    TempHome home;
    tui::App app{test_config()};
    std::optional<EventSender> events;
};

#ifdef TAVRIK_HAVE_DXTRADE

using testpeer::Peer;
using testpeer::RawResponse;

class DxTradeHeldRequest : public HeldRequestTest {
protected:
    void SetUp() override {
        peer.on("POST", "/api/prospectiveMetrics/orders/single", [](auto&) { return RawResponse{200, {}, "{}"}; });
        peer.on("POST", "/api/orders/single", [this](auto&) {
            if (hold_orders) gate.pass();
            return RawResponse{200, {}, R"({"orderId":500006})"};
        });
        peer.on("POST", "/api/orders/historyToOrders", [this](auto&) {
            if (hold_history) gate.pass();
            return RawResponse{200, {}, ""};
        });
        peer.on("PUT", "/api/instruments/subscribe", [](auto&) { return RawResponse{200, {}, "{}"}; });
        peer.on("POST", "/api/instruments/subscribe", [](auto&) { return RawResponse{200, {}, "{}"}; });
        AppState state = state_with_accounts({account("A1")});
        state.positions = {position("AAPL", 10, "pos-1"), position("MSFT", 5, "pos-2")};
        connect(std::make_shared<dxtrade::DxTradeHandle>(peer.base_url(), "csrf", "tracking",
                                                         std::make_unique<dxtrade::HttpClient>(),
                                                         dxtrade::CookieJar{}, std::string("A1"), false),
                std::move(state));
    }
    void TearDown() override { gate.open(); }

    // The instrument of each order request, in arrival order.
    std::vector<std::string> ordered() {
        std::vector<std::string> out;
        for (const auto& request : peer.requests_to("/api/orders/single")) {
            for (const char* symbol : {"AAPL", "MSFT"})
                if (request.body.find(symbol) != std::string::npos) out.push_back(symbol);
        }
        return out;
    }

    Gate gate;
    bool hold_orders = false;
    bool hold_history = false;
    Peer peer;
};

TEST_F(DxTradeHeldRequest, AHeldOrderLeavesTheScreenLiveAndTheNextHotkeyWaitsItsTurn) {
    hold_orders = true;
    ::testing::internal::CaptureStderr();
    tui::handle_key(app, ch('!'));
    ASSERT_TRUE(gate.wait_passed(1));  // the platform holds the order; the loop is free
    EXPECT_NE(footer(app).find("Sending Buy AAPL ×1 @ 189.20…"), std::string::npos) << footer(app);

    screen_keeps_turning();
    // Another symbol selected and traded while the first order is held.
    tui::handle_key(app, key(ui::KeyCode::Down));
    tui::process_turn(app);
    ASSERT_EQ(app.screen.active_symbol, "MSFT");
    tui::handle_key(app, ch('!'));
    EXPECT_NE(footer(app).find("Sending Buy AAPL ×1 @ 189.20… (1 more waiting)"), std::string::npos) << footer(app);
    EXPECT_EQ(ordered(), std::vector<std::string>{"AAPL"});
    EXPECT_EQ(gate.passed(), 1);

    gate.open();
    EXPECT_TRUE(settle(app, 10s));
    ::testing::internal::GetCapturedStderr();
    // One request per key press, in the order pressed, each priced as shown.
    EXPECT_EQ(ordered(), (std::vector<std::string>{"AAPL", "MSFT"}));
    EXPECT_EQ(app.status_message(), "Buy MSFT ×1 @ 410.50 — order 500006");
    EXPECT_EQ(footer(app).find("Sending"), std::string::npos) << footer(app);
}

TEST_F(DxTradeHeldRequest, AHeldRefreshLeavesTheScreenLive) {
    hold_history = true;
    tui::handle_key(app, ch('r'));
    ASSERT_TRUE(gate.wait_passed(1));
    EXPECT_NE(footer(app).find("Sending refresh…"), std::string::npos) << footer(app);
    screen_keeps_turning();
    EXPECT_EQ(peer.requests_to("/api/orders/historyToOrders").size(), 1u);
    gate.open();
    EXPECT_TRUE(settle(app, 10s));
    EXPECT_EQ(app.status_message(), "Refreshed");
    EXPECT_EQ(peer.requests_to("/api/orders/historyToOrders").size(), 1u);
}

#endif  // TAVRIK_HAVE_DXTRADE

#ifdef TAVRIK_HAVE_IBKR

using tws::testing::FakeTws;
using tws::testing::field;

// TWS answers what a connect asks for with empty downloads, and never
// answers a cancel: IbkrHandle::cancel_order waits its bound (3 s).
class IbkrHeldCancel : public HeldRequestTest {
protected:
    void SetUp() override {
        tws.serve([this](tws::testing::Peer& peer) {
            peer.handshake("DU111", 43, false);
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (std::chrono::steady_clock::now() < deadline) {
                const std::string request = peer.read_frame(200ms);
                if (request == "<eof>") return;
                const std::string id = field(request, 0);
                if (id == "61") peer.send("62|1|");
                if (id == "16" || id == "5") peer.send("53|1|");
                if (id == "62") peer.send("64|1|" + field(request, 2) + "|");
                if (id == "4") {
                    std::lock_guard lock(mutex);
                    cancels.push_back(field(request, 2));
                }
            }
        });
        Config config;
        config.broker.broker_type = BrokerType::Ibkr;
        config.broker.gateway_address = tws.address();
        ibkr::ConnectOptions options;
        options.tws.connect_timeout = 2s;
        options.tws.handshake_timeout = 2s;
        options.timings.poll_tick = 10ms;
        options.timings.poll_ticks = 5;
        options.timings.order_idle = 10ms;
        options.timings.pnl_check = 10ms;
        options.timings.cancel_wait = 3s;
        options.timings.fetch_wait = 3s;
        Result<BrokerSession> session = ibkr::connect(config, options);
        ASSERT_TRUE(session) << session.error().display();
        session->state.positions = {position("AAPL", 10), position("MSFT", 5)};
        handle = session->handle;
        connect(session->handle, std::move(session->state));
        app.orders.session_orders["77"] = order("77", "AAPL");
    }
    void TearDown() override {
        if (handle) handle->disconnect();
    }
    size_t cancels_seen() {
        std::lock_guard lock(mutex);
        return cancels.size();
    }

    FakeTws tws;
    BrokerHandlePtr handle;
    std::mutex mutex;
    std::vector<std::string> cancels;
};

TEST_F(IbkrHeldCancel, AHeldCancelLeavesTheScreenLive) {
    tui::handle_key(app, key(ui::KeyCode::Tab));  // the orders table, order 77
    ASSERT_EQ(app.screen.focus, tui::Focus::Orders);
    tui::handle_key(app, ch('x'));
    ASSERT_TRUE(::tavrik::testing::eventually([&] { return cancels_seen() == 1; }));
    EXPECT_NE(footer(app).find("Sending Cancel 77 AAPL…"), std::string::npos) << footer(app);

    ASSERT_TRUE(events->send(events::PriceUpdate{quote("AAPL", 190.05, 190.15)}));
    EXPECT_TRUE(turn_until(app, [&] { return on_screen(app, "190.05"); }));
    tui::handle_key(app, key(ui::KeyCode::Tab));
    EXPECT_EQ(app.screen.focus, tui::Focus::Positions);
    EXPECT_NE(footer(app).find("Sending Cancel 77 AAPL…"), std::string::npos) << footer(app);

    EXPECT_TRUE(settle(app, 10s));
    EXPECT_EQ(cancels_seen(), 1u);
    EXPECT_NE(app.status_message().find("77"), std::string::npos) << app.status_message();
    EXPECT_EQ(footer(app).find("Sending"), std::string::npos);
}

#endif  // TAVRIK_HAVE_IBKR

}  // namespace
}  // namespace tavrik::test
