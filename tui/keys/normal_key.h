#pragma once
// Keys of the main screen while no popup is open.

#include "tui/terminal/key.h"

namespace tavrik::tui {

struct App;

// Handles one key press in normal mode; true when the user asked to quit.
// Modifiers matter only to hotkeys: Alt+c still connects, Ctrl+q still quits.
bool normal_key(App& app, const ui::KeyEvent& key);

}  // namespace tavrik::tui
