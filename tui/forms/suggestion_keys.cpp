/*
 * Gives an open suggestion list the first say on a key, before the field that owns it. The list's
 * state is changed in place, and the result tells the caller whether to go on handling the key.
 */
#include "tui/forms/suggestion_keys.h"

#include "tui/model/symbol_search.h"

namespace tavrik::tui {

ListKey suggestion_list_key(SymbolSearch& search, const ui::KeyEvent& key) {
    if (!search_open(search)) return {};
    switch (key.code) {
        case ui::KeyCode::Up:
        case ui::KeyCode::Down: move_choice(search, key.code == ui::KeyCode::Down); return {true, std::nullopt};
        case ui::KeyCode::Esc: close_search(search); return {true, std::nullopt};
        case ui::KeyCode::Enter:
        case ui::KeyCode::Tab: {
            std::optional<std::string> chosen = chosen_symbol(search);
            // Shift+Tab is left to the field even with a row chosen. The symbol is held in its own
            // string, so closing the list next does not lose it.
            if (!chosen || key.shift) return {};
            close_search(search);
            return {true, std::move(chosen)};
        }
        default: return {};
    }
}

}  // namespace tavrik::tui
