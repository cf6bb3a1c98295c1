#pragma once
// Keys of the main screen while no popup is open.

#include <vector>

#include "tui/key_help.h"
#include "tui/terminal/key.h"

namespace tavrik::tui {

struct App;

// The main screen's own keys, in the order they are examined. They come
// before any hotkey, so a binding on one of them never fires.
const std::vector<KeyHelp>& main_screen_key_help();
bool is_main_screen_key(const ui::KeyEvent& key);
// The main-screen keys that trade the selected item: x (close or cancel),
// + / - (move a working order), e (change it).
bool trades_selected_item(const ui::KeyEvent& key);

// Handles one key press in normal mode; true when the user asked to quit.
// Modifiers matter only to hotkeys: Alt+c still connects, Ctrl+q still quits.
bool normal_key(App& app, const ui::KeyEvent& key);

}  // namespace tavrik::tui
