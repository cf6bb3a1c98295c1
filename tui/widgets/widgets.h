#pragma once
// A small immediate-mode widget layer: layout, bordered blocks, styled lines,
// paragraphs and tables with selection, drawn straight into a Buffer.

#include <optional>
#include <string>
#include <vector>

#include "tui/widgets/buffer.h"

namespace tavrik::ui {

// ---- layout ----
struct Constraint {
    enum class Kind { Length, Min, Percentage } kind;
    uint16_t value;
    static Constraint length(uint16_t n) { return {Kind::Length, n}; }
    static Constraint min(uint16_t n) { return {Kind::Min, n}; }
    static Constraint percentage(uint16_t p) { return {Kind::Percentage, p}; }
};
// Splits the area top to bottom / left to right. When the area is too small
// the later pieces shrink (possibly to nothing); never fails.
std::vector<Rect> split_vertical(Rect area, const std::vector<Constraint>& constraints);
std::vector<Rect> split_horizontal(Rect area, const std::vector<Constraint>& constraints);

// ---- text ----
struct Span {
    std::string text;
    Style style;
};
struct Line {
    std::vector<Span> spans;
    Line() = default;
    Line(std::vector<Span> s) : spans(std::move(s)) {}
    Line(std::string text, Style style = {}) : spans{Span{std::move(text), style}} {}
};
// Draws one line from the rectangle's left edge, clipped to its width; a
// line that did not fit ends in "…", so a cut word never passes for a whole
// one. Returns the column after the last written cell.
uint16_t render_line(Buffer& buf, uint16_t x, uint16_t y, uint16_t max_width, const Line& line);
// One line per row, clipped (with "…"); no wrapping.
void render_paragraph(Buffer& buf, Rect area, const std::vector<Line>& lines);
// Display width of a whole line.
uint16_t line_width(const Line& line);
// The text cut to `width` columns, ending in "…" when it had to be cut.
std::string ellipsize(std::string_view text, uint16_t width);
// Words of `text` laid out in lines of at most `width` columns; a word wider
// than a line is cut with "…".
std::vector<std::string> wrap_words(std::string_view text, uint16_t width);
// The same, but nothing is cut: a word wider than a line (a URL, say) is
// broken across lines.
std::vector<std::string> wrap_whole(std::string_view text, uint16_t width);

// ---- blocks ----
struct Block {
    std::optional<std::string> title;  // drawn on the top border after the corner
    Style border_style;
    Style title_style;
};
// Draws a single-line box (┌ ┐ └ ┘ │ ─) and returns the inner rectangle.
Rect render_block(Buffer& buf, Rect area, const Block& block);

// ---- tables ----
struct Row {
    std::vector<Span> cells;
    Style style;  // applied to the whole row, under the cells' own styles
};
struct TableState {
    std::optional<size_t> selected;
    size_t offset = 0;
};
enum class Align { Left, Right };
struct Table {
    std::optional<Row> header;
    std::vector<Row> rows;
    std::vector<uint16_t> widths_percent;  // column widths in percent of the inner width
    // Column widths in cells; when given they replace the percentages. A
    // width of 0 leaves the column out.
    std::vector<uint16_t> widths;
    std::vector<Align> align;  // per column; Left where missing
    Style highlight_style;                 // the selected row
    std::optional<Block> block;
    uint16_t column_spacing = 1;
};
// Draws the table; adjusts state.offset so that the selected row is visible.
void render_table(Buffer& buf, Rect area, const Table& table, TableState& state);

// Centred popup of at most (width x height) inside area, halves rounded down.
Rect popup_rect(uint16_t width, uint16_t height, Rect area);

}  // namespace tavrik::ui
