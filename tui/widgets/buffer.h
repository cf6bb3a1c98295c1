#pragma once
// The in-memory cell buffer every frame is drawn into. The terminal backend
// flushes it (writing only what changed); tests read it back as text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrik::ui {

// The 16 named colours plus the terminal's own (Reset).
enum class Color {
    Reset,
    Black, Red, Green, Yellow, Blue, Magenta, Cyan, Gray,
    DarkGray, LightRed, LightGreen, LightYellow, LightBlue, LightMagenta, LightCyan, White,
};

struct Style {
    Color fg = Color::Reset;
    Color bg = Color::Reset;
    bool bold = false;
    // For terminals without colour: what tells things apart there.
    bool reverse = false;
    bool underline = false;

    bool operator==(const Style&) const = default;
};

struct Cell {
    std::string symbol = " ";  // one grapheme, UTF-8; "" for the tail of a wide character
    Style style;

    bool operator==(const Cell&) const = default;
};

struct Rect {
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;

    uint32_t area() const { return uint32_t(width) * height; }
    uint16_t left() const { return x; }
    uint16_t top() const { return y; }
    uint16_t right() const { return uint16_t(x + width); }    // one past the last column
    uint16_t bottom() const { return uint16_t(y + height); }  // one past the last row
    Rect intersection(Rect other) const;
    bool operator==(const Rect&) const = default;
};

class Buffer {
public:
    explicit Buffer(Rect area = {});

    const Rect& area() const { return area_; }
    // Cells outside the area are ignored on write and read back blank.
    Cell& at(uint16_t x, uint16_t y);
    const Cell& at(uint16_t x, uint16_t y) const;

    // Writes text from (x, y) in one style, clipped to `max_width` columns and
    // to the buffer. Returns the column after the last written cell.
    uint16_t set_string(uint16_t x, uint16_t y, std::string_view text, Style style, uint16_t max_width = UINT16_MAX);
    // Applies a style to every cell of the rectangle, keeping the symbols.
    void set_style(Rect rect, Style style);
    // Resets every cell of the rectangle to a blank default cell.
    void clear(Rect rect);
    void resize(Rect area);

    // Text of one row / all rows, for tests (wide-character tails skipped).
    std::string row_text(uint16_t y) const;
    std::vector<std::string> lines() const;

private:
    Rect area_;
    std::vector<Cell> cells_;
};

// Display width of UTF-8 text in terminal columns.
uint16_t text_width(std::string_view text);

}  // namespace tavrik::ui
