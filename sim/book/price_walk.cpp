#include "sim/book/price_walk.h"

#include <algorithm>

namespace tavrik::sim {

PriceWalk::PriceWalk(uint64_t seed, int64_t start_mid_ticks, int64_t unit_ticks)
    : engine_(seed), unit_(std::max<int64_t>(unit_ticks, 1)), half_spread_(std::max<int64_t>(unit_ / 2, 1)) {
    set_mid(start_mid_ticks);
}

void PriceWalk::set_mid(int64_t mid_ticks) {
    mid_ = std::max(mid_ticks, unit_ + half_spread_);
}

WalkStep PriceWalk::step() {
    // Raw engine output only: the standard distributions differ between
    // library implementations, and a seed must give the same walk everywhere.
    const uint64_t r = engine_();
    const int64_t move = static_cast<int64_t>(r % 5) - 2;
    set_mid(mid_ + move * unit_);

    WalkStep out;
    out.bid_ticks = bid_ticks();
    out.ask_ticks = ask_ticks();
    const uint64_t t = r >> 8;
    if (t % 2 == 0) {
        out.trade_direction = move >= 0 ? 1 : -1;
        out.trade_ticks = move >= 0 ? out.ask_ticks : out.bid_ticks;
        out.trade_size = 100 * static_cast<int64_t>(1 + (t >> 1) % 5);
    }
    return out;
}

}  // namespace tavrik::sim
