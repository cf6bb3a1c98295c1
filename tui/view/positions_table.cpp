// Positions table: one row per open position of the current account.

#include "tui/app.h"
#include "tui/model/open_pnl.h"
#include "tui/model/positions.h"
#include "tui/view/bands.h"
#include "tui/view/fitted_table.h"
#include "tui/view/format.h"
#include "tui/view/palette.h"
#include "tui/view/table_window.h"

namespace tavrik::tui {

namespace {

// Left out first when the width runs out: the hint, the cost basis, the
// cost, then the open P&L; symbol and quantity always stay.
const std::vector<FittedColumn>& position_columns() {
    // The third value of a column is its turn to be dropped, lowest first, and 0 means it stays.
    // The order of the columns must match that of the cells in position_row, as nothing but
    // position ties them together.
    static const std::vector<FittedColumn> columns{
        {"Symbol", false, 0, 4}, {"Qty", true, 0, 0},         {"Open P&L", true, 4, 0},
        {"Cost", true, 3, 0},    {"Cost Basis", true, 2, 0}, {"", false, 1, 0},
    };
    return columns;
}

// quantity × (last − average price) from the live quote; "--" without one.
FittedCell open_pnl_cell(const Position& position, const std::string& symbol, const App& app) {
    const Palette& pal = app.palette();
    const auto quote = app.state.quotes.find(symbol);
    // A symbol without a quote is passed on as a null pointer, and the missing result that follows
    // is drawn faint.
    const std::optional<double> pnl = open_pnl(position, quote == app.state.quotes.end() ? nullptr : &quote->second);
    if (!pnl) return {fmt(pnl), pal.faint, {}};
    const int direction = profit_direction(*pnl);
    const std::string prefix = profit_prefix(*pnl, pal, true);
    // A result that counts as neither profit nor loss takes the ordinary text style.
    const ui::Style style = direction > 0 ? pal.positive : direction < 0 ? pal.negative : pal.text;
    FittedCell cell = figure_cell(profit_text(*pnl, pal, true), *pnl, style);
    // The compact form is made from the bare number, so the prefix of the full text has to be put
    // back or a narrow column would lose it. An empty compact form stays empty, as a prefix alone
    // would look like a figure.
    if (!cell.compact.empty()) cell.compact = prefix + cell.compact;
    return cell;
}

FittedRow position_row(const Position& position, const App& app) {
    const std::string symbol = position_symbol(position).value_or("?");
    const Palette& pal = app.palette();
    const bool active = app.screen.active_symbol && *app.screen.active_symbol == symbol;
    // A missing quantity counts as 0: it is drawn as "0.0" in the positive style and gets no close
    // hint. A short of 5 shows "-5.0" in the negative style.
    const double quantity = position.quantity.value_or(0.0);
    const bool focused = app.screen.focus == Focus::Positions;
    return FittedRow{{
        {symbol, active ? pal.accent_bold : pal.text_bold, {}},
        figure_cell(::fmt::format("{:.1f}", quantity), quantity, quantity >= 0 ? pal.positive : pal.negative),
        open_pnl_cell(position, symbol, app),
        figure_cell(fmt(position.cost), position.cost, pal.text),
        figure_cell(fmt(position.costBasis), position.costBasis, pal.text),
        {focused && quantity != 0 ? "x:close" : "", pal.label, {}},
    }, pal.base};
}

}  // namespace

void draw_positions_table(ui::Buffer& buf, ui::Rect area, const App& app) {
    const Palette& pal = app.palette();
    const std::vector<Position>& positions = app.state.positions;
    const bool focused = app.screen.focus == Focus::Positions;
    // Picks the rows that fit the height around the selection and the scroll offset. Only those
    // are built below, so a long list costs no more than a screenful.
    const TableWindow window = table_window(app.selected_row(Focus::Positions), app.screen.positions_table.offset, positions.size(), area.height);

    ui::Table table;
    table.highlight_style = focused ? pal.selected_row : pal.selected_row_unfocused;
    const std::string title = focused ? ::fmt::format(" Positions ({}) — Tab:switch ", positions.size())
                                      : ::fmt::format(" Positions ({}) ", positions.size());
    table.block = ui::Block{title, focused ? pal.border_focused : pal.border, pal.base};
    std::vector<FittedRow> shown;
    shown.reserve(window.count);
    // The index runs over the full list and isn't checked here; it relies on the window staying
    // within the size passed to table_window.
    for (size_t i = window.first; i < window.first + window.count; ++i) shown.push_back(position_row(positions[i], app));
    fit_table(table, position_columns(), std::move(shown), pal.table_header, area.width);

    // The table holds only the window's rows, so it is drawn with the window's own state and not
    // with the selection's index in the full list. It is a copy, as the window is const.
    ui::TableState local = window.local;
    ui::render_table(buf, area, table, local);
}

}  // namespace tavrik::tui
