#pragma once
// The symbol prompt (/ on the main screen): a symbol typed with the broker's
// suggestions under it; Enter makes the chosen one (or what was typed) the
// active symbol, whose quote is asked at once.

#include <string>
#include <vector>

#include "tui/forms/popup.h"
#include "tui/terminal/key.h"
#include "tui/widgets/buffer.h"

namespace tavrik::tui {

struct App;

void open_symbol_prompt(App& app);
Intent symbol_prompt_key(App& app, const ui::KeyEvent& key);
void render_symbol_prompt(ui::Buffer& buf, ui::Rect inner, const App& app);

// `symbol` is the active symbol now (the hotkeys trade it, its quote is
// asked for); the focused table's selection, which would make its own row's
// symbol active again, is let go.
void make_active_symbol(App& app, const std::string& symbol);

extern const PopupOps kSymbolPromptPopup;

}  // namespace tavrik::tui
