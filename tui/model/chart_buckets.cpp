/*
 * Reduces a price history to evenly timed columns for a chart, and maps screen columns and prices
 * back onto them. bucket_prices chooses a round interval, keeps the last price in each bucket and
 * fills the gaps. It needs its points in time order, since it takes the first and last as the ends
 * of the span.
 */
#include "tui/model/chart_buckets.h"

#include <algorithm>
#include <cmath>

namespace tavrik::tui {

namespace {

int64_t round_interval(int64_t span_ms, size_t buckets) {
    static const int64_t steps[] = {1000,   2000,   5000,    10000,   15000,   30000,    60000,
                                    120000, 300000, 600000,  900000,  1800000, 3600000,  7200000,
                                    14400000, 21600000, 43200000, 86400000};
    for (const int64_t step : steps) {
        // Takes the shortest step that fits: an hour over 60 buckets gives 60 at one minute, which
        // is not below 60, so two minutes is chosen. The caller has already ruled out zero
        // buckets.
        if (span_ms / step < int64_t(buckets)) return step;
    }
    // Longer than the table: as many days as it takes.
    return (span_ms / int64_t(buckets) / 86400000 + 1) * 86400000;
}

}  // namespace

std::optional<ChartSeries> bucket_prices(const std::vector<PricePoint>& points, size_t max_buckets) {
    if (points.empty() || max_buckets == 0) return std::nullopt;
    ChartSeries series;
    const int64_t span = points.back().time_ms - points.front().time_ms;
    series.interval_ms = round_interval(std::max<int64_t>(span, 0), max_buckets);
    // Division rounds toward zero, which would put times just before and after 0 in one bucket.
    // The shift rounds down instead: at a 1000 ms interval, -1 falls in bucket -1.
    const auto bucket_of = [&](int64_t ms) { return ms >= 0 ? ms / series.interval_ms : (ms - series.interval_ms + 1) / series.interval_ms; };
    const int64_t first = bucket_of(points.front().time_ms);
    const int64_t last = bucket_of(points.back().time_ms);
    // Buckets start at multiples of the interval, so the points can touch one more than allowed:
    // 900 and 2400 ms at 1000 ms touch buckets 0, 1 and 2, though the span suggests two.
    const size_t count = size_t(std::min<int64_t>(last - first + 1, int64_t(max_buckets)));
    // When rounding leaves more buckets than columns, the oldest go.
    const int64_t start = last - int64_t(count) + 1;
    series.first_ms = start * series.interval_ms;
    series.last_ms = last * series.interval_ms;
    series.prices.assign(count, std::nan(""));
    for (const PricePoint& point : points) {
        const int64_t bucket = bucket_of(point.time_ms);
        // Later points overwrite earlier ones, leaving each bucket its closing price.
        if (bucket >= start) series.prices[size_t(bucket - start)] = point.price;
    }
    // Empty buckets carry the price before them; leading ones the first price.
    double carried = std::nan("");
    // Finds the last price before the window, so that an empty first bucket continues from the
    // buckets cut off.
    for (const PricePoint& point : points) {
        if (bucket_of(point.time_ms) >= start) break;
        carried = point.price;
    }
    for (double& price : series.prices) {
        if (std::isnan(price)) price = carried;
        else carried = price;
    }
    const auto first_known = std::find_if(series.prices.begin(), series.prices.end(), [](double p) { return !std::isnan(p); });
    for (auto it = series.prices.begin(); it != first_known; ++it) *it = *first_known;
    const auto [low, high] = std::minmax_element(series.prices.begin(), series.prices.end());
    series.low = *low;
    series.high = *high;
    return series;
}

std::optional<size_t> bucket_at(int64_t x, int64_t columns, size_t buckets) {
    if (x < 0 || x >= columns || buckets == 0) return std::nullopt;
    // Fewer buckets than columns are stretched: with 4 over 10 columns, x = 2 gives bucket 0 and x
    // = 3 gives 1. Otherwise each column has one bucket, aligned to the newest: with 6 over 4
    // columns, x = 0 gives bucket 2 and x = 3 gives 5.
    if (int64_t(buckets) < columns) return size_t(x * int64_t(buckets) / columns);
    const int64_t from_right = columns - 1 - x;
    return buckets - 1 - size_t(from_right);
}

int64_t scale_position(double price, double low, double high, int64_t positions) {
    // A flat range would divide by zero, so its price goes in the middle.
    if (positions <= 1 || !(high > low)) return positions / 2;
    // Position 0 is the high. From 10 to 20 over 11 positions, 17 gives 0.3 and lands on 3; a
    // price outside the range is clamped to the nearer end.
    const double fraction = (high - price) / (high - low);
    const int64_t at = int64_t(std::llround(fraction * double(positions - 1)));
    return std::clamp<int64_t>(at, 0, positions - 1);
}

}  // namespace tavrik::tui
