/*
 * Stores a rectangle of terminal cells row by row in one vector and offers clipped writing,
 * styling and reading on it. Coordinates are those of the screen, and at() subtracts the area's
 * origin to find the cell. Text enters through set_string, which splits it with GlyphReader and
 * keeps one rule: a wide character has its symbol in the left cell and an empty symbol in the
 * right one. The reading methods lean on that rule, since an empty symbol adds nothing to a row's
 * text.
 */
#include "tui/widgets/buffer.h"

#include <algorithm>

#include "tui/widgets/unicode.h"

namespace tavrik::ui {

Rect Rect::intersection(Rect other) const {
    // The far edges are computed in 32 bits, so x + width beyond 65535 does not wrap round and
    // shrink the result.
    const uint32_t x1 = std::max(x, other.x);
    const uint32_t y1 = std::max(y, other.y);
    const uint32_t x2 = std::min(uint32_t(x) + width, uint32_t(other.x) + other.width);
    const uint32_t y2 = std::min(uint32_t(y) + height, uint32_t(other.y) + other.height);
    // Rectangles that only touch count as disjoint, and the result then has zero width and height,
    // so loops over it do nothing.
    if (x2 <= x1 || y2 <= y1) return Rect{uint16_t(x1), uint16_t(y1), 0, 0};
    return Rect{uint16_t(x1), uint16_t(y1), uint16_t(x2 - x1), uint16_t(y2 - y1)};
}

namespace {
bool contains(const Rect& area, uint32_t x, uint32_t y) {
    return x >= area.x && y >= area.y && x < uint32_t(area.x) + area.width && y < uint32_t(area.y) + area.height;
}
}  // namespace

Buffer::Buffer(Rect area) { resize(area); }

void Buffer::resize(Rect area) {
    // Earlier contents are dropped even when the size stays the same, as assign refills the whole
    // vector with blank cells.
    area_ = area;
    cells_.assign(area.area(), Cell{});
}

// A write outside the area lands in a scratch cell, and a read there sees a
// blank one, so a drawing slip can never corrupt memory or stop the program.
Cell& Buffer::at(uint16_t x, uint16_t y) {
    if (!contains(area_, x, y)) {
        static thread_local Cell scratch;
        // Reset on each call, so nothing written outside earlier is seen again. References handed
        // out here on one thread share a single cell.
        scratch = Cell{};
        return scratch;
    }
    return cells_[size_t(y - area_.y) * area_.width + (x - area_.x)];
}

const Cell& Buffer::at(uint16_t x, uint16_t y) const {
    static const Cell blank;
    if (!contains(area_, x, y)) return blank;
    return cells_[size_t(y - area_.y) * area_.width + (x - area_.x)];
}

uint16_t Buffer::set_string(uint16_t x, uint16_t y, std::string_view text, Style style, uint16_t max_width) {
    if (!contains(area_, x, y)) return x;
    const uint32_t limit = std::min(uint32_t(area_.x) + area_.width, uint32_t(x) + max_width);
    uint32_t col = x;
    GlyphReader reader(text);
    while (auto glyph = reader.next()) {
        // A wide character is never split. With limit 10 and col 9, a glyph of width 2 would end
        // at 11, so writing stops and 9 is returned.
        if (col + glyph->width > limit) break;
        // Overwriting half of a wide character blanks its other half.
        if (at(uint16_t(col), y).symbol.empty() && col > area_.x) at(uint16_t(col - 1), y).symbol = " ";
        const uint32_t after = col + glyph->width;
        // An empty symbol just past the new glyph is the right half of a wide character whose left
        // half is about to be overwritten.
        if (after < uint32_t(area_.x) + area_.width && at(uint16_t(after), y).symbol.empty()) {
            at(uint16_t(after), y).symbol = " ";
        }
        Cell& head = at(uint16_t(col), y);
        head.symbol = std::move(glyph->symbol);
        head.style = style;
        // Marks the right half with an empty symbol; the checks above recognise it by that on a
        // later write.
        for (uint32_t tail = col + 1; tail < after; ++tail) {
            Cell& cell = at(uint16_t(tail), y);
            cell.symbol.clear();
            cell.style = style;
        }
        col = after;
    }
    return uint16_t(col);
}

void Buffer::set_style(Rect rect, Style style) {
    const Rect r = rect.intersection(area_);
    for (uint32_t row = r.y; row < uint32_t(r.y) + r.height; ++row) {
        for (uint32_t col = r.x; col < uint32_t(r.x) + r.width; ++col) at(uint16_t(col), uint16_t(row)).style = style;
    }
}

void Buffer::clear(Rect rect) {
    const Rect r = rect.intersection(area_);
    for (uint32_t row = r.y; row < uint32_t(r.y) + r.height; ++row) {
        for (uint32_t col = r.x; col < uint32_t(r.x) + r.width; ++col) at(uint16_t(col), uint16_t(row)) = Cell{};
    }
}

std::string Buffer::row_text(uint16_t y) const {
    std::string out;
    if (y < area_.y || y >= uint32_t(area_.y) + area_.height) return out;
    for (uint32_t col = area_.x; col < uint32_t(area_.x) + area_.width; ++col) out += at(uint16_t(col), y).symbol;
    return out;
}

std::vector<std::string> Buffer::lines() const {
    std::vector<std::string> out;
    out.reserve(area_.height);
    for (uint32_t row = area_.y; row < uint32_t(area_.y) + area_.height; ++row) out.push_back(row_text(uint16_t(row)));
    return out;
}

uint16_t text_width(std::string_view text) {
    uint32_t width = 0;
    GlyphReader reader(text);
    while (auto glyph = reader.next()) width += glyph->width;
    // Summed in 32 bits and capped, so a very long text reports 65535 columns instead of a small
    // wrapped number.
    return uint16_t(std::min<uint32_t>(width, UINT16_MAX));
}

}  // namespace tavrik::ui
