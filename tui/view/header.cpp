// Header line: broker, account, connection badge, "syncing…" while the
// account's first figures, positions or orders are still to come, the daily
// loss lock.

#include "tui/app.h"
#include "tui/view/bands.h"
#include "tui/view/palette.h"

namespace tavrik::tui {

namespace {

// The account code, its kind and the switch hint; LIVE in the palette's
// alarm style, so that a real-money account cannot pass for paper.
std::vector<ui::Span> account_piece(const App& app) {
    const Palette& pal = app.palette();
    const std::optional<Account>& current = app.state.currentAccount;
    if (!current) return {{app.session.connected() ? "" : "  press c to connect", pal.text}};
    const size_t count = app.state.accounts.size();
    const std::string hint = count >= 2 ? fmt::format("  ({} accounts — a:switch)", count) : "";
    const bool paper = current->is_paper();
    return {
        {fmt::format("  {}  ", current->accountCode.value_or(current->id)), pal.text},
        {paper ? "PAPER" : "LIVE", paper ? pal.text : pal.live_account},
        {hint, pal.text},
    };
}

ui::Span badge(const App& app) {
    const Palette& pal = app.palette();
    // Lost, and trying again by itself: waiting for the next attempt, or in it.
    if (app.session.reconnect && !app.session.connected()) {
        return {app.session.connecting ? " RECONNECTING… " : " RECONNECTING ", pal.badge_connecting};
    }
    if (app.session.connecting) return {" CONNECTING… ", pal.badge_connecting};
    if (app.session.connected()) return {" CONNECTED ", pal.badge_connected};
    return {" DISCONNECTED ", pal.badge_disconnected};
}

}  // namespace

void draw_header(ui::Buffer& buf, ui::Rect area, const App& app) {
    const Palette& pal = app.palette();
    const std::string name = app.session.connected() ? app.session.broker_name : display_name(app.config.broker.broker_type);
    std::vector<ui::Span> spans{{fmt::format(" {} ", name), pal.broker_chip}};
    for (ui::Span& span : account_piece(app)) spans.push_back(std::move(span));
    spans.push_back({"  ", pal.base});
    spans.push_back(badge(app));
    // The connect went on before the platform had sent all of the account.
    if (app.session.connected() && app.state.awaited.any()) spans.push_back({" syncing…", pal.text});
    // The daily loss limit is reached: only orders that take risk off go.
    if (app.loss_locked()) {
        spans.push_back({" ", pal.base});
        spans.push_back({" LOCKED ", pal.badge_disconnected});
    }
    const ui::Line line(std::move(spans));
    ui::render_line(buf, area.x, area.y, area.width, line);
}

}  // namespace tavrik::tui
