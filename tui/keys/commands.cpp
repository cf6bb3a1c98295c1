/*
 * Decides what the refresh key and the close-or-cancel key send. The wrappers refresh and
 * close_or_cancel read App, and the decide_ functions beneath them see only the values passed in.
 * For a close or cancel, selection_screen gathers those values, the focus picks the table, and the
 * result is a ClosePosition with its clearing commands, a CancelOrder or a refusal.
 */
#include "tui/keys/commands.h"

#include "tui/app.h"
#include "tui/quote_requests.h"
#include "tui/trading_day.h"
#include "tui/keys/close_plan.h"
#include "tui/exposure_view.h"
#include "tui/model/orders.h"
#include "tui/model/positions.h"

namespace tavrik::tui {

Decision decide_refresh(bool connected, const std::optional<std::string>& account, HistoryRange today,
                        std::vector<std::string> quote_symbols) {
    if (!connected) return Decision::refuse("Not connected");
    // With no account on screen the command carries an empty account id.
    return Decision::send(Refresh{account.value_or(""), today, std::move(quote_symbols)});
}

Decision refresh(const App& app) {
    const auto [from, to] = today_order_range_ms(app);
    return decide_refresh(app.session.connected(), app.state.current_account_id(), {from, to}, quotes_on_screen(app));
}

namespace {

// "x" acts on the selected item only, never on a row it was not shown on.
constexpr const char* kSelectFirst = "Select a position or order first";

Decision close_selected_position(const SelectionScreen& screen) {
    if (!screen.position) return Decision::refuse(kSelectFirst);
    const Position& position = *screen.position;
    const std::string symbol = position_symbol(position).value_or("");
    if (symbol.empty()) return Decision::refuse("No symbol for position");
    // Both pointers default to null in SelectionScreen and must be set by here.
    return decide_close(position, symbol, screen.book, *screen.state, *screen.limits);
}

Decision cancel_selected_order(const SelectionScreen& screen) {
    if (!screen.order) return Decision::refuse(kSelectFirst);
    const Order& order = *screen.order;
    // An order with no status passes this check and can still be cancelled.
    if (order.status && is_done_status(*order.status)) return Decision::refuse("Order already " + order.status.str());
    const std::optional<std::string> id = order_key(order);
    if (!id || id->empty()) return Decision::refuse("No order ID");
    return Decision::send(CancelOrder{screen.state->current_account_id().value_or(""), *id, order.instrument.str()});
}

}  // namespace

SelectionScreen selection_screen(const App& app) {
    // The state and limits pointers refer into `app`, so the result must not outlive it.
    return {app.session.connected(), app.screen.focus, app.selected_position(), app.selected_order(), &app.state,
            &app.config.account, exposure_book(app)};
}

Decision decide_close_or_cancel(const SelectionScreen& screen) {
    if (!screen.connected) return Decision::refuse("Not connected");
    // A watchlist row is neither a position nor an order.
    if (screen.focus == Focus::Watchlist) {
        return Decision::refuse("Nothing to close in the watchlist (Delete removes the row)");
    }
    // Any focus other than Positions and Watchlist lands on the order branch.
    return screen.focus == Focus::Positions ? close_selected_position(screen) : cancel_selected_order(screen);
}

Decision close_or_cancel(const App& app) { return decide_close_or_cancel(selection_screen(app)); }

}  // namespace tavrik::tui
