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
    namespace pal = palette;
    const std::string symbol = position_symbol(position).value_or("?");
    const bool active = app.active_symbol && *app.active_symbol == symbol;
    const double quantity = position.quantity.value_or(0.0);
    const bool focused = app.focus == Focus::Positions;
    return ui::Row{{
        {symbol, active ? pal::kAccentBold : pal::kTextBold},
        {::fmt::format("{:.1f}", quantity), quantity >= 0 ? pal::kPositive : pal::kNegative},
        {fmt(position.cost), pal::kText},
        {fmt(position.costBasis), pal::kText},
        {focused && quantity != 0 ? "x:close" : "", pal::kLabel},
    }, pal::kDefault};
}

}  // namespace

void draw_positions_table(ui::Buffer& buf, ui::Rect area, App& app) {
    namespace pal = palette;
    const std::vector<Position>& positions = app.state.positions;
    const bool focused = app.focus == Focus::Positions;
    const TableWindow window = table_window(app.positions_table, positions.size(), area.height);

    ui::Table table;
    table.header = ui::Row{{{"Symbol", pal::kTableHeader},
                            {"Qty", pal::kTableHeader},
                            {"Cost", pal::kTableHeader},
                            {"Cost Basis", pal::kTableHeader},
                            {"", pal::kTableHeader}},
                           pal::kTableHeader};
    table.widths_percent = {28, 15, 20, 22, 15};
    table.highlight_style = pal::kSelectedRow;
    const std::string title = focused ? ::fmt::format(" Positions ({}) — Tab:switch ", positions.size())
                                      : ::fmt::format(" Positions ({}) ", positions.size());
    table.block = ui::Block{title, focused ? pal::kBorderFocused : pal::kBorder, pal::kDefault};
    table.rows.reserve(window.count);
    for (size_t i = window.first; i < window.first + window.count; ++i) table.rows.push_back(position_row(positions[i], app));

    ui::TableState local = window.local;
    ui::render_table(buf, area, table, local);
}

}  // namespace tavrik::tui
