#pragma once
// The frame, drawn whole from the App every turn: the main screen's bands
// (tui/view/) and over them the open popup (tui/forms/popup.h).

#include "tui/widgets/buffer.h"

namespace tavrik::tui {

struct App;

// Draws one frame into the whole buffer area from the App as it is; only
// the scroll offsets (where the last frame was scrolled) follow the
// selection.
void render(ui::Buffer& frame, const App& app);

}  // namespace tavrik::tui
