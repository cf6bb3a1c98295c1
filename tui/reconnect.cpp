#include "tui/reconnect.h"

#include <random>

#include "tui/app.h"
#include "tui/connection.h"
#include "tui/debug_log.h"
#include "tui/model/reconnect_backoff.h"

namespace tavrik::tui {

namespace {

// How long the orders of before the loss are kept for comparison after the
// session arrived: its own reports of them (the connect's, the first pushes,
// TWS's completed orders) come well within it.
constexpr std::chrono::seconds kOrdersBeforeLossKept{60};

void schedule(App& app, int attempt) {
    ReconnectWait& wait = *app.reconnect;
    wait.attempt = attempt;
    wait.due = app.clock() + reconnect_delay(attempt, app.jitter ? app.jitter() : 0.0);
    debug_log("reconnect attempt {} in {} ms", attempt,
              std::chrono::duration_cast<std::chrono::milliseconds>(wait.due - app.clock()).count());
}

void show_countdown(App& app) {
    ReconnectWait& wait = *app.reconnect;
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
    app.reconnect = ReconnectWait{};
    app.reconnect->not_sent = not_sent;
    schedule(app, 1);
    show_countdown(app);
}

void reconnect_tick(App& app) {
    if (!app.orders_before_loss.orders.empty() && app.clock() >= app.orders_before_loss.until) {
        app.orders_before_loss = {};
    }
    if (!app.reconnect || app.connecting || app.connected()) return;
    if (app.clock() < app.reconnect->due) {
        show_countdown(app);
        return;
    }
    app.connecting = true;
    app.reconnect->shown_seconds = -1;
    app.messages.progress(reconnect_attempt(display_name(app.config.broker.broker_type), *app.reconnect), app.clock(),
                          MessageKind::Connection);
    debug_log("reconnecting: attempt {}", app.reconnect->attempt);
    start_connect_thread(app);
}

void reconnect_failed(App& app, const Error& error) {
    if (!app.reconnect) return;
    if (!retries_after(error)) {
        debug_log("reconnecting stopped: {}", error.display());
        app.reconnect.reset();
        app.messages.notice("Connection failed: " + error.display() + " — not retrying; c to try again", app.clock(),
                            MessageKind::Connection);
        return;
    }
    schedule(app, app.reconnect->attempt + 1);
    app.reconnect->logged = false;
    // The failure stays in the footer until the countdown's next second.
    app.reconnect->shown_seconds = seconds_left(app.reconnect->due, app.clock());
}

void stop_reconnecting(App& app) { app.reconnect.reset(); }

void keep_orders_before_loss(App& app, const AppState& arriving) {
    OrdersBeforeLoss& kept = app.orders_before_loss;
    const std::optional<std::string> account = arriving.current_account_id();
    if (!app.reconnect_account || !account || account != app.orders_account) {
        kept = {};
        return;
    }
    // An attempt whose stream failed took them already: they stay the base.
    if (kept.account != *account) kept = {};
    kept.account = *account;
    for (auto& [key, order] : app.session_orders.take_all()) kept.orders.insert_or_assign(key, std::move(order));
    kept.until = app.clock() + kOrdersBeforeLossKept;
}

std::optional<Order> take_order_before_loss(App& app, const Text& key) {
    OrdersBeforeLoss& kept = app.orders_before_loss;
    if (kept.orders.empty() || kept.account != app.current_account()) return std::nullopt;
    const auto found = kept.orders.find(key);
    if (found == kept.orders.end()) return std::nullopt;
    std::optional<Order> before = std::move(found->second);
    kept.orders.erase(found);
    return before;
}

}  // namespace tavrik::tui
