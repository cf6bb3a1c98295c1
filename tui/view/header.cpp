// Header line: broker, account, connection badge.

#include "tui/app.h"
#include "tui/view/bands.h"
#include "tui/view/palette.h"

namespace tavrik::tui {

namespace {

std::string account_piece(const App& app) {
    const std::optional<Account>& current = app.state.currentAccount;
    if (!current) return app.connected() ? "" : "  press c to connect";
    const size_t count = app.state.accounts.size();
    const std::string hint = count >= 2 ? fmt::format("  ({} accounts — a:switch)", count) : "";
    return fmt::format("  {}  {}{}", current->accountCode.value_or(current->id), current->is_paper() ? "PAPER" : "LIVE",
                       hint);
}

ui::Span badge(const App& app) {
    const Palette& pal = app.palette();
    if (app.connecting) return {" CONNECTING… ", pal.badge_connecting};
    if (app.connected()) return {" CONNECTED ", pal.badge_connected};
    return {" DISCONNECTED ", pal.badge_disconnected};
}

}  // namespace

void draw_header(ui::Buffer& buf, ui::Rect area, const App& app) {
    const Palette& pal = app.palette();
    const std::string name = app.connected() ? app.broker_name : display_name(app.config.broker.broker_type);
    const ui::Line line(std::vector<ui::Span>{
        {fmt::format(" {} ", name), pal.broker_chip},
        {account_piece(app), pal.text},
        {"  ", pal.base},
        badge(app),
    });
    ui::render_line(buf, area.x, area.y, area.width, line);
}

}  // namespace tavrik::tui
