#include "tui/price_history.h"

#include <climits>
#include <cmath>

namespace tavrik::tui {

// Zero, negative and non-finite prices count as absent: a bid of 0 with an ask of 10 gives 10, not
// a mid of 5.
std::optional<double> quote_price(const PriceQuote& quote) {
    const auto finite = [](std::optional<double> v) { return v && std::isfinite(*v) && *v > 0 ? v : std::nullopt; };
    if (const auto last = finite(quote.last)) return last;
    const auto bid = finite(quote.bid);
    const auto ask = finite(quote.ask);
    if (bid && ask) return (*bid + *ask) / 2;
    return bid ? bid : ask;
}

bool carries_prices(const PriceQuote& update) { return update.bid || update.ask || update.last; }

namespace {

// Plain division rounds towards zero and would put -1 ms in slot 0 beside 0 to 999; here, at a
// spacing of 1000, it gets slot -1.
int64_t slot(int64_t time_ms, int64_t spacing_ms) {
    // Floor, so that times before 1970 (none expected) still fall in order.
    return time_ms >= 0 ? time_ms / spacing_ms : -((-time_ms + spacing_ms - 1) / spacing_ms);
}

// Doubles the spacing until the points fit: within each new slot only the
// latest point stays.
void thin(std::vector<PricePoint>& points, int64_t& spacing_ms) {
    // One doubling may merge nothing: 4096 points a minute apart are untouched at 2 to 32 s and
    // first shrink at 64 s, hence the loop.
    while (points.size() >= PriceHistory::kMaxPoints) {
        spacing_ms *= 2;
        size_t kept = 0;
        for (const PricePoint& point : points) {
            if (kept > 0 && slot(points[kept - 1].time_ms, spacing_ms) == slot(point.time_ms, spacing_ms)) {
                // Compacting in place works because kept never passes the point being read.
                points[kept - 1] = point;
            } else {
                points[kept++] = point;
            }
        }
        points.resize(kept);
    }
}

}  // namespace

void PriceHistory::record(const PriceQuote& quote, int64_t time_ms) {
    const std::optional<double> price = quote_price(quote);
    if (!price) return;
    first_.try_emplace(quote.symbol, PricePoint{time_ms, *price});
    Series& series = series_[quote.symbol];
    std::vector<PricePoint>& points = series.points;
    if (!points.empty() && slot(points.back().time_ms, series.spacing_ms) == slot(time_ms, series.spacing_ms)) {
        points.back() = PricePoint{time_ms, *price};
        return;
    }
    if (!points.empty() && time_ms < points.back().time_ms) return;  // the clock went back: keep the order
    points.push_back(PricePoint{time_ms, *price});
    thin(points, series.spacing_ms);
}

void PriceHistory::prepend(const std::string& symbol, const std::vector<PricePoint>& older) {
    Series& series = series_[symbol];
    const std::vector<PricePoint>& own = series.points;
    std::vector<PricePoint> merged;
    merged.reserve(own.size() + older.size());
    size_t next = 0;  // the first own point not merged yet
    for (const PricePoint& point : older) {
        while (next < own.size() && own[next].time_ms <= point.time_ms) merged.push_back(own[next++]);
        // A point is taken before the first own one, or inside a gap between
        // two own ones (a reconnect's outage), never beside one.
        const bool before_all = next == 0;
        const bool in_gap = next > 0 && next < own.size() && own[next].time_ms - own[next - 1].time_ms > kBackfillGapMs &&
                            point.time_ms > own[next - 1].time_ms;
        if (!before_all && !in_gap) continue;
        if (!merged.empty() && point.time_ms <= merged.back().time_ms) continue;  // out of order: keep the order
        merged.push_back(point);
    }
    merged.insert(merged.end(), own.begin() + std::ptrdiff_t(next), own.end());
    thin(merged, series.spacing_ms);
    series.points = std::move(merged);
}

std::optional<double> PriceHistory::first(const std::string& symbol) const {
    const std::optional<PricePoint> point = first_point(symbol);
    if (!point) return std::nullopt;
    return point->price;
}

std::optional<PricePoint> PriceHistory::first_point(const std::string& symbol) const {
    const auto it = first_.find(symbol);
    if (it == first_.end()) return std::nullopt;
    return it->second;
}

void PriceHistory::start_session(const std::string& source) {
    if (source_ != source) clear();
    source_ = source;
}

const std::vector<PricePoint>& PriceHistory::points(const std::string& symbol) const {
    static const std::vector<PricePoint> none;
    const auto it = series_.find(symbol);
    return it == series_.end() ? none : it->second.points;
}

}  // namespace tavrik::tui
