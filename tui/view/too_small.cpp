// The screen of a terminal too small for the main screen: one clear sentence
// in place of a screen whose figures would be cut. Everything comes back as
// soon as the terminal grows, since every frame is drawn afresh.

#include "tui/app.h"
#include "tui/view/bands.h"
#include "tui/view/palette.h"

namespace tavrik::tui {

void draw_too_small(ui::Buffer& buf, ui::Rect screen, const App& app) {
    const Palette& pal = app.palette();
    buf.clear(screen);
    const std::string size = fmt::format("now {}×{}", screen.width, screen.height);
    std::vector<std::string> lines = ui::wrap_words(fmt::format("terminal too small (needs {}×{})", kMinWidth, kMinHeight),
                                                    screen.width);
    lines.push_back(ui::ellipsize(size, screen.width));
    lines.push_back(ui::ellipsize("q:quit", screen.width));
    const uint16_t top = screen.height > lines.size() ? uint16_t(screen.y + (screen.height - lines.size()) / 2) : screen.y;
    for (size_t i = 0; i < lines.size() && size_t(top) + i < size_t(screen.bottom()); ++i) {
        const uint16_t width = ui::text_width(lines[i]);
        const uint16_t left = uint16_t(screen.x + (screen.width - width) / 2);
        buf.set_string(left, uint16_t(top + i), lines[i], i == 0 ? pal.text_bold : pal.label, width);
    }
}

}  // namespace tavrik::tui
