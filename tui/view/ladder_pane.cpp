// The level 2 ladder of the active symbol beside the lower pane: the asks
// above the spread (best ask nearest it), the bids below (best bid first),
// each row its price, size, market maker or exchange and the size as a bar
// against the largest size shown. The rows share the height half and half,
// what one side does not fill going to the other. A book whose best rows
// have not been the quote line's for a while is marked stale in the title.

#include <algorithm>

#include "tui/app.h"
#include "tui/model/market_panes.h"
#include "tui/model/trade_steps.h"
#include "tui/view/bands.h"
#include "tui/view/format.h"
#include "tui/view/palette.h"
#include "tui/widgets/widgets.h"

namespace tavrik::tui {

namespace {

constexpr uint16_t kPriceWidth = 9;
constexpr uint16_t kSizeWidth = 6;
constexpr uint16_t kVenueWidth = 6;
constexpr uint16_t kBarFrom = kPriceWidth + 1 + kSizeWidth + 1 + kVenueWidth + 1;

void draw_level(ui::Buffer& buf, uint16_t x, uint16_t y, uint16_t width, const events::BookLevel& level,
                double largest, ui::Style style) {
    const std::string price = fmt(level.price);
    buf.set_string(uint16_t(x + kPriceWidth - std::min<uint16_t>(kPriceWidth, ui::text_width(price))), y, price, style,
                   kPriceWidth);
    std::string size = quantity_text(level.size);
    if (ui::text_width(size) > kSizeWidth) size = short_figure(level.size);
    const uint16_t size_x = uint16_t(x + kPriceWidth + 1);
    buf.set_string(uint16_t(size_x + kSizeWidth - std::min<uint16_t>(kSizeWidth, ui::text_width(size))), y, size,
                   style, kSizeWidth);
    buf.set_string(uint16_t(size_x + kSizeWidth + 1), y, ui::ellipsize(level.venue, kVenueWidth), style, kVenueWidth);
    if (width <= kBarFrom) return;
    const size_t cells = bar_cells(level.size, largest, size_t(width - kBarFrom));
    std::string bar;
    for (size_t i = 0; i < cells; ++i) bar += "█";
    buf.set_string(uint16_t(x + kBarFrom), y, bar, style);
}

}  // namespace

uint16_t ladder_width(uint16_t width) { return std::clamp<uint16_t>(uint16_t(width * 3 / 10), 32, 60); }

void draw_ladder(ui::Buffer& buf, ui::Rect area, const App& app) {
    const Palette& pal = app.palette();
    const MarketPanes& panes = app.market_panes;
    const std::string symbol = app.screen.active_symbol.value_or("");
    const bool stale = panes.book && book_stale(panes.book_disagrees_since, app.clock());
    const ui::Rect inner = ui::render_block(
        buf, area, ui::Block{::fmt::format(" Level 2 {} — l:close ", symbol), pal.border_focused, pal.base});
    if (stale && area.width > 4) {
        // On the bottom border, where the title leaves it room.
        const std::string mark = " stale: book ≠ quote ";
        const uint16_t w = std::min<uint16_t>(ui::text_width(mark), uint16_t(area.width - 2));
        buf.set_string(uint16_t(area.x + 1), uint16_t(area.bottom() - 1), ui::ellipsize(mark, w), pal.stale, w);
    }
    if (inner.width < kBarFrom || inner.height < 1) return;

    const events::Book* book = panes.book && panes.book->symbol == symbol ? &*panes.book : nullptr;
    if (!book || (book->bids.empty() && book->asks.empty())) {
        const std::string why = book ? ::fmt::format("The book of {} is empty (reset by TWS)", symbol)
                                     : empty_book_text(app.session.connected(), app.screen.active_symbol,
                                                       feed_state_of(panes.book_states, symbol));
        draw_wrapped(buf, inner, why, pal.faint);
        return;
    }
    uint16_t y = inner.y;
    buf.set_string(inner.x + kPriceWidth - 5, y, "Price", pal.table_header);
    buf.set_string(uint16_t(inner.x + kPriceWidth + 1 + kSizeWidth - 4), y, "Size", pal.table_header);
    buf.set_string(uint16_t(inner.x + kPriceWidth + kSizeWidth + 2), y, "Venue", pal.table_header);
    ++y;
    const size_t rows = inner.height > 2 ? size_t(inner.height - 2) : 0;
    const LadderShare share = ladder_share(rows, book->asks.size(), book->bids.size());
    double largest = 0;
    for (size_t i = 0; i < share.asks; ++i) largest = std::max(largest, book->asks[i].size);
    for (size_t i = 0; i < share.bids; ++i) largest = std::max(largest, book->bids[i].size);
    for (size_t i = share.asks; i-- > 0;) draw_level(buf, inner.x, y++, inner.width, book->asks[i], largest, pal.negative);
    if (y < inner.bottom()) {
        std::string spread = "spread";
        if (!book->asks.empty() && !book->bids.empty()) spread += " " + fmt(book->asks.front().price - book->bids.front().price);
        const std::string line = ::fmt::format("── {} ", spread);
        buf.set_string(inner.x, y, line, pal.faint, inner.width);
        for (uint16_t x = uint16_t(inner.x + ui::text_width(line)); x < inner.right(); ++x) buf.set_string(x, y, "─", pal.faint);
        ++y;
    }
    for (size_t i = 0; i < share.bids && y < inner.bottom(); ++i) {
        draw_level(buf, inner.x, y++, inner.width, book->bids[i], largest, pal.positive);
    }
}

}  // namespace tavrik::tui
