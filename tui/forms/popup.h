#pragma once
// Every popup of the main screen speaks one small table of operations: the
// loop hands it keys, the renderer frames it at its size under its title and
// lets it fill the inside. Neither knows anything else about a popup.
//
// Adding a popup: a Mode value (tui/parts/popup_mode.h), a file under tui/forms/ that defines
// its PopupOps and the function that opens it, one line in popup_ops()
// (popups.cpp), and the key that calls its open function.

#include <cstdint>

#include "tui/intent.h"
#include "tui/parts/popup_mode.h"
#include "tui/terminal/key.h"
#include "tui/widgets/buffer.h"

namespace tavrik::tui {

struct App;

struct PopupSize {
    uint16_t width = 0;
    uint16_t height = 0;
};

struct PopupOps {
    const char* title;  // drawn into the top border
    // Outer size wanted on a screen of this size (the frame is cut to fit).
    PopupSize (*size)(const App& app, ui::Rect screen);
    // Fills the inside of the frame.
    void (*draw)(ui::Buffer& buf, ui::Rect inner, const App& app);
    // One key press while the popup is open, decided from its own state and
    // what the App shows: what changes, its own fields and closing too, is
    // the intent the apply step carries out (tui/apply.h).
    Intent (*key)(const App& app, const ui::KeyEvent& key);
    // Called when the popup closes, to drop what it should not keep (may be null).
    void (*closed)(App& app);
};

// The operations of the popup of `mode`; null for Mode::Normal.
const PopupOps* popup_ops(Mode mode);

// The open popup, if any, over the whole screen area: framed at its size
// under its title (view/popup_frame.h), then filled by its draw operation.
void draw_popup(ui::Buffer& buf, ui::Rect screen, const App& app);

// Closes the open popup, if any: the main screen gets the keys again.
void close_popup(App& app);

}  // namespace tavrik::tui
