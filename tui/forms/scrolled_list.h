#pragma once
// A popup's list of lines taller than the screen: the keys that scroll it
// and its drawing from a first line, with the key hint on the last row.
// The help overlay and the message log read alike.

#include <cstddef>
#include <string_view>
#include <vector>

#include "tui/terminal/key.h"
#include "tui/widgets/widgets.h"

namespace tavrik::tui {

// ↑↓/jk by a line, PgUp/PgDn/Space by a page, Home/End: moves `scroll`
// (drawing keeps it inside the list). False for any other key.
bool scroll_by_key(size_t& scroll, const ui::KeyEvent& key);

// Draws `lines` from `scroll` (first kept inside the list) and, on the
// inner area's last row, the scroll keys with where the list stands and
// `close_keys` ("Esc ?:close").
void render_scrolled_lines(ui::Buffer& buf, ui::Rect inner, const std::vector<ui::Line>& lines, size_t& scroll,
                           std::string_view close_keys, ui::Style hint_style);

}  // namespace tavrik::tui
