// Reconnecting by itself after a lost connection: the waits' rule, and the
// loop with a scripted broker and a clock the test moves — the countdown,
// the attempt on the account that was current, c now, d to stop, a refused
// login that stops, the requests a loss leaves unsent, and the fills that
// came meanwhile alerting on the new session.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <set>

#include <date/date.h>

#include "tests/tui/scripted_broker.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/connection.h"
#include "tui/keys/normal_key.h"
#include "tui/run_loop.h"
#include "tui/model/reconnect_backoff.h"
#include "tui/reconnect.h"

namespace tavrik::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

TEST(ReconnectRule, WaitsDoubleUpToThirtySecondsLessTheirJitter) {
    const struct {
        int attempt;
        double unit;
        milliseconds wait;
    } cases[] = {
        {1, 0.0, 1000ms},      {2, 0.0, 2000ms},  {3, 0.0, 4000ms},    {4, 0.0, 8000ms},
        {5, 0.0, 16000ms},     {6, 0.0, 30000ms},  // 32 s is past the cap
        {7, 0.0, 30000ms},     {1000, 0.0, 30000ms}, {INT32_MAX, 0.0, 30000ms},
        {0, 0.0, 1000ms},      {-3, 0.0, 1000ms},  // no attempt before the first
        {1, 0.5, 875ms},       {3, 0.999, 3001ms},   {6, 0.5, 26250ms},  // a quarter at most is taken off
        {2, 1.5, 1500ms},      {2, -1.0, 2000ms},    {2, std::nan(""), 2000ms},  // a bad source counts as its nearest end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tui::reconnect_delay(c.attempt, c.unit), c.wait) << "attempt " << c.attempt << " unit " << c.unit;
    }
}

TEST(ReconnectRule, ARefusedLoginAndWhatNoRetryMendsStopTheRetries) {
    const struct {
        Error error;
        bool retried;
    } cases[] = {
        {Error::login_failed("Login failed: {\"loginInfoTO\":{\"successful\":false}}"), false},
        {Error::config("Failed to load password from keyring: no such entry"), false},
        {Error::live_account_guard("ACC-9", false), false},
        {Error::http("Failed to connect to 127.0.0.1 port 8443: Connection refused"), true},
        {http_status_error(503, "https://dx.example/api/auth/login", "down"), true},
        {Error::websocket("no upgrade"), true},
        {Error::broker("Could not connect to TWS at 127.0.0.1:7497"), true},
        {Error::io("connection thread died"), true},
        {Error::json("unexpected end of input"), true},
    };
    for (const auto& c : cases) EXPECT_EQ(tui::retries_after(c.error), c.retried) << c.error.display();
}

TEST(ReconnectRule, TheCountdownRoundsUpAndNamesWhatWasNotSent) {
    const auto now = std::chrono::system_clock::time_point{} + 1000h;
    const struct {
        milliseconds left;
        int attempt;
        size_t not_sent;
        const char* text;
    } cases[] = {
        {4000ms, 3, 0, "Connection lost — reconnecting in 4 s (attempt 3; c now, d to stop)"},
        {3001ms, 3, 0, "Connection lost — reconnecting in 4 s (attempt 3; c now, d to stop)"},
        {1ms, 1, 1, "Connection lost — reconnecting in 1 s (attempt 1; c now, d to stop); 1 request not sent"},
        {0ms, 2, 2, "Connection lost — reconnecting in 0 s (attempt 2; c now, d to stop); 2 requests not sent"},
        {-5000ms, 2, 0, "Connection lost — reconnecting in 0 s (attempt 2; c now, d to stop)"},
    };
    for (const auto& c : cases) {
        tui::ReconnectWait wait{c.attempt, now + c.left, c.not_sent};
        EXPECT_EQ(tui::reconnect_countdown(wait, now), c.text);
    }
}

class ReconnectLoop : public ::testing::Test {
protected:
    void SetUp() override {
        app.connector = connector.connector();
        app.clock = [this] { return now; };
        app.jitter = [] { return 0.0; };
        app.config.account.id = "A1";
    }

    ScriptedSession arriving(const std::string& current = "A1") {
        AppState state = state_with_accounts({account("A1"), account("A2")});
        state.currentAccount = account(current);
        return scripted_session(std::move(state));
    }

    // Connects with "c" to a session on A2, not the configured A1 (the
    // trader switched to it in an earlier session).
    ScriptedSession connected_on_a2() {
        ScriptedSession s = arriving("A2");
        connector.push(std::move(s.session));
        tui::handle_key(app, ch('c'));
        EXPECT_TRUE(turn_until(app, [&] { return app.session.connected(); }));
        EXPECT_EQ(app.current_account(), "A2");
        return s;
    }

    void lose(ScriptedSession& s) {
        s.events.reset();  // every adapter thread of the session is gone
        tui::process_turn(app);
    }

    std::string header() { return screen(app, 100, 24)[0]; }

    TempHome home;
    tui::App app{test_config()};
    ScriptedConnector connector;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point{} + 480'000h;
};

TEST_F(ReconnectLoop, ALostConnectionCountsDownAndComesBackOnTheAccountThatWasCurrent) {
    ScriptedSession first = connected_on_a2();
    lose(first);
    EXPECT_FALSE(app.session.connected());
    EXPECT_EQ(app.status_message(), "Connection lost — reconnecting in 1 s (attempt 1; c now, d to stop)");
    EXPECT_NE(header().find(" RECONNECTING "), std::string::npos) << header();

    // Not due yet: nothing is tried.
    now += 999ms;
    tui::process_turn(app);
    EXPECT_EQ(connector.calls(), 1);
    EXPECT_FALSE(app.session.connecting);

    // The first attempt fails (the platform is still away): the next waits 2 s.
    connector.push(Error::http("Failed to connect to 127.0.0.1 port 8443: Connection refused"));
    now += 1ms;
    tui::process_turn(app);
    EXPECT_TRUE(app.session.connecting);
    EXPECT_NE(header().find(" RECONNECTING… "), std::string::npos) << header();
    ASSERT_TRUE(turn_until(app, [&] { return !app.session.connecting; }));
    EXPECT_EQ(app.status_message(), "Connection failed: Failed to connect to 127.0.0.1 port 8443: Connection refused");
    // The countdown takes the footer back when its second changes.
    now += 1ms;
    tui::process_turn(app);
    EXPECT_EQ(app.status_message(), "Connection failed: Failed to connect to 127.0.0.1 port 8443: Connection refused");
    now += 1000ms;
    tui::process_turn(app);
    EXPECT_EQ(app.status_message(), "Connection lost — reconnecting in 1 s (attempt 2; c now, d to stop)");

    // The second comes back, on A2, without a key.
    ScriptedSession second = arriving("A2");
    connector.push(std::move(second.session));
    now += 1000ms;
    ASSERT_TRUE(turn_until(app, [&] { return app.session.connected(); })) << app.status_message();
    EXPECT_EQ(app.current_account(), "A2");
    EXPECT_EQ(connector.accounts_asked(), (std::vector<std::optional<std::string>>{"A1", "A2", "A2"}));
    EXPECT_EQ(app.status_message(), "Connected to dxtrade");
    EXPECT_FALSE(app.session.reconnect);
    EXPECT_NE(header().find(" CONNECTED "), std::string::npos) << header();

    // Once back, time goes by without another attempt.
    now += 60s;
    tui::process_turn(app);
    EXPECT_EQ(connector.calls(), 3);
}

TEST_F(ReconnectLoop, TheWaitsGrowUpToTheirCap) {
    ScriptedSession first = connected_on_a2();
    lose(first);
    // Every attempt fails; each waits twice the one before, at most 30 s.
    // An attempt is seen by its call of the connector: on a fast thread it
    // may have failed already within the turn that started it.
    int calls = connector.calls();
    for (const milliseconds wait : {1000ms, 2000ms, 4000ms, 8000ms, 16000ms, 30000ms, 30000ms}) {
        now += wait - 1ms;
        tui::process_turn(app);
        ASSERT_FALSE(app.session.connecting) << "tried before " << wait.count() << " ms";
        ASSERT_EQ(connector.calls(), calls) << "tried before " << wait.count() << " ms";
        now += 1ms;
        tui::process_turn(app);
        ASSERT_TRUE(turn_until(app, [&] { return connector.calls() == calls + 1 && !app.session.connecting; }))
            << "not tried after " << wait.count() << " ms";
        ++calls;
    }
    EXPECT_EQ(app.session.reconnect->attempt, 8);
    EXPECT_EQ(connector.calls(), 8);
}

TEST_F(ReconnectLoop, CDuringTheWaitReconnectsNow) {
    ScriptedSession first = connected_on_a2();
    lose(first);
    ScriptedSession second = arriving("A2");
    connector.push(std::move(second.session));
    tui::handle_key(app, ch('c'));
    ASSERT_TRUE(turn_until(app, [&] { return app.session.connected(); }));
    EXPECT_EQ(app.current_account(), "A2");
    EXPECT_EQ(connector.calls(), 2);
    // The attempt that was due is not made as well.
    now += 5s;
    tui::process_turn(app);
    EXPECT_EQ(connector.calls(), 2);
}

TEST_F(ReconnectLoop, DStopsTheRetries) {
    ScriptedSession first = connected_on_a2();
    lose(first);
    tui::handle_key(app, ch('d'));
    EXPECT_EQ(app.status_message(), "Disconnected");
    EXPECT_FALSE(app.session.reconnect);
    EXPECT_NE(header().find(" DISCONNECTED "), std::string::npos) << header();
    now += 120s;
    tui::process_turn(app);
    EXPECT_FALSE(app.session.connecting);
    EXPECT_EQ(connector.calls(), 1);

    // d in the middle of an attempt: its answer, when it comes, is dropped.
    // The attempt is held until after d, so that it is surely in flight.
    ScriptedSession again = connected_on_a2();
    lose(again);
    auto held = std::make_shared<std::promise<void>>();
    std::shared_future<void> release = held->get_future().share();
    auto attempts = std::make_shared<std::atomic<int>>(0);
    app.connector = [release, attempts](const Config&) -> tui::ConnectResult {
        ++*attempts;
        release.wait();
        return Error::http("slow");
    };
    now += 1s;
    tui::process_turn(app);
    ASSERT_TRUE(app.session.connecting);
    tui::handle_key(app, ch('d'));
    EXPECT_FALSE(app.session.connecting);
    held->set_value();
    ASSERT_TRUE(::tavrik::testing::eventually([&] { return attempts->load() == 1; }));
    now += 120s;
    tui::process_turn(app);
    EXPECT_FALSE(app.session.connecting);
    EXPECT_FALSE(app.session.reconnect);
    EXPECT_EQ(attempts->load(), 1);
}

TEST_F(ReconnectLoop, ARefusedLoginStopsTheRetriesWithItsReason) {
    ScriptedSession first = connected_on_a2();
    lose(first);
    connector.push(Error::login_failed("Login failed: {\"loginInfoTO\":{\"message\":\"Invalid username or password\"}}"));
    now += 1s;
    tui::process_turn(app);
    ASSERT_TRUE(turn_until(app, [&] { return !app.session.connecting; }));
    EXPECT_EQ(app.status_message(),
              "Connection failed: login failed: Login failed: {\"loginInfoTO\":{\"message\":\"Invalid username or "
              "password\"}} — not retrying; c to try again");
    EXPECT_FALSE(app.session.reconnect);
    now += 120s;
    tui::process_turn(app);
    EXPECT_EQ(connector.calls(), 2);
    EXPECT_NE(header().find(" DISCONNECTED "), std::string::npos) << header();

    // c tries again, still on the account that was current.
    ScriptedSession back = arriving("A2");
    connector.push(std::move(back.session));
    tui::handle_key(app, ch('c'));
    ASSERT_TRUE(turn_until(app, [&] { return app.session.connected(); }));
    EXPECT_EQ(connector.accounts_asked().back(), "A2");
}

TEST_F(ReconnectLoop, AStreamThatDoesNotStartIsAnotherFailedAttempt) {
    ScriptedSession first = connected_on_a2();
    lose(first);
    AppState state = state_with_accounts({account("A2")});
    ScriptedSession broken = scripted_session(std::move(state), Error::websocket("no upgrade"));
    connector.push(std::move(broken.session));
    now += 1s;
    tui::process_turn(app);
    ASSERT_TRUE(turn_until(app, [&] { return !app.session.connecting; }));
    EXPECT_EQ(app.status_message(), "Stream failed: WebSocket error: no upgrade");
    ASSERT_TRUE(app.session.reconnect);
    EXPECT_EQ(app.session.reconnect->attempt, 2);
}

// The requests waiting on the desk when the connection went are dropped and
// said so; the next session sends none of them.
TEST_F(ReconnectLoop, NothingQueuedBeforeTheLossIsSentByTheNextSession) {
    ScriptedSession first = connected_on_a2();
    first.handle->hold("place_order");
    const tui::PlaceOrder buy{{"AAPL", "BUY", 1, "LIMIT", 189.20, "DAY"}, tui::OrderOrigin::Hotkey, ""};
    ASSERT_TRUE(tui::submit(app, buy));
    ASSERT_TRUE(first.handle->wait_held());
    ASSERT_TRUE(tui::submit(app, tui::CancelOrder{"A2", "77"}));
    ASSERT_TRUE(tui::submit(app, buy));
    lose(first);
    EXPECT_EQ(app.status_message(),
              "Connection lost — reconnecting in 1 s (attempt 1; c now, d to stop); 2 requests not sent");
    ScriptedSession second = arriving("A2");
    connector.push(std::move(second.session));
    now += 1s;  // the note stays with the attempt
    ASSERT_TRUE(turn_until(app, [&] { return app.session.connected(); }));
    const auto& said = app.messages.entries();
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const tui::LoggedMessage& m) {
        return m.text == "Reconnecting to dxTrade… (attempt 1; d to stop); 2 requests not sent";
    }));
    first.handle->release();
    ASSERT_TRUE(settle(app));
    ASSERT_TRUE(::tavrik::testing::eventually([&] { return first.handle->calls().size() == 2; }));
    EXPECT_EQ(first.handle->calls(), (std::vector<std::string>{"place_order AAPL BUY 1 LIMIT 189.20 DAY", "disconnect"}));
    for (const std::string& call : second.handle->calls()) {
        EXPECT_EQ(call.rfind("place_order", 0), std::string::npos) << call;
        EXPECT_EQ(call.rfind("cancel_order", 0), std::string::npos) << call;
    }
}

// What the screen held is kept to compare with only where it can still
// alert: an order that ended long ago is quiet as a first sighting too, and
// keeping it would hold a busy day twice over for a minute.
TEST_F(ReconnectLoop, OnlyOrdersThatCanStillAlertAreKeptAcrossTheLoss) {
    const std::string just_now = date::format("%FT%TZ", date::floor<std::chrono::seconds>(now - 5s));
    app.session.reconnect_account = "A2";
    app.orders.account = "A2";
    for (const Order& o : {order("w", "XYZ", "BUY", "WORKING", "2024-05-01T09:00:00Z"),
                           order("old", "XYZ", "BUY", "FILLED", "2024-05-01T09:00:00Z"),
                           order("new", "XYZ", "BUY", "FILLED", just_now),
                           order("gone", "XYZ", "BUY", "CANCELLED", "2024-05-01T09:00:00Z")}) {
        app.orders.session_orders.upsert(o.orderId, o);
    }
    tui::keep_orders_before_loss(app, arriving("A2").session.state);
    std::set<std::string> kept;
    for (const auto& [key, o] : app.orders.before_loss.orders) kept.insert(key.str());
    EXPECT_EQ(kept, (std::set<std::string>{"w", "new"}));
}

// What happened while away alerts as it would have live: the new session's
// orders are compared with those the screen held, not taken as history.
TEST_F(ReconnectLoop, AFillThatCameWhileAwayAlerts) {
    app.config.tui.alerts = AlertMode::Both;
    ScriptedSession first = connected_on_a2();
    // Hours old, so a first sighting would be quiet.
    first.events->send(events::Orders{"A2", {order("w", "XYZ", "BUY", "WORKING", "2024-05-01T09:00:00Z"),
                                             order("f", "XYZ", "BUY", "FILLED", "2024-05-01T09:00:00Z"),
                                             order("c", "XYZ", "BUY", "WORKING", "2024-05-01T09:00:00Z")}});
    tui::process_turn(app);
    ASSERT_EQ(app.orders.session_orders.size(), 3u);
    lose(first);
    app.screen.bells_due = 0;
    app.screen.flashes.clear();

    ScriptedSession second = arriving("A2");
    Order filled = order("w", "XYZ", "BUY", "FILLED", "2024-05-01T09:05:00Z");
    filled.filledQuantity = 10;
    second.session.state.orders = {filled, order("f", "XYZ", "BUY", "FILLED", "2024-05-01T09:00:00Z"),
                                   order("c", "XYZ", "BUY", "CANCELLED", "2024-05-01T09:05:00Z")};
    connector.push(std::move(second.session));
    now += 1s;
    ASSERT_TRUE(turn_until(app, [&] { return app.session.connected(); }));
    EXPECT_EQ(app.screen.bells_due, 1) << "the fill of w rings; f filled before the loss, c's cancel is no alert";
    EXPECT_TRUE(app.screen.flashes.count("w"));
    EXPECT_FALSE(app.screen.flashes.count("f"));
    EXPECT_EQ(app.orders.session_orders.size(), 3u);
    EXPECT_EQ(app.orders.session_orders.at("c").status, "CANCELLED");

    // A session on another account compares nothing: its orders are its own.
    lose(second);
    app.screen.bells_due = 0;
    ScriptedSession third = arriving("A1");
    Order other = order("w", "XYZ", "BUY", "FILLED", "2024-05-01T09:05:00Z");
    other.filledQuantity = 10;
    third.session.state.orders = {other};
    connector.push(std::move(third.session));
    now += 1s;
    ASSERT_TRUE(turn_until(app, [&] { return app.session.connected(); }));
    EXPECT_EQ(app.screen.bells_due, 0);
}

}  // namespace
}  // namespace tavrik::test
