#pragma once
// The stops a protect-the-position key placed whose order the orders table
// does not list yet: the broker answered with the id before its report of
// the order came. A second press in that gap sees no stop to move and would
// place another one, so it waits for the report instead (tui/keys/stop_hotkeys.h).

#include <chrono>
#include <string>
#include <vector>

namespace tavrik::tui {

struct PlacedStop {
    std::string account;
    std::string symbol;
    std::string order_id;
    std::chrono::system_clock::time_point at;

    bool operator==(const PlacedStop&) const = default;
};

// How long a placed stop is waited for: past it the table is taken as it is
// (a broker that never reports the order must not block the key for ever).
inline constexpr std::chrono::seconds kPlacedStopWait{10};

// Keeps the placed stops still waited for at `now`, and adds `placed`.
inline void note_placed_stop(std::vector<PlacedStop>& stops, PlacedStop placed) {
    std::erase_if(stops, [&](const PlacedStop& s) { return placed.at - s.at > kPlacedStopWait; });
    stops.push_back(std::move(placed));
}

}  // namespace tavrik::tui
