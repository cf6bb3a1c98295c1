#pragma once
// Keys of the main screen while no popup is open.

#include <vector>

#include "core/config.h"
#include "tui/intent.h"
#include "tui/key_help.h"
#include "tui/parts/help_content.h"
#include "tui/terminal/key.h"

namespace tavrik::tui {

struct App;

// The main screen's own keys, in the order they are examined. They come
// before any hotkey, so a binding on one of them never fires.
const std::vector<KeyHelp>& main_screen_key_help();
bool is_main_screen_key(const ui::KeyEvent& key);
// What the help overlay shows of the main screen with these hotkeys.
HelpContent main_screen_help(const std::vector<HotkeyBinding>& hotkeys);
// The main-screen keys that trade the selected item: x (close or cancel),
// + / - (move a working order), e (change it).
bool trades_selected_item(const ui::KeyEvent& key);

// One key press in normal mode, decided from what the screen shows: what
// the apply step (tui/apply.h) is to do, the screen's own changes too; Quit
// when the user asked to quit. Modifiers matter only to hotkeys: Alt+c still
// connects, Ctrl+q still quits.
Intent normal_key(const App& app, const ui::KeyEvent& key);

}  // namespace tavrik::tui
