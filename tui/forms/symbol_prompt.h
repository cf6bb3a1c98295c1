#pragma once
// The symbol prompt (/ on the main screen): a symbol typed with the broker's
// suggestions under it; Enter makes the chosen one (or what was typed) the
// active symbol, whose quote is asked at once.

#include "tui/forms/popup.h"
#include "tui/terminal/key.h"
#include "tui/widgets/buffer.h"

namespace tavrik::tui {

struct App;

void open_symbol_prompt(App& app);
// One key: the prompt's field and suggestions as it left them, and the
// symbol to make active (tui/apply.cpp carries it out).
Intent symbol_prompt_key(const App& app, const ui::KeyEvent& key);
void render_symbol_prompt(ui::Buffer& buf, ui::Rect inner, const App& app);

extern const PopupOps kSymbolPromptPopup;

}  // namespace tavrik::tui
