/*
 * Draws a box outline with an optional title and hands back the rectangle left inside it for the
 * caller to fill. The edges go first, then the corners over their ends, then the title over the
 * top edge, so each step relies on overwriting the one before.
 */
#include "tui/widgets/widgets.h"

namespace tavrik::ui {

Rect render_block(Buffer& buf, Rect area, const Block& block) {
    area = area.intersection(buf.area());
    if (area.width == 0 || area.height == 0) return Rect{area.x, area.y, 0, 0};
    const uint16_t left = area.x;
    const uint16_t top = area.y;
    const uint16_t right = uint16_t(area.x + area.width - 1);
    const uint16_t bottom = uint16_t(area.y + area.height - 1);
    const Style& s = block.border_style;

    // The counter is 32 bits wide because right can be 65535, and a 16-bit counter would wrap to 0
    // and never pass it.
    for (uint32_t x = left; x <= right; ++x) {
        buf.set_string(uint16_t(x), top, "─", s);
        if (bottom != top) buf.set_string(uint16_t(x), bottom, "─", s);
    }
    for (uint32_t y = top; y <= bottom; ++y) {
        buf.set_string(left, uint16_t(y), "│", s);
        if (right != left) buf.set_string(right, uint16_t(y), "│", s);
    }
    buf.set_string(left, top, "┌", s);
    if (right != left) buf.set_string(right, top, "┐", s);
    if (bottom != top) buf.set_string(left, bottom, "└", s);
    if (right != left && bottom != top) buf.set_string(right, bottom, "┘", s);

    // Both corners stay visible: a box 10 columns wide leaves 8 for the title.
    if (block.title && area.width > 2) {
        // A title longer than the border says that it was cut.
        const uint16_t room = uint16_t(area.width - 2);
        buf.set_string(uint16_t(left + 1), top, ellipsize(*block.title, room), block.title_style, room);
    }
    // A box of a single row or column is all border, so the inner rectangle is empty, which
    // callers such as render_table test for.
    if (area.width < 2 || area.height < 2) return Rect{area.x, area.y, 0, 0};
    return Rect{uint16_t(left + 1), uint16_t(top + 1), uint16_t(area.width - 2), uint16_t(area.height - 2)};
}

}  // namespace tavrik::ui
