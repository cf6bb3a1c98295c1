/*
 * Maps one curses input, or an ESC with what followed it, to a key event, and reads nothing
 * itself. decode_input sends characters through the control-character rules and tries key codes as
 * function keys, then in the fixed table, then by curses name. decode_escape builds on it and adds
 * Alt. An absent event means the input was no known key press.
 */
#include "tui/terminal/key_decode.h"

// Both macros take effect only when set before curses.h: the first enables the wide-character
// interface, the second keeps curses functions from being macros too.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

#include <array>
#include <string>
#include <utility>

namespace tavrik::ui {
namespace {

// Modifiers are only added, never cleared, so Alt on top of Ctrl+Up gives Ctrl+Alt+Up.
KeyEvent with_mods(KeyEvent key, bool shift, bool ctrl, bool alt) {
    key.shift = key.shift || shift;
    key.ctrl = key.ctrl || ctrl;
    key.alt = key.alt || alt;
    return key;
}

KeyEvent ctrl_char(char32_t c) { return with_mods(KeyEvent::character(c), false, true, false); }

std::optional<KeyEvent> decode_character(char32_t c) {
    // These cases must come before the ranges below: Tab (0x09) would otherwise turn into Ctrl+I.
    switch (c) {
        case 0x00: return ctrl_char(U' ');
        case 0x09: return KeyEvent::key(KeyCode::Tab);
        case 0x0A:
        case 0x0D: return KeyEvent::key(KeyCode::Enter);
        case 0x08:
        case 0x7F: return KeyEvent::key(KeyCode::Backspace);
        case 0x1B: return KeyEvent::key(KeyCode::Esc);
        default: break;
    }
    // 0x03 is 'a' + 2, so Ctrl+C.
    if (c >= 0x01 && c <= 0x1A) return ctrl_char(U'a' + (c - 1));
    // 0x1C becomes Ctrl+4 and 0x1F Ctrl+7.
    if (c >= 0x1C && c <= 0x1F) return ctrl_char(U'4' + (c - 0x1C));  // Ctrl+\ ] ^ _
    return KeyEvent::character(c);
}

struct CodeRule {
    int code;
    KeyCode key;
    bool shift;
};

// The array size must follow the rows: with too few, the rest would be zero-filled rules.
const std::array<CodeRule, 26>& code_rules() {
    static const std::array<CodeRule, 26> rules{{
        {KEY_UP, KeyCode::Up, false},          {KEY_DOWN, KeyCode::Down, false},
        {KEY_LEFT, KeyCode::Left, false},      {KEY_RIGHT, KeyCode::Right, false},
        {KEY_HOME, KeyCode::Home, false},      {KEY_END, KeyCode::End, false},
        {KEY_PPAGE, KeyCode::PageUp, false},   {KEY_NPAGE, KeyCode::PageDown, false},
        {KEY_DC, KeyCode::Delete, false},      {KEY_IC, KeyCode::Insert, false},
        {KEY_BACKSPACE, KeyCode::Backspace, false}, {KEY_ENTER, KeyCode::Enter, false},
        {KEY_BTAB, KeyCode::Tab, true},        {KEY_SR, KeyCode::Up, true},
        {KEY_SF, KeyCode::Down, true},         {KEY_SLEFT, KeyCode::Left, true},
        {KEY_SRIGHT, KeyCode::Right, true},    {KEY_SHOME, KeyCode::Home, true},
        {KEY_SEND, KeyCode::End, true},        {KEY_SDC, KeyCode::Delete, true},
        {KEY_SIC, KeyCode::Insert, true},      {KEY_SPREVIOUS, KeyCode::PageUp, true},
        {KEY_SNEXT, KeyCode::PageDown, true},  {KEY_A1, KeyCode::Home, false},
        {KEY_C1, KeyCode::End, false},         {KEY_A3, KeyCode::PageUp, false},
    }};
    return rules;
}

// Names curses gives to modified cursor keys it learnt from the terminal
// description: "kUP5" is Up with modifier number 5.
std::optional<KeyEvent> decode_named(std::string_view name) {
    static const std::array<std::pair<std::string_view, KeyCode>, 10> bases{{
        {"kUP", KeyCode::Up}, {"kDN", KeyCode::Down}, {"kLFT", KeyCode::Left}, {"kRIT", KeyCode::Right},
        {"kHOM", KeyCode::Home}, {"kEND", KeyCode::End}, {"kNXT", KeyCode::PageDown},
        {"kPRV", KeyCode::PageUp}, {"kDC", KeyCode::Delete}, {"kIC", KeyCode::Insert},
    }};
    if (name.size() < 2) return std::nullopt;
    const char digit = name.back();
    // 1 would mean no modifier, and 8 is all three (1 + 7).
    if (digit < '2' || digit > '8') return std::nullopt;
    const std::string_view base = name.substr(0, name.size() - 1);
    for (const auto& [prefix, code] : bases) {
        if (base != prefix) continue;
        // xterm's modifier numbering: 1 + (Shift=1 | Alt=2 | Ctrl=4).
        const int bits = digit - '1';
        // "kLFT6" has bits 5 = 1 + 4, so Shift+Ctrl+Left.
        return with_mods(KeyEvent::key(code), bits & 1, bits & 4, bits & 2);
    }
    return std::nullopt;
}

// Function keys past F12 are the first twelve with modifiers, as xterm sends them.
KeyEvent function_key(int n) {
    KeyEvent key = KeyEvent::key(KeyCode::F);
    // Numbers above 60 keep their own number; this also holds the index into mods to 0..3.
    if (n <= 12 || n > 60) {
        key.f = n;
        return key;
    }
    static constexpr std::array<std::array<bool, 3>, 4> mods{{
        {true, false, false}, {false, true, false}, {true, true, false}, {false, false, true},
    }};  // shift, ctrl, alt for F13-24, F25-36, F37-48, F49-60
    const auto& m = mods[size_t((n - 13) / 12)];
    // For n = 29 the row is 16 / 12 = 1 (Ctrl) and the number 28 % 12 + 1 = 5, so Ctrl+F5.
    key.f = (n - 1) % 12 + 1;
    return with_mods(key, m[0], m[1], m[2]);
}

}  // namespace

// Characters and key codes share the value field, so the flag has to be checked as well.
bool is_escape(RawInput input) { return !input.is_key_code && input.value == 0x1B; }

std::optional<KeyEvent> decode_input(RawInput input, std::string_view key_name) {
    if (!input.is_key_code) {
        if (input.value < 0 || input.value > 0x10FFFF) return std::nullopt;
        return decode_character(char32_t(input.value));
    }
    const int code = input.value;
    if (code >= KEY_F(1) && code <= KEY_F(63)) return function_key(code - KEY_F0);
    for (const CodeRule& rule : code_rules()) {
        if (rule.code == code) return with_mods(KeyEvent::key(rule.key), rule.shift, false, false);
    }
    // Codes outside the table are recognised by name only; a resize matches no base and gives no
    // key.
    return decode_named(key_name);
}

EscapeResult decode_escape(std::optional<RawInput> next, std::string_view next_key_name) {
    if (!next) return {KeyEvent::key(KeyCode::Esc), false};
    // Two escapes are two Esc presses, not Alt+Esc.
    if (is_escape(*next)) return {KeyEvent::key(KeyCode::Esc), true};
    std::optional<KeyEvent> key = decode_input(*next, next_key_name);
    // An input that is no key press cannot take Alt, so the ESC counts alone and the input goes
    // back to be decoded by itself.
    if (!key) return {KeyEvent::key(KeyCode::Esc), true};
    return {with_mods(*key, false, false, true), false};
}

}  // namespace tavrik::ui
