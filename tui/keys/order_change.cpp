/*
 * Decides what a price step or an edit does to the selected order. change_screen gathers what both
 * need from the App, unchangeable turns away orders that cannot be edited, and change_of writes
 * the order as a change of itself. A step then moves the price, checks the daily loss lock and
 * returns a ModifyOrder, while an edit returns an intent to open the form. Both start from a
 * change still waiting for its answer, if there is one.
 */
#include "tui/keys/order_change.h"

#include <cmath>

#include <fmt/format.h>

#include "core/protective_stop.h"
#include "tui/app.h"
#include "tui/exposure_view.h"
#include "tui/model/loss_lock.h"
#include "tui/model/orders.h"
#include "tui/model/price_tick.h"
#include "tui/model/trade_steps.h"

namespace tavrik::tui {

namespace {

// An order without a type counts as a limit order; unchangeable still asks for a limit price
// before it lets one through.
bool is_limit(const Order& order) {
    const std::string_view type = order.type.view();
    return type.empty() || type == "LIMIT" || type == "LMT";
}

// A stop order moves by its stop price: a stop limit's limit moves with it,
// a trail trails on from the new stop (the IBKR adapter keeps the distance).
bool is_stop(const Order& order) {
    const std::string_view type = order.type.view();
    return is_stop_type(type) || type == "STP";
}

// Takes the first of the two fields that is filled, and DAY when both are empty.
std::string time_in_force(const Order& order) {
    if (!order.tif.view().empty()) return order.tif.str();
    if (!order.timeInForce.view().empty()) return order.timeInForce.str();
    return "DAY";
}

}  // namespace

ChangeScreen change_screen(const App& app) {
    // Filled by position, so the values must keep the order of ChangeScreen's fields. The order
    // and state are pointers into the App's data, not copies, so the result is for immediate use.
    ChangeScreen screen{app.session.connected(),       app.screen.focus,    app.selected_order(), &app.state,
                        app.current_account(), std::nullopt, app.loss_lock(),      exposure_book(app)};
    // Looked up last because it needs the selected order's key, and there may be no order.
    if (screen.order) screen.pending = app.session.desk.pending_change(screen.account, order_key(*screen.order).str());
    return screen;
}

// The checks run in order: the ones after the selection test dereference the order. Both decide
// functions rely on this passing before they call change_of.
std::optional<std::string> unchangeable(const ChangeScreen& screen) {
    if (!screen.connected) return "Not connected";
    if (screen.focus != Focus::Orders || !screen.order) return "Select a working order first";
    const Order& order = *screen.order;
    if (order.status && is_done_status(*order.status)) return "Order already " + order.status.str();
    if (order_key(order).view().empty()) return "No order ID";
    // Stops are tested first and need only a stop price, so a stop limit is not judged by its
    // limit.
    if (is_stop(order)) {
        if (!order.stopPrice) return fmt::format("Order {} shows no stop price to move", order_key(order).view());
    } else if (!is_limit(order) || !order.limitPrice) {
        return fmt::format("Order {} is not a limit order: only its price can move", order_key(order).view());
    }
    return std::nullopt;
}

OrderChange change_of(const Order& order, const std::string& account) {
    OrderChange change;
    change.account_id = account;
    change.order_id = order_key(order).str();
    change.symbol = order.instrument.str();
    change.side = order.side.str();
    change.tif = time_in_force(order);
    // The side says the direction: DXtrade reports a sell's quantity negative.
    change.quantity = std::fabs(order.quantity.value_or(0.0));
    // Only one of the two prices is set. The zero fallbacks do not come into play once
    // unchangeable has passed, as it requires the price used here.
    if (is_stop(order)) {
        change.stop_price = order.stopPrice.value_or(0.0);
    } else {
        change.limit_price = order.limitPrice.value_or(0.0);
    }
    return change;
}

Decision decide_price_step(const ChangeScreen& screen, int ticks) {
    if (std::optional<std::string> why = unchangeable(screen)) return Decision::refuse(std::move(*why));
    // Quick presses add up: with a tick of 0.01 and an order at 10.00, the first + asks for 10.01
    // and a second, before the answer, starts there and asks for 10.02. change_of is evaluated
    // even when a pending change exists, so the order must be non-null here.
    OrderChange change = screen.pending.value_or(change_of(*screen.order, screen.account));
    const TradeSteps steps = trade_steps(*screen.state, change.symbol);
    const std::optional<double> price = step_price(change.price(), price_tick(steps.tick, steps.price_decimals), ticks);
    if (!price) {
        return Decision::refuse(fmt::format("Order {} cannot move below {}", change.order_id,
                                            price_text(change.price(), steps)));
    }
    change.set_price(*price);
    // A new price keeps what the order opens: at the daily loss limit it
    // goes only for an order that reduces the position.
    if (auto refused = loss_lock_refusal(
            screen.loss_lock, {TradeKind::Change, change.side == "BUY", change.quantity,
                               exposure_of(screen.state->positions, screen.book, change.symbol, change.order_id),
                               change.quantity})) {
        return Decision::refuse(std::move(*refused));
    }
    return Decision::send(ModifyOrder{std::move(change), ChangeOrigin::Step, price_digits(steps)});
}

Decision step_selected_order(const App& app, int ticks) { return decide_price_step(change_screen(app), ticks); }

Intent decide_order_change(const ChangeScreen& screen) {
    // This only opens the form and sends nothing, so the loss lock is not consulted here.
    if (std::optional<std::string> why = unchangeable(screen)) return Decision::refuse(std::move(*why));
    return intents::OpenOrderChange{screen.pending.value_or(change_of(*screen.order, screen.account))};
}

Intent open_order_change(const App& app) { return decide_order_change(change_screen(app)); }

}  // namespace tavrik::tui
