// Orders table: the session's orders, newest first, with the realised P&L
// of closing fills.

#include "tui/app.h"
#include "tui/model/local_time.h"
#include "tui/view/bands.h"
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

ui::Span pnl_cell(const Order& order, bool done, const std::unordered_map<std::string, double>& pnl,
                  const Palette& pal) {
    const std::optional<std::string> key = order_key(order);
    const auto it = key ? pnl.find(*key) : pnl.end();
    if (it == pnl.end()) return {"", done ? pal.done_row : pal.base};
    const bool gain = it->second >= 0;
    std::string text = gain ? ::fmt::format("{}+{:.2f}", pal.gain_mark, it->second)
                            : ::fmt::format("{}{:.2f}", pal.loss_mark, it->second);
    if (!done) return {std::move(text), pal.base};
    return {std::move(text), gain ? pal.gain : pal.loss};
}

ui::Row order_row(const Order& order, bool focused, const std::unordered_map<std::string, double>& pnl,
                  const date::time_zone* zone, const Palette& pal) {
    const std::string status = order.status.value_or("?");
    const bool done = is_done_status(status);
    const std::string side = order.side.value_or("?");
    std::vector<ui::Span> cells{
        {order.instrument.value_or("?"), pal.text},
        {side, side == "BUY" ? pal.positive : pal.negative},
        {order.type.value_or("?"), pal.text},
        {::fmt::format("{:.1f}", std::fabs(order.quantity.value_or(0.0))), pal.text},
        {fmt(order.limitPrice), pal.text},
        {fmt(order.averagePrice), pal.text},
        pnl_cell(order, done, pnl, pal),
        {status, pal.accent},
        {time_cell(order, zone), pal.text},
        {focused && !done ? "x:cancel" : "", pal.label},
    };
    if (!done) return ui::Row{std::move(cells), pal.base};
    // A finished order is grayed out whole; only its P&L keeps a colour.
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i != 6) cells[i].style = pal.done_row;
    }
    return ui::Row{std::move(cells), pal.done_row};
}

}  // namespace

void draw_orders_table(ui::Buffer& buf, ui::Rect area, App& app) {
    const Palette& pal = app.palette();
    const bool focused = app.focus == Focus::Orders;
    const std::vector<const Order*>& rows = app.listed_orders();
    const auto& pnl = app.listed_pnl();
    const TableWindow window = table_window(app.selected_row(Focus::Orders), app.orders_table.offset, rows.size(), area.height);

    ui::Table table;
    std::vector<ui::Span> header;
    for (const char* name : {"Symbol", "Side", "Type", "Qty", "Limit", "Fill", "P&L", "Status", "Time", ""}) {
        header.push_back({name, pal.table_header});
    }
    table.header = ui::Row{std::move(header), pal.table_header};
    table.widths_percent = {10, 7, 7, 7, 8, 8, 9, 12, 12, 10};
    table.highlight_style = focused ? pal.selected_row : pal.selected_row_unfocused;
    const std::string title = focused ? ::fmt::format(" Orders ({}) — Tab:switch ", rows.size())
                                      : ::fmt::format(" Orders ({}) ", rows.size());
    table.block = ui::Block{title, focused ? pal.border_focused : pal.border, pal.base};
    table.rows.reserve(window.count);
    const date::time_zone* zone = display_zone();
    for (size_t i = window.first; i < window.first + window.count; ++i) {
        table.rows.push_back(order_row(*rows[i], focused, pnl, zone, pal));
    }

    ui::TableState local = window.local;
    ui::render_table(buf, area, table, local);
}

}  // namespace tavrik::tui
