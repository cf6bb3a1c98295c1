/*
 * Splits scrolling between a key step and a draw step that share one scroll position, the index of
 * the first line shown. The key step knows neither the list's length nor the screen's height, so
 * it may move the position past the end. Drawing knows both, pulls the position back and stores it
 * through the reference, so the next key starts from what was really on screen.
 */
#include "tui/forms/scrolled_list.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

namespace tavrik::tui {

namespace {

constexpr size_t kPageLines = 10;

}  // namespace

bool scroll_by_key(size_t& scroll, const ui::KeyEvent& key) {
    using ui::KeyCode;
    const bool is_char = key.code == KeyCode::Char;
    if (key.code == KeyCode::Up || (is_char && key.ch == U'k')) scroll = scroll > 0 ? scroll - 1 : 0;
    else if (key.code == KeyCode::Down || (is_char && key.ch == U'j')) ++scroll;
    else if (key.code == KeyCode::PageUp) scroll = scroll > kPageLines ? scroll - kPageLines : 0;
    else if (key.code == KeyCode::PageDown || (is_char && key.ch == U' ')) scroll += kPageLines;
    else if (key.code == KeyCode::Home) scroll = 0;
    else if (key.code == KeyCode::End) scroll = SIZE_MAX;
    else return false;
    return true;
}

void render_scrolled_lines(ui::Buffer& buf, ui::Rect inner, const std::vector<ui::Line>& lines, size_t& scroll,
                           std::string_view close_keys, ui::Style hint_style) {
    if (inner.height == 0) return;
    const size_t rows = inner.height - 1u;  // the last row holds the key hint
    const size_t last_start = lines.size() > rows ? lines.size() - rows : 0;
    scroll = std::min(scroll, last_start);

    const auto first = lines.begin() + ptrdiff_t(scroll);
    const std::vector<ui::Line> shown(first, first + ptrdiff_t(std::min(rows, lines.size() - scroll)));
    ui::render_paragraph(buf, ui::Rect{inner.x, inner.y, inner.width, uint16_t(rows)}, shown);
    // Counted from 1 for the reader and in start positions, not lines: at the end of the 50-line
    // case it reads 31/31.
    const std::string hint = last_start > 0 ? fmt::format(" ↑↓/jk PgUp/PgDn:scroll ({}/{})  {}", scroll + 1,
                                                          last_start + 1, close_keys)
                                            : fmt::format(" {}", close_keys);
    ui::render_line(buf, inner.x, uint16_t(inner.y + rows), inner.width, ui::Line(hint, hint_style));
}

}  // namespace tavrik::tui
