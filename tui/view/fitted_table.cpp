/*
 * Turns columns and rows of text into the contents of a ui::Table. fit_table measures the widest
 * full and compact text of each column, lets fit_columns share out the width, then refills the
 * table, moving one of the two texts out of each cell. The caller sets table.column_spacing
 * beforehand, since the fit reads it. figure_cell prepares cells that carry both forms.
 */
#include "tui/view/fitted_table.h"

#include <algorithm>

#include "tui/model/column_fit.h"
#include "tui/view/format.h"

namespace tavrik::tui {

void fit_table(ui::Table& table, const std::vector<FittedColumn>& columns, std::vector<FittedRow> rows,
               ui::Style header_style, uint16_t outer_width) {
    std::vector<ColumnNeed> needs(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        const uint16_t header = ui::text_width(columns[c].header);
        needs[c].full = header;
        needs[c].compact = header;
        needs[c].drop_rank = columns[c].drop_rank;
        // Cutting depends on min_width alone; the figure flag only decides alignment.
        needs[c].cuttable = columns[c].min_width > 0;
        needs[c].min_width = columns[c].min_width;
    }
    bool any_compact = false;
    for (const FittedRow& row : rows) {
        for (size_t c = 0; c < columns.size() && c < row.cells.size(); ++c) {
            const FittedCell& cell = row.cells[c];
            const uint16_t full = ui::text_width(cell.text);
            needs[c].full = std::max(needs[c].full, full);
            // A cell without a short form is still written in full in a compact column, so its
            // full width counts here. With "12.3k" beside "999.00", the compact need is 6, not 5.
            needs[c].compact = std::max(needs[c].compact, cell.compact.empty() ? full : ui::text_width(cell.compact));
            any_compact = any_compact || !cell.compact.empty();
        }
    }
    if (!any_compact) {
        for (ColumnNeed& need : needs) need.compact = 0;
    }
    // The two border columns come off first; the test keeps the unsigned subtraction from wrapping
    // on a tiny box.
    const uint16_t inner = outer_width > 2 ? uint16_t(outer_width - 2) : 0;
    const std::vector<ColumnFit> fits = fit_columns(needs, inner, table.column_spacing);

    table.widths.clear();
    table.align.clear();
    std::vector<ui::Span> header;
    for (size_t c = 0; c < columns.size(); ++c) {
        // A column left out keeps its place with width 0, so widths, alignment, header and cells
        // share one index.
        table.widths.push_back(fits[c].shown ? fits[c].width : 0);
        table.align.push_back(columns[c].figure ? ui::Align::Right : ui::Align::Left);
        header.push_back({std::string(columns[c].header), header_style});
    }
    table.header = ui::Row{std::move(header), header_style};
    table.rows.clear();
    table.rows.reserve(rows.size());
    for (FittedRow& row : rows) {
        std::vector<ui::Span> cells;
        cells.reserve(row.cells.size());
        for (size_t c = 0; c < row.cells.size(); ++c) {
            FittedCell& cell = row.cells[c];
            // A row may hold more cells than there are columns; the extra ones keep their full
            // text.
            const bool compact = c < fits.size() && fits[c].compact && !cell.compact.empty();
            cells.push_back({compact ? std::move(cell.compact) : std::move(cell.text), cell.style});
        }
        table.rows.push_back(ui::Row{std::move(cells), row.style});
    }
}

FittedCell figure_cell(std::string text, std::optional<double> value, ui::Style style) {
    FittedCell cell{std::move(text), style, {}};
    if (value) {
        std::string compact = short_figure(*value);
        // The short form is kept only if strictly narrower: "1234.00" gains "1.2k", but "1000"
        // gains nothing from "1.0k".
        if (ui::text_width(compact) < ui::text_width(cell.text)) cell.compact = std::move(compact);
    }
    return cell;
}

}  // namespace tavrik::tui
