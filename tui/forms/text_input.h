#pragma once
// Small text rules shared by the forms: typed characters, Backspace,
// trimming and reading numbers as typed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tui/terminal/key.h"

namespace tavrik::tui {

// A character the trader typed as text: a key with Alt or Ctrl is a
// command (a hotkey, a shortcut), never a character in a field.
bool is_text_key(const ui::KeyEvent& key);

// Appends one character as UTF-8; control codes and non-characters are dropped.
void append_utf8(std::string& text, char32_t ch);
// Removes the last character (a whole UTF-8 sequence); nothing when empty.
void pop_last_char(std::string& text);
// White space removed at both ends.
std::string_view trim(std::string_view text);
// ASCII letters in upper case (symbols are typed in either); the rest as it is.
std::string upper_ascii(std::string_view text);
// The whole trimmed text read as a decimal number; absent when it is not one.
std::optional<double> parse_decimal(std::string_view text);
// An optional "+" or "-" and decimal digits, within the signed 32-bit range.
std::optional<int32_t> parse_i32(std::string_view text);

}  // namespace tavrik::tui
