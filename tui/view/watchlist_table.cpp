// Watchlist: the quotes of the configured symbols side by side, with the
// change since the session's first price and the position held.

#include <cmath>

#include "tui/app.h"
#include "tui/model/positions.h"
#include "tui/model/watchlist.h"
#include "tui/view/bands.h"
#include "tui/view/fitted_table.h"
#include "tui/view/format.h"
#include "tui/view/palette.h"
#include "tui/view/table_window.h"

namespace tavrik::tui {

namespace {

// Left out first when the width runs out: the position, the change, the last.
const std::vector<FittedColumn>& watch_columns() {
    // The third value ranks the columns for that order: Pos 1, Chg 2, Last 3, while Symbol, Bid
    // and Ask carry 0. watch_row pushes its cells in the same order as these columns, so a column
    // moved here has to be moved there too.
    static const std::vector<FittedColumn> columns{
        {"Symbol", false, 0, 4}, {"Bid", true, 0, 0}, {"Ask", true, 0, 0},
        {"Last", true, 3, 0},    {"Chg", true, 2, 0}, {"Pos", true, 1, 0},
    };
    return columns;
}

// Sums the quantities of the positions in this symbol. An empty result means that no position
// matches, while a matching position without a quantity counts as 0, so watch_row can tell
// "nothing held" from "held, amount 0". Quantities of 1.5 and -0.5 give 1.0.
std::optional<double> held(const App& app, const std::string& symbol) {
    std::optional<double> total;
    for (const Position& position : app.state.positions) {
        if (position_symbol(position) == symbol) total = total.value_or(0.0) + position.quantity.value_or(0.0);
    }
    return total;
}

FittedCell price_cell(std::optional<double> value, ui::Style style, const Palette& pal) {
    if (!value) return {"--", pal.faint, {}};
    return figure_cell(::fmt::format("{:.2f}", *value), value, style);
}

// "▲+1.25%", "▼-0.40%", "0.00%": the arrow tells the direction without colour.
FittedCell change_cell(std::optional<double> change, const Palette& pal) {
    if (!change) return {"--", pal.faint, {}};
    // Rounding comes before the sign is tested, so the arrow agrees with the printed digits:
    // -0.004 rounds to zero and takes the plain "0.00%" below, while 0.006 becomes 0.01 and gets
    // the up arrow.
    const double shown = std::round(*change * 100) / 100;
    if (shown > 0) return {::fmt::format("▲+{:.2f}%", shown), pal.positive, {}};
    // The minus sign comes from the number itself; only the plus had to be written out above.
    if (shown < 0) return {::fmt::format("▼{:.2f}%", shown), pal.negative, {}};
    return {"0.00%", pal.text, {}};
}

FittedRow watch_row(const App& app, const std::string& symbol) {
    const Palette& pal = app.palette();
    const bool active = app.active_symbol && *app.active_symbol == symbol;
    std::vector<FittedCell> cells{{symbol, active ? pal.accent_bold : pal.text_bold, {}}};
    // This short row has just two cells, the symbol and the note. draw_watchlist_table relies on
    // that when it takes the text out of cells[1].
    if (app.unknown_symbols.count(symbol)) {
        cells.push_back({"unknown symbol", pal.faint, {}});
        return FittedRow{std::move(cells), pal.base};
    }
    const auto quote = app.state.quotes.find(symbol);
    // The default quote needs a name of its own because q refers to it for the rest of the
    // function when the symbol has no entry.
    const PriceQuote none{};
    const PriceQuote& q = quote == app.state.quotes.end() ? none : quote->second;
    const std::optional<double> quantity = held(app, symbol);
    cells.push_back(price_cell(q.bid, pal.positive, pal));
    cells.push_back(price_cell(q.ask, pal.negative, pal));
    cells.push_back(price_cell(q.last, pal.text, pal));
    cells.push_back(change_cell(change_percent(app.prices.first(symbol), quote_price(q)), pal));
    // Without a position the cell stays blank instead of showing "--", which stands for a missing
    // price or change. A total of exactly 0 takes the positive colour.
    cells.push_back(quantity ? figure_cell(::fmt::format("{:.1f}", *quantity), quantity,
                                           *quantity >= 0 ? pal.positive : pal.negative)
                             : FittedCell{"", pal.base, {}});
    return FittedRow{std::move(cells), pal.base};
}

}  // namespace

// Draws in two passes. The first renders the table with unknown symbols reduced to their name; the
// second writes their notes over the finished rows, and so has to work out the screen positions
// itself.
void draw_watchlist_table(ui::Buffer& buf, ui::Rect area, App& app) {
    const Palette& pal = app.palette();
    const std::vector<std::string>& symbols = app.config.watchlist.symbols;
    const bool focused = app.focus == Focus::Watchlist;
    const TableWindow window = table_window(app.selected_row(Focus::Watchlist), app.watchlist_table.offset, symbols.size(),
                                             area.height);

    std::vector<FittedRow> shown;
    std::vector<bool> unknown;
    shown.reserve(window.count);
    // Only the rows of the window are built. From here on an index into shown or unknown counts
    // from the window's top: with window.first at 20, index 2 is symbols[22].
    for (size_t i = window.first; i < window.first + window.count; ++i) {
        shown.push_back(watch_row(app, symbols[i]));
        unknown.push_back(app.unknown_symbols.count(symbols[i]) > 0);
    }
    // An unknown symbol's words are not a figure: they are drawn across the
    // row afterwards and take no column's width.
    std::vector<std::string> notes;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (!unknown[i]) continue;
        // The text is moved out before resize destroys its cell. notes has one entry per unknown
        // row, in row order, which the drawing loop below depends on.
        notes.push_back(std::move(shown[i].cells[1].text));
        shown[i].cells.resize(1);
    }
    ui::Table table;
    const ui::Style highlight = focused ? pal.selected_row : pal.selected_row_unfocused;
    table.highlight_style = highlight;
    const std::string title = focused ? ::fmt::format(" Watchlist ({}) — Enter:activate ", symbols.size())
                                      : ::fmt::format(" Watchlist ({}) ", symbols.size());
    table.block = ui::Block{title, focused ? pal.border_focused : pal.border, pal.base};
    fit_table(table, watch_columns(), std::move(shown), pal.table_header, area.width);
    ui::TableState local = window.local;
    ui::render_table(buf, area, table, local);

    // Inner area: one border column, one border row and the header row.
    const uint16_t x = uint16_t(area.x + 1 + table.widths[0] + table.column_spacing);
    // The column of the right border, which the notes must not reach. An area of width 0 or 1
    // gives area.x, which makes the loop skip the notes.
    const uint16_t right = area.width > 1 ? uint16_t(area.right() - 1) : area.x;
    size_t note = 0;
    for (size_t i = 0; i < unknown.size(); ++i) {
        if (!unknown[i] || x >= right) continue;
        const uint16_t y = uint16_t(area.y + 2 + i);
        const bool selected = local.selected == i;
        ui::Style style = pal.faint;
        // render_line replaces the style of the cells it writes, so the highlight has to be passed
        // again or the selected row's bar would break under the note.
        if (selected) style = highlight;
        // note advances only when a note is drawn. It still stays in step with the rows, because x
        // and right are the same for the whole loop: either the notes are all skipped for lack of
        // room or none is.
        ui::render_line(buf, x, y, uint16_t(right - x), ui::Line(notes[note++], style));
    }
}

}  // namespace tavrik::tui
