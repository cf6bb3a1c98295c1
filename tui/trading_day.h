#pragma once
// The time range of "today's" order history: from New York's midnight of
// the current day to now.

#include <chrono>
#include <cstdint>
#include <utility>

namespace tavrik::tui {

struct App;

// (from, to) in epoch milliseconds: from local midnight of the current day in
// America/New_York to `now`.
std::pair<int64_t, int64_t> today_order_range_ms(std::chrono::system_clock::time_point now);
std::pair<int64_t, int64_t> today_order_range_ms(const App& app);

}  // namespace tavrik::tui
