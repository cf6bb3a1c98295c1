#pragma once
// The help overlay ("?"): the main screen's keys, the order form's keys and
// every configured hotkey as the trader configured it, built from the key
// map in force. It scrolls when taller than the screen; Esc or "?" closes it
// and no other key does anything while it is open.

#include <string>
#include <vector>

#include "tui/forms/popup.h"
#include "tui/terminal/key.h"
#include "tui/widgets/widgets.h"

namespace tavrik::tui {

struct App;

// The overlay's lines, top to bottom, for an inner width (long notes wrap).
std::vector<ui::Line> help_lines(const App& app, uint16_t width);

// One key press in help mode.
Intent help_key(const App& app, const ui::KeyEvent& key);

// Draws the lines from app.help_scroll (kept inside the list) and the key
// hint on the last row of the popup's inner area.
void render_help(ui::Buffer& buf, ui::Rect inner, const App& app);

// The help overlay as a popup.
extern const PopupOps kHelpPopup;

}  // namespace tavrik::tui
