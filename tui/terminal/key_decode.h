#pragma once
// Turning what curses reads into key events, without a terminal: a pure
// mapping tested on its own. The terminal reads; these functions decide.
//
// Rules: control characters 0x01..0x1a are the letter with Ctrl (Ctrl+C is
// 'c' with ctrl) except Tab (0x09), Enter (0x0a, 0x0d) and Backspace (0x08,
// 0x7f); 0x00 is Ctrl+Space; an ESC directly followed by another key is that
// key with Alt, an ESC alone is Esc. Upper-case letters arrive as they are,
// without Shift: the key handlers decide what a capital means.

#include <cstdint>
#include <optional>
#include <string_view>

#include "tui/terminal/key.h"

namespace tavrik::ui {

// One unit that wget_wch returns: a character, or a curses key code.
struct RawInput {
    bool is_key_code = false;
    int32_t value = 0;

    static RawInput character(char32_t c) { return RawInput{false, int32_t(c)}; }
    static RawInput key_code(int code) { return RawInput{true, code}; }
};

bool is_escape(RawInput input);

// The key event for one input; absent for inputs that are no key press
// (resize, mouse, codes we do not know). `key_name` is curses' name for a
// key code outside the standard set ("kUP5" is Ctrl+Up).
std::optional<KeyEvent> decode_input(RawInput input, std::string_view key_name = {});

struct EscapeResult {
    std::optional<KeyEvent> key;
    bool push_back_next = false;  // the following input starts a key of its own
};
// An ESC followed by `next` (absent when nothing followed in time).
EscapeResult decode_escape(std::optional<RawInput> next, std::string_view next_key_name = {});

}  // namespace tavrik::ui
