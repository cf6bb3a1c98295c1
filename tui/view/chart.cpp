// The price chart of the active symbol, in place of the orders table: last
// price since connecting in buckets scaled to the width, drawn with braille
// dots (2×4 per cell) or, for fonts or themes without them, with blocks.
// Price labels on the left, the first and last bucket's time underneath, and
// on the right the bid and ask and the markers of working limit orders (L)
// and of the position's cost basis (C), each also a dotted line across
// (a marker far off the prices stays at the edge, its label with an arrow),
// named by a legend under the plot. A young session's few buckets are
// stretched over the whole width.

#include <algorithm>
#include <cmath>

#include "tui/app.h"
#include "tui/model/chart_buckets.h"
#include "tui/model/local_time.h"
#include "tui/model/orders.h"
#include "tui/model/positions.h"
#include "tui/view/bands.h"
#include "tui/view/format.h"
#include "tui/view/palette.h"
#include "tui/widgets/unicode.h"

namespace tavrik::tui {

namespace {

struct Marker {
    double price;
    std::string label;
    ui::Style style;
};

std::vector<Marker> markers(const App& app, const std::string& symbol) {
    const Palette& pal = app.palette();
    std::vector<Marker> out;
    const auto quote = app.state.quotes.find(symbol);
    if (quote != app.state.quotes.end()) {
        if (quote->second.bid) out.push_back({*quote->second.bid, ::fmt::format("B {:.2f}", *quote->second.bid), pal.positive});
        if (quote->second.ask) out.push_back({*quote->second.ask, ::fmt::format("A {:.2f}", *quote->second.ask), pal.negative});
    }
    for (const auto& [key, order] : app.orders.session_orders) {
        if (order.instrument != symbol || !order.limitPrice || is_done_status(order.status.value_or("?"))) continue;
        out.push_back({*order.limitPrice, ::fmt::format("L {:.2f}", *order.limitPrice), pal.accent});
    }
    for (const Position& position : app.state.positions) {
        if (position_symbol(position) != symbol || !position.costBasis) continue;
        out.push_back({*position.costBasis, ::fmt::format("C {:.2f}", *position.costBasis), pal.label});
    }
    std::sort(out.begin(), out.end(), [](const Marker& a, const Marker& b) { return a.price > b.price; });
    return out;
}

// "B bid  A ask  L working order  C cost basis" (short: "B:bid A:ask
// L:order C:cost"): the letters of the markers shown.
std::string marker_legend(const std::vector<Marker>& marks, bool short_form) {
    struct Meaning {
        char letter;
        std::string_view word, short_word;
    };
    static constexpr Meaning kMeanings[] = {
        {'B', "bid", "bid"}, {'A', "ask", "ask"}, {'L', "working order", "order"}, {'C', "cost basis", "cost"}};
    std::string legend;
    for (const Meaning& m : kMeanings) {
        const bool shown = std::any_of(marks.begin(), marks.end(),
                                       [&](const Marker& mark) { return !mark.label.empty() && mark.label[0] == m.letter; });
        if (!shown) continue;
        if (!legend.empty()) legend += short_form ? " " : "  ";
        legend += short_form ? ::fmt::format("{}:{}", m.letter, m.short_word) : ::fmt::format("{} {}", m.letter, m.word);
    }
    return legend;
}

// Braille: dot bits of a cell by column (0, 1) and row (0–3).
constexpr uint8_t kBrailleBit[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};

void plot_braille(ui::Buffer& buf, ui::Rect plot, const ChartSeries& series, double low, double high, ui::Style style) {
    const int64_t dots_x = int64_t(plot.width) * 2;
    const int64_t dots_y = int64_t(plot.height) * 4;
    std::vector<uint8_t> cells(size_t(plot.width) * plot.height, 0);
    const auto set = [&](int64_t x, int64_t y) {
        cells[size_t(y / 4) * plot.width + size_t(x / 2)] |= kBrailleBit[x % 2][y % 4];
    };
    const size_t n = series.prices.size();
    int64_t previous = -1;
    for (int64_t x = 0; x < dots_x; ++x) {
        const std::optional<size_t> bucket = bucket_at(x, dots_x, n);
        if (!bucket) continue;
        const double price = series.prices[*bucket];
        const int64_t y = scale_position(price, low, high, dots_y);
        // A vertical run joins the previous dot, so the line has no gaps.
        const int64_t top = previous < 0 ? y : std::min(previous, y);
        const int64_t bottom = previous < 0 ? y : std::max(previous, y);
        for (int64_t dot = top; dot <= bottom; ++dot) set(x, dot);
        previous = y;
    }
    for (uint16_t row = 0; row < plot.height; ++row) {
        for (uint16_t col = 0; col < plot.width; ++col) {
            const uint8_t bits = cells[size_t(row) * plot.width + col];
            if (bits == 0) continue;
            ui::Cell& cell = buf.at(uint16_t(plot.x + col), uint16_t(plot.y + row));
            cell.symbol = ui::encode_utf8(char32_t(0x2800 + bits));
            cell.style = style;
        }
    }
}

void plot_blocks(ui::Buffer& buf, ui::Rect plot, const ChartSeries& series, double low, double high, ui::Style style) {
    static const char* const eighths[] = {" ", "▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
    const int64_t steps = int64_t(plot.height) * 8;
    const size_t n = series.prices.size();
    for (uint16_t col = 0; col < plot.width; ++col) {
        const std::optional<size_t> bucket = bucket_at(col, plot.width, n);
        if (!bucket) continue;
        const double price = series.prices[*bucket];
        // Height of the column in eighths of a row, from the bottom; at least one.
        const int64_t filled = steps - scale_position(price, low, high, steps);
        for (uint16_t row = 0; row < plot.height; ++row) {
            const int64_t below = int64_t(plot.height - 1 - row) * 8;
            const int64_t here = std::clamp<int64_t>(filled - below, 0, 8);
            if (here == 0) continue;
            ui::Cell& cell = buf.at(uint16_t(plot.x + col), uint16_t(plot.y + row));
            cell.symbol = eighths[here];
            cell.style = style;
        }
    }
}

}  // namespace

void draw_chart(ui::Buffer& buf, ui::Rect area, const App& app) {
    const Palette& pal = app.palette();
    const std::string symbol = app.screen.active_symbol.value_or("");
    const std::string title = ::fmt::format(" Chart {} — g:orders ", symbol);
    const ui::Rect inner = ui::render_block(buf, area, ui::Block{title, pal.border_focused, pal.base});
    if (inner.width < 20 || inner.height < 3) return;

    const std::vector<Marker> marks = markers(app, symbol);
    uint16_t right_width = 0;
    // Labels, one column wider for the arrow of a marker off the scale.
    for (const Marker& mark : marks) right_width = std::max<uint16_t>(right_width, uint16_t(ui::text_width(mark.label) + 1));
    right_width = uint16_t(right_width + (right_width > 0 ? 1 : 0));

    const std::vector<PricePoint>& points = app.market.prices.points(symbol);
    // Price labels: the widest of the range's two ends.
    const uint16_t rows = uint16_t(inner.height - 1);  // the last row holds the times
    std::optional<ChartSeries> series;
    double low = 0, high = 0;
    uint16_t left_width = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const uint16_t plot_width =
            inner.width > left_width + right_width ? uint16_t(inner.width - left_width - right_width) : 0;
        const bool blocks = app.screen.theme == Theme::Mono || app.config.tui.chart_style == std::string("blocks");
        series = bucket_prices(points, size_t(plot_width) * (blocks ? 1 : 2));
        if (!series) break;
        low = series->low;
        high = series->high;
        // Markers near the prices widen the scale; one far off (a cost
        // basis from another day, say) would flatten the line, so it stays
        // at the scale's edge with an arrow instead.
        const double reach = std::max((high - low) * 2, std::fabs(high) * 0.02);
        for (const Marker& mark : marks) {
            if (mark.price < low - reach || mark.price > high + reach) continue;
            low = std::min(low, mark.price);
            high = std::max(high, mark.price);
        }
        if (!(high > low)) {  // a flat line sits in the middle
            const double pad = std::max(std::fabs(high) * 0.001, 0.01);
            low -= pad;
            high += pad;
        }
        left_width = uint16_t(std::max(ui::text_width(::fmt::format("{:.2f}", high)), ui::text_width(::fmt::format("{:.2f}", low))) + 1);
    }
    if (!series) {
        const std::string none = ::fmt::format("no prices for {} since connecting", symbol.empty() ? "—" : symbol);
        ui::render_line(buf, inner.x, uint16_t(inner.y + inner.height / 2), inner.width,
                        ui::Line(ui::ellipsize(none, inner.width), pal.faint));
        return;
    }
    if (inner.width < left_width + right_width + 8) return;
    const ui::Rect plot{uint16_t(inner.x + left_width), inner.y,
                        uint16_t(inner.width - left_width - right_width), rows};
    const bool blocks = app.screen.theme == Theme::Mono || app.config.tui.chart_style == std::string("blocks");

    // Price axis: top, middle and bottom.
    const auto axis = [&](uint16_t row, double price) {
        const std::string text = ::fmt::format("{:.2f}", price);
        buf.set_string(uint16_t(plot.x - 1 - ui::text_width(text)), uint16_t(plot.y + row), text, pal.label);
    };
    axis(0, high);
    if (rows >= 5) axis(uint16_t((rows - 1) / 2), high - (high - low) * double((rows - 1) / 2) / double(rows - 1));
    axis(uint16_t(rows - 1), low);

    // Marker lines under the price, their labels at the right edge (moved
    // down, or up, to the nearest free row when two meet).
    std::vector<bool> taken(rows, false);
    for (const Marker& mark : marks) {
        const uint16_t row = uint16_t(scale_position(mark.price, low, high, rows));
        const bool above = mark.price > high, below = mark.price < low;
        if (!above && !below) {
            for (uint16_t x = plot.x; x < plot.right(); x += 2) buf.set_string(x, uint16_t(plot.y + row), "·", mark.style);
        }
        int64_t free = row;
        while (free < rows && taken[size_t(free)]) ++free;
        if (free >= rows) {
            free = row;
            while (free >= 0 && taken[size_t(free)]) --free;
        }
        if (free < 0) continue;
        taken[size_t(free)] = true;
        const std::string label = above ? "↑" + mark.label : below ? "↓" + mark.label : mark.label;
        buf.set_string(uint16_t(plot.right() + 1), uint16_t(plot.y + free), label, mark.style);
    }
    if (blocks) plot_blocks(buf, plot, *series, low, high, pal.text);
    else plot_braille(buf, plot, *series, low, high, pal.text);

    // Times of the first and last bucket under the plot's two ends.
    const uint16_t y = uint16_t(inner.y + rows);
    const size_t shown = std::min<size_t>(series->prices.size(), size_t(plot.width) * (blocks ? 1 : 2));
    const int64_t first_ms = series->last_ms - int64_t(shown - 1) * series->interval_ms;
    // In the local zone, like the orders table's times.
    const date::time_zone* zone = display_zone();
    const std::string first = local_time_of_day(first_ms, zone);
    const std::string last = local_time_of_day(series->last_ms, zone);
    // The buckets span the whole plot (stretched when there are few), so
    // the first time stands at its left edge.
    const uint16_t first_x = plot.x;
    const uint16_t last_x = uint16_t(plot.right() - std::min<uint16_t>(plot.width, ui::text_width(last)));
    buf.set_string(last_x, y, last, pal.label);
    if (uint32_t(first_x) + ui::text_width(first) + 1 <= last_x) buf.set_string(first_x, y, first, pal.label);
    // What the markers' letters stand for, between the two times where it fits.
    const uint32_t legend_from = uint32_t(first_x) + ui::text_width(first) + 2;
    for (const bool short_form : {false, true}) {
        const std::string legend = marker_legend(marks, short_form);
        const uint32_t legend_width = ui::text_width(legend);
        if (legend.empty() || legend_from + legend_width + 2 > last_x) continue;
        const uint32_t room = last_x - legend_from;
        buf.set_string(uint16_t(legend_from + (room - legend_width) / 2), y, legend, pal.faint);
        break;
    }
    const std::string every = ::fmt::format("every {}s", series->interval_ms / 1000);
    if (uint32_t(plot.right()) + 1 + ui::text_width(every) <= inner.right()) {
        buf.set_string(uint16_t(plot.right() + 1), y, every, pal.faint);
    }
}

}  // namespace tavrik::tui
