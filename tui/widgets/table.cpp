/*
 * Renders a table into the buffer: block first, then header, then the rows that fit below it.
 * Column positions are worked out once from the inner rectangle and shared by the header and the
 * rows, which keeps them aligned. The scroll offset lives in the caller's TableState and is
 * corrected on each drawing, so it carries over to the next frame. The selected row is drawn like
 * the others and then has the highlight patched over it.
 */
#include <algorithm>

#include "tui/widgets/widgets.h"

namespace tavrik::ui {
namespace {

// `over`'s colours win where it names one; attributes add up.
Style patch(Style base, Style over) {
    // Reset means "not named" here, so a style cannot use it to set a colour back to the
    // terminal's own.
    if (over.fg != Color::Reset) base.fg = over.fg;
    if (over.bg != Color::Reset) base.bg = over.bg;
    base.bold = base.bold || over.bold;
    base.reverse = base.reverse || over.reverse;
    base.underline = base.underline || over.underline;
    return base;
}

void patch_rect(Buffer& buf, Rect rect, Style over) {
    rect = rect.intersection(buf.area());
    for (uint32_t y = rect.y; y < uint32_t(rect.y) + rect.height; ++y) {
        for (uint32_t x = rect.x; x < uint32_t(rect.x) + rect.width; ++x) {
            Cell& cell = buf.at(uint16_t(x), uint16_t(y));
            // Merged cell by cell with what is already there, so a cell keeps its own foreground
            // when the highlight names only a background.
            cell.style = patch(cell.style, over);
        }
    }
}

struct Column {
    uint16_t x;
    uint16_t width;
    Align align = Align::Left;
};

// Widths in cells, left to right; a column of width 0 takes no room.
std::vector<Column> fixed_columns(Rect inner, const Table& table) {
    std::vector<Column> columns;
    const uint32_t right = uint32_t(inner.x) + inner.width;
    uint32_t x = inner.x;
    for (size_t i = 0; i < table.widths.size(); ++i) {
        // Limiting start to the right edge keeps right - start from wrapping below zero. Columns
        // beyond the edge get width 0 and draw_row skips them, but they stay in the list so that
        // indices still match the cells.
        const uint32_t start = std::min(x, right);
        const uint16_t width = uint16_t(std::min<uint32_t>(table.widths[i], right - start));
        const Align align = i < table.align.size() ? table.align[i] : Align::Left;
        columns.push_back(Column{uint16_t(start), width, align});
        // A left-out column adds no gap either. With inner.x 1, inner width 20, spacing 1 and
        // widths 10, 0, 15, the columns start at 1, 12 and 12, and the last is cut to 9.
        if (table.widths[i] > 0) x += table.widths[i] + table.column_spacing;
    }
    return columns;
}

// Percentages share the inner width left after the gaps between columns.
std::vector<Column> columns_for(Rect inner, const Table& table) {
    if (!table.widths.empty()) return fixed_columns(inner, table);
    std::vector<Column> columns;
    const size_t n = table.widths_percent.size();
    if (n == 0) return columns;
    // n is at least 1 here, so n - 1 cannot wrap. An inner width of 41 with three columns and
    // spacing 1 leaves 39 to share, of which 50 percent is 19.
    const uint32_t gaps = uint32_t(table.column_spacing) * (n - 1);
    const uint32_t avail = inner.width > gaps ? inner.width - gaps : 0;
    uint32_t x = inner.x;
    const uint32_t right = uint32_t(inner.x) + inner.width;
    for (uint16_t percent : table.widths_percent) {
        const uint32_t wanted = avail * std::min<uint16_t>(percent, 100) / 100;
        const uint32_t start = std::min(x, right);
        columns.push_back(Column{uint16_t(start), uint16_t(std::min(wanted, right - start)), Align::Left});
        x += wanted + table.column_spacing;
    }
    return columns;
}

void draw_row(Buffer& buf, Rect line, const Row& row, const std::vector<Column>& columns) {
    // The whole line is styled first, so the gaps between columns and any cells left empty also
    // carry the row's colours.
    buf.set_style(line, row.style);
    for (size_t i = 0; i < columns.size() && i < row.cells.size(); ++i) {
        const Span& cell = row.cells[i];
        const Column& column = columns[i];
        if (column.width == 0) continue;
        const uint16_t width = text_width(cell.text);
        const Style style = patch(row.style, cell.style);
        if (width > column.width) {
            // What does not fit says so; the layer above sizes columns so that
            // figures always fit.
            buf.set_string(column.x, line.y, ellipsize(cell.text, column.width), style, column.width);
        } else if (column.align == Align::Right) {
            // A text of width 5 in a column of 8 starting at 10 begins at 13. The subtraction
            // cannot go negative, because wider texts were handled above.
            buf.set_string(uint16_t(column.x + column.width - width), line.y, cell.text, style, width);
        } else {
            buf.set_string(column.x, line.y, cell.text, style, column.width);
        }
    }
}

// Scrolls just enough that the selected row is on screen, and never past
// the point where the last row sits at the bottom.
size_t visible_offset(const TableState& state, size_t rows, size_t visible) {
    size_t offset = state.offset;
    if (visible == 0) return offset;
    // A selection past the last row is ignored here and does not move the view.
    if (state.selected && *state.selected < rows) {
        const size_t selected = *state.selected;
        if (selected < offset) offset = selected;
        // With 10 visible rows, offset 0 and row 14 selected, the offset becomes 5, which puts
        // that row on the bottom line.
        if (selected >= offset + visible) offset = selected + 1 - visible;
    }
    // Also pulls the view back after the list has become shorter: offset 30 with 25 rows and 10
    // visible becomes 15.
    return std::min(offset, rows > visible ? rows - visible : 0);
}

}  // namespace

void render_table(Buffer& buf, Rect area, const Table& table, TableState& state) {
    area = area.intersection(buf.area());
    const Rect inner = table.block ? render_block(buf, area, *table.block) : area;
    if (inner.width == 0 || inner.height == 0) return;
    const std::vector<Column> columns = columns_for(inner, table);

    uint16_t y = inner.y;
    const uint32_t bottom = uint32_t(inner.y) + inner.height;
    if (table.header) {
        draw_row(buf, Rect{inner.x, y, inner.width, 1}, *table.header, columns);
        ++y;
    }
    // Becomes 0 when the header takes the only line; visible_offset then leaves the offset as it
    // was and the row loop does not run.
    const size_t visible = bottom - y;
    state.offset = visible_offset(state, table.rows.size(), visible);
    for (size_t i = state.offset; i < table.rows.size() && y < bottom; ++i, ++y) {
        const Rect line{inner.x, y, inner.width, 1};
        draw_row(buf, line, table.rows[i], columns);
        // Has to follow draw_row, which sets the styles of the line anew. Without a selection the
        // comparison is false for each row.
        if (state.selected == i) patch_rect(buf, line, table.highlight_style);
    }
}

}  // namespace tavrik::ui
