// The event loop and the connection lifecycle: connect thread, session
// arrival, events, lost streams, the order log, selections, the active
// symbol, today's history range and run_tui on an in-memory terminal.

#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>

#include <deque>
#include <variant>

#include "tests/tui/scripted_broker.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/connection.h"
#include "tui/keys/normal_key.h"
#include "tui/run_loop.h"

namespace tavrik::test {
namespace {

using tui::App;
using tui::Focus;

class LoopTest : public ::testing::Test {
protected:
    // The app gets its connector before any key is pressed, so "c" takes the next result pushed to
    // the scripted connector. A test can still replace it, as the one with the throwing connector
    // does.
    void SetUp() override { app.connector = connector.connector(); }

    // Presses "c" and runs turns until the scripted session has arrived. The
    // test keeps the handle and the event sender.
    ScriptedSession connect(AppState state, std::optional<Error> stream_failure = std::nullopt) {
        ScriptedSession scripted = scripted_session(std::move(state), std::move(stream_failure));
        connector.push(std::move(scripted.session));
        tui::handle_key(app, ch('c'));
        EXPECT_TRUE(app.session.connecting);
        EXPECT_TRUE(turn_until(app, [&] { return !app.session.connecting; }));
        return scripted;
    }

    // Declared first, so it is built before the app and destroyed after it. The order log the
    // tests read lies under this directory.
    TempHome home;
    App app{test_config()};
    ScriptedConnector connector;
};

TEST_F(LoopTest, SessionArrivalTakesOverStateStreamAndHandle) {
    AppState state = state_with_accounts({account("A1")});
    state.orders = {order("o1")};
    ScriptedSession s = connect(std::move(state));
    EXPECT_EQ(app.status_message(), "Connected to dxtrade");
    EXPECT_EQ(app.session.broker_name, "dxtrade");
    EXPECT_EQ(app.session.handle, s.handle);
    EXPECT_TRUE(app.session.event_rx);
    EXPECT_FALSE(app.session.connect_rx);
    EXPECT_TRUE(app.session.order_logger);
    EXPECT_EQ(app.state.current_account_id(), "A1");
    EXPECT_EQ(app.orders.session_orders.size(), 1u);

    // Events that arrive are applied in the next turn.
    s.events->send(events::Positions{"A1", {position("XYZ", 3)}});
    s.events->send(events::PriceUpdate{quote("XYZ", 1.0, 2.0)});
    tui::process_turn(app);
    EXPECT_EQ(app.state.positions.size(), 1u);
    EXPECT_EQ(app.state.quotes.count("XYZ"), 1u);
}

TEST_F(LoopTest, BrokerNoticeReachesTheFooterOnce) {
    ScriptedSession s = connect(state_with_accounts({account("A1")}));
    s.events->send(events::PriceUpdate{quote("XYZ", 1.0, 2.0)});
    s.events->send(events::Notice{"Quotes for XYZ stopped: TWS error 354: not subscribed"});
    tui::process_turn(app);
    EXPECT_EQ(app.status_message(), "Quotes for XYZ stopped: TWS error 354: not subscribed");
    EXPECT_EQ(app.state.quotes.count("XYZ"), 1u);

    // Shown once: the next message replaces it, and nothing brings it back.
    app.messages.answer("Refreshed", app.clock());
    tui::process_turn(app);
    EXPECT_EQ(app.status_message(), "Refreshed");
}

TEST_F(LoopTest, PriceHistoryGoesBeforeTheSessionsOwnPoints) {
    ScriptedSession s = connect(state_with_accounts({account("A1")}));
    s.events->send(events::PriceUpdate{quote("XYZ", 1.0, 2.0)});
    tui::process_turn(app);
    const auto& session = app.market.prices.points("XYZ");
    ASSERT_EQ(session.size(), 1u);
    const int64_t connected_ms = session.front().time_ms;
    s.events->send(events::PriceHistory{
        "XYZ", {{connected_ms - 120'000, 1.25}, {connected_ms - 60'000, 1.4}, {connected_ms + 60'000, 9.0}}});
    tui::process_turn(app);
    const auto& points = app.market.prices.points("XYZ");
    ASSERT_EQ(points.size(), 3u);  // the point not older than the session's first is left out
    EXPECT_EQ(points[0].time_ms, connected_ms - 120'000);
    EXPECT_DOUBLE_EQ(points[1].price, 1.4);
    EXPECT_EQ(points[2].time_ms, connected_ms);
    EXPECT_EQ(app.market.prices.first("XYZ"), 1.5) << "the change is still since the session's first quote";
}

// The reason first, in the program's words: no kind of error before it that
// says nothing ("HTTP error:", "config error:" for a broker's refusal).
TEST_F(LoopTest, ConnectFailureSaysTheReasonFirst) {
    const struct {
        Error error;
        const char* shown;
    } cases[] = {
        {Error::http("the certificate of 127.0.0.1 is not trusted (its issuer is in neither the system's trust store "
                     "nor ca_file) — GET https://127.0.0.1:43681"),
         "Connection failed: the certificate of 127.0.0.1 is not trusted (its issuer is in neither the system's trust "
         "store nor ca_file) — GET https://127.0.0.1:43681"},
        {Error::broker("No managed accounts returned by TWS"), "Connection failed: No managed accounts returned by TWS"},
    };
    for (const auto& c : cases) {
        connector.push(c.error);
        tui::handle_key(app, ch('c'));
        ASSERT_TRUE(turn_until(app, [&] { return !app.session.connecting; }));
        EXPECT_EQ(app.status_message(), c.shown);
    }
}

TEST_F(LoopTest, ConnectErrorThenImmediateReconnect) {
    connector.push(Error::login_failed("bad password"));
    tui::handle_key(app, ch('c'));
    ASSERT_TRUE(turn_until(app, [&] { return !app.session.connecting; }));
    EXPECT_EQ(app.status_message(), "Connection failed: login failed: bad password");
    EXPECT_FALSE(app.session.connect_rx);
    EXPECT_FALSE(app.session.handle);

    ScriptedSession s = connect(state_with_accounts({account("A1")}));
    EXPECT_EQ(connector.calls(), 2);
    EXPECT_EQ(app.status_message(), "Connected to dxtrade");
}

TEST_F(LoopTest, ConnectThreadThatDiesWithoutAResult) {
    app.connector = [](const Config&) -> tui::ConnectResult { throw std::runtime_error("adapter bug"); };
    tui::handle_key(app, ch('c'));
    ASSERT_TRUE(turn_until(app, [&] { return !app.session.connecting; }));
    EXPECT_EQ(app.status_message(), "Connection thread died");
    EXPECT_FALSE(app.session.connect_rx);
}

TEST_F(LoopTest, StreamThatFailsToStartLeavesTheAccountsOnADisconnectedScreen) {
    ScriptedSession s = connect(state_with_accounts({account("A1", true, "ACC-1")}), Error::websocket("no upgrade"));
    EXPECT_EQ(app.status_message(), "Stream failed: WebSocket error: no upgrade");
    EXPECT_FALSE(app.session.handle);
    EXPECT_FALSE(app.session.event_rx);
    EXPECT_EQ(s.handle->calls(), std::vector<std::string>{"disconnect"});
    EXPECT_PRED2(starts_with, screen(app, 100, 24)[0], " dxTrade   ACC-1  PAPER   DISCONNECTED ");

    tui::handle_key(app, ch('c'));
    EXPECT_TRUE(app.session.connecting);
}

TEST_F(LoopTest, EveryOrdersEventOfOneTurnReachesTheSessionOrders) {
    ScriptedSession s = connect(state_with_accounts({account("A1")}));
    // One order per message, as a back-end that reports orders one by one.
    s.events->send(events::Orders{"A1", {order("o1", "XYZ", "BUY", "WORKING")}});
    s.events->send(events::Orders{"A1", {order("o2", "ABC", "SELL", "WORKING")}});
    s.events->send(events::Orders{"", {order("o1", "XYZ", "BUY", "FILLED")}});
    Order anonymous = order("");
    anonymous.orderChainId.reset();
    anonymous.orderId.reset();
    s.events->send(events::Orders{"A1", {anonymous}});
    tui::process_turn(app);
    ASSERT_EQ(app.orders.session_orders.size(), 2u);
    EXPECT_EQ(app.orders.session_orders.at("o1").status, "FILLED");
    EXPECT_EQ(app.orders.session_orders.at("o2").status, "WORKING");
}

TEST_F(LoopTest, EndedEventStreamIsALostConnection) {
    ScriptedSession s = connect(state_with_accounts({account("A1")}));
    app.config.account.allow_live = true;
    s.events->send(events::Positions{"A1", {position("XYZ", 5)}});
    s.events->send(events::Orders{"A1", {order("o1", "XYZ")}});
    s.events->send(events::PriceUpdate{quote("XYZ", 1.0, 2.0)});
    s.events.reset();  // every adapter thread gone
    tui::process_turn(app);

    EXPECT_EQ(app.status_message(), "Connection lost — reconnecting in 1 s (attempt 1; c now, d to stop)");
    EXPECT_FALSE(app.session.handle);
    EXPECT_FALSE(app.session.event_rx);
    EXPECT_FALSE(app.session.order_logger);
    // The session's desk disconnects it, off the loop thread.
    EXPECT_TRUE(::tavrik::testing::eventually([&] { return !s.handle->calls().empty(); }));
    EXPECT_EQ(s.handle->calls(), std::vector<std::string>{"disconnect"});
    // What was there stays visible.
    EXPECT_EQ(app.state.positions.size(), 1u);
    EXPECT_EQ(app.orders.session_orders.size(), 1u);
    EXPECT_NE(screen(app, 100, 24)[0].find(" RECONNECTING "), std::string::npos);

    // Nothing goes to the dead handle.
    app.select_row(tui::Focus::Positions, 0);
    tui::process_turn(app);
    EXPECT_EQ(app.screen.active_symbol, "XYZ");
    for (const ui::KeyEvent k : {ch('!'), with_alt(ch('1')), ch('C'), ch('X'), ch('x'), ch('r'), ch('a')}) {
        tui::handle_key(app, k);
    }
    EXPECT_EQ(s.handle->calls(), std::vector<std::string>{"disconnect"});

    // "c" reconnects.
    ScriptedSession again = connect(state_with_accounts({account("A1")}));
    EXPECT_EQ(app.status_message(), "Connected to dxtrade");
    EXPECT_EQ(app.session.handle, again.handle);
    EXPECT_TRUE(app.orders.session_orders.empty());  // the new session starts its own list
}

// Reads (order_id, account_id) rows of the order log once `count` are there.
std::vector<std::string> logged_orders(const std::filesystem::path& db, size_t count) {
    std::vector<std::string> rows;
    // The log is written on another thread, so the rows are polled for up to five seconds. When
    // time runs out, whatever was read last is returned, and the caller's comparison then prints
    // the rows that were really there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each pass opens the file anew and reads the whole table, so rows of the pass before must
        // go or they would be counted twice. A file or table that does not exist yet simply gives
        // no rows.
        rows.clear();
        sqlite3* conn = nullptr;
        if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(conn, "SELECT order_id, account_id FROM orders ORDER BY order_id", -1, &stmt,
                                   nullptr) == SQLITE_OK) {
                while (sqlite3_step(stmt) == SQLITE_ROW) {
                    rows.push_back(fmt::format("{}@{}", reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                               reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))));
                }
            }
            // Does nothing on a null statement, which is what a failed prepare leaves. The
            // connection is closed on a failed open as well, because SQLite usually hands one out
            // even then.
            sqlite3_finalize(stmt);
        }
        sqlite3_close(conn);
        if (rows.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return rows;
}

TEST_F(LoopTest, InitialOrdersAndEventOrdersReachTheOrderLog) {
    AppState state = state_with_accounts({account("A1")});
    // This order has no event of its own; it reaches the log only because the arrival of the
    // session writes the orders it brings, under the current account A1.
    state.orders = {order("initial")};
    ScriptedSession s = connect(std::move(state));
    s.events->send(events::Orders{"A1", {order("pushed")}});
    tui::process_turn(app);
    // Disconnecting right after the turn also checks that a write still under way is finished and
    // not thrown away with the session.
    tui::do_disconnect(app);
    EXPECT_EQ(logged_orders(home.path() / ".local/share/tavrik/orders.db", 2),
              (std::vector<std::string>{"initial@A1", "pushed@A1"}));
}

// After the trader switches accounts, orders of the old account that still
// arrive (the state keeps them until the broker confirms the switch) never
// reach the table, so "x" cannot cancel one of them under the new account.
TEST_F(LoopTest, AfterASwitchOnlyTheNewAccountsOrdersAreListed) {
    AppState state = state_with_accounts({account("A1"), account("A2")});
    state.orders = {order("old-1")};
    ScriptedSession s = connect(std::move(state));
    ASSERT_EQ(app.orders.session_orders.size(), 1u);

    tui::handle_key(app, ch('a'));
    tui::handle_key(app, ch('j'));
    tui::handle_key(app, key(ui::KeyCode::Enter));
    ASSERT_TRUE(settle(app));
    ASSERT_EQ(app.status_message(), "Switching to A2");
    s.events->send(events::Orders{"A1", {order("old-2")}});  // before the platform confirms
    tui::process_turn(app);
    EXPECT_TRUE(app.orders.session_orders.empty());
    app.screen.focus = Focus::Orders;
    s.handle->clear_calls();
    tui::handle_key(app, ch('x'));
    EXPECT_EQ(app.status_message(), "Switching to A2 — wait");
    EXPECT_TRUE(s.handle->calls().empty());

    s.events->send(events::AccountSwitched{"A2"});
    s.events->send(events::Orders{"A2", {order("new-1")}});
    tui::process_turn(app);
    tui::process_turn(app);
    ASSERT_EQ(app.orders.session_orders.size(), 1u);
    EXPECT_TRUE(app.orders.session_orders.count("new-1"));
    app.select_row(tui::Focus::Orders, 0);
    s.handle->clear_calls();
    tui::handle_key(app, ch('x'));
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(s.handle->calls(), std::vector<std::string>{"cancel_order 'A2' new-1"});
}

// Reproduced on DXtrade: "a j Enter x" in one burst cancelled an order of
// the first account after the switch. From the switcher's Enter until the
// broker's word on it, no row is selectable and every key that trades says
// so and sends nothing; then the new account trades.
TEST_F(LoopTest, KeysThatTradeWaitWhileASwitchIsUnconfirmed) {
    AppState state = state_with_accounts({account("A1"), account("A2")});
    state.orders = {order("w", "XYZ", "BUY", "WORKING")};
    state.orders.front().limitPrice = 10.0;
    state.positions = {position("XYZ", 100, "p1")};
    state.quotes["XYZ"] = quote("XYZ", 10.0, 10.1);
    ScriptedSession s = connect(std::move(state));
    app.config.hotkeys = {HotkeyBinding{"!", "limit_buy", 1.0, std::nullopt},
                          HotkeyBinding{"Shift+P", "panic", std::nullopt, std::nullopt}};
    app.screen.focus = Focus::Orders;
    app.select_row(Focus::Orders, 0);
    tui::process_turn(app);
    s.handle->hold("switch_account");

    tui::handle_key(app, ch('a'));
    tui::handle_key(app, ch('j'));
    tui::handle_key(app, key(ui::KeyCode::Enter));
    // No frame of the first account's orders after Enter, nothing selected.
    EXPECT_TRUE(app.listed_orders().empty());
    EXPECT_FALSE(app.selected_order());
    for (const ui::KeyEvent k : {ch('x'), ch('+'), ch('-'), ch('e'), ch('!'), ch('P')}) {
        SCOPED_TRACE(std::string(1, char(k.ch)));
        app.messages.clear_footer();
        tui::handle_key(app, k);
        EXPECT_EQ(app.status_message(), "Switching to A2 — wait");
        EXPECT_EQ(app.screen.mode, tui::Mode::Normal);
    }
    for (const Focus table : {Focus::Orders, Focus::Positions}) {
        app.screen.focus = table;
        tui::handle_key(app, ch('j'));
        EXPECT_FALSE(app.selected_row(table));
    }
    s.events->send(events::Orders{"A1", {order("w", "XYZ", "BUY", "WORKING")}});  // the old account still reports
    tui::process_turn(app);
    EXPECT_TRUE(app.listed_orders().empty());
    EXPECT_FALSE(app.risk.panic_armed);

    s.handle->release();
    ASSERT_TRUE(settle(app));
    for (const std::string& call : s.handle->calls()) {
        for (const char* trade : {"place", "cancel", "close", "modify"}) EXPECT_EQ(call.find(trade), std::string::npos) << call;
    }
    s.events->send(events::AccountSwitched{"A2"});
    s.events->send(events::Orders{"A2", {order("v", "XYZ", "BUY", "WORKING")}});
    tui::process_turn(app);
    EXPECT_EQ(app.status_message(), "Switched to A2");
    app.screen.focus = Focus::Orders;
    app.select_row(Focus::Orders, 0);
    s.handle->clear_calls();
    tui::handle_key(app, ch('x'));
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(s.handle->calls(), std::vector<std::string>{"cancel_order 'A2' v"});
}

// A switch the broker refuses gives the screen back to the account it is on:
// its orders, gone at Enter, are read again, and its keys trade again.
TEST_F(LoopTest, ARefusedSwitchReadsTheOrdersOfTheAccountItStayedOn) {
    AppState state = state_with_accounts({account("A1"), account("A2")});
    state.orders = {order("w", "XYZ", "BUY", "WORKING")};
    ScriptedSession s = connect(std::move(state));
    s.handle->switch_result = Error::http("HTTP 403");
    s.handle->orders_result = std::vector<Order>{order("w", "XYZ", "BUY", "WORKING")};
    tui::handle_key(app, ch('a'));
    tui::handle_key(app, ch('j'));
    tui::handle_key(app, key(ui::KeyCode::Enter));
    ASSERT_TRUE(app.session.pending_switch);
    ASSERT_TRUE(settle(app));
    ASSERT_TRUE(settle(app));  // the read that follows the refusal
    EXPECT_FALSE(app.session.pending_switch);
    EXPECT_EQ(app.current_account(), "A1");
    EXPECT_EQ(app.orders.session_orders.size(), 1u);
    app.screen.focus = Focus::Orders;
    app.select_row(Focus::Orders, 0);
    s.handle->clear_calls();
    tui::handle_key(app, ch('x'));
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(s.handle->calls(), std::vector<std::string>{"cancel_order 'A1' w"});
}

// Reproduced on DXtrade: switched to the second account, the platform
// restarted, "c" came back on the first. A reconnect after a lost connection
// selects the account that was current; a connect after "d" the configured one.
TEST_F(LoopTest, AReconnectAfterALostConnectionSelectsTheAccountThatWasCurrent) {
    app.config.account.id = "A1";
    AppState state = state_with_accounts({account("A1"), account("A2")});
    ScriptedSession s = connect(std::move(state));
    s.events->send(events::AccountSwitched{"A2"});
    tui::process_turn(app);
    ASSERT_EQ(app.current_account(), "A2");
    s.events.reset();  // the platform went away
    tui::process_turn(app);
    ASSERT_FALSE(app.session.handle);

    AppState on_a2 = state_with_accounts({account("A1"), account("A2")});
    on_a2.currentAccount = account("A2");
    ScriptedSession again = connect(std::move(on_a2));
    tui::handle_key(app, ch('d'));
    ScriptedSession third = connect(state_with_accounts({account("A1"), account("A2")}));
    EXPECT_EQ(connector.accounts_asked(),
              (std::vector<std::optional<std::string>>{"A1", "A2", "A1"}));
}

// A switch the broker pushes on its own moves the screen too: the orders of
// the account left behind go.
TEST_F(LoopTest, ASwitchPushedByTheBrokerEmptiesTheOrders) {
    AppState state = state_with_accounts({account("A1"), account("A2")});
    state.orders = {order("old-1")};
    ScriptedSession s = connect(std::move(state));
    ASSERT_EQ(app.orders.session_orders.size(), 1u);
    s.events->send(events::AccountSwitched{"A2"});
    tui::process_turn(app);
    EXPECT_TRUE(app.orders.session_orders.empty());
    s.events->send(events::Orders{"A2", {order("new-1")}});
    tui::process_turn(app);
    EXPECT_EQ(app.orders.session_orders.size(), 1u);
    EXPECT_TRUE(app.orders.session_orders.count("new-1"));
}

// Reproduced: after "Connection lost" and "c" the quote line showed
// "AAPL  no quote" until "r".
TEST_F(LoopTest, AReconnectAsksForTheActiveSymbolsQuotesAgain) {
    AppState state = state_with_accounts({account("A1")});
    state.positions = {position("AAPL", 100, "p1")};
    ScriptedSession s = connect(std::move(state));
    app.select_row(Focus::Positions, 0);
    tui::process_turn(app);
    ASSERT_EQ(app.screen.active_symbol, "AAPL");
    s.events.reset();  // the connection is lost
    tui::process_turn(app);
    ASSERT_FALSE(app.session.handle);

    AppState again = state_with_accounts({account("A1")});
    again.positions = {position("AAPL", 100, "p1")};
    ScriptedSession second = connect(std::move(again));
    EXPECT_EQ(app.screen.active_symbol, "AAPL");
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(second.handle->calls(), std::vector<std::string>{"subscribe_quotes AAPL"});
}

// Reproduced: a reconnect cleared the session's prices, so the watchlist's
// change started again from the price after the reconnect and the chart
// lost the morning. The same broker and account keep them; another account
// starts afresh.
TEST_F(LoopTest, AReconnectKeepsTheFirstPriceAndTheChartUntilTheAccountChanges) {
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'704'187'860));
    app.clock = [&] { return now; };
    ScriptedSession s = connect(state_with_accounts({account("A1")}));
    s.events->send(events::PriceUpdate{quote("XYZ", std::nullopt, std::nullopt, 100.0)});
    tui::process_turn(app);
    s.events.reset();  // the connection is lost
    tui::process_turn(app);
    ASSERT_FALSE(app.session.handle);

    now += std::chrono::minutes(5);
    ScriptedSession again = connect(state_with_accounts({account("A1")}));
    again.events->send(events::PriceUpdate{quote("XYZ", std::nullopt, std::nullopt, 104.0)});
    tui::process_turn(app);
    ASSERT_TRUE(app.market.prices.first_point("XYZ"));
    EXPECT_EQ(app.market.prices.first_point("XYZ")->time_ms, 1'704'187'860'000);
    EXPECT_DOUBLE_EQ(app.market.prices.first_point("XYZ")->price, 100.0);
    EXPECT_EQ(app.market.prices.points("XYZ").size(), 2u);
    app.config.watchlist.symbols = {"XYZ"};
    std::string shown;
    for (const std::string& row : screen(app, 120, 30)) shown += row + "\n";
    EXPECT_NE(shown.find("▲+4.00%"), std::string::npos) << shown;

    again.events.reset();
    tui::process_turn(app);
    ScriptedSession other = connect(state_with_accounts({account("A2")}));
    other.events->send(events::PriceUpdate{quote("XYZ", std::nullopt, std::nullopt, 104.0)});
    tui::process_turn(app);
    ASSERT_TRUE(app.market.prices.first_point("XYZ"));
    EXPECT_DOUBLE_EQ(app.market.prices.first_point("XYZ")->price, 104.0) << "another account's session starts afresh";
    EXPECT_EQ(app.market.prices.points("XYZ").size(), 1u);
}

// Reproduced: a position outside the watchlist showed "--" for its open
// P&L all session, its quotes never asked for.
TEST_F(LoopTest, APositionThatArrivesHasItsQuotesAskedFor) {
    AppState state = state_with_accounts({account("A1")});
    state.positions = {position("AAPL", 100, "p1")};
    ScriptedSession s = connect(std::move(state));
    ASSERT_TRUE(settle(app));
    s.events->send(events::Positions{"A1", {position("AAPL", 100, "p1"), position("NVDA", 5, "p2")}});
    tui::process_turn(app);
    ASSERT_TRUE(settle(app));
    tui::process_turn(app);  // nothing new held: nothing asked again
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(s.handle->calls(), (std::vector<std::string>{"subscribe_quotes AAPL", "subscribe_quotes AAPL,NVDA"}));
}

// "Switching to …" and "Cancelling …" are followed by what the broker
// reported, or by the word that it did not report in time.
TEST_F(LoopTest, SwitchAndCancelAreFollowedByTheirOutcome) {
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1714560000));
    app.clock = [&] { return now; };
    AppState state = state_with_accounts({account("A1"), account("A2"), account("A3")});
    ScriptedSession s = connect(std::move(state));

    const auto switch_to = [&](size_t row) {
        tui::handle_key(app, ch('a'));
        app.screen.account_selection = row;
        tui::handle_key(app, key(ui::KeyCode::Enter));
        EXPECT_TRUE(settle(app));
    };
    switch_to(1);
    EXPECT_EQ(app.status_message(), "Switching to A2");
    tui::process_turn(app);
    EXPECT_EQ(app.status_message(), "Switching to A2");
    s.events->send(events::AccountSwitched{"A2"});
    tui::process_turn(app);
    EXPECT_EQ(app.status_message(), "Switched to A2");

    const struct {
        std::string status;  // the order's next report
        std::string footer;
    } cases[] = {
        {"CANCELLED", "Order w XYZ cancelled"},
        {"FILLED", "Order w XYZ not cancelled — it is FILLED"},
        {"WORKING", "Cancel of order w XYZ not confirmed by the broker within 10 s — press r to check"},
    };
    for (const auto& c : cases) {
        s.events->send(events::Orders{"A2", {order("w", "XYZ", "BUY", "WORKING")}});
        tui::process_turn(app);
        app.screen.focus = Focus::Orders;
        app.select_row(Focus::Orders, 0);
        tui::handle_key(app, ch('x'));
        ASSERT_TRUE(settle(app));
        ASSERT_EQ(app.status_message(), "Cancelling w XYZ");
        s.events->send(events::Orders{"A2", {order("w", "XYZ", "BUY", c.status)}});
        tui::process_turn(app);
        if (c.status == "WORKING") {
            EXPECT_EQ(app.status_message(), "Cancelling w XYZ");
            now += tui::kOutcomeWait;
            tui::process_turn(app);
        }
        EXPECT_EQ(app.status_message(), c.footer);
    }

    switch_to(2);
    now += tui::kOutcomeWait;
    tui::process_turn(app);
    EXPECT_EQ(app.status_message(), "Switch to A3 not confirmed by the broker within 10 s");
    // The session took the switch, the screen still shows A2: a cancel
    // decided on A2 is not sent on A3.
    s.events->send(events::Orders{"A2", {order("v", "XYZ", "BUY", "WORKING")}});
    tui::process_turn(app);
    app.screen.focus = Focus::Orders;
    app.select_row(Focus::Orders, 0);
    tui::handle_key(app, ch('x'));
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(app.status_message(), "Not sent: the account changed to A3 after the key press");
}

TEST_F(LoopTest, ANoticeOfTheBrokerShowsInTheFooter) {
    ScriptedSession s = connect(state_with_accounts({account("A1")}));
    s.events->send(events::Notice{"P&L unavailable for A1: TWS error 10275: no P&L"});
    tui::process_turn(app);
    EXPECT_EQ(app.status_message(), "P&L unavailable for A1: TWS error 10275: no P&L");
    const auto lines = screen(app, 120, 24);
    EXPECT_NE(lines.back().find("P&L unavailable for A1: TWS error 10275: no P&L"), std::string::npos) << lines.back();
}

// A refresh re-reads every open order; only the ones that changed are news
// for the order log.
TEST_F(LoopTest, RefreshLogsOnlyOrdersThatChanged) {
    ScriptedSession s = connect(state_with_accounts({account("A1")}));
    s.handle->orders_result = std::vector<Order>{order("o1"), order("o2")};
    tui::handle_key(app, ch('r'));
    ASSERT_TRUE(settle(app));
    tui::handle_key(app, ch('r'));
    ASSERT_TRUE(settle(app));
    s.handle->orders_result = std::vector<Order>{order("o1", "AAPL", "BUY", "FILLED"), order("o2")};
    tui::handle_key(app, ch('r'));
    ASSERT_TRUE(settle(app));
    ASSERT_EQ(app.status_message(), "Refreshed");
    tui::do_disconnect(app);
    ASSERT_TRUE(tui::wait_for_order_loggers(std::chrono::seconds(5)));
    EXPECT_EQ(logged_orders(home.path() / ".local/share/tavrik/orders.db", 3),
              (std::vector<std::string>{"o1@A1", "o1@A1", "o2@A1"}));
}

bool orders_table_exists(const std::filesystem::path& db) {
    sqlite3* conn = nullptr;
    sqlite3_stmt* stmt = nullptr;
    // Preparing the statement is enough, since SQLite looks up the table name at that point; no
    // row needs to exist. If the open fails, the prepare is skipped and `stmt` stays null, which
    // finalize accepts.
    const bool exists = sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                        sqlite3_prepare_v2(conn, "SELECT 1 FROM orders", -1, &stmt, nullptr) == SQLITE_OK;
    sqlite3_finalize(stmt);
    sqlite3_close(conn);
    return exists;
}

// An order reported while another program holds the log's write lock for
// longer than the busy wait reaches the log once the lock goes, even though
// a refresh reported it again, unchanged, while its first write was failing.
TEST_F(LoopTest, AnOrderReportedWhileTheLogIsLockedIsWrittenOnceItIsFree) {
    using namespace std::chrono_literals;
    app.order_log_timings = {50ms, 5ms, 40ms};
    const auto db = home.path() / ".local/share/tavrik/orders.db";
    ScriptedSession s = connect(state_with_accounts({account("A1")}));
    ASSERT_TRUE(testing::eventually([&] { return orders_table_exists(db); }));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    const size_t failed_before = tui::order_log_backlog().failed_writes;
    s.events->send(events::Orders{"A1", {order("o1")}});
    tui::process_turn(app);
    ASSERT_TRUE(testing::eventually([&] { return tui::order_log_backlog().failed_writes > failed_before + 1; }));
    s.handle->orders_result = std::vector<Order>{order("o1")};
    tui::handle_key(app, ch('r'));
    ASSERT_TRUE(settle(app));
    ASSERT_EQ(app.status_message(), "Refreshed");

    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    tui::do_disconnect(app);
    ASSERT_TRUE(tui::wait_for_order_loggers(10s));
    EXPECT_EQ(logged_orders(db, 1), std::vector<std::string>{"o1@A1"});
}

// The selection stays on its item as the rows around it change; when the
// item goes, nothing is selected and the footer says so.
TEST_F(LoopTest, SelectionsFollowTheirItemsAndGoWithThem) {
    app.state = state_with_accounts({account("A1"), account("A2")});
    app.state.positions = {position("XYZ", 1), position("ABC", 2)};
    app.select_row(Focus::Positions, 1);
    app.screen.account_selection = 7;
    tui::process_turn(app);
    EXPECT_EQ(app.screen.account_selection, 1u);

    app.state.positions = {position("ABC", 2)};
    tui::process_turn(app);
    EXPECT_EQ(app.selected_row(Focus::Positions), 0u);
    EXPECT_EQ(app.status_message(), "");

    app.state.positions = {position("XYZ", 1)};
    tui::process_turn(app);
    EXPECT_FALSE(app.screen.positions_table.item);
    EXPECT_EQ(app.selected_row(Focus::Positions), std::nullopt) << "never the row that took its place";
    EXPECT_EQ(app.status_message(), "Position ABC is gone — nothing selected");

    app.orders.session_orders.upsert(Text("o1"), order("o1", "MSFT"));
    app.select_row(Focus::Orders, 0);
    app.orders.session_orders.clear();
    tui::process_turn(app);
    EXPECT_FALSE(app.screen.orders_table.item);
    EXPECT_EQ(app.status_message(), "Order o1 MSFT is no longer listed — nothing selected") << "named with its symbol";
}

TEST_F(LoopTest, ActiveSymbolFollowsTheSelectionAndSubscribesOnce) {
    ScriptedSession s = connect(state_with_accounts({account("A1")}));
    s.events->send(events::Positions{"A1", {position("XYZ", 1), position("XYZ", 2), position("ABC", 3)}});
    s.events->send(events::Orders{"A1", {order("o1", "MSFT")}});
    tui::process_turn(app);
    EXPECT_FALSE(app.screen.active_symbol);

    for (size_t row : {0, 1, 1, 2}) {
        app.select_row(tui::Focus::Positions, row);
        tui::process_turn(app);
        ASSERT_TRUE(settle(app));  // else a newer symbol replaces one still waiting
    }
    EXPECT_EQ(app.screen.active_symbol, "ABC");
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(s.handle->calls(), (std::vector<std::string>{"subscribe_quotes XYZ,ABC", "subscribe_quotes ABC,XYZ"}));

    tui::handle_key(app, key(ui::KeyCode::Tab));  // the orders table, first row
    tui::process_turn(app);
    EXPECT_EQ(app.screen.active_symbol, "MSFT");
    app.screen.orders_table = {};  // no selection: the symbol stays
    tui::process_turn(app);
    EXPECT_EQ(app.screen.active_symbol, "MSFT");
}

TEST_F(LoopTest, DisconnectClearsTheSessionButKeepsTheFocus) {
    ScriptedSession s = connect(state_with_accounts({account("A1")}));
    s.events->send(events::Orders{"A1", {order("o1", "MSFT")}});
    tui::process_turn(app);
    app.screen.focus = Focus::Orders;
    app.select_row(Focus::Orders, 0);
    app.screen.active_symbol = "MSFT";
    app.screen.order_entry.symbol = "MSFT";
    app.screen.mode = tui::Mode::OrderEntry;
    app.screen.account_selection = 0;

    tui::handle_key(app, ch('d'));  // typed into the form: order entry owns the keys
    EXPECT_TRUE(app.session.handle);
    app.screen.mode = tui::Mode::Normal;
    tui::handle_key(app, ch('d'));
    EXPECT_EQ(app.status_message(), "Disconnected");
    // The session's desk disconnects it, off the loop thread.
    EXPECT_TRUE(::tavrik::testing::eventually([&] { return !s.handle->calls().empty(); }));
    EXPECT_EQ(s.handle->calls(), std::vector<std::string>{"disconnect"});
    EXPECT_FALSE(app.session.handle || app.session.event_rx || app.session.order_logger || app.session.connecting);
    EXPECT_TRUE(app.state.accounts.empty());
    EXPECT_TRUE(app.orders.session_orders.empty());
    EXPECT_FALSE(app.screen.orders_table.item);
    EXPECT_FALSE(app.screen.active_symbol);
    EXPECT_EQ(app.screen.order_entry.symbol, "");
    EXPECT_EQ(app.session.broker_name, "");
    EXPECT_EQ(app.screen.focus, Focus::Orders);
    // A stream event sent after the disconnect goes nowhere.
    EXPECT_FALSE(s.events->send(events::Heartbeat{}));
}

TEST(TodayRange, LocalMidnightInNewYork) {
    using namespace std::chrono;
    const auto utc = [](int y, unsigned m, unsigned d, int h, int min) {
        return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min};
    };
    const auto ms = [](system_clock::time_point t) { return duration_cast<milliseconds>(t.time_since_epoch()).count(); };
    // The start is midnight in New York, given in UTC. At 02:30 UTC on 15 January it is 21:30 on
    // the 14th there, five hours behind, so the day began at 05:00 UTC on the 14th. On the days
    // the clocks change, the offset at midnight counts, not the one at `now`: 05:00 on 10 March,
    // 04:00 on 3 November.
    const struct {
        system_clock::time_point now;
        system_clock::time_point from;
    } cases[] = {
        {utc(2024, 1, 15, 2, 30), utc(2024, 1, 14, 5, 0)},   // winter, still the 14th in New York
        {utc(2024, 7, 15, 2, 30), utc(2024, 7, 14, 4, 0)},   // summer time
        {utc(2024, 1, 15, 12, 0), utc(2024, 1, 15, 5, 0)},
        {utc(2024, 3, 10, 12, 0), utc(2024, 3, 10, 5, 0)},   // the day clocks go forward
        {utc(2024, 11, 3, 20, 0), utc(2024, 11, 3, 4, 0)},   // the day clocks go back
    };
    for (const auto& c : cases) {
        // Adds 123.456 ms, of which the end of the range may keep only 123; rounding or finer
        // units would show up in the comparison.
        const auto now = c.now + microseconds(123456);  // milliseconds truncated
        const auto [from, to] = tui::today_order_range_ms(now);
        EXPECT_EQ(from, ms(c.from));
        EXPECT_EQ(to, ms(c.now) + 123);
    }
}

// ---- run_tui on an in-memory terminal ----

class ScriptedTerminal : public ui::Terminal {
public:
    using Step = std::variant<std::monostate, ui::KeyEvent, Error, ui::Rect>;  // nothing, key, failure, resize
    // Each poll_key call takes one step from the front. An empty script answers with an error, so
    // a loop that fails to quit ends there and does not run forever.
    std::deque<Step> script;
    ui::Rect area{0, 0, 100, 24};
    std::vector<ui::Buffer> frames;

    Result<ui::Rect> size() override { return area; }
    Status draw(const ui::Buffer& frame) override {
        frames.push_back(frame);
        return {};
    }
    Result<std::optional<ui::KeyEvent>> poll_key(int) override {
        if (script.empty()) return Error::io("script ended");
        Step step = std::move(script.front());
        script.pop_front();
        if (auto* k = std::get_if<ui::KeyEvent>(&step)) return std::optional<ui::KeyEvent>(*k);
        if (auto* e = std::get_if<Error>(&step)) return *e;
        // A resize gives no key. The loop finds out through the next size() call, so the frame
        // drawn after this step is the first in the new area.
        if (auto* r = std::get_if<ui::Rect>(&step)) area = *r;
        return std::optional<ui::KeyEvent>();
    }
};

TEST_F(LoopTest, RunTuiDrawsEachTurnAndQuitsWithADisconnect) {
    ScriptedSession s = connect(state_with_accounts({account("A1")}));
    ScriptedTerminal terminal;
    terminal.script = {std::monostate{}, key(ui::KeyCode::Esc), ui::Rect{0, 0, 60, 20},
                       key(ui::KeyCode::Esc), ch('q')};
    const Status result = tui::run_tui(app, terminal);
    ASSERT_TRUE(result) << result.error().display();
    ASSERT_EQ(terminal.frames.size(), 5u);
    EXPECT_NE(terminal.frames[0].row_text(0).find("CONNECTED"), std::string::npos);
    const auto has = [](const ui::Buffer& frame, std::string_view text) {
        for (const std::string& row : frame.lines()) {
            if (row.find(text) != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(has(terminal.frames[2], "┌ Configuration ─"));
    EXPECT_EQ(terminal.frames[3].area(), (ui::Rect{0, 0, 60, 20}));
    EXPECT_FALSE(has(terminal.frames[4], "┌ Configuration ─"));
    // The session's desk disconnects on its own thread once its line is empty.
    EXPECT_TRUE(testing::eventually([&] { return s.handle->calls() == std::vector<std::string>{"disconnect"}; }))
        << ::testing::PrintToString(s.handle->calls());
    EXPECT_EQ(app.status_message(), "Disconnected");
}

// Records what the loop asks the terminal to wake on; no keys ever come.
class WakeRecordingTerminal : public ui::Terminal {
public:
    // Starts at -2 because -1 is a real answer, the one given when there is no connection. A turn
    // that did not call wake_on at all can thus be told apart.
    int fd = -2;
    int desk_fd = -2;
    std::chrono::steady_clock::time_point not_before{};

    Result<ui::Rect> size() override { return ui::Rect{0, 0, 100, 24}; }
    Status draw(const ui::Buffer&) override { return {}; }
    Result<std::optional<ui::KeyEvent>> poll_key(int) override { return std::optional<ui::KeyEvent>(); }
    void wake_on(ui::WakeFds fds, std::chrono::steady_clock::time_point at) override {
        fd = fds[0];
        desk_fd = fds[1];
        not_before = at;
    }
};

// Asks without waiting and without reading anything, so the check does not change what the loop
// finds later. A negative descriptor is ignored by poll and gives false.
bool polls_readable(int fd) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1;
}

// A quote must not wait for the end of the key wait: the terminal is told
// to wake on the event channel, though not before the frame gap has passed.
TEST_F(LoopTest, EachTurnLetsTheTerminalWakeOnBrokerEvents) {
    WakeRecordingTerminal terminal;
    ui::Buffer frame;
    ASSERT_TRUE(tui::run_turn(app, terminal, frame));
    EXPECT_EQ(terminal.fd, -1);  // not connected: keys only

    ScriptedSession s = connect(state_with_accounts({account("A1")}));
    // Taken before the turn, so the earliest wake time, counted from some moment inside the turn,
    // cannot lie below this plus the frame gap.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(tui::run_turn(app, terminal, frame));
    ASSERT_GE(terminal.fd, 0);
    EXPECT_GE(terminal.not_before, before + tui::kFrameGap);
    EXPECT_FALSE(polls_readable(terminal.fd));

    ASSERT_TRUE(s.events->send(events::PriceUpdate{PriceQuote{"AAPL", 1.0, 1.1, 1.05, 1}}));
    EXPECT_TRUE(polls_readable(terminal.fd));
    ASSERT_TRUE(tui::run_turn(app, terminal, frame));
    // The turn must use up the signal along with the event. If the descriptor stayed readable,
    // each later key wait would end early with nothing new to show.
    EXPECT_FALSE(polls_readable(terminal.fd));
    EXPECT_EQ(app.state.quotes.at("AAPL").bid, 1.0);
}

// A finished connect must not wait for the end of the key wait either.
TEST_F(LoopTest, WhileConnectingTheTerminalWakesOnTheConnectsResult) {
    WakeRecordingTerminal terminal;
    ui::Buffer frame;
    auto [result, results] = make_channel<tui::ConnectResult>();
    app.session.connect_rx.emplace(std::move(results));
    app.session.connecting = true;
    ASSERT_TRUE(tui::run_turn(app, terminal, frame));
    ASSERT_GE(terminal.fd, 0);
    EXPECT_FALSE(polls_readable(terminal.fd));

    ASSERT_TRUE(result.send(tui::ConnectResult(Error::io("refused"))));
    EXPECT_TRUE(polls_readable(terminal.fd));
    ASSERT_TRUE(tui::run_turn(app, terminal, frame));
    EXPECT_FALSE(app.session.connecting);
    EXPECT_EQ(app.status_message(), "Connection failed: IO error: refused");
}

TEST_F(LoopTest, RunTuiReturnsATerminalFailure) {
    ScriptedTerminal terminal;
    // Two steps and two frames: one before "j" and one before the failing read. The error ends the
    // loop and comes back to the caller, with no session needed for either.
    terminal.script = {ch('j'), Error::io("read failed")};
    const Status result = tui::run_tui(app, terminal);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "IO error: read failed");
    EXPECT_EQ(terminal.frames.size(), 2u);
}

}  // namespace
}  // namespace tavrik::test
