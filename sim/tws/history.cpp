/*
 * Collects prices into one-minute bars per symbol and fills in the part of the day before the
 * first of them. record() keeps each symbol's bars in ascending minutes, and day() relies on that
 * order to find the first seen open. day() stores nothing: it walks the past anew for each call.
 * There is no lock here, so callers must serialize access.
 */
#include "sim/tws/history.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "sim/book/price_walk.h"

namespace tavrik::sim {
namespace {

constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kDayMinutes = 24 * 60;

}  // namespace

void MinuteBars::record(const std::string& symbol, double price, std::int64_t now_ms) {
    // NaN compares false with everything, so the sign test alone would let it through.
    if (!std::isfinite(price) || price <= 0) return;
    const std::int64_t minute = now_ms / kMinuteMs;
    std::vector<MinuteBar>& bars = seen_[symbol];
    if (!bars.empty() && bars.back().minute == minute) {
        MinuteBar& bar = bars.back();
        bar.high = std::max(bar.high, price);
        bar.low = std::min(bar.low, price);
        bar.close = price;
        bar.volume += 100;
        return;
    }
    if (!bars.empty() && minute < bars.back().minute) return;  // the clock went back
    // A day has at most 1440 minutes, so dropping the oldest bar at that size never costs one of
    // today's.
    if (bars.size() >= static_cast<std::size_t>(kDayMinutes)) bars.erase(bars.begin());
    bars.push_back(MinuteBar{minute, price, price, price, price, 100});
}

std::vector<MinuteBar> MinuteBars::day(const std::string& symbol, std::int64_t now_ms, double tick) const {
    const std::int64_t now_minute = now_ms / kMinuteMs;
    // Rounds down to UTC midnight: minute 1445 gives 1440.
    const std::int64_t first_minute = now_minute - now_minute % kDayMinutes;
    std::vector<MinuteBar> seen;
    if (auto it = seen_.find(symbol); it != seen_.end()) {
        for (const MinuteBar& bar : it->second) {
            if (bar.minute >= first_minute && bar.minute <= now_minute) seen.push_back(bar);
        }
    }
    if (seen.empty() || tick <= 0) return seen;

    // The past: a walk from the first seen open backwards, one step a minute,
    // the same for every request of the day (seeded by symbol and day).
    const std::int64_t walked = seen.front().minute - first_minute;
    const auto start_ticks = std::llround(seen.front().open / tick);
    // A step unit is 0.05% of the open, at least one tick: 200.00 at tick 0.01 gives 10, while
    // 5.00 rounds to 0 and is raised to 1.
    const auto unit = std::max<std::int64_t>(1, std::llround(seen.front().open * 0.0005 / tick));
    PriceWalk walk(seed_ ^ std::hash<std::string>{}(symbol) ^ static_cast<std::uint64_t>(first_minute), start_ticks,
                   unit);
    std::vector<MinuteBar> day(static_cast<std::size_t>(walked));
    std::int64_t close = start_ticks;
    // Runs from the latest missing minute to midnight. Each bar closes at the open of the minute
    // after it, so the last one meets the first seen open without a gap.
    for (std::int64_t back = walked - 1; back >= 0; --back) {
        walk.step();
        const std::int64_t open = walk.mid_ticks();
        MinuteBar& bar = day[static_cast<std::size_t>(back)];
        bar.minute = first_minute + back;
        bar.open = static_cast<double>(open) * tick;
        bar.close = static_cast<double>(close) * tick;
        bar.high = static_cast<double>(std::max(open, close)) * tick;
        bar.low = static_cast<double>(std::min(open, close)) * tick;
        bar.volume = 100 * (1 + (open + close) % 7);
        close = open;
    }
    day.insert(day.end(), seen.begin(), seen.end());
    return day;
}

}  // namespace tavrik::sim
