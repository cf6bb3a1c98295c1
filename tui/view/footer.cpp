// Footer: status message, key help, version.

#include "tavrik/version.h"
#include "tui/app.h"
#include "tui/view/bands.h"
#include "tui/view/palette.h"

namespace tavrik::tui {

namespace {

std::string_view key_help(const App& app) {
    if (app.connected()) {
        return " ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  a:accounts  r:refresh  ?:help  Esc:config  q:quit";
    }
    if (app.connecting) return " connecting…  q:quit  ?:help";
    return " c:connect  Esc:config  q:quit  ?:help";
}

}  // namespace

void draw_footer(ui::Buffer& buf, ui::Rect area, const App& app) {
    if (area.height == 0) return;
    const Palette& pal = app.palette();
    const std::string_view help = key_help(app);
    std::vector<ui::Span> spans;
    // A request on its way stays in view until its answer arrives.
    if (const std::optional<std::string> sending = app.desk.sending()) {
        const size_t waiting = app.desk.waiting_behind();
        spans.push_back({" Sending " + *sending + "…" + (waiting > 0 ? fmt::format(" ({} more waiting)", waiting) : "") + " ",
                         pal.sending});
    }
    if (app.status_message.empty()) {
        spans.push_back({std::string(help), pal.label});
    } else {
        spans.push_back({" " + app.status_message + " ", pal.status});
        spans.push_back({"  " + std::string(help.substr(help.find_first_not_of(' '))), pal.label});
    }
    ui::render_line(buf, area.x, area.y, area.width, ui::Line(std::move(spans)));

    // The version sits at the right end, over whatever the line left there.
    const std::string version = fmt::format("v{} ({}) ", TAVRIK_VERSION, TAVRIK_COMMIT);
    const uint16_t width = std::min(ui::text_width(version), area.width);
    ui::render_line(buf, uint16_t(area.right() - width), area.y, width, ui::Line(version, pal.faint));
}

}  // namespace tavrik::tui
