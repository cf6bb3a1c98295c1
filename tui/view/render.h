#pragma once
// The main screen, drawn whole from the App every turn.

#include "tui/widgets/buffer.h"

namespace tavrik::tui {

struct App;

// Draws one frame into the whole buffer area. Changes nothing in the App but
// the tables' scroll offsets.
void render(ui::Buffer& frame, App& app);

}  // namespace tavrik::tui
