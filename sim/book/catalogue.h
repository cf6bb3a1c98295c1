#pragma once
// The simulator's default world: two paper accounts and a live one, a handful
// of US stocks (all of them borrowable), two locate providers, and some
// activity of the day.

#include <cstdint>

#include "sim/book/book.h"

namespace tavrik::sim {

inline constexpr const char* kPaperAccount = "default:DX1001";
inline constexpr const char* kSecondPaperAccount = "default:DX1002";
inline constexpr const char* kLiveAccount = "default:DX2001";

BookSetup default_setup(uint64_t seed);

// Orders of the day so the first screen is not empty: filled buys and a short
// that leave positions, and a resting limit order far from the market.
void seed_activity(Book& book, int64_t now_ms);

}  // namespace tavrik::sim
