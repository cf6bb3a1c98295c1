/*
 * Builds the popup's text lines from the app's state, then either draws them above a fixed key
 * line or counts them for the popup's height. Both uses go through detail_lines, so the height
 * asked for matches what is drawn from the same state.
 */
#include "tui/view/instrument_details_view.h"

#include <fmt/format.h>

#include "tui/app.h"
#include "tui/model/instrument_card.h"
#include "tui/model/local_time.h"
#include "tui/view/palette.h"
#include "tui/widgets/widgets.h"

namespace tavrik::tui {

namespace {

constexpr size_t kLabelWidth = 10;

std::vector<ui::Line> detail_lines(const App& app) {
    const Palette& pal = app.palette();
    const std::string& symbol = app.instrument_details.shown;
    const InstrumentDetails::Entry* entry = app.instrument_details.find(symbol);
    // A failure is checked first, as such an entry may hold no instrument and would otherwise read
    // as still being asked for.
    if (entry && !entry->failure.empty()) return {ui::Line(" " + entry->failure, pal.negative)};
    if (!entry || !entry->instrument) {
        return {ui::Line(fmt::format(" Asking {} for {}'s details…", app.session.broker_name, symbol), pal.faint)};
    }
    std::vector<ui::Line> lines;
    for (const CardLine& line : instrument_card(*entry->instrument, app.session.broker_name, app.clock(), display_zone())) {
        lines.push_back(ui::Line(std::vector<ui::Span>{{fmt::format(" {:<{}}", line.label, kLabelWidth), pal.label},
                                                       {line.value, pal.text}}));
    }
    return lines;
}

}  // namespace

void draw_instrument_details(ui::Buffer& buf, ui::Rect inner, const App& app) {
    if (inner.height == 0) return;
    const Palette& pal = app.palette();
    const std::vector<ui::Line> lines = detail_lines(app);
    // The last row is kept for the key line, so with 6 rows inside at most 5 card lines show and
    // the rest are dropped.
    const size_t rows = std::min<size_t>(lines.size(), inner.height > 1 ? inner.height - 1 : 0);
    for (size_t i = 0; i < rows; ++i) ui::render_line(buf, inner.x, uint16_t(inner.y + i), inner.width, lines[i]);
    ui::render_line(buf, inner.x, uint16_t(inner.bottom() - 1), inner.width, ui::Line(" Esc i:close", pal.label));
}

// A card of 8 lines needs 11 rows: 8, the key line and two for the border.
uint16_t instrument_details_height(const App& app) {
    // The lines, the key line, the border.
    return uint16_t(detail_lines(app).size() + 3);
}

}  // namespace tavrik::tui
