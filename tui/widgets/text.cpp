/*
 * Fits styled or plain text into a limited number of terminal columns, by cutting, wrapping or
 * drawing it into the cell buffer. Widths are counted in columns, not bytes, and cuts fall between
 * glyphs, so neither a character nor its combining marks are split. Word wrapping relies on the
 * cutting step for words that are too wide, while the variant that loses nothing first breaks such
 * words up and then hands the result to the same wrapper.
 */
#include <algorithm>

#include "tui/widgets/unicode.h"
#include "tui/widgets/widgets.h"

namespace tavrik::ui {

// Summed in 32 bits and capped at 65535, so a very long line cannot wrap round to a small width
// and pass for one that fits.
uint16_t line_width(const Line& line) {
    uint32_t width = 0;
    for (const Span& span : line.spans) width += text_width(span.text);
    return uint16_t(std::min<uint32_t>(width, UINT16_MAX));
}

std::string ellipsize(std::string_view text, uint16_t width) {
    if (text_width(text) <= width) return std::string(text);
    // Must come before the loop, where width - 1 would wrap round to a huge limit for 0.
    if (width == 0) return {};
    std::string out;
    uint32_t used = 0;
    GlyphReader reader(text);
    while (auto glyph = reader.next()) {
        // One column is kept for the mark: "abcdef" at width 4 gives "abc…". A wide character that
        // would need that column is dropped, leaving the result a column short.
        if (used + glyph->width > uint32_t(width) - 1) break;
        out += glyph->symbol;
        used += glyph->width;
    }
    return out + "…";
}

std::vector<std::string> wrap_words(std::string_view text, uint16_t width) {
    std::vector<std::string> lines;
    std::string current;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos) break;
        const size_t end = std::min(text.find(' ', start), text.size());
        const std::string word = ellipsize(text.substr(start, end - start), width);
        at = end;
        if (current.empty()) {
            current = word;
        } else if (text_width(current) + 1 + text_width(word) <= width) {
            current += " " + word;
        } else {
            lines.push_back(std::move(current));
            current = word;
        }
    }
    // Blank text still yields one empty line, so callers get at least one.
    if (!current.empty() || lines.empty()) lines.push_back(std::move(current));
    return lines;
}

std::vector<std::string> wrap_whole(std::string_view text, uint16_t width) {
    width = std::max<uint16_t>(width, 2);  // room for a wide character
    std::string spaced;
    // Words wider than a line are broken into pieces that fit, which the
    // word wrap then lays out like any other word.
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        if (at > 0) spaced += ' ';
        if (text_width(word) <= width) {
            spaced += word;
        } else {
            uint32_t used = 0;
            GlyphReader reader(word);
            while (auto glyph = reader.next()) {
                // The width of at least 2 means a piece holds at least one glyph before it is
                // broken off: "abcdefg" at width 3 becomes "abc def g".
                if (used + glyph->width > width) {
                    spaced += ' ';
                    used = 0;
                }
                spaced += glyph->symbol;
                used += glyph->width;
            }
        }
        at = end + 1;
    }
    return wrap_words(spaced, width);
}

uint16_t render_line(Buffer& buf, uint16_t x, uint16_t y, uint16_t max_width, const Line& line) {
    const uint32_t limit = std::min<uint32_t>(uint32_t(x) + max_width, buf.area().right());
    uint16_t col = x;
    for (const Span& span : line.spans) {
        if (col >= limit) break;
        col = buf.set_string(col, y, span.text, span.style, uint16_t(limit - col));
    }
    // Cut: the last cell says so.
    if (limit > x && uint32_t(x) + line_width(line) > limit) {
        if (col < limit) {  // a wide character did not fit: its gap takes the mark
            buf.at(col, y).symbol = "…";
            return uint16_t(col + 1);
        }
        // The line filled its columns exactly, so the mark has to replace a glyph already drawn.
        uint16_t last = uint16_t(limit - 1);
        if (buf.at(last, y).symbol.empty() && last > x) {  // the tail of a wide character
            buf.at(last, y).symbol = " ";
            --last;
        }
        buf.at(last, y).symbol = "…";
    }
    return col;
}

void render_paragraph(Buffer& buf, Rect area, const std::vector<Line>& lines) {
    area = area.intersection(buf.area());
    for (size_t i = 0; i < lines.size() && i < area.height; ++i) {
        render_line(buf, area.x, uint16_t(area.y + i), area.width, lines[i]);
    }
}

}  // namespace tavrik::ui
