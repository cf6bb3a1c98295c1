#pragma once
// Draws the details popup's inside: the shown symbol's card
// (tui/model/instrument_card.h), or that it is being asked for, or why it
// could not be read.

#include <cstdint>

#include "tui/widgets/buffer.h"

namespace tavrik::tui {

struct App;

void draw_instrument_details(ui::Buffer& buf, ui::Rect inner, const App& app);
// The popup's outer height for what it shows.
uint16_t instrument_details_height(const App& app);

}  // namespace tavrik::tui
