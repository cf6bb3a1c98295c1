#include "tui/widgets/widgets.h"

namespace tavrik::ui {

uint16_t render_line(Buffer& buf, uint16_t x, uint16_t y, uint16_t max_width, const Line& line) {
    const uint32_t limit = uint32_t(x) + max_width;
    uint16_t col = x;
    for (const Span& span : line.spans) {
        if (col >= limit) break;
        col = buf.set_string(col, y, span.text, span.style, uint16_t(limit - col));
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
