#pragma once
// Load on demand: a burst of quotes for one symbol, pushed back to back, and
// a whole trading day of orders. Both are built from a fixed pattern, so a
// client under test knows what the last quote of a burst must be.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/book/types.h"

namespace tavrik::sim {

// Quote `k` (1 … count) of a burst of `count` quotes. The prices run up a
// saw tooth of one-cent steps between 100.00 and 109.99; the last quote
// stands apart at 111.10 / 111.12 (mark 111.11), so a screen that shows it
// shows the end of the burst. Its time is start_ms + k.
MarketQuote burst_quote(std::string_view symbol, int64_t k, int64_t count, int64_t start_ms);

// The burst as Atmosphere frames: one QUOTE message per quote,
// `per_frame` messages to a frame.
std::vector<std::string> quote_burst_frames(std::string_view symbol, int64_t count, int per_frame, int64_t start_ms);

// A day of `count` orders of `account`, spread over `symbols`: working,
// cancelled, rejected and filled ones, the fills opening and closing
// positions. Ids start at `first_id`; times run up to `end_ms`, one second
// apart.
std::vector<SimOrder> order_day(const std::string& account, const std::vector<InstrumentSpec>& symbols,
                                int64_t count, int64_t first_id, int64_t end_ms);

// The day as ORDERS messages of `per_message` orders, one frame each.
std::vector<std::string> order_day_frames(const std::vector<SimOrder>& orders, const std::string& account,
                                          int per_message);

}  // namespace tavrik::sim
