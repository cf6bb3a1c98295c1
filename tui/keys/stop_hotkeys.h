#pragma once
// The keys that protect a position with a stop (stop_position,
// trail_position): one stop for the whole position of the active symbol,
// moved or replaced on each press, never a second one beside it.

#include <string>

#include "core/config.h"
#include "tui/decision.h"
#include "tui/keys/hotkeys.h"

namespace tavrik::tui {

// stop_position: a STOP at the binding's `price`, else `stop_offset` below a
// long's average price (above a short's); trail_position: a TRAIL by
// `trail_amount` or `trail_percent`. Sized to the position and judged
// against the symbol's exposure: nothing while a close or another of these
// stops is on its way. The symbol's working STOP is moved under its id;
// other protective stops are cancelled by the same command before the new
// one is placed (core/protective_stop.h).
Decision decide_protective_stop(const HotkeyScreen& screen, const std::string& symbol, const HotkeyBinding& binding);

}  // namespace tavrik::tui
