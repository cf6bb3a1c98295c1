// What curses reads, turned into key events, without a terminal.

#include <gtest/gtest.h>

#include "tui/terminal/key_decode.h"

// Both macros must be defined before the header is read. This one turns on the wide-character part
// of curses; the next keeps curses from defining its functions as macros, whose short common names
// would clash with C++ code.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace tavrik::ui {
namespace {

// The flags come in the order shift, ctrl, alt, so key(KeyCode::Up, false, true) is Ctrl+Up.
KeyEvent key(KeyCode code, bool shift = false, bool ctrl = false, bool alt = false) {
    KeyEvent k = KeyEvent::key(code);
    k.shift = shift;
    k.ctrl = ctrl;
    k.alt = alt;
    return k;
}
// Takes no shift flag, because the decoder reports a shifted character as the character itself. A
// test that wants the flag sets it by hand.
KeyEvent ch(char32_t c, bool ctrl = false, bool alt = false) {
    KeyEvent k = KeyEvent::character(c);
    k.ctrl = ctrl;
    k.alt = alt;
    return k;
}
KeyEvent fkey(int n, bool shift = false, bool ctrl = false) {
    KeyEvent k = key(KeyCode::F, shift, ctrl);
    k.f = n;
    return k;
}

TEST(KeyDecoding, OneInput) {
    // The name is what curses calls the key code. The modified arrows have no fixed constant, so
    // for them the name decides and the number does not.
    struct Case {
        RawInput input;
        const char* name;
        std::optional<KeyEvent> expected;
    };
    // A control byte maps to the letter 0x60 above it: 0x03 is Ctrl+C and 0x1A is Ctrl+Z. Tab,
    // Enter, Backspace and Esc share that range and win over their Ctrl letters. Function keys
    // count in twelves: 14 is 12 + 2, Shift+F2, and 25 is 24 + 1, Ctrl+F1. The digit ending a name
    // is one more than a sum of Shift 1, Alt 2 and Ctrl 4, so kDC6 is Ctrl+Shift+Delete.
    const Case cases[] = {
        {RawInput::character('q'), "", ch('q')},
        {RawInput::character('C'), "", ch('C')},  // capitals carry no Shift
        {RawInput::character('!'), "", ch('!')},
        {RawInput::character(U'é'), "", ch(U'é')},
        {RawInput::character(0x03), "", ch('c', true)},  // Ctrl+C is a key, not a signal
        {RawInput::character(0x01), "", ch('a', true)},
        {RawInput::character(0x1A), "", ch('z', true)},
        {RawInput::character(0x00), "", ch(' ', true)},
        {RawInput::character(0x1C), "", ch('4', true)},
        {RawInput::character(0x09), "", key(KeyCode::Tab)},
        {RawInput::character(0x0D), "", key(KeyCode::Enter)},
        {RawInput::character(0x0A), "", key(KeyCode::Enter)},
        {RawInput::character(0x08), "", key(KeyCode::Backspace)},
        {RawInput::character(0x7F), "", key(KeyCode::Backspace)},
        {RawInput::character(0x1B), "", key(KeyCode::Esc)},
        {RawInput::key_code(KEY_BTAB), "", key(KeyCode::Tab, true)},
        {RawInput::key_code(KEY_UP), "", key(KeyCode::Up)},
        {RawInput::key_code(KEY_DOWN), "", key(KeyCode::Down)},
        {RawInput::key_code(KEY_LEFT), "", key(KeyCode::Left)},
        {RawInput::key_code(KEY_RIGHT), "", key(KeyCode::Right)},
        {RawInput::key_code(KEY_SR), "", key(KeyCode::Up, true)},
        {RawInput::key_code(KEY_HOME), "", key(KeyCode::Home)},
        {RawInput::key_code(KEY_END), "", key(KeyCode::End)},
        {RawInput::key_code(KEY_PPAGE), "", key(KeyCode::PageUp)},
        {RawInput::key_code(KEY_NPAGE), "", key(KeyCode::PageDown)},
        {RawInput::key_code(KEY_DC), "", key(KeyCode::Delete)},
        {RawInput::key_code(KEY_IC), "", key(KeyCode::Insert)},
        {RawInput::key_code(KEY_BACKSPACE), "", key(KeyCode::Backspace)},
        {RawInput::key_code(KEY_ENTER), "", key(KeyCode::Enter)},
        {RawInput::key_code(KEY_F(5)), "", fkey(5)},
        {RawInput::key_code(KEY_F(14)), "", fkey(2, true)},  // xterm's Shift+F2
        {RawInput::key_code(KEY_F(25)), "", fkey(1, false, true)},
        {RawInput::key_code(600), "kUP5", key(KeyCode::Up, false, true)},
        {RawInput::key_code(601), "kRIT3", key(KeyCode::Right, false, false, true)},
        {RawInput::key_code(602), "kDC6", key(KeyCode::Delete, true, true)},
        {RawInput::key_code(603), "kLFT2", key(KeyCode::Left, true)},
        {RawInput::key_code(604), "kXYZ5", std::nullopt},
        {RawInput::key_code(KEY_RESIZE), "", std::nullopt},
        {RawInput::key_code(KEY_MOUSE), "", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = decode_input(c.input, c.name);
        EXPECT_EQ(got, c.expected) << "input " << c.input.value << " " << c.name << ": got "
                                   << (got ? describe(*got) : "nothing");
    }
}

TEST(KeyDecoding, EscapePrefix) {
    // What follows an Esc byte, or nothing if the wait ran out. The flag tells the caller that the
    // following input was not used and must be decoded next.
    struct Case {
        std::optional<RawInput> next;
        KeyEvent expected;
        bool push_back;
    };
    // A character or key after Esc becomes its Alt form, on top of a Ctrl it already has. A second
    // Esc or a resize cannot be combined: the first Esc stands alone and the other input is handed
    // back, so it is not lost.
    const Case cases[] = {
        {std::nullopt, key(KeyCode::Esc), false},                 // nothing followed in time
        {RawInput::character('1'), ch('1', false, true), false},  // Alt+1
        {RawInput::character('x'), ch('x', false, true), false},
        {RawInput::character(0x03), ch('c', true, true), false},  // Ctrl+Alt+C
        {RawInput::key_code(KEY_UP), key(KeyCode::Up, false, false, true), false},
        {RawInput::character(0x1B), key(KeyCode::Esc), true},    // two Esc presses
        {RawInput::key_code(KEY_RESIZE), key(KeyCode::Esc), true},
    };
    for (const Case& c : cases) {
        const EscapeResult got = decode_escape(c.next);
        // Stops the test before the key is dereferenced below.
        ASSERT_TRUE(got.key.has_value());
        EXPECT_EQ(*got.key, c.expected) << describe(*got.key);
        EXPECT_EQ(got.push_back_next, c.push_back) << describe(*got.key);
    }
}

TEST(KeyDescription, ModifiersThenName) {
    EXPECT_EQ(describe(key(KeyCode::Tab, true)), "Shift+Tab");
    // Ctrl is named before Shift whatever order the flags were set in, and the letter keeps its
    // case.
    KeyEvent k = ch('K', true);
    k.shift = true;
    EXPECT_EQ(describe(k), "Ctrl+Shift+K");
    EXPECT_EQ(describe(ch('1', false, true)), "Alt+1");
    EXPECT_EQ(describe(ch(' ', true)), "Ctrl+Space");
    EXPECT_EQ(describe(key(KeyCode::Enter)), "Enter");
    EXPECT_EQ(describe(fkey(12)), "F12");
    EXPECT_EQ(describe(ch(U'é')), "é");
}

}  // namespace
}  // namespace tavrik::ui
