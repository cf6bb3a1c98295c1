#include "tui/forms/symbol_prompt.h"

#include <algorithm>

#include <fmt/format.h>

#include "tui/app.h"
#include "tui/debug_log.h"
#include "tui/forms/suggestion_keys.h"
#include "tui/forms/text_input.h"
#include "tui/model/symbol_search.h"
#include "tui/quote_requests.h"
#include "tui/view/palette.h"
#include "tui/view/suggestion_list.h"

namespace tavrik::tui {

namespace {

using ui::Line;
using ui::Span;

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    return out;
}

// Enter: the chosen suggestion was taken already; else what was typed.
void finish(App& app, const std::string& symbol) {
    close_popup(app);
    if (!symbol.empty()) make_active_symbol(app, symbol);
}

}  // namespace

void make_active_symbol(App& app, const std::string& symbol) {
    TableSelection& selection = app.selection(app.focus);
    selection.item.reset();
    selection.symbol.clear();
    app.active_symbol = symbol;
    debug_log("active symbol → {} (symbol prompt)", symbol);
    request_quotes(app);
    app.messages.answer(fmt::format("Active symbol: {}", symbol), app.clock());
}

void open_symbol_prompt(App& app) {
    app.symbol_search.prompt_text.clear();
    search_typed(app.symbol_search, "");
    app.mode = Mode::SymbolPrompt;
}

Intent symbol_prompt_key(App& app, const ui::KeyEvent& key) {
    SymbolSearch& search = app.symbol_search;
    ListKey list = suggestion_list_key(search, key);
    if (list.taken) {
        finish(app, *list.taken);
        return {};
    }
    if (list.used) return {};
    std::string& text = search.prompt_text;
    switch (key.code) {
        case ui::KeyCode::Esc: close_popup(app); return {};
        case ui::KeyCode::Enter: finish(app, upper_ascii(trim(text))); return {};
        case ui::KeyCode::Char:
            if (!is_text_key(key)) return {};
            append_utf8(text, key.ch >= U'a' && key.ch <= U'z' ? key.ch - U'a' + U'A' : key.ch);
            break;
        case ui::KeyCode::Backspace: pop_last_char(text); break;
        default: return {};
    }
    search_typed(search, trim(text));
    return {};
}

void render_symbol_prompt(ui::Buffer& buf, ui::Rect inner, const App& app) {
    const Palette& pal = app.palette();
    const SymbolSearch& search = app.symbol_search;
    std::vector<Line> lines{
        Line("  ↑↓:choose   Enter:make active   Esc:back", pal.label),
        Line(std::vector<Span>{{"  Symbol ", pal.label}, {search.prompt_text + "▌", pal.input_focused}}),
    };
    ui::render_paragraph(buf, inner, lines);
    if (inner.width > 8) {
        const uint16_t x = uint16_t(inner.x + 8);
        draw_suggestion_list(buf, x, uint16_t(inner.y + 2), uint16_t(inner.right() - x), search, pal);
    }
}

const PopupOps kSymbolPromptPopup = {
    " Symbol ",
    [](const App&, ui::Rect screen) {
        return PopupSize{std::min<uint16_t>(screen.width > 4 ? screen.width - 4 : 0, 76), 5};
    },
    render_symbol_prompt,
    symbol_prompt_key,
    [](App& app) { close_search(app.symbol_search); },
};

}  // namespace tavrik::tui
