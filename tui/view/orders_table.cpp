// Orders table: the session's orders, newest first, with the realised P&L
// of closing fills.

#include "tui/app.h"
#include "tui/view/bands.h"
#include "tui/view/format.h"
#include "tui/view/palette.h"
#include "tui/view/table_window.h"

namespace tavrik::tui {

namespace {

// The time of day of an ISO 8601 timestamp; shorter texts whole.
std::string time_cell(const Order& order) {
    const std::string& text =
        order.transactionTime ? *order.transactionTime : order.issueTime ? *order.issueTime : std::string("--");
    return text.size() >= 19 ? text.substr(11, 8) : text;
}

ui::Span pnl_cell(const Order& order, bool done, const std::unordered_map<std::string, double>& pnl) {
    namespace pal = palette;
    const std::optional<std::string> key = order_key(order);
    const auto it = key ? pnl.find(*key) : pnl.end();
    if (it == pnl.end()) return {"", done ? pal::kDoneRow : pal::kDefault};
    const bool gain = it->second >= 0;
    std::string text = gain ? ::fmt::format("+{:.2f}", it->second) : ::fmt::format("{:.2f}", it->second);
    if (!done) return {std::move(text), pal::kDefault};
    return {std::move(text), gain ? pal::kGain : pal::kLoss};
}

ui::Row order_row(const Order& order, bool focused, const std::unordered_map<std::string, double>& pnl) {
    namespace pal = palette;
    const std::string status = order.status.value_or("?");
    const bool done = is_done_status(status);
    const std::string side = order.side.value_or("?");
    std::vector<ui::Span> cells{
        {order.instrument.value_or("?"), pal::kText},
        {side, side == "BUY" ? pal::kPositive : pal::kNegative},
        {order.type.value_or("?"), pal::kText},
        {::fmt::format("{:.1f}", std::fabs(order.quantity.value_or(0.0))), pal::kText},
        {fmt(order.limitPrice), pal::kText},
        {fmt(order.averagePrice), pal::kText},
        pnl_cell(order, done, pnl),
        {status, pal::kAccent},
        {time_cell(order), pal::kText},
        {focused && !done ? "x:cancel" : "", pal::kLabel},
    };
    if (!done) return ui::Row{std::move(cells), pal::kDefault};
    // A finished order is grayed out whole; only its P&L keeps a colour.
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i != 6) cells[i].style = pal::kDoneRow;
    }
    return ui::Row{std::move(cells), pal::kDoneRow};
}

}  // namespace

void draw_orders_table(ui::Buffer& buf, ui::Rect area, App& app) {
    namespace pal = palette;
    const bool focused = app.focus == Focus::Orders;
    const std::vector<const Order*>& rows = app.listed_orders();
    const auto& pnl = app.listed_pnl();
    const TableWindow window = table_window(app.orders_table, rows.size(), area.height);

    ui::Table table;
    std::vector<ui::Span> header;
    for (const char* name : {"Symbol", "Side", "Type", "Qty", "Limit", "Fill", "P&L", "Status", "Time", ""}) {
        header.push_back({name, pal::kTableHeader});
    }
    table.header = ui::Row{std::move(header), pal::kTableHeader};
    table.widths_percent = {10, 7, 7, 7, 8, 8, 9, 12, 12, 10};
    table.highlight_style = pal::kSelectedRow;
    const std::string title = focused ? ::fmt::format(" Orders ({}) — Tab:switch ", rows.size())
                                      : ::fmt::format(" Orders ({}) ", rows.size());
    table.block = ui::Block{title, focused ? pal::kBorderFocused : pal::kBorder, pal::kDefault};
    table.rows.reserve(window.count);
    for (size_t i = window.first; i < window.first + window.count; ++i) {
        table.rows.push_back(order_row(*rows[i], focused, pnl));
    }

    ui::TableState local = window.local;
    ui::render_table(buf, area, table, local);
}

}  // namespace tavrik::tui
