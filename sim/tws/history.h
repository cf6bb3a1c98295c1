#pragma once
// One-minute bars of the paper market for the gateway's historical answers:
// the minutes the gateway saw are recorded from its price walk as it steps;
// the minutes of the day before it started come from a walk of the same kind
// run back from the first price it saw, so a day's chart has a past.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavrik::sim {

struct MinuteBar {
    std::int64_t minute = 0;  // epoch minutes (UTC)
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    std::int64_t volume = 0;
};

class MinuteBars {
public:
    explicit MinuteBars(std::uint64_t seed) : seed_(seed) {}

    // Notes `price` of `symbol` at `now_ms`.
    void record(const std::string& symbol, double price, std::int64_t now_ms);

    // The bars of `symbol` from the UTC midnight before `now_ms` to its
    // minute, oldest first; `tick`: the price grid of the walked past.
    std::vector<MinuteBar> day(const std::string& symbol, std::int64_t now_ms, double tick) const;

private:
    std::uint64_t seed_;
    std::map<std::string, std::vector<MinuteBar>> seen_;
};

}  // namespace tavrik::sim
