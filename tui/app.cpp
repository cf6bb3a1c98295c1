#include "tui/app.h"

#include "tui/connection.h"
#include "tui/model/realised_pnl.h"

namespace tavrik::tui {

App::App(Config config_in)
    : config(std::move(config_in)),
      refresh_ms(config.tui.refresh_ms),
      connector(adapter_connect),
      clock([] { return std::chrono::system_clock::now(); }) {
    ThemeChoice chosen = choose_theme(config.theme, colour_available);
    theme = chosen.theme;
    if (chosen.note) status_message = std::move(*chosen.note);
}

void SessionOrders::upsert(const Text& key, const Order& order) {
    auto [it, inserted] = map_.try_emplace(key, order);
    if (inserted) {
        ++generation_;
    } else if (!(it->second == order)) {
        // Assigning over the stored version reuses its string buffers.
        it->second = order;
        ++generation_;
    }
}

Order& SessionOrders::operator[](const Text& key) {
    ++generation_;
    return map_[key];
}

void SessionOrders::clear() {
    map_.clear();
    ++generation_;
}

void App::sync_session_orders() {
    const std::optional<std::string> current = state.current_account_id();
    if (pending_switch) {
        if (current != pending_switch) return;
        pending_switch.reset();
    }
    if (current && orders_account && *current != *orders_account) session_orders.clear();
    if (current) orders_account = current;
    for (const Order& order : state.orders) {
        const Text key = order_key(order);
        if (key && !key->empty()) session_orders.upsert(key, order);
    }
}

std::optional<std::string> App::selected_symbol() const {
    return selected_row_symbol(focus, positions_table.selected, orders_table.selected, state.positions,
                               listed_orders());
}

std::vector<Order> App::changed_orders(const std::vector<Order>& orders) const {
    std::vector<Order> changed;
    for (const Order& order : orders) {
        const Text key = order_key(order);
        if (key && session_orders.count(key) && session_orders.at(key) == order) continue;
        changed.push_back(order);
    }
    return changed;
}

void App::take_orders(events::Orders orders) {
    if (order_logger) order_logger->log_orders(orders.account_id, changed_orders(orders.orders));
    state.apply(std::move(orders));
    // Each order list replaces the state's orders, so merge it before the
    // next one arrives.
    sync_session_orders();
}

const std::vector<const Order*>& App::listed_orders() const {
    if (order_views_.sorted_for != session_orders.generation()) {
        std::vector<const Order*> orders;
        orders.reserve(session_orders.size());
        for (const auto& [key, order] : session_orders) orders.push_back(&order);
        order_views_.sorted = sorted_orders(std::move(orders));
        order_views_.sorted_for = session_orders.generation();
    }
    return order_views_.sorted;
}

const std::unordered_map<std::string, double>& App::listed_pnl() const {
    // What is held now prices the closes of positions opened before the day.
    if (order_views_.pnl_for != session_orders.generation() || order_views_.pnl_positions != state.positions) {
        order_views_.pnl = realised_pnl(listed_orders(), state.positions);
        order_views_.pnl_for = session_orders.generation();
        order_views_.pnl_positions = state.positions;
    }
    return order_views_.pnl;
}

}  // namespace tavrik::tui
