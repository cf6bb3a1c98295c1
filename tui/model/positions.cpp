/*
 * Settles which symbol and id a position goes by, tells flat rows from held ones, and sizes a half
 * close.
 */
#include "tui/model/positions.h"

#include <algorithm>
#include <cmath>

namespace tavrik::tui {

std::optional<std::string> position_symbol(const Position& position) {
    if (position.symbol) return position.symbol;
    if (position.positionKey && position.positionKey->positionCode) return position.positionKey->positionCode;
    return std::nullopt;
}

std::string position_id(const Position& position) {
    if (position.uid) return *position.uid;
    if (position.positionKey && position.positionKey->positionCode) return *position.positionKey->positionCode;
    return "";
}

bool is_flat(const Position& position) {
    return position.quantity && (*position.quantity == 0.0 || std::isnan(*position.quantity));
}

const Position* find_position(const std::vector<Position>& positions, const std::string& symbol) {
    // Only the symbol field is matched, not the position code that position_symbol falls back to.
    const auto it = std::find_if(positions.begin(), positions.end(),
                                 [&](const Position& p) { return p.symbol && *p.symbol == symbol && !is_flat(p); });
    // The pointer leads into the caller's vector and is valid only while that vector is unchanged.
    return it == positions.end() ? nullptr : &*it;
}

double held_quantity(const Position& position) { return position.quantity.value_or(0.0); }

double half_close_quantity(double held) {
    const double size = std::fabs(held);
    // Written as a negation so that NaN, which fails every comparison, also ends in 0.
    if (!(size > 0.0) || !std::isfinite(size)) return 0.0;
    // The result is unsigned: -5 gives 2.5, 1.5 gives 1, and 0.4 is raised to 1 and then cut back
    // to 0.4.
    return std::min(std::max(size * 0.5, 1.0), size);
}

}  // namespace tavrik::tui
