/*
 * Reads positions whose fields may be absent and gives plain answers for finding, naming and
 * sizing them.
 */
#include "tui/keys/position_rules.h"

#include <algorithm>
#include <cmath>

namespace tavrik::tui {

double held_quantity(const Position& position) { return position.quantity.value_or(0.0); }

bool is_flat(const Position& position) {
    // A missing quantity is not flat, though held_quantity reads it as 0, so find_open_position
    // can return such a position.
    return position.quantity && (*position.quantity == 0.0 || std::isnan(*position.quantity));
}

const Position* find_open_position(const AppState& state, const std::string& symbol) {
    const auto it = std::find_if(state.positions.begin(), state.positions.end(),
                                 [&](const Position& p) { return p.symbol && *p.symbol == symbol && !is_flat(p); });
    return it == state.positions.end() ? nullptr : &*it;
}

std::string position_id(const Position& position) {
    if (position.uid) return *position.uid;
    if (position.positionKey && position.positionKey->positionCode) return *position.positionKey->positionCode;
    return "";
}

double half_close_quantity(double held) {
    const double size = std::fabs(held);
    // Written as a negated comparison so that NaN is caught as well as zero.
    if (!(size > 0.0) || !std::isfinite(size)) return 0.0;
    // 10 gives 5; 1.5 gives 1, raised from 0.75; 0.4 gives 0.4, as the result is capped at the
    // size held.
    return std::min(std::max(size * 0.5, 1.0), size);
}

}  // namespace tavrik::tui
