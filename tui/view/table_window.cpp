/*
 * Works out which rows of a scrolled table to build, and keeps the scroll offset in range. The
 * second overload wraps a looked-up selection in a temporary state, runs the first and hands back
 * only the offset.
 */
#include "tui/view/table_window.h"

#include <algorithm>

namespace tavrik::tui {

TableWindow table_window(ui::TableState& state, size_t rows, uint16_t area_height) {
    // Two border rows and the header row.
    const size_t visible = area_height > 3 ? size_t(area_height - 3) : 0;
    if (rows == 0) {
        state.offset = 0;
        return {};
    }
    size_t offset = std::min(state.offset, rows - 1);
    if (state.selected) {
        const size_t selected = std::min(*state.selected, rows - 1);
        // With 7 visible rows, offset 0 and row 9 selected, the offset becomes 3.
        if (selected < offset) offset = selected;
        else if (visible > 0 && selected >= offset + visible) offset = selected - visible + 1;
    }
    // Rows removed at the end should not leave the window half empty.
    offset = std::min(offset, rows > visible ? rows - visible : size_t{0});
    state.offset = offset;

    TableWindow window;
    window.first = offset;
    window.count = std::min(visible, rows - offset);
    // A selection outside the window, or past the last row, leaves no row highlighted.
    if (state.selected && *state.selected >= offset && *state.selected < offset + window.count) {
        window.local.selected = *state.selected - offset;
    }
    return window;
}

TableWindow table_window(std::optional<size_t> selected, size_t& offset, size_t rows, uint16_t area_height) {
    ui::TableState state{selected, offset};
    TableWindow window = table_window(state, rows, area_height);
    offset = state.offset;
    return window;
}

}  // namespace tavrik::tui
