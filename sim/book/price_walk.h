#pragma once
// Seeded random walk of one instrument's prices, on the instrument's tick grid.
// Each instrument walks with its own generator, so which symbols a client
// watches never changes the path of the others.

#include <cstdint>
#include <optional>
#include <random>

namespace tavrik::sim {

struct WalkStep {
    int64_t bid_ticks = 0;
    int64_t ask_ticks = 0;
    std::optional<int64_t> trade_ticks;  // a trade printed in this step
    int64_t trade_size = 0;
    int trade_direction = 0;
};

class PriceWalk {
public:
    // `unit_ticks`: the typical size of one move; spread is one unit.
    PriceWalk(uint64_t seed, int64_t start_mid_ticks, int64_t unit_ticks);

    int64_t mid_ticks() const { return mid_; }
    int64_t bid_ticks() const { return mid_ - half_spread_; }
    int64_t ask_ticks() const { return mid_ + half_spread_; }
    int64_t unit_ticks() const { return unit_; }

    // Moves the mid by -2..+2 units (never below one unit plus the half
    // spread) and maybe prints a trade at the side the market moved to.
    WalkStep step();

    // Puts the mid where a caller wants it (tests, scripted scenarios).
    void set_mid(int64_t mid_ticks);

private:
    std::mt19937_64 engine_;
    int64_t mid_;
    int64_t unit_;
    int64_t half_spread_;
};

}  // namespace tavrik::sim
