#include "tui/render.h"

#include <algorithm>

#include "tui/app.h"
#include "tui/forms/popup.h"
#include "tui/view/bands.h"
#include "tui/widgets/widgets.h"

namespace tavrik::tui {

namespace {

// The upper table band: 40 % of the tables, more (up to half) when the
// watchlist beside the positions needs it for all its rows.
uint16_t upper_height(uint16_t tables, size_t watched) {
    const uint16_t share = uint16_t(tables * 40 / 100);
    if (watched == 0) return share;
    const uint16_t wanted = uint16_t(std::min<size_t>(watched + 3, UINT16_MAX));
    return std::clamp<uint16_t>(wanted, share, uint16_t(tables / 2));
}

}  // namespace

void render(ui::Buffer& frame, const App& app) {
    using ui::Constraint;
    const ui::Rect screen = frame.area();
    if (screen.width < kMinWidth || screen.height < kMinHeight) {
        draw_too_small(frame, screen, app);
        return;
    }
    const std::vector<ui::Rect> bands = ui::split_vertical(
        screen, {Constraint::length(1), Constraint::length(4), Constraint::length(1), Constraint::min(6),
                 Constraint::length(1)});
    if (bands.size() != 5) return;
    const size_t watched = app.config.watchlist.symbols.size();
    const uint16_t upper = upper_height(bands[3].height, watched);
    const std::vector<ui::Rect> tables = ui::split_vertical(bands[3], {Constraint::length(upper), Constraint::min(0)});

    draw_header(frame, bands[0], app);
    draw_account_box(frame, bands[1], app);
    draw_quote_line(frame, bands[2], app);
    if (tables.size() == 2) {
        if (watched == 0) {
            draw_positions_table(frame, tables[0], app);
        } else {
            // The watchlist beside the positions; it has more columns.
            const std::vector<ui::Rect> halves =
                ui::split_horizontal(tables[0], {Constraint::percentage(45), Constraint::min(0)});
            draw_positions_table(frame, halves[0], app);
            draw_watchlist_table(frame, halves[1], app);
        }
        ui::Rect lower = tables[1];
        if (app.market_panes.shown.book_shown) {
            // The ladder on the right of the lower band, beside what it reads with.
            const std::vector<ui::Rect> sides = ui::split_horizontal(
                lower, {Constraint::min(0), Constraint::length(ladder_width(lower.width))});
            lower = sides[0];
            draw_ladder(frame, sides[1], app);
        }
        if (app.market_panes.shown.tape_shown) draw_tape(frame, lower, app);
        else if (app.screen.show_chart) draw_chart(frame, lower, app);
        else draw_orders_table(frame, lower, app);
    }
    draw_footer(frame, bands[4], app);
    draw_popup(frame, screen, app);
}

}  // namespace tavrik::tui
