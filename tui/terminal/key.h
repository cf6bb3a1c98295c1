#pragma once
// A key press as the front-end sees it: a key code plus modifiers.
// Shift+Tab arrives as Tab with shift; Alt+x (ESC prefix) as x with alt;
// control characters as the letter with ctrl (Ctrl+C is 'c' with ctrl).

#include <string>

namespace tavrik::ui {

enum class KeyCode {
    Char,  // `ch` holds the character (already shifted: '!' for Shift+1)
    Enter, Esc, Tab, Backspace, Delete, Insert,
    Up, Down, Left, Right, Home, End, PageUp, PageDown,
    F,  // function key, number in `f`
};

struct KeyEvent {
    KeyCode code = KeyCode::Char;
    char32_t ch = 0;
    int f = 0;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;

    static KeyEvent character(char32_t c) { return KeyEvent{KeyCode::Char, c}; }
    static KeyEvent key(KeyCode code) { return KeyEvent{code}; }
    bool operator==(const KeyEvent&) const = default;
};

// "Ctrl+Shift+K", "Enter", "a" — for debug lines and test messages.
std::string describe(const KeyEvent& key);

}  // namespace tavrik::ui
