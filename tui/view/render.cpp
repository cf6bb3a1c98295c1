/*
 * Splits the screen into five bands from top to bottom and has each drawn from the same App, with
 * the popup last.
 */
#include "tui/view/render.h"

#include "tui/app.h"
#include "tui/view/bands.h"
#include "tui/widgets/widgets.h"

namespace tavrik::tui {

void render(ui::Buffer& frame, App& app) {
    using ui::Constraint;
    const ui::Rect screen = frame.area();
    const std::vector<ui::Rect> bands = ui::split_vertical(
        screen, {Constraint::length(1), Constraint::length(4), Constraint::length(1), Constraint::min(6),
                 Constraint::length(1)});
    // The bands are read by index below, so with any other count nothing is drawn.
    if (bands.size() != 5) return;
    const std::vector<ui::Rect> tables =
        ui::split_vertical(bands[3], {Constraint::percentage(40), Constraint::percentage(60)});

    draw_header(frame, bands[0], app);
    draw_account_box(frame, bands[1], app);
    draw_quote_line(frame, bands[2], app);
    if (tables.size() == 2) {
        draw_positions_table(frame, tables[0], app);
        draw_orders_table(frame, tables[1], app);
    }
    draw_footer(frame, bands[4], app);
    // Must stay last: the popup clears its area over what is already drawn.
    draw_popup(frame, screen, app);
}

}  // namespace tavrik::tui
