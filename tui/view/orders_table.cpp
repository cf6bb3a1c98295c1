// Orders table: the session's orders, newest first (a bracket's stop and
// target marked "└" under their entry), with the realised P&L of closing
// fills.

#include "tui/app.h"
#include "tui/model/local_time.h"
#include "tui/model/order_alerts.h"
#include "tui/model/orders.h"
#include "tui/view/bands.h"
#include "tui/view/fitted_table.h"
#include "tui/view/format.h"
#include "tui/view/palette.h"
#include "tui/view/table_window.h"

namespace tavrik::tui {

namespace {

// The time of day of an ISO 8601 timestamp in the local zone; shorter texts whole.
std::string time_cell(const Order& order, const date::time_zone* zone) {
    const std::string_view text =
        order.transactionTime ? *order.transactionTime : order.issueTime ? *order.issueTime : "--";
    return local_time_of_day(text, zone);
}

FittedCell pnl_cell(const Order& order, bool done, const std::unordered_map<std::string, double>& pnl,
                    const Palette& pal) {
    const std::optional<std::string> key = order_key(order);
    const auto it = key ? pnl.find(*key) : pnl.end();
    if (it == pnl.end()) return {"", done ? pal.done_row : pal.base, {}};
    const int direction = profit_direction(it->second);
    const std::string prefix = profit_prefix(it->second, pal, true);
    const ui::Style done_style = direction > 0 ? pal.gain : direction < 0 ? pal.loss : pal.done_row;
    FittedCell cell = figure_cell(profit_text(it->second, pal, true), it->second, done ? done_style : pal.base);
    if (!cell.compact.empty()) cell.compact = prefix + cell.compact;
    return cell;
}

// Left out first when the width runs out: the hint, the time, the type, the
// fill, the P&L. Symbol, side, quantity, limit and status always stay. The
// time's title names the zone it is in ("Time EDT"), as the journal's
// times carry their offset: the same instant reads the same in both.
std::vector<FittedColumn> order_columns(std::string_view time_title) {
    return {
        {"Symbol", false, 0, 4}, {"Side", false, 0, 0}, {"Type", false, 3, 0},
        {"Qty", true, 0, 0},     {"Limit", true, 0, 0}, {"Fill", true, 4, 0},
        {"P&L", true, 5, 0},     {"Status", false, 0, 4}, {time_title, false, 2, 0},
        {"", false, 1, 0},
    };
}

// A stop has no limit: its price is the stop price.
std::optional<double> order_price(const Order& order) {
    if (order.limitPrice) return order.limitPrice;
    return order.stopPrice;
}

// `branch`: the order is a bracket's stop or target listed under its entry.
FittedRow order_row(const Order& order, bool branch, bool focused, const std::unordered_map<std::string, double>& pnl,
                    const date::time_zone* zone, const Palette& pal) {
    const std::string status = order.status.value_or("?");
    const bool done = is_done_status(status);
    const std::string side = order.side.value_or("?");
    const double quantity = std::fabs(order.quantity.value_or(0.0));
    const std::optional<double> price = order_price(order);
    std::vector<FittedCell> cells{
        {(branch ? "└ " : "") + order.instrument.value_or("?"), pal.text, {}},
        {side, side == "BUY" ? pal.positive : pal.negative, {}},
        {order.type.value_or("?"), pal.text, {}},
        figure_cell(::fmt::format("{:.1f}", quantity), quantity, pal.text),
        figure_cell(fmt(price), price, pal.text),
        figure_cell(fmt(order.averagePrice), order.averagePrice, pal.text),
        pnl_cell(order, done, pnl, pal),
        {status, pal.accent, {}},
        {time_cell(order, zone), pal.text, {}},
        {focused && !done ? "x:cancel" : "", pal.label, {}},
    };
    if (!done) return FittedRow{std::move(cells), pal.base};
    // A finished order is grayed out whole; only its P&L keeps a colour.
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i != 6) cells[i].style = pal.done_row;
    }
    return FittedRow{std::move(cells), pal.done_row};
}

// A row whose order just filled or was rejected is shown reversed for a
// moment (config.tui.alerts).
void flash_rows(ui::Table& table, const std::vector<const Order*>& orders, size_t first, const App& app) {
    if (app.screen.flashes.empty()) return;
    const auto now = app.clock();
    for (size_t i = 0; i < table.rows.size(); ++i) {
        const std::optional<std::string> key = order_key(*orders[first + i]);
        const auto until = key ? app.screen.flashes.find(*key) : app.screen.flashes.end();
        if (until == app.screen.flashes.end() || !flash_shown(until->second, now)) continue;
        ui::Row& row = table.rows[i];
        row.style.reverse = true;
        for (ui::Span& cell : row.cells) cell.style.reverse = true;
    }
}

}  // namespace

void draw_orders_table(ui::Buffer& buf, ui::Rect area, const App& app) {
    const Palette& pal = app.palette();
    const bool focused = app.screen.focus == Focus::Orders;
    const std::vector<const Order*>& rows = app.listed_orders();
    const auto& pnl = app.listed_pnl();
    const TableWindow window = table_window(app.selected_row(Focus::Orders), app.screen.orders_table.offset, rows.size(), area.height);

    ui::Table table;
    table.highlight_style = focused ? pal.selected_row : pal.selected_row_unfocused;
    const std::string title = focused ? ::fmt::format(" Orders ({}) — Tab:switch ", rows.size())
                                      : ::fmt::format(" Orders ({}) ", rows.size());
    table.block = ui::Block{title, focused ? pal.border_focused : pal.border, pal.base};
    std::vector<FittedRow> shown;
    shown.reserve(window.count);
    const date::time_zone* zone = display_zone();
    for (size_t i = window.first; i < window.first + window.count; ++i) {
        shown.push_back(order_row(*rows[i], listed_under_parent(rows, i), focused, pnl, zone, pal));
    }
    const std::string time_title = "Time " + zone_abbreviation(zone, app.clock());
    fit_table(table, order_columns(time_title), std::move(shown), pal.table_header, area.width);
    flash_rows(table, rows, window.first, app);

    ui::TableState local = window.local;
    ui::render_table(buf, area, table, local);
}

}  // namespace tavrik::tui
