#pragma once
// The in-memory cell buffer every frame is drawn into. The terminal backend
// flushes it (writing only what changed); tests read it back as text.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tavrik::ui {

// The 16 named colours plus the terminal's own (Reset).
enum class Color : uint8_t {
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

// One grapheme of a cell, its UTF-8 bytes held in the cell itself: a frame
// of 200×60 is one block of 24-byte cells, not twelve thousand strings
// (twice over: the frame and the terminal's copy of the last one). Every
// grapheme the screen draws fits; a longer one (a long emoji sequence)
// becomes U+FFFD, the replacement character.
class CellText {
public:
    static constexpr size_t kCapacity = 18;

    CellText() = default;
    explicit CellText(std::string_view text) { assign(text); }
    CellText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    CellText& operator=(const std::string& text) { return *this = std::string_view(text); }
    CellText& operator=(const char* text) { return *this = std::string_view(text); }

    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    void clear() { size_ = 0; }
    std::string_view view() const { return {bytes_, size_}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }

    bool operator==(const CellText& other) const { return view() == other.view(); }
    friend bool operator==(const CellText& cell, std::string_view text) { return cell.view() == text; }

private:
    void assign(std::string_view text) {
        if (text.size() > kCapacity) text = "\xEF\xBF\xBD";  // U+FFFD
        std::memcpy(bytes_, text.data(), text.size());
        size_ = uint8_t(text.size());
    }

    char bytes_[kCapacity] = {' '};
    uint8_t size_ = 1;
};

struct Cell {
    CellText symbol;  // one grapheme, UTF-8 (a blank at first); "" for the tail of a wide character
    Style style;

    bool operator==(const Cell&) const = default;
};
static_assert(sizeof(Cell) == 24, "a cell stays one small block");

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
