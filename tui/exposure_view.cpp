/*
 * Reduces the desk's unanswered commands to the trades they stand for and joins them with the
 * orders and closes the App holds. exposure_book rebuilds that list from the desk on each call, so
 * it follows the desk without state of its own.
 */
#include "tui/exposure_view.h"

#include "tui/app.h"

namespace tavrik::tui {

std::vector<QueuedTrade> queued_trades(const std::deque<OrderDesk::Unanswered>& unanswered) {
    using Kind = QueuedTrade::Kind;
    std::vector<QueuedTrade> trades;
    // Rows keep the desk's order, oldest command first, and one command can give several: a stop
    // that replaces two others gives Cancel, Cancel, Order.
    for (const OrderDesk::Unanswered& u : unanswered) {
        if (const auto* c = std::get_if<PlaceOrder>(&u.command)) {
            trades.push_back({Kind::Order, c->order.symbol, c->order.side == "BUY", c->order.quantity, {}, {}});
        } else if (const auto* c = std::get_if<PlaceBracket>(&u.command)) {
            // Its stop and target act on the entry's fill only: the entry is the exposure.
            trades.push_back({Kind::Order, c->bracket.symbol, c->bracket.side == "BUY", c->bracket.quantity, {}, {}});
        } else if (const auto* c = std::get_if<PlaceStop>(&u.command)) {
            // The stops it replaces go first: their cancels are on the desk with it.
            for (const std::string& old : c->replaces) trades.push_back({Kind::Cancel, {}, true, 0, old, {}});
            trades.push_back({Kind::Order, c->order.symbol, c->order.side == "BUY", c->order.quantity, {}, {}, true});
        } else if (const auto* c = std::get_if<ClosePosition>(&u.command)) {
            // Side and quantity are only fillers here; the position id says what is closed.
            trades.push_back({Kind::Close, c->symbol, true, 0, {}, c->position_id});
        } else if (const auto* c = std::get_if<CancelOrder>(&u.command)) {
            trades.push_back({Kind::Cancel, {}, true, 0, c->order_id, {}});
        } else if (const auto* c = std::get_if<ModifyOrder>(&u.command)) {
            trades.push_back({Kind::Change, c->change.symbol, c->change.side == "BUY", c->change.quantity,
                              c->change.order_id, {}});
        }
    }
    return trades;
}

ExposureBook exposure_book(const App& app) {
    // In the current session, an accepted order with an id passes from the queued trades to
    // answered_orders when take_answer runs, so it stays in the book between its answer and its
    // report.
    return {app.current_account(), app.listed_orders(), queued_trades(app.session.desk.unanswered()),
            app.orders.answered_closes, app.orders.answered_orders};
}

}  // namespace tavrik::tui
