#include "tui/connection.h"

#include <thread>

#include "tui/debug_log.h"
#include "tui/desk/take_answer.h"
#include "tui/quote_requests.h"
#include "tui/reconnect.h"

#ifdef TAVRIK_HAVE_DXTRADE
#include "core/dxtrade/connect.h"
#endif
#ifdef TAVRIK_HAVE_IBKR
#include "core/ibkr/connect.h"
#endif

namespace tavrik::tui {

ConnectResult adapter_connect(const Config& config) {
    switch (config.broker.broker_type) {
        case BrokerType::DxTrade:
#ifdef TAVRIK_HAVE_DXTRADE
            return dxtrade::connect(config);
#else
            return Error::http("DXtrade adapter not available");
#endif
        case BrokerType::Ibkr:
#ifdef TAVRIK_HAVE_IBKR
            return ibkr::connect(config);
#else
            return Error::config("IBKR adapter not available");
#endif
    }
    return Error::config("unknown broker type");
}

void start_connect_thread(App& app) {
    auto [tx, rx] = make_channel<ConnectResult>();
    app.session.connect_rx.emplace(std::move(rx));
    // The thread owns everything it touches: its own configuration copy, the
    // connector and the sending end. A connector that throws leaves the
    // channel closed without a value, which the loop reports as a dead thread.
    Config config = app.config;
    if (app.session.reconnect_account) config.account.id = app.session.reconnect_account;
    std::thread([tx = std::move(tx), config = std::move(config), connector = app.connector]() mutable {
        try {
            tx.send(connector(config));  // a gone receiver drops a late session
        } catch (...) {
        }
    }).detach();
}

namespace {

void start_order_logger(App& app) {
    std::optional<OrderLogger> logger = OrderLogger::start(app.order_log_timings);
    if (!logger) return;  // start() wrote the debug-log line; the old logger stays
    app.session.order_logger = std::move(logger);
    // The orders the session already held never pass through the event
    // stream, so record them here.
    const std::string account = app.state.current_account_id().value_or("");
    app.session.order_logger->log_orders(account, app.state.orders);
}

// The session's desk closes: the requests not yet started are dropped (how
// many is returned) and its worker disconnects the handle once the one in
// flight has finished, so the loop never waits for it.
size_t drop_handle(App& app) {
    BrokerHandlePtr handle = std::move(app.session.handle);
    app.session.handle.reset();
    const bool desk_has_it = handle && app.session.desk.handle() == handle.get();
    const size_t dropped = app.session.desk.close();
    if (handle && !desk_has_it) handle->disconnect();
    if (dropped > 0) debug_log("{} requests not sent", dropped);
    return dropped;
}

std::string not_sent(size_t count) {
    return fmt::format("{} request{} not sent", count, count == 1 ? "" : "s");
}

void stop_order_logger(App& app) {
    if (app.session.order_logger) app.session.order_logger->stop();
    app.session.order_logger.reset();
}

}  // namespace

void adopt_session(App& app, BrokerSession session) {
    // A new session begins: what the previous one left on screen goes (the
    // orders of the same account kept aside to compare its own with).
    keep_orders_before_loss(app, session.state);
    app.orders.session_orders.clear();
    app.orders.account.reset();
    app.session.pending_switch.reset();
    app.session.awaited.clear();
    app.orders.answered_closes.clear();
    app.orders.answered_orders.clear();
    app.instrument_details = {};  // asked once per session: a new one asks again
    app.screen.positions_table = {};
    app.screen.orders_table = {};
    app.session.broker_name = session.handle ? session.handle->broker_name() : std::string();
    app.state = std::move(session.state);

    Result<StreamStart> started = session.streamer ? session.streamer->start()
                                                   : Result<StreamStart>(Error::io("session without a stream"));
    if (started && session.handle) {
        app.session.handle = std::move(session.handle);
        app.session.desk.open(app.session.handle, app.current_account());
        app.session.event_rx.emplace(std::move(started->events));
        if (started->thread.joinable()) started->thread.detach();
        app.session.reconnect_account.reset();
        stop_reconnecting(app);
        app.messages.notice("Connected to " + app.session.broker_name, app.clock(), MessageKind::Connection);
        debug_log("connected to {}", app.session.broker_name);
        // The quote line keeps the active symbol (and the watchlist) across a
        // reconnect; the new session must be asked for their quotes.
        request_quotes_again(app);
    } else {
        const Error error = started ? Error::io("session without a broker handle") : started.error();
        if (started && started->thread.joinable()) started->thread.detach();
        app.messages.notice("Stream failed: " + error.display(), app.clock(), MessageKind::Connection);
        debug_log("stream failed: {}", error.display());
        // Release the broker session at once rather than whenever the last
        // reference goes.
        if (session.handle) session.handle->disconnect();
        reconnect_failed(app, error);
    }
    app.session.connecting = false;
    app.session.connect_rx.reset();
    start_order_logger(app);
}

void on_connection_lost(App& app) {
    debug_log("connection lost");
    if (std::optional<std::string> account = app.state.current_account_id(); account && !account->empty()) {
        app.session.reconnect_account = std::move(account);
    }
    const size_t dropped = drop_handle(app);
    app.session.event_rx.reset();
    stop_order_logger(app);
    app.session.broker_name.clear();
    app.session.awaited.clear();  // no report can come any more
    // Not the trader's doing: try again by ourselves. The requests that were
    // waiting are gone with the session's desk, never sent by the next one.
    start_reconnecting(app, dropped);
}

void do_disconnect(App& app) {
    debug_log("disconnecting");
    const size_t dropped = drop_handle(app);
    stop_order_logger(app);
    app.session.event_rx.reset();
    app.session.connect_rx.reset();
    app.session.connecting = false;
    app.session.broker_name.clear();
    app.state = AppState{};
    app.orders.session_orders.clear();
    app.orders.account.reset();
    app.session.pending_switch.reset();
    app.session.reconnect_account.reset();  // a connect after d starts from the configuration
    stop_reconnecting(app);
    app.orders.before_loss = {};
    app.session.awaited.clear();
    app.orders.answered_closes.clear();
    app.orders.answered_orders.clear();
    app.screen.positions_table = {};
    app.screen.orders_table = {};
    app.screen.order_entry = OrderEntry{};
    app.screen.active_symbol.reset();
    app.messages.answer(dropped > 0 ? not_sent(dropped) + ": disconnected" : "Disconnected", app.clock(),
                        MessageKind::Connection);
}

bool switch_to_selected_account(App& app) {
    if (!app.session.handle || app.screen.account_selection >= app.state.accounts.size()) return false;
    const Account account = app.state.accounts[app.screen.account_selection];
    if (!app.config.account.allow_live && !account.is_paper()) {
        app.messages.answer(fmt::format("Blocked: {} is a live account (enable allow_live to trade live)", account.id),
                            app.clock(), MessageKind::Refusal);
        return false;
    }
    const auto [from, to] = today_order_range_ms(app);
    submit(app, SwitchAccount{account.id, {from, to}});
    // From here until the broker confirms or refuses the switch the screen
    // shows no order of the old account and nothing is selectable, and the
    // keys that trade wait (submit); the new account's orders are taken in
    // once the broker confirms it (App::sync_session_orders).
    if (app.state.current_account_id() == account.id) return true;
    app.session.pending_switch = account.id;
    app.orders.session_orders.clear();
    app.state.orders.clear();
    app.screen.positions_table = {};
    app.screen.orders_table = {};
    return true;
}

}  // namespace tavrik::tui
