#pragma once
// Draws the short-locate window's inside: the quantity field for its
// symbol, the platform's destinations, and the session's locates newest
// first with their offers and the seconds left on each, the selected one
// highlighted.

#include <cstdint>

#include "tui/widgets/buffer.h"

namespace tavrik::tui {

struct App;

void draw_locate_window(ui::Buffer& buf, ui::Rect inner, const App& app);
// The window's outer height for the locates listed.
uint16_t locate_window_height(const App& app);

}  // namespace tavrik::tui
