#pragma once
// The account switcher: the session's accounts, the current one marked;
// Enter switches to the selected one through the connection's account switch.

#include "tui/forms/popup.h"
#include "tui/terminal/key.h"
#include "tui/widgets/buffer.h"

namespace tavrik::tui {

struct App;

// "a" on the main screen: opens the switcher on the current account, or
// reports why it cannot open.
void open_account_switcher(App& app);
// One key press in account-switcher mode.
Intent account_switcher_key(const App& app, const ui::KeyEvent& key);
// Draws the account list and the key help into the popup's inner area.
void render_account_switcher(ui::Buffer& buf, ui::Rect inner, const App& app);

// The account switcher as a popup.
extern const PopupOps kAccountSwitcherPopup;

}  // namespace tavrik::tui
