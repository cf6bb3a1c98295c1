// The popup of the current mode: cleared, framed, then filled by its form.

#include <algorithm>

#include "tui/app.h"
#include "tui/forms/account_switcher.h"
#include "tui/forms/config_editor.h"
#include "tui/forms/help_overlay.h"
#include "tui/forms/order_entry.h"
#include "tui/view/bands.h"
#include "tui/view/palette.h"

namespace tavrik::tui {

namespace {

ui::Rect framed(ui::Buffer& buf, ui::Rect screen, uint16_t width, uint16_t height, const char* title,
                const Palette& palette) {
    const ui::Rect area = ui::popup_rect(width, height, screen);
    buf.clear(area);
    const Palette& pal = palette;
    return ui::render_block(buf, area, ui::Block{title, pal.popup_border, pal.base});
}

}  // namespace

void draw_popup(ui::Buffer& buf, ui::Rect screen, App& app) {
    switch (app.mode) {
        case Mode::Normal: return;
        case Mode::OrderEntry: {
            const uint16_t width = std::min<uint16_t>(screen.width > 4 ? screen.width - 4 : 0, 86);
            render_order_entry(buf, framed(buf, screen, width, 8, " Order Entry ", app.palette()), app);
            return;
        }
        case Mode::AccountSwitcher: {
            const size_t wanted = app.state.accounts.size() + 4;
            const uint16_t height = uint16_t(std::min<size_t>(wanted, screen.height));
            const uint16_t width = std::min<uint16_t>(screen.width, 50);
            render_account_switcher(buf, framed(buf, screen, width, height, " Switch Account ", app.palette()), app);
            return;
        }
        case Mode::ConfigEditor: {
            const uint16_t width = std::min<uint16_t>(screen.width, 66);
            render_config_editor(buf, framed(buf, screen, width, 18, " Configuration ", app.palette()), app.config_editor, app.palette());
            return;
        }
        case Mode::Help: {
            // Every line, the key hint and the frame, as far as the screen allows.
            const size_t wanted = help_lines(app).size() + 3;
            const uint16_t height = uint16_t(std::min<size_t>(wanted, screen.height));
            const uint16_t width = std::min<uint16_t>(screen.width, 90);
            render_help(buf, framed(buf, screen, width, height, " Help ", app.palette()), app);
            return;
        }
    }
}

}  // namespace tavrik::tui
