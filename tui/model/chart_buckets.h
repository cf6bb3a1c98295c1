#pragma once
// The chart's series: prices since connecting in buckets of one interval
// each, the interval the smallest round one (1 s, 2 s, 5 s, … 1 h) that puts
// the whole span into the chart's width. A bucket holds the last price seen in
// it; one without a price carries the previous bucket's.

#include <cstdint>
#include <optional>
#include <vector>

#include "tui/price_history.h"

namespace tavrik::tui {

struct ChartSeries {
    int64_t interval_ms = 0;
    int64_t first_ms = 0;  // start of the first bucket
    int64_t last_ms = 0;   // start of the last bucket
    std::vector<double> prices;  // one per bucket, oldest first
    double low = 0;
    double high = 0;
};

// Absent without any point or without room for a bucket.
std::optional<ChartSeries> bucket_prices(const std::vector<PricePoint>& points, size_t max_buckets);

// The bucket drawn at column `x` of a plot `columns` wide (braille: dots).
// With at least as many buckets as columns the newest sits at the right edge
// and older ones go leftwards; with fewer (a young session) each bucket is
// stretched over its share of the width, so the line fills the plot.
std::optional<size_t> bucket_at(int64_t x, int64_t columns, size_t buckets);

// Row (0 at the top) of `price` on a scale from `low` (row rows-1) to `high`
// (row 0), in steps of 1/steps of a row; clamped to the scale.
int64_t scale_position(double price, double low, double high, int64_t positions);

}  // namespace tavrik::tui
