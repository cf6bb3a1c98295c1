#pragma once
// Rules for acting on a position from the keyboard: which position a symbol
// names, whether there is anything to close, and how much half a close is.
// A close must never open or reverse a position.

#include <optional>
#include <string>

#include "core/state.h"

namespace tavrik::tui {

// The quantity held, signed; 0 when the broker reported none.
double held_quantity(const Position& position);

// True for a row that says nothing is held: a quantity of zero (or one that
// is not a number). A row without a quantity is not known to be flat; the
// broker closes it by its key.
bool is_flat(const Position& position);

// The first position in `symbol` that is not flat; nullptr when there is none.
const Position* find_open_position(const AppState& state, const std::string& symbol);

// uid, else the position code of its key, else empty.
std::string position_id(const Position& position);

// Half of what is held, at least 1, never more than is held (so a holding
// under 2 — half a share, a fractional lot — is closed, not reversed).
// 0 for a flat position.
double half_close_quantity(double held);

}  // namespace tavrik::tui
