// Positions table: one row per open position of the current account.

#include "tui/app.h"
#include "tui/model/positions.h"
#include "tui/view/bands.h"
#include "tui/view/format.h"
#include "tui/view/palette.h"
#include "tui/view/table_window.h"

namespace tavrik::tui {

namespace {

ui::Row position_row(const Position& position, const App& app) {
    const std::string symbol = position_symbol(position).value_or("?");
    const Palette& pal = app.palette();
    const bool active = app.active_symbol && *app.active_symbol == symbol;
    const double quantity = position.quantity.value_or(0.0);
    const bool focused = app.focus == Focus::Positions;
    return ui::Row{{
        {symbol, active ? pal.accent_bold : pal.text_bold},
        {::fmt::format("{:.1f}", quantity), quantity >= 0 ? pal.positive : pal.negative},
        {fmt(position.cost), pal.text},
        {fmt(position.costBasis), pal.text},
        {focused && quantity != 0 ? "x:close" : "", pal.label},
    }, pal.base};
}

}  // namespace

void draw_positions_table(ui::Buffer& buf, ui::Rect area, App& app) {
    const Palette& pal = app.palette();
    const std::vector<Position>& positions = app.state.positions;
    const bool focused = app.focus == Focus::Positions;
    const TableWindow window = table_window(app.selected_row(Focus::Positions), app.positions_table.offset, positions.size(), area.height);

    ui::Table table;
    table.header = ui::Row{{{"Symbol", pal.table_header},
                            {"Qty", pal.table_header},
                            {"Cost", pal.table_header},
                            {"Cost Basis", pal.table_header},
                            {"", pal.table_header}},
                           pal.table_header};
    table.widths_percent = {28, 15, 20, 22, 15};
    table.highlight_style = focused ? pal.selected_row : pal.selected_row_unfocused;
    const std::string title = focused ? ::fmt::format(" Positions ({}) — Tab:switch ", positions.size())
                                      : ::fmt::format(" Positions ({}) ", positions.size());
    table.block = ui::Block{title, focused ? pal.border_focused : pal.border, pal.base};
    table.rows.reserve(window.count);
    for (size_t i = window.first; i < window.first + window.count; ++i) table.rows.push_back(position_row(positions[i], app));

    ui::TableState local = window.local;
    ui::render_table(buf, area, table, local);
}

}  // namespace tavrik::tui
