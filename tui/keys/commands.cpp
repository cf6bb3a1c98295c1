#include "tui/keys/commands.h"

#include "tui/app.h"
#include "tui/quote_requests.h"
#include "tui/connection.h"
#include "tui/debug_log.h"
#include "tui/keys/order_limits.h"
#include "tui/keys/trade_failure.h"
#include "tui/model/positions.h"

namespace tavrik::tui {

namespace {

// get_orders folded in, when the back-end really reads them.
Status take_fresh_orders(App& app) {
    Result<std::vector<Order>> orders = app.handle->get_orders();
    if (!orders) return orders.error();
    const std::string account = app.state.current_account_id().value_or("");
    if (app.handle->reads_orders()) app.take_orders(events::Orders{account, std::move(*orders)});
    return {};
}

void request_todays_history(App& app) {
    const auto [from, to] = today_order_range_ms(app);
    if (Status history = app.handle->request_order_history(from, to); !history) {
        debug_log("request_order_history failed: {}", history.error().display());
    }
}

}  // namespace

void refresh(App& app) {
    if (!app.handle) {
        app.status_message = "Not connected";
        return;
    }
    const std::string account = app.state.current_account_id().value_or("");

    Result<std::vector<Position>> positions = app.handle->get_positions();
    if (!positions) {
        app.status_message = "Refresh error: " + positions.error().display();
        return;
    }
    // A back-end that does not read positions on request answers with an
    // empty list that says nothing: folding it in would wipe the table.
    if (app.handle->reads_positions()) app.state.apply(events::Positions{account, std::move(*positions)});

    if (Status orders = take_fresh_orders(app); !orders) {
        app.status_message = "Refresh error: " + orders.error().display();
        return;
    }
    request_todays_history(app);
    // Asking again for the active symbol's quotes wakes a quote gone quiet.
    request_quotes_again(app);
    app.status_message = "Refreshed";
}

void read_orders_afresh(App& app) {
    if (!app.handle) return;
    if (Status orders = take_fresh_orders(app); !orders) {
        debug_log("get_orders failed: {}", orders.error().display());
    }
    request_todays_history(app);
}

namespace {

// "x" acts on the selected item only, never on a row it was not shown on.
constexpr const char* kSelectFirst = "Select a position or order first";

void close_selected_position(App& app) {
    const Position* selected = app.selected_position();
    if (!selected) {
        app.status_message = kSelectFirst;
        return;
    }
    const Position& position = *selected;
    const std::string symbol = position_symbol(position).value_or("");
    if (symbol.empty()) {
        app.status_message = "No symbol for position";
        return;
    }
    // A flat row has nothing to close; a close request could only open one.
    if (is_flat(position)) {
        app.status_message = "No open position in " + symbol;
        return;
    }
    if (refuse_close_over_limits(app, position, symbol)) return;
    const Result<std::string> closed = app.handle->close_position(position_id(position), symbol);
    if (closed) {
        app.status_message = "Closing " + symbol;
        return;
    }
    const std::string label = "Close " + symbol;
    app.status_message =
        trade_failure_text(app, {label, "the position may have been closed", "Close error: "}, closed.error());
}

void cancel_selected_order(App& app) {
    const Order* selected = app.selected_order();
    if (!selected) {
        app.status_message = kSelectFirst;
        return;
    }
    const Order& order = *selected;
    if (order.status && is_done_status(*order.status)) {
        app.status_message = "Order already " + order.status.str();
        return;
    }
    const std::optional<std::string> found = order_key(order);
    if (!found || found->empty()) {
        app.status_message = "No order ID";
        return;
    }
    const std::string id = *found;  // the row goes when the orders are read afresh
    const std::string account = app.state.current_account_id().value_or("");
    const Result<std::string> cancelled = app.handle->cancel_order(account, id);
    if (cancelled) {
        // Where the back-end waited for the outcome its text says it;
        // elsewhere the outcome arrives later as an order event.
        if (app.handle->cancel_reports_outcome()) {
            app.status_message = *cancelled;
        } else {
            app.status_message = "Cancelling " + id;
            app.await_outcome(AwaitedOutcome::Kind::Cancel, id);
        }
        return;
    }
    const std::string label = "Cancel " + id;
    app.status_message =
        trade_failure_text(app, {label, "the order may have been cancelled", "Cancel error: "}, cancelled.error());
}

}  // namespace

void close_or_cancel(App& app) {
    if (!app.handle) {
        app.status_message = "Not connected";
        return;
    }
    // A watchlist row is neither a position nor an order.
    if (app.focus == Focus::Watchlist) {
        app.status_message = "Nothing to close in the watchlist (Delete removes the row)";
        return;
    }
    if (app.focus == Focus::Positions) close_selected_position(app);
    else cancel_selected_order(app);
}

}  // namespace tavrik::tui
