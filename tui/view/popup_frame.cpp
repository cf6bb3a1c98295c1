// A popup's frame: cleared, then bordered under its title.

#include "tui/view/popup_frame.h"

#include "tui/widgets/widgets.h"

namespace tavrik::tui {

ui::Rect frame_popup(ui::Buffer& buf, ui::Rect screen, uint16_t width, uint16_t height, const char* title,
                     const Palette& palette) {
    const ui::Rect area = ui::popup_rect(width, height, screen);
    buf.clear(area);
    return ui::render_block(buf, area, ui::Block{title, palette.popup_border, palette.base});
}

}  // namespace tavrik::tui
