#include "tui/keys/commands.h"

#include "tui/app.h"
#include "tui/connection.h"
#include "tui/debug_log.h"
#include "tui/model/positions.h"

namespace tavrik::tui {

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

    Result<std::vector<Order>> orders = app.handle->get_orders();
    if (!orders) {
        app.status_message = "Refresh error: " + orders.error().display();
        return;
    }
    if (app.handle->reads_orders()) app.take_orders(events::Orders{account, std::move(*orders)});

    const auto [from, to] = today_order_range_ms(app);
    if (Status history = app.handle->request_order_history(from, to); !history) {
        debug_log("request_order_history failed: {}", history.error().display());
    }
    app.status_message = "Refreshed";
}

namespace {

void close_selected_position(App& app) {
    const size_t index = app.positions_table.selected.value_or(0);
    if (index >= app.state.positions.size()) {
        app.status_message = "No position selected — use ↑↓ to select";
        return;
    }
    const Position& position = app.state.positions[index];
    const std::string symbol = position_symbol(position).value_or("");
    if (symbol.empty()) {
        app.status_message = "No symbol for position";
        return;
    }
    const Result<std::string> closed = app.handle->close_position(position_id(position), symbol);
    app.status_message = closed ? "Closing " + symbol : "Close error: " + closed.error().display();
}

void cancel_selected_order(App& app) {
    const std::vector<const Order*>& rows = app.listed_orders();
    const size_t index = app.orders_table.selected.value_or(0);
    if (index >= rows.size()) {
        app.status_message = "No order selected — use ↑↓ to select";
        return;
    }
    const Order& order = *rows[index];
    if (order.status && is_done_status(*order.status)) {
        app.status_message = "Order already " + *order.status;
        return;
    }
    const std::optional<std::string> id = order_key(order);
    if (!id || id->empty()) {
        app.status_message = "No order ID";
        return;
    }
    const std::string account = app.state.current_account_id().value_or("");
    const Result<std::string> cancelled = app.handle->cancel_order(account, *id);
    app.status_message = cancelled ? "Cancelling " + *id : "Cancel error: " + cancelled.error().display();
}

}  // namespace

void close_or_cancel(App& app) {
    if (!app.handle) {
        app.status_message = "Not connected";
        return;
    }
    if (app.focus == Focus::Positions) close_selected_position(app);
    else cancel_selected_order(app);
}

}  // namespace tavrik::tui
