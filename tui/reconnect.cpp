#include "tui/reconnect.h"

#include <random>

#include "tui/app.h"
#include "tui/connection.h"
#include "tui/debug_log.h"
#include "tui/model/order_alerts.h"
#include "tui/model/orders.h"
#include "tui/model/reconnect_backoff.h"

namespace tavrik::tui {

namespace {

// How long the orders of before the loss are kept for comparison after the
// session arrived: its own reports of them (the connect's, the first pushes,
// TWS's completed orders) come well within it.
constexpr std::chrono::seconds kOrdersBeforeLossKept{60};

void schedule(App& app, int attempt) {
    ReconnectWait& wait = *app.session.reconnect;
    wait.attempt = attempt;
    wait.due = app.clock() + reconnect_delay(attempt, app.jitter ? app.jitter() : 0.0);
    debug_log("reconnect attempt {} in {} ms", attempt,
              std::chrono::duration_cast<std::chrono::milliseconds>(wait.due - app.clock()).count());
}

void show_countdown(App& app) {
    ReconnectWait& wait = *app.session.reconnect;
    const long left = seconds_left(wait.due, app.clock());
    if (left == wait.shown_seconds) return;
    wait.shown_seconds = left;
    std::string text = reconnect_countdown(wait, app.clock());
    if (wait.logged) {
        app.messages.tick(std::move(text), app.clock());
    } else {
        wait.logged = true;
        app.messages.notice(std::move(text), app.clock(), MessageKind::Connection);
    }
}

}  // namespace

double random_unit() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

void start_reconnecting(App& app, size_t not_sent) {
    app.session.reconnect = ReconnectWait{};
    app.session.reconnect->not_sent = not_sent;
    schedule(app, 1);
    show_countdown(app);
}

void reconnect_tick(App& app) {
    if (!app.orders.before_loss.orders.empty() && app.clock() >= app.orders.before_loss.until) {
        app.orders.before_loss = {};
    }
    if (!app.session.reconnect || app.session.connecting || app.session.connected()) return;
    if (app.clock() < app.session.reconnect->due) {
        show_countdown(app);
        return;
    }
    app.session.connecting = true;
    app.session.reconnect->shown_seconds = -1;
    app.messages.progress(reconnect_attempt(display_name(app.config.broker.broker_type), *app.session.reconnect), app.clock(),
                          MessageKind::Connection);
    debug_log("reconnecting: attempt {}", app.session.reconnect->attempt);
    start_connect_thread(app);
}

void reconnect_failed(App& app, const Error& error) {
    if (!app.session.reconnect) return;
    if (!retries_after(error)) {
        debug_log("reconnecting stopped: {}", error.display());
        app.session.reconnect.reset();
        app.messages.notice("Connection failed: " + error.display() + " — not retrying; c to try again", app.clock(),
                            MessageKind::Connection);
        return;
    }
    schedule(app, app.session.reconnect->attempt + 1);
    app.session.reconnect->logged = false;
    // The failure stays in the footer until the countdown's next second.
    app.session.reconnect->shown_seconds = seconds_left(app.session.reconnect->due, app.clock());
}

void stop_reconnecting(App& app) { app.session.reconnect.reset(); }

void keep_orders_before_loss(App& app, const AppState& arriving) {
    OrdersBeforeLoss& kept = app.orders.before_loss;
    const std::optional<std::string> account = arriving.current_account_id();
    if (!app.session.reconnect_account || !account || account != app.orders.account) {
        kept = {};
        return;
    }
    // An attempt whose stream failed took them already: they stay the base.
    if (kept.account != *account) kept = {};
    kept.account = *account;
    // An order that ended before the last kAlertRecency cannot alert again,
    // kept or not: only the rest is kept, or a day of orders would be held
    // twice over (here and in the new session) for as long as they are kept.
    const auto now = app.clock();
    for (auto& [key, order] : app.orders.session_orders.take_all()) {
        const bool ended = order.status && is_done_status(*order.status);
        if (ended && !changed_recently(order, now)) continue;
        kept.orders.insert_or_assign(key, std::move(order));
    }
    kept.until = app.clock() + kOrdersBeforeLossKept;
}

std::optional<Order> take_order_before_loss(App& app, const Text& key) {
    OrdersBeforeLoss& kept = app.orders.before_loss;
    if (kept.orders.empty() || kept.account != app.current_account()) return std::nullopt;
    const auto found = kept.orders.find(key);
    if (found == kept.orders.end()) return std::nullopt;
    std::optional<Order> before = std::move(found->second);
    kept.orders.erase(found);
    return before;
}

}  // namespace tavrik::tui
