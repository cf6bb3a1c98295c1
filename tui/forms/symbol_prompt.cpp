/*
 * Runs the prompt on a copy of the shared SymbolSearch, since a key sees the App as const, and
 * sends the changed copy back in an intent. Each key goes to the suggestion list first and reaches
 * the text field only if the list did not use it. So Esc on an open list closes just the list, and
 * a second Esc closes the prompt.
 */
#include "tui/forms/symbol_prompt.h"

#include <algorithm>

#include "tui/app.h"
#include "tui/forms/suggestion_keys.h"
#include "tui/forms/text_input.h"
#include "tui/model/symbol_search.h"
#include "tui/view/palette.h"
#include "tui/view/suggestion_list.h"

namespace tavrik::tui {

namespace {

using ui::Line;
using ui::Span;

// Enter or Tab: the prompt closes, and the symbol (when there is one)
// becomes the active one.
intents::EditSymbolPrompt finish(SymbolSearch search, std::string symbol) {
    intents::EditSymbolPrompt edit{std::move(search)};
    edit.close = true;
    // With nothing typed the prompt just closes and the active symbol stays as it was.
    if (!symbol.empty()) edit.activate = std::move(symbol);
    return edit;
}

}  // namespace

void open_symbol_prompt(App& app) {
    app.symbol_search.prompt_text.clear();
    search_typed(app.symbol_search, "");
    app.screen.mode = Mode::SymbolPrompt;
}

Intent symbol_prompt_key(const App& app, const ui::KeyEvent& key) {
    SymbolSearch search = app.symbol_search;
    ListKey list = suggestion_list_key(search, key);
    if (list.taken) return finish(std::move(search), std::move(*list.taken));
    if (list.used) return intents::EditSymbolPrompt{std::move(search)};
    std::string& text = search.prompt_text;
    switch (key.code) {
        case ui::KeyCode::Esc: return intents::ClosePopup{};
        case ui::KeyCode::Enter: {
            // The text lives inside search, so the typed symbol is copied out before search is
            // moved away.
            std::string typed = upper_ascii(trim(text));
            return finish(std::move(search), std::move(typed));
        }
        case ui::KeyCode::Char:
            if (!is_text_key(key)) return {};
            // Letters a to z go in as capitals while typing; other characters go in unchanged.
            append_utf8(text, key.ch >= U'a' && key.ch <= U'z' ? key.ch - U'a' + U'A' : key.ch);
            break;
        case ui::KeyCode::Backspace: pop_last_char(text); break;
        default: return {};
    }
    // A copy rather than a view, because search_typed changes the object that holds the text.
    const std::string typed(trim(text));
    search_typed(search, typed);
    return intents::EditSymbolPrompt{std::move(search)};
}

void render_symbol_prompt(ui::Buffer& buf, ui::Rect inner, const App& app) {
    const Palette& pal = app.palette();
    const SymbolSearch& search = app.symbol_search;
    std::vector<Line> lines{
        Line("  ↑↓:choose   Enter:make active   Esc:back", pal.label),
        Line(std::vector<Span>{{"  Symbol ", pal.label}, {search.prompt_text + "▌", pal.input_focused}}),
    };
    ui::render_paragraph(buf, inner, lines);
    // The list starts on the third inner row, one column left of the typed text, whose label is
    // nine columns wide. The width test keeps at least one column for it and stops the subtraction
    // from going below zero.
    if (inner.width > 8) {
        const uint16_t x = uint16_t(inner.x + 8);
        draw_suggestion_list(buf, x, uint16_t(inner.y + 2), uint16_t(inner.right() - x), search, pal);
    }
}

const PopupOps kSymbolPromptPopup = {
    " Symbol ",
    [](const App&, ui::Rect screen) {
        // Four columns narrower than the screen, up to 76: a screen of 50 gives 46 and one of 100
        // gives 76. Five rows are the frame's two plus the hint, the field and one more.
        return PopupSize{std::min<uint16_t>(screen.width > 4 ? screen.width - 4 : 0, 76), 5};
    },
    render_symbol_prompt,
    symbol_prompt_key,
    [](App& app) { close_search(app.symbol_search); },
};

}  // namespace tavrik::tui
