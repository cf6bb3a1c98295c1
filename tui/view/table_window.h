#pragma once
// Which rows of a boxed table with a header row fit its area. Only those
// rows are built each frame, so a table of ten thousand orders costs no more
// to draw than one of forty.

#include <cstddef>
#include <cstdint>

#include "tui/widgets/widgets.h"

namespace tavrik::tui {

struct TableWindow {
    size_t first = 0;  // index of the first visible row
    size_t count = 0;  // number of visible rows
    // The selection relative to the window, for the widget.
    ui::TableState local;
};

// Moves state.offset so the selected row is visible and the window is as
// full as the rows allow, and returns the window.
TableWindow table_window(ui::TableState& state, size_t rows, uint16_t area_height);
// The same for a table whose selected row is looked up each frame (the
// selection names an item, not a row): only the scroll offset is kept.
TableWindow table_window(std::optional<size_t> selected, size_t& offset, size_t rows, uint16_t area_height);

}  // namespace tavrik::tui
