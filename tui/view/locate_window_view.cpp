/*
 * Draws the window for asking short locates: the quantity field, the announced destinations and a
 * scrolling list of requests with their offers. Drawing reads the app's state and changes none of
 * it; the list's scroll position is worked out afresh from the selected id on each draw. The line
 * counts above and below the list serve both the drawing and the window's height, so they must
 * change together with the layout.
 */
#include "tui/view/locate_window_view.h"

#include <algorithm>

#include <fmt/format.h>

#include "tui/app.h"
#include "tui/model/short_locates.h"
#include "tui/view/palette.h"
#include "tui/widgets/widgets.h"

namespace tavrik::tui {

namespace {

// The field, the destinations, a gap and the column heads above the list;
// a gap and the key line below it.
constexpr uint16_t kLinesAbove = 4;
constexpr uint16_t kLinesBelow = 2;

// Lays out the column heads and the data rows alike, which keeps them aligned. The widths are
// minimums: a longer text is not cut but pushes the columns after it to the right.
std::string row_text(const std::string& id, const std::string& symbol, const std::string& asked,
                     const std::string& status, const std::string& offered, const std::string& per_share,
                     const std::string& total, const std::string& expires) {
    return fmt::format("  {:<8} {:<7} {:>6}  {:<9} {:>6} {:>8} {:>9}  {:>7}", id, symbol, asked, status, offered,
                       per_share, total, expires);
}

// Offer columns stay blank until a quote arrives. The expiry shows just while the status is
// Quoted, so a locate that has moved on keeps its figures without a countdown; zero seconds left
// already reads "expired".
std::string locate_row(const ShortLocateRequest& locate, TimePoint now) {
    std::string offered, per_share, total, expires;
    if (locate.quote) {
        offered = std::to_string(locate.quote->quantity);
        per_share = per_share_text(locate.quote->price);
        total = fmt::format("{:.2f}", locate.quote->total);
        if (locate.status == ShortLocateStatus::Quoted) {
            if (const std::optional<int64_t> left = offer_seconds_left(locate, now)) {
                expires = *left > 0 ? fmt::format("{} s", *left) : "expired";
            }
        }
    }
    return row_text(locate.id, locate.symbol, std::to_string(locate.requestedQuantity), to_string(locate.status),
                    offered, per_share, total, expires);
}

// Rows below the window's inside are skipped, so callers can pass fixed row numbers whatever the
// height.
void line(ui::Buffer& buf, ui::Rect inner, uint16_t row, const ui::Line& text) {
    if (row < inner.height) ui::render_line(buf, inner.x, uint16_t(inner.y + row), inner.width, text);
}

}  // namespace

void draw_locate_window(ui::Buffer& buf, ui::Rect inner, const App& app) {
    if (inner.height == 0) return;
    const Palette& pal = app.palette();
    const LocateWindow& window = app.locate_window;
    line(buf, inner, 0,
         ui::Line(std::vector<ui::Span>{{fmt::format(" Locate {}  shares: ", window.symbol), pal.label},
                                        {fmt::format("{}▏", window.quantity), pal.input_focused}}));
    const std::vector<std::string>& destinations = app.state.shortLocateDestinations;
    line(buf, inner, 1,
         ui::Line(fmt::format(" Destinations: {}", destinations.empty() ? std::string("none announced")
                                                                         : fmt::format("{}", fmt::join(destinations, ", "))),
                  pal.faint));
    line(buf, inner, 3, ui::Line(row_text("Id", "Symbol", "Asked", "Status", "Offer", "/share", "Total", "Expires"),
                                 pal.table_header));
    // Placed from the bottom and drawn after the top lines, so in a very low window the key help
    // takes the last row from them.
    ui::render_line(buf, inner.x, uint16_t(inner.bottom() - 1), inner.width,
                    ui::Line(" Enter:ask  ↑↓:select  a:accept  d:decline  Esc:close", pal.label));

    const std::vector<const ShortLocateRequest*> listed = listed_locates(app.state.shortLocates);
    // The comparison comes before the subtraction because the result is unsigned: an inside of 5
    // rows gives 0 rather than wrapping to a huge count.
    const uint16_t room = inner.height > kLinesAbove + kLinesBelow ? uint16_t(inner.height - kLinesAbove - kLinesBelow) : 0;
    if (listed.empty()) {
        line(buf, inner, kLinesAbove, ui::Line("  no locates this session", pal.faint));
        return;
    }
    // The selected locate stays in sight in a low window.
    size_t first = 0;
    // Scrolls just far enough to put the selected row last: with room for 5 and index 7 selected,
    // first becomes 3 and rows 3 to 7 show. With no selection, or one that is not listed, the list
    // starts at the top.
    for (size_t i = 0; i < listed.size(); ++i) {
        if (window.selected && listed[i]->id == *window.selected && i >= room) first = i + 1 - room;
    }
    const TimePoint now = app.clock();
    for (size_t i = first; i < listed.size() && i - first < room; ++i) {
        const bool selected = window.selected && listed[i]->id == *window.selected;
        line(buf, inner, uint16_t(kLinesAbove + i - first),
             ui::Line(locate_row(*listed[i], now), selected ? pal.switcher_selected : pal.text));
    }
}

uint16_t locate_window_height(const App& app) {
    // At least one row, for the line shown when there are no locates.
    const size_t rows = std::max<size_t>(1, app.state.shortLocates.size());
    // The extra 2 is the border. Three locates give 4 + 3 + 2 + 2 = 11 rows; from 52 on the height
    // stays at 60 and the list scrolls.
    return uint16_t(std::min<size_t>(kLinesAbove + rows + kLinesBelow + 2, 60));
}

}  // namespace tavrik::tui
