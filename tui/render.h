#pragma once
// The frame, drawn whole from the App every turn: the main screen's bands
// (tui/view/) and over them the open popup (tui/forms/popup.h).

#include "tui/widgets/buffer.h"

namespace tavrik::tui {

struct App;

// Draws one frame into the whole buffer area. Changes nothing in the App but
// the tables' scroll offsets.
void render(ui::Buffer& frame, App& app);

}  // namespace tavrik::tui
