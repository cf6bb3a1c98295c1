#include "tui/app.h"

#include "tui/connection.h"
#include "tui/loss_latch_file.h"
#include "tui/model/loss_lock.h"
#include "tui/model/open_pnl.h"
#include "tui/model/order_alerts.h"
#include "tui/model/order_pnl.h"
#include "tui/model/order_words.h"
#include "tui/model/realised_pnl.h"
#include "tui/reconnect.h"
#include "tui/view/palette.h"

namespace tavrik::tui {

const Palette& App::palette() const { return palette_for(screen.theme); }

App::App(Config config_in)
    : config(std::move(config_in)),
      connector(adapter_connect),
      clock([] { return std::chrono::system_clock::now(); }),
      jitter(random_unit) {
    screen.refresh_ms = config.tui.refresh_ms;
    ThemeChoice chosen = choose_theme(config.theme, screen.colour_available);
    screen.theme = chosen.theme;
    if (chosen.note) messages.notice(std::move(*chosen.note), clock());
}

void App::sync_session_orders() {
    const std::optional<std::string> current = state.current_account_id();
    if (session.pending_switch) {
        if (current != session.pending_switch) return;
        session.pending_switch.reset();
    }
    if (current && orders.account && *current != *orders.account) orders.session_orders.clear();
    if (current) orders.account = current;
    const auto now = clock();
    for (const Order& order : state.orders) {
        const Text key = order_key(order);
        if (!key || key->empty()) continue;
        note_change(key, order, now);
        orders.session_orders.upsert(key, order);
    }
}

void App::note_change(const Text& key, const Order& order, std::chrono::system_clock::time_point now) {
    // A reconnected session's first report of an order is compared with the
    // version the screen held when the connection was lost.
    const std::optional<Order> before_loss = orders.session_orders.count(key) ? std::nullopt : take_order_before_loss(*this, key);
    const Order* before = orders.session_orders.count(key) ? &orders.session_orders.at(key) : before_loss ? &*before_loss : nullptr;
    const OrderAlert alert = order_alert(before, order, now);
    if (alert == OrderAlert::None) return;
    const bool flash = flashes_row(config.tui.alerts, alert);
    if (alert == OrderAlert::Reject) say_rejection(order, now, flash);
    // A fill is told by the bell or the row's flash; the log keeps its
    // words, and the footer what it said.
    if (alert == OrderAlert::Fill && config.tui.alerts != AlertMode::Off) {
        messages.log(filled_text(order), now, MessageKind::Alert);
    }
    if (rings_bell(config.tui.alerts, alert)) ++screen.bells_due;
    if (flash) screen.flashes[key.str()] = now + kFlashTime;
}

void App::say_rejection(const Order& order, std::chrono::system_clock::time_point now, bool flash) {
    std::string text = rejected_text(order);
    if (screen.mode == Mode::OrderEntry) {
        screen.order_entry.message = text;
        if (flash) screen.order_entry.message_flash_until = now + kFlashTime;
    }
    // A rejection at placement was the answer already (DXtrade answers the
    // order with its reason): said once.
    if (messages.footer() != text) messages.answer(std::move(text), now, MessageKind::Rejection);
}

std::optional<double> App::day_pnl() const {
    const AccountMetrics* metrics = state.metrics ? &*state.metrics : nullptr;
    std::optional<double> realised = metrics ? metrics->dayClosedPl : std::nullopt;
    // An empty P&L map leaves the realised figure unknown instead of 0. Without a broker figure,
    // listed closes of 120 and -50 give 70.
    if (!realised && !listed_pnl().empty()) {
        realised = 0.0;
        for (const auto& [key, pnl] : listed_pnl()) *realised += pnl;
    }
    // Nothing held is nothing open; with nothing known at all the day stays unknown.
    std::optional<double> open =
        state.positions.empty() ? std::nullopt : positions_open_pnl(state.positions, state.quotes);
    if (!open && metrics) open = metrics->openPl;
    // The tui:: is needed because inside the class the member day_pnl hides the free function.
    return tui::day_pnl(metrics, realised, open);
}

LossLatch App::loss_latch_now() const {
    // Without a limit and not locked there is nothing to latch: no need to
    // look up the day on every frame.
    const std::optional<double>& limit = config.account.max_daily_loss;
    if (!risk.loss_latch.locked && !(limit && *limit > 0.0)) return LossLatch{risk.loss_latch.day, limit, false};
    return next_latch(risk.loss_latch, new_york_day(clock()), config.account.max_daily_loss, day_pnl());
}

void App::note_loss_lock() {
    const LossLatch next = loss_latch_now();
    const bool newly_locked = next.locked && !(risk.loss_latch.locked && risk.loss_latch.day == next.day);
    risk.loss_latch = next;
    if (!newly_locked || !risk.latch_file) return;
    if (Status kept = save_loss_latch(*risk.latch_file, next); !kept) {
        messages.notice("The daily loss lock is not kept for a restart: " + kept.error().display(), clock());
    }
}

std::optional<double> App::loss_lock() const { return locked_limit(loss_latch_now()); }

bool App::loss_locked() const { return loss_lock().has_value(); }

std::string App::current_account() const { return state.current_account_id().value_or(""); }

std::optional<size_t> App::selected_row(Focus table) const {
    // While a switch waits for the broker, no row is either account's for sure.
    if (session.pending_switch && table != Focus::Watchlist) return std::nullopt;
    switch (table) {
        case Focus::Positions: return row_of(screen.positions_table.item, current_account(), state.positions);
        case Focus::Orders: return row_of(screen.orders_table.item, current_account(), listed_orders());
        case Focus::Watchlist: return watch_row_of(screen.watchlist_table.item, config.watchlist.symbols);
    }
    return std::nullopt;
}

size_t App::row_count(Focus table) const {
    switch (table) {
        case Focus::Positions: return state.positions.size();
        case Focus::Orders: return listed_orders().size();
        case Focus::Watchlist: return config.watchlist.symbols.size();
    }
    return 0;
}

void App::select_row(Focus table, size_t row) {
    if (row >= row_count(table)) return;
    if (session.pending_switch && table != Focus::Watchlist) return;
    TableSelection& selected = screen.selection(table);
    switch (table) {
        case Focus::Positions: {
            const Position& position = state.positions[row];
            selected.item = item_at(current_account(), position);
            selected.symbol = row_symbol(position).value_or("");
            break;
        }
        case Focus::Orders: {
            const Order& order = *listed_orders()[row];
            selected.item = item_at(current_account(), order);
            // The trader chose this row: no earlier replacement pulls the
            // selection off it (onto the order that replaced it).
            orders.replaced.clear();
            selected.symbol = row_symbol(order).value_or("");
            break;
        }
        case Focus::Watchlist:
            selected.item = watch_item(config.watchlist.symbols[row]);
            selected.symbol = config.watchlist.symbols[row];
            break;
    }
}

const Position* App::selected_position() const {
    const std::optional<size_t> row = selected_row(Focus::Positions);
    return row ? &state.positions[*row] : nullptr;
}

const Order* App::selected_order() const {
    const std::optional<size_t> row = selected_row(Focus::Orders);
    // Points into session_orders, so it must not be kept across a clear().
    return row ? listed_orders()[*row] : nullptr;
}

std::optional<ItemKey> App::selected_item() const {
    if (!selected_row(screen.focus)) return std::nullopt;
    return screen.selection(screen.focus).item;
}

std::optional<std::string> App::selected_symbol() const {
    // A watchlist row becomes the active symbol only on Enter.
    if (screen.focus == Focus::Watchlist) return std::nullopt;
    if (screen.focus == Focus::Positions) {
        const Position* position = selected_position();
        return position ? row_symbol(*position) : std::nullopt;
    }
    const Order* order = selected_order();
    return order ? row_symbol(*order) : std::nullopt;
}

void App::take_orders(events::Orders list) {
    if (session.order_logger) session.order_logger->log_orders(list.account_id, list.orders);
    state.apply(std::move(list));
    // Each order list replaces the state's orders, so merge it before the
    // next one arrives.
    sync_session_orders();
}

}  // namespace tavrik::tui
