// Watchlist: the quotes of the configured symbols side by side, with the
// day's change (against the previous close, else since the session's first
// price, which the title then names) and the position held.

#include <cmath>

#include "tui/app.h"
#include "tui/model/local_time.h"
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

// "▲+1.25%", "▼-0.40%", "0.00%": the arrow tells the direction without
// colour. `mark` follows: "*" for a change since the first price among
// others that are not, a blank beside it so the figures line up.
FittedCell change_cell(std::optional<double> change, const char* mark, const Palette& pal) {
    if (!change) return {::fmt::format("--{}", mark), pal.faint, {}};
    const double shown = std::round(*change * 100) / 100;
    const char* star = mark;
    if (shown > 0) return {::fmt::format("▲+{:.2f}%{}", shown, star), pal.positive, {}};
    if (shown < 0) return {::fmt::format("▼{:.2f}%{}", shown, star), pal.negative, {}};
    return {::fmt::format("0.00%{}", star), pal.text, {}};
}

const PriceQuote& quote_of(const App& app, const std::string& symbol) {
    static const PriceQuote none{};
    const auto quote = app.state.quotes.find(symbol);
    return quote == app.state.quotes.end() ? none : quote->second;
}

// The row's change and what it is measured from; none without a price.
struct RowChange {
    std::optional<double> percent;
    std::optional<int64_t> since_ms;
};

RowChange row_change(const App& app, const std::string& symbol) {
    const PriceQuote& q = quote_of(app, symbol);
    const std::optional<PricePoint> first = app.market.prices.first_point(symbol);
    const std::optional<ChangeBase> base =
        change_base(q.previousClose, first ? std::optional(first->price) : std::nullopt, first ? first->time_ms : 0);
    if (!base) return {};
    const std::optional<double> percent = change_percent(base->price, quote_price(q));
    if (!percent) return {};
    return {percent, base->since_ms};
}

FittedRow watch_row(const App& app, const std::string& symbol, const RowChange& change, bool star) {
    const Palette& pal = app.palette();
    const bool active = app.screen.active_symbol && *app.screen.active_symbol == symbol;
    std::vector<FittedCell> cells{{symbol, active ? pal.accent_bold : pal.text_bold, {}}};
    if (app.market.unknown_symbols.count(symbol)) {
        cells.push_back({"unknown symbol", pal.faint, {}});
        return FittedRow{std::move(cells), pal.base};
    }
    const PriceQuote& q = quote_of(app, symbol);
    const std::optional<double> quantity = held(app, symbol);
    cells.push_back(price_cell(q.bid, pal.positive, pal));
    cells.push_back(price_cell(q.ask, pal.negative, pal));
    cells.push_back(price_cell(q.last, pal.text, pal));
    const char* mark = !star ? "" : change.since_ms ? "*" : " ";
    cells.push_back(change_cell(change.percent, mark, pal));
    cells.push_back(quantity ? figure_cell(::fmt::format("{:.1f}", *quantity), quantity,
                                           *quantity >= 0 ? pal.positive : pal.negative)
                             : FittedCell{"", pal.base, {}});
    return FittedRow{std::move(cells), pal.base};
}

}  // namespace

void draw_watchlist_table(ui::Buffer& buf, ui::Rect area, const App& app) {
    const Palette& pal = app.palette();
    const std::vector<std::string>& symbols = app.config.watchlist.symbols;
    const bool focused = app.screen.focus == Focus::Watchlist;
    const TableWindow window = table_window(app.selected_row(Focus::Watchlist), app.screen.watchlist_table.offset, symbols.size(),
                                             area.height);

    std::vector<RowChange> changes;
    std::vector<std::optional<int64_t>> bases;
    for (size_t i = window.first; i < window.first + window.count; ++i) {
        changes.push_back(app.market.unknown_symbols.count(symbols[i]) ? RowChange{} : row_change(app, symbols[i]));
        if (changes.back().percent) bases.push_back(changes.back().since_ms);
    }
    const ChangeNote base_note = change_note(bases, display_zone());

    std::vector<FittedRow> shown;
    std::vector<bool> unknown;
    shown.reserve(window.count);
    for (size_t i = window.first; i < window.first + window.count; ++i) {
        shown.push_back(watch_row(app, symbols[i], changes[i - window.first], base_note.star_cells));
        unknown.push_back(app.market.unknown_symbols.count(symbols[i]) > 0);
    }
    // An unknown symbol's words are not a figure: they are drawn across the
    // row afterwards and take no column's width.
    std::vector<std::string> notes;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (!unknown[i]) continue;
        notes.push_back(std::move(shown[i].cells[1].text));
        shown[i].cells.resize(1);
    }
    ui::Table table;
    const ui::Style highlight = focused ? pal.selected_row : pal.selected_row_unfocused;
    table.highlight_style = highlight;
    // What the changes are measured from comes before the hint, which goes
    // when both do not fit.
    std::string title = ::fmt::format(" Watchlist ({}) ", symbols.size());
    if (!base_note.note.empty()) title += "· " + base_note.note + " ";
    const std::string hint = "— Enter:activate ";
    if (focused && (base_note.note.empty() || ui::text_width(title + hint) + 2 <= area.width)) title += hint;
    table.block = ui::Block{title, focused ? pal.border_focused : pal.border, pal.base};
    fit_table(table, watch_columns(), std::move(shown), pal.table_header, area.width);
    ui::TableState local = window.local;
    ui::render_table(buf, area, table, local);

    // Inner area: one border column, one border row and the header row.
    const uint16_t x = uint16_t(area.x + 1 + table.widths[0] + table.column_spacing);
    const uint16_t right = area.width > 1 ? uint16_t(area.right() - 1) : area.x;
    size_t note = 0;
    for (size_t i = 0; i < unknown.size(); ++i) {
        if (!unknown[i] || x >= right) continue;
        const uint16_t y = uint16_t(area.y + 2 + i);
        const bool selected = local.selected == i;
        ui::Style style = pal.faint;
        if (selected) style = highlight;
        ui::render_line(buf, x, y, uint16_t(right - x), ui::Line(notes[note++], style));
    }
}

}  // namespace tavrik::tui
