/*
 * Draws the framed list of symbol suggestions, with a status line under them when the search has
 * one. The height is worked out apart from the drawing, so a caller can learn how much room the
 * list takes, and the drawing uses the same figure. Columns are sized from the suggestions first,
 * then each row is cut and padded to them.
 */
#include "tui/view/suggestion_list.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "tui/model/symbol_search.h"
#include "tui/widgets/widgets.h"

namespace tavrik::tui {

namespace {

constexpr uint16_t kWidest = 64;  // a description longer than this is cut

// Returns a reference, so a missing text needs a string that outlives the call, which the static
// one does.
const std::string& or_blank(const std::optional<std::string>& text) {
    static const std::string blank;
    return text ? *text : blank;
}

}  // namespace

uint16_t suggestion_list_height(const SymbolSearch& search) {
    if (!search_open(search)) return 0;
    const size_t rows = search.suggestions.size() + (search_status_line(search) ? 1 : 0);
    // An open search with nothing to list still gets one row inside its frame, so the height is 3.
    // Five suggestions and a status line make 6 + 2 = 8.
    return uint16_t(std::max<size_t>(rows, 1) + 2);
}

void draw_suggestion_list(ui::Buffer& buf, uint16_t x, uint16_t y, uint16_t max_width, const SymbolSearch& search,
                          const Palette& pal) {
    const uint16_t height = suggestion_list_height(search);
    const uint16_t width = std::min(max_width, kWidest);
    if (height == 0 || width < 12) return;
    // Cut at the buffer's edge, so near the bottom the last rows are lost.
    const ui::Rect area = ui::Rect{x, y, width, height}.intersection(buf.area());
    if (area.width == 0 || area.height == 0) return;
    buf.clear(area);
    const ui::Rect inner = ui::render_block(buf, area, ui::Block{std::nullopt, pal.popup_border, pal.base});
    if (inner.width < 2) return;

    // Measured over every suggestion, even those that won't fit, so the columns line up from row
    // to row.
    size_t symbol_width = 4;
    size_t type_width = 0;
    for (const SymbolSuggest& s : search.suggestions) {
        symbol_width = std::max<size_t>(symbol_width, ui::text_width(or_blank(s.symbol)));
        type_width = std::max<size_t>(type_width, ui::text_width(or_blank(s.type)));
    }
    const uint16_t room = uint16_t(inner.width - 2);  // a column of space each side
    uint16_t row = inner.y;
    for (size_t i = 0; i < search.suggestions.size() && row < inner.bottom(); ++i, ++row) {
        const SymbolSuggest& s = search.suggestions[i];
        const bool chosen = search.choice == i;
        // The type gets at most a third of the room. With 62 columns inside, the room is 60; a
        // symbol of 4 and a type of 6 take 4 + 2 + 6 + 2 = 14 and leave 46 for the description.
        const size_t type_cols = std::min<size_t>(type_width, room / 3);
        const size_t fixed = symbol_width + 2 + (type_cols ? type_cols + 2 : 0);
        const uint16_t description_cols = fixed < room ? uint16_t(room - fixed) : 0;
        std::string text = fmt::format(" {:<{}}  {:<{}}", ui::ellipsize(or_blank(s.symbol), uint16_t(symbol_width)),
                                       symbol_width, ui::ellipsize(or_blank(s.description), description_cols),
                                       description_cols);
        if (type_cols) text += fmt::format("  {:>{}}", ui::ellipsize(or_blank(s.type), uint16_t(type_cols)), type_cols);
        buf.set_string(inner.x, row, text, chosen ? pal.selected_row : pal.text, inner.width);
        // Styles the row to its full width, including the columns the text doesn't reach.
        if (chosen) buf.set_style(ui::Rect{inner.x, row, inner.width, 1}, pal.selected_row);
    }
    // Comes after the suggestions, so it is the first to go when the rows run out.
    if (const std::optional<std::string> status = search_status_line(search); status && row < inner.bottom()) {
        const bool trouble =
            search.status == SymbolSearch::Status::Failed || search.status == SymbolSearch::Status::NoAnswer;
        const ui::Style style = trouble ? pal.negative : pal.label;
        ui::render_line(buf, inner.x, row, inner.width, ui::Line(" " + *status, style));
    }
}

}  // namespace tavrik::tui
