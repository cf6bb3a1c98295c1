#pragma once
// How a position is named and addressed: the symbol it is shown and closed
// under, and the id the back-end closes it by.

#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

namespace tavrik::tui {

// The position's symbol, else its position code; absent without either.
std::optional<std::string> position_symbol(const Position& position);

// The position's uid, else its position code, else "".
std::string position_id(const Position& position);

// The position whose symbol is `symbol`, or null.
const Position* find_position(const std::vector<Position>& positions, const std::string& symbol);

}  // namespace tavrik::tui
