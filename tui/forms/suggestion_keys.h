#pragma once
// The keys of an open suggestion list, the same under the order form's
// Symbol field and in the / prompt: ↑/↓ choose a row, Enter or Tab take the
// chosen one, Esc closes the list and keeps what was typed.

#include <optional>
#include <string>

#include "tui/parts/symbol_search_state.h"
#include "tui/terminal/key.h"

namespace tavrik::tui {

struct ListKey {
    bool used = false;                 // the list took the key; the field sees it not
    std::optional<std::string> taken;  // the chosen row's symbol, taken (the list closed)
};

// One key for the list; an unused key is the field's own (a letter, Enter
// or Tab without a chosen row). Nothing is used while the list is closed.
ListKey suggestion_list_key(SymbolSearch& search, const ui::KeyEvent& key);

}  // namespace tavrik::tui
