// The open popup: cleared, framed, then filled by its own draw operation.

#include "tui/app.h"
#include "tui/forms/popup.h"
#include "tui/view/bands.h"
#include "tui/view/palette.h"

namespace tavrik::tui {

namespace {

ui::Rect framed(ui::Buffer& buf, ui::Rect screen, PopupSize size, const char* title) {
    const ui::Rect area = ui::popup_rect(size.width, size.height, screen);
    buf.clear(area);
    return ui::render_block(buf, area, ui::Block{title, palette::kPopupBorder, palette::kDefault});
}

}  // namespace

void draw_popup(ui::Buffer& buf, ui::Rect screen, const App& app) {
    const PopupOps* popup = popup_ops(app.mode);
    if (!popup) return;
    popup->draw(buf, framed(buf, screen, popup->size(app, screen), popup->title), app);
}

}  // namespace tavrik::tui
