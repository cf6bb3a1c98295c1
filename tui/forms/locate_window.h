#pragma once
// The short-locate window ("L", DXtrade): a quantity field for the active
// symbol (Enter asks the platform to locate that many shares), the
// session's locates with their offers counting down, and "a" / "d" to
// accept or decline the selected locate's offer. Every change of a locate
// is said in the message log and the footer. Drawn by
// tui/view/locate_window_view.h.

#include <vector>

#include "tui/forms/popup.h"
#include "tui/key_help.h"

namespace tavrik::tui {

struct App;

// Opens the window on the active symbol. On a back-end without locates
// (IBKR), without a connection or an active symbol, the footer says why.
void open_locate_window(App& app);

// Each turn: each locate whose status changed since last said is said
// (its offer, its outcome), and the locate the window asked for is
// selected once the platform lists it.
void locate_window_tick(App& app);

// The window's keys, for the help overlay.
const std::vector<KeyHelp>& locate_window_key_help();

extern const PopupOps kLocatePopup;

}  // namespace tavrik::tui
