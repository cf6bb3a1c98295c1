// The time & sales of the active symbol in place of the orders table: one
// print a line, newest on top — time (local, to the second), price, size,
// exchange and what the print was flagged (unreported, past the limit
// band). A print at the ask or above is drawn as bought, at the bid or below
// as sold (the mono and colour-blind themes mark them ▲/▼ too). What holds
// the stream back (TWS's pacing, a refusal) is said on the first line; an
// empty pane says why it is empty.

#include <algorithm>

#include "tui/app.h"
#include "tui/model/local_time.h"
#include "tui/model/market_panes.h"
#include "tui/model/trade_steps.h"
#include "tui/view/bands.h"
#include "tui/view/format.h"
#include "tui/view/palette.h"
#include "tui/widgets/widgets.h"

namespace tavrik::tui {

namespace {

ui::Style side_style(PrintSide side, const Palette& pal) {
    switch (side) {
        case PrintSide::AtAskOrAbove: return pal.positive;
        case PrintSide::AtBidOrBelow: return pal.negative;
        case PrintSide::Between: return pal.text;
    }
    return pal.text;
}

std::string_view side_mark(PrintSide side, const Palette& pal) {
    if (side == PrintSide::AtAskOrAbove) return pal.at_ask_mark;
    if (side == PrintSide::AtBidOrBelow) return pal.at_bid_mark;
    return pal.at_ask_mark.empty() ? "" : " ";
}

std::string flags_text(const events::TapePrint& print) {
    std::string text;
    if (print.unreported()) text = "unreported";
    if (print.past_limit()) text += text.empty() ? "past limit" : ", past limit";
    return text;
}

// Columns from the left: time, price, size (right-aligned), exchange, flags.
struct TapeColumns {
    uint16_t time = 0, price = 0, size = 0, exchange = 0, flags = 0;  // widths
};

TapeColumns tape_columns(uint16_t width) {
    TapeColumns c{9, 9, 6, 7, 0};
    const uint16_t fixed = uint16_t(c.time + c.price + c.size + c.exchange + 5);
    if (width > fixed + 6) c.flags = uint16_t(width - fixed);
    return c;
}

void draw_row(ui::Buffer& buf, uint16_t x, uint16_t y, const TapeColumns& c, const std::string& time,
              const std::string& price, const std::string& size, const std::string& exchange,
              const std::string& flags, ui::Style style, ui::Style flag_style) {
    const auto right = [&](uint16_t at, uint16_t width, const std::string& text) {
        const uint16_t w = std::min<uint16_t>(ui::text_width(text), width);
        buf.set_string(uint16_t(at + width - w), y, text, style, width);
    };
    buf.set_string(x, y, time, style, c.time);
    uint16_t at = uint16_t(x + c.time + 1);
    right(at, c.price, price);
    at = uint16_t(at + c.price + 1);
    right(at, c.size, size);
    at = uint16_t(at + c.size + 2);
    buf.set_string(at, y, ui::ellipsize(exchange, c.exchange), style, c.exchange);
    at = uint16_t(at + c.exchange + 1);
    if (c.flags > 0 && !flags.empty()) buf.set_string(at, y, ui::ellipsize(flags, c.flags), flag_style, c.flags);
}

}  // namespace

void draw_wrapped(ui::Buffer& buf, ui::Rect area, const std::string& text, ui::Style style) {
    uint16_t y = area.y;
    for (const std::string& line : ui::wrap_words(text, area.width)) {
        if (y >= area.bottom()) break;
        buf.set_string(area.x, y++, line, style, area.width);
    }
}

void draw_tape(ui::Buffer& buf, ui::Rect area, const App& app) {
    const Palette& pal = app.palette();
    const MarketPanes& panes = app.market_panes;
    const std::string symbol = app.screen.active_symbol.value_or("");
    const std::string title = ::fmt::format(" Time & sales {} — t:orders ", symbol);
    const ui::Rect inner = ui::render_block(buf, area, ui::Block{title, pal.border_focused, pal.base});
    if (inner.width < 10 || inner.height < 1) return;

    const events::MarketFeedState* state = feed_state_of(panes.tape_states, symbol);
    const auto kept = panes.prints.find(symbol);
    if (kept == panes.prints.end() || kept->second.empty()) {
        const std::string why = empty_tape_text(app.session.connected(), app.screen.active_symbol, state);
        draw_wrapped(buf, inner, why, pal.faint);
        return;
    }
    uint16_t y = inner.y;
    // Kept prints under a stream that is held back or refused: said first.
    if (std::optional<std::string> note = feed_note(state)) {
        ui::render_line(buf, inner.x, y++, inner.width, ui::Line(ui::ellipsize(*note, inner.width), pal.stale));
    } else if (!app.session.connected()) {
        ui::render_line(buf, inner.x, y++, inner.width, ui::Line("Not connected: the prints until the connection went", pal.stale));
    }
    if (y >= inner.bottom()) return;
    const TapeColumns columns = tape_columns(inner.width);
    const std::string zone = zone_abbreviation(display_zone(), app.clock());
    draw_row(buf, inner.x, y++, columns, "Time " + zone, "Price", "Size", "Exch", "Flags", pal.table_header,
             pal.table_header);
    const date::time_zone* tz = display_zone();
    const std::deque<SidedPrint>& prints = kept->second;
    for (auto it = prints.rbegin(); it != prints.rend() && y < inner.bottom(); ++it, ++y) {
        const events::TapePrint& print = it->print;
        const ui::Style style = side_style(it->side, pal);
        const std::string price = std::string(side_mark(it->side, pal)) + fmt(print.price);
        draw_row(buf, inner.x, y, columns, local_time_of_day(print.time_ms, tz), price, quantity_text(print.size),
                 print.exchange, flags_text(print), style, pal.stale);
    }
}

}  // namespace tavrik::tui
