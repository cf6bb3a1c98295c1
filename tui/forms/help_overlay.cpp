/*
 * Builds the help text as styled lines and shows them in a scrolling popup. help_lines joins two
 * key sections and the configured hotkeys from the app's state. Both the popup's size callback and
 * render_help call it, so the text is rebuilt on each use and the size is right only if both pass
 * the same inner width. Keys never change the app here: help_key returns an intent that closes the
 * popup or carries a new scroll position.
 */
#include "tui/forms/help_overlay.h"

#include <algorithm>

#include <fmt/format.h>

#include "tui/app.h"
#include "tui/forms/order_entry.h"
#include "tui/forms/scrolled_list.h"
#include "tui/view/palette.h"

namespace tavrik::tui {

namespace {

using ui::Line;
using ui::Span;

// A minimum, not a limit: shorter key names are padded so descriptions start at column 18 after
// the two-space margin, while a longer name pushes its description to the right.
constexpr size_t kKeyColumn = 16;

// One key's line; a note that does not fit beside it goes on the next line,
// under the description, so that nothing is cut at the border.
void key_line(std::vector<Line>& lines, const Palette& pal, uint16_t width, std::string_view keys,
              std::string_view what, std::string_view note = {}) {
    std::vector<Span> spans{{"  ", pal.base},
                            {fmt::format("{:<{}}", keys, kKeyColumn), pal.accent},
                            {std::string(what), pal.text}};
    if (note.empty()) {
        lines.emplace_back(std::move(spans));
        return;
    }
    spans.push_back({fmt::format("  {}", note), pal.faint});
    Line line(std::move(spans));
    // Only the note can move to another line; keys and description stay together even when they
    // alone are wider than the popup.
    if (ui::line_width(line) <= width) {
        lines.push_back(std::move(line));
        return;
    }
    line.spans.pop_back();
    lines.push_back(std::move(line));
    const std::string indent(2 + kKeyColumn, ' ');
    // The test keeps the unsigned subtraction from wrapping round: width 88 leaves 70 columns for
    // the note, width 18 or less leaves 0.
    const uint16_t room = width > indent.size() ? uint16_t(width - indent.size()) : 0;
    for (std::string& part : ui::wrap_words(note, room)) {
        lines.push_back(Line(std::vector<Span>{{indent, pal.base}, {std::move(part), pal.faint}}));
    }
}

void section(std::vector<Line>& lines, const Palette& pal, uint16_t width, std::string_view title,
             const std::vector<KeyHelp>& keys) {
    if (!lines.empty()) lines.emplace_back();
    lines.emplace_back(fmt::format(" {}", title), pal.table_header);
    for (const KeyHelp& key : keys) key_line(lines, pal, width, key.keys, key.what);
}

// The binding's action with its quantity and offset as configured; a limit
// order without a quantity trades 1.
std::string binding_text(const HotkeyBinding& binding) {
    std::string text = binding.action;
    if (binding.action == "panic") return text + "  cancel all orders; again within 3 s: close all positions";
    // A risk replaces the quantity, so the two are never shown together. Quantity 2.5, price
    // offset 0.05 and stop offset 0.2 read "bracket_buy  qty 2.5  offset +0.05  stop 0.2"; only
    // the price offset carries an explicit plus sign.
    if (binding.action == "bracket_buy" || binding.action == "bracket_sell") {
        if (binding.risk) text += fmt::format("  risk {}", *binding.risk);
        else text += fmt::format("  qty {}", binding.quantity.value_or(1.0));
        if (binding.price_offset) text += fmt::format("  offset {:+}", *binding.price_offset);
        if (binding.stop_offset) text += fmt::format("  stop {}", *binding.stop_offset);
        if (binding.target_offset) text += fmt::format("  target {}", *binding.target_offset);
        return text;
    }
    // A fixed price wins over the distance from the average price when both are set.
    if (binding.action == "stop_position") {
        if (binding.price) return text + fmt::format("  stop for the whole position at {}", *binding.price);
        return text + fmt::format("  stop for the whole position {} from its average price",
                                  binding.stop_offset.value_or(0.0));
    }
    if (binding.action == "trail_position") {
        if (binding.trail_percent) return text + fmt::format("  trailing stop for the whole position, {} %", *binding.trail_percent);
        return text + fmt::format("  trailing stop for the whole position, {} behind", binding.trail_amount.value_or(0.0));
    }
    // Only limit orders fall back to a shown quantity; another action without one gets no "qty" at
    // all.
    const bool limit = binding.action == "limit_buy" || binding.action == "limit_sell";
    if (binding.quantity) text += fmt::format("  qty {}", *binding.quantity);
    else if (limit) text += "  qty 1";
    if (binding.price_offset) text += fmt::format("  offset {:+}", *binding.price_offset);
    return text;
}

}  // namespace

std::vector<Line> help_lines(const App& app, uint16_t width) {
    const Palette& pal = app.palette();
    std::vector<Line> lines;
    section(lines, pal, width, "Main screen", app.screen.help.main_screen_keys);
    section(lines, pal, width, "Order form", order_entry_key_help());
    lines.emplace_back();
    lines.emplace_back(" Hotkeys (trade the active symbol)", pal.table_header);
    if (app.config.hotkeys.empty()) lines.push_back(Line("  none configured", pal.faint));
    const std::vector<std::string>& notes = app.screen.help.binding_notes;
    for (size_t i = 0; i < app.config.hotkeys.size(); ++i) {
        const HotkeyBinding& binding = app.config.hotkeys[i];
        // Notes belong to hotkeys by position, and a hotkey beyond the end of the notes gets none.
        // The conditional yields a temporary string that lives until key_line returns; key_line
        // copies what it keeps of it.
        key_line(lines, pal, width, binding.key, binding_text(binding), i < notes.size() ? notes[i] : "");
    }
    return lines;
}

Intent help_key(const App& app, const ui::KeyEvent& key) {
    const bool is_char = key.code == ui::KeyCode::Char;
    if (key.code == ui::KeyCode::Esc || (is_char && key.ch == U'?')) return intents::ClosePopup{};
    // A copy, as the app is const here; the moved position takes effect through the intent.
    size_t first = app.screen.help_scroll;
    if (scroll_by_key(first, key)) return intents::ScrollHelp{first};
    return {};
}

void render_help(ui::Buffer& buf, ui::Rect inner, const App& app) {
    render_scrolled_lines(buf, inner, help_lines(app, inner.width), app.screen.help_scroll, "Esc ?:close",
                          app.palette().label);
}

const PopupOps kHelpPopup = {
    " Help ",
    // Every line, the key hint and the frame, as far as the screen allows.
    [](const App& app, ui::Rect screen) {
        const uint16_t width = std::min<uint16_t>(screen.width, 90);
        // Lines are counted at the width inside the frame, because wrapped notes add rows. The 3
        // is one hint row and two frame rows: 40 lines want 43 rows, and a 30-row screen gives 30.
        // The minimum is taken before narrowing to 16 bits.
        const size_t wanted = help_lines(app, width > 2 ? uint16_t(width - 2) : 0).size() + 3;
        return PopupSize{width, uint16_t(std::min<size_t>(wanted, screen.height))};
    },
    render_help,
    help_key,
    nullptr,
};

}  // namespace tavrik::tui
