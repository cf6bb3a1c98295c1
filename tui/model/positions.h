#pragma once
// How a position is named and addressed (the symbol it is shown and closed
// under, the id the back-end closes it by), and how much a close may take:
// a close must never open or reverse a position.

#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

namespace tavrik::tui {

// The position's symbol, else its position code; absent without either.
std::optional<std::string> position_symbol(const Position& position);

// The position's uid, else its position code, else "".
std::string position_id(const Position& position);

// True for a row that says nothing is held: a quantity of zero (or one that
// is not a number). A row without a quantity is not known to be flat; the
// broker closes it by its key.
bool is_flat(const Position& position);

// The first position whose symbol is `symbol` and that is not flat, or null.
const Position* find_position(const std::vector<Position>& positions, const std::string& symbol);

// The quantity held, signed; 0 when the broker reported none.
double held_quantity(const Position& position);

// Half of what is held, at least 1, never more than is held (so a holding
// under 2 — half a share, a fractional lot — is closed, not reversed).
// 0 when nothing is held.
double half_close_quantity(double held);

}  // namespace tavrik::tui
