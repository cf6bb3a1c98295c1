#pragma once
// A popup's frame: the area cleared and bordered under its title, centred on
// the screen and cut to fit. What fills it is the popup's own affair.

#include <cstdint>

#include "tui/view/palette.h"
#include "tui/widgets/buffer.h"

namespace tavrik::tui {

// Frames a popup of the outer size wanted; returns the inside to fill.
ui::Rect frame_popup(ui::Buffer& buf, ui::Rect screen, uint16_t width, uint16_t height, const char* title,
                     const Palette& palette);

}  // namespace tavrik::tui
