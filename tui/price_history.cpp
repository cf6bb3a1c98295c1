#include "tui/price_history.h"

#include <climits>
#include <cmath>

namespace tavrik::tui {

std::optional<double> quote_price(const PriceQuote& quote) {
    const auto finite = [](std::optional<double> v) { return v && std::isfinite(*v) && *v > 0 ? v : std::nullopt; };
    if (const auto last = finite(quote.last)) return last;
    const auto bid = finite(quote.bid);
    const auto ask = finite(quote.ask);
    if (bid && ask) return (*bid + *ask) / 2;
    return bid ? bid : ask;
}

void PriceHistory::record(const PriceQuote& quote, int64_t time_ms) {
    const std::optional<double> price = quote_price(quote);
    if (!price) return;
    first_.try_emplace(quote.symbol, *price);
    std::vector<PricePoint>& series = series_[quote.symbol];
    if (!series.empty() && series.back().time_ms / 1000 == time_ms / 1000) {
        series.back() = PricePoint{time_ms, *price};
        return;
    }
    if (!series.empty() && time_ms < series.back().time_ms) return;  // the clock went back: keep the order
    if (series.size() >= kMaxPoints) series.erase(series.begin(), series.begin() + std::ptrdiff_t(kMaxPoints / 10));
    series.push_back(PricePoint{time_ms, *price});
}

void PriceHistory::prepend(const std::string& symbol, const std::vector<PricePoint>& older) {
    std::vector<PricePoint>& series = series_[symbol];
    std::vector<PricePoint> merged;
    const int64_t before = series.empty() ? INT64_MAX : series.front().time_ms;
    for (const PricePoint& point : older) {
        if (point.time_ms < before && (merged.empty() || point.time_ms > merged.back().time_ms)) merged.push_back(point);
    }
    merged.insert(merged.end(), series.begin(), series.end());
    if (merged.size() > kMaxPoints) merged.erase(merged.begin(), merged.end() - std::ptrdiff_t(kMaxPoints));
    series = std::move(merged);
}

std::optional<double> PriceHistory::first(const std::string& symbol) const {
    const auto it = first_.find(symbol);
    if (it == first_.end()) return std::nullopt;
    return it->second;
}

const std::vector<PricePoint>& PriceHistory::points(const std::string& symbol) const {
    static const std::vector<PricePoint> none;
    const auto it = series_.find(symbol);
    return it == series_.end() ? none : it->second;
}

}  // namespace tavrik::tui
