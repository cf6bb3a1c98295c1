#pragma once
// Splitting UTF-8 text into what one terminal cell (or two, for wide
// characters) shows. Widths follow the C library's wcwidth under a UTF-8
// character type, whatever the process locale, so layout does not depend on
// the environment. Control characters and malformed bytes become U+FFFD, so
// text from outside can never put an escape sequence on the terminal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrik::ui {

struct Glyph {
    std::string symbol;  // the character with any combining marks after it
    uint8_t width = 1;   // 1 or 2 columns
};

class GlyphReader {
public:
    explicit GlyphReader(std::string_view text) : text_(text) {}
    // The next glyph; absent at the end. Combining marks with no character
    // before them are dropped.
    std::optional<Glyph> next();

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// Columns a code point takes: 0 for combining marks, 1 or 2, -1 for a
// character that cannot be shown as it is (controls).
int code_point_width(char32_t cp);

// The UTF-8 bytes of one code point.
std::string encode_utf8(char32_t cp);

}  // namespace tavrik::ui
