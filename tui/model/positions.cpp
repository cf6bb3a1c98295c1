#include "tui/model/positions.h"

#include <algorithm>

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

const Position* find_position(const std::vector<Position>& positions, const std::string& symbol) {
    const auto it = std::find_if(positions.begin(), positions.end(),
                                 [&](const Position& p) { return p.symbol && *p.symbol == symbol; });
    return it == positions.end() ? nullptr : &*it;
}

}  // namespace tavrik::tui
