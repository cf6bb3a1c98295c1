#pragma once
// The symbol search's list, drawn under the field it is for: a box of up to
// eight rows (symbol, description, type; the chosen one highlighted) and,
// when the rows do not say it all, one line of what the search is doing
// ("Searching…", no match, a failure, no answer). It covers what is below
// the field, as a drop-down does.

#include <cstdint>

#include "tui/parts/symbol_search_state.h"
#include "tui/view/palette.h"
#include "tui/widgets/buffer.h"

namespace tavrik::tui {

// Rows the list takes when open (its box included); 0 when closed.
uint16_t suggestion_list_height(const SymbolSearch& search);

// Draws the open list with its top-left corner at (x, y), at most
// `max_width` columns wide and cut at the bottom of the screen; nothing when
// the list is closed.
void draw_suggestion_list(ui::Buffer& buf, uint16_t x, uint16_t y, uint16_t max_width, const SymbolSearch& search,
                          const Palette& palette);

}  // namespace tavrik::tui
