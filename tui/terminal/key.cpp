/*
 * Builds the readable label of a key event. describe puts the modifiers first, in the fixed order
 * Ctrl, Alt, Shift, and key_name adds the key itself.
 */
#include "tui/terminal/key.h"

#include <fmt/format.h>

#include "tui/widgets/unicode.h"

namespace tavrik::ui {
namespace {

std::string key_name(const KeyEvent& key) {
    switch (key.code) {
        case KeyCode::Char:
            if (key.ch == U' ') return "Space";
            // Control characters have no visible form, so they show as a code point: 0x07 gives
            // "U+0007".
            if (key.ch < 0x20 || key.ch == 0x7F) return fmt::format("U+{:04X}", uint32_t(key.ch));
            return encode_utf8(key.ch);
        case KeyCode::Enter: return "Enter";
        case KeyCode::Esc: return "Esc";
        case KeyCode::Tab: return "Tab";
        case KeyCode::Backspace: return "Backspace";
        case KeyCode::Delete: return "Delete";
        case KeyCode::Insert: return "Insert";
        case KeyCode::Up: return "Up";
        case KeyCode::Down: return "Down";
        case KeyCode::Left: return "Left";
        case KeyCode::Right: return "Right";
        case KeyCode::Home: return "Home";
        case KeyCode::End: return "End";
        case KeyCode::PageUp: return "PageUp";
        case KeyCode::PageDown: return "PageDown";
        case KeyCode::F: return fmt::format("F{}", key.f);
    }
    // Reached only when code holds no listed enumerator. Without a default case, compilers can
    // warn about an enumerator left out above.
    return "?";
}

}  // namespace

std::string describe(const KeyEvent& key) {
    std::string out;
    if (key.ctrl) out += "Ctrl+";
    if (key.alt) out += "Alt+";
    if (key.shift) out += "Shift+";
    return out + key_name(key);
}

}  // namespace tavrik::ui
