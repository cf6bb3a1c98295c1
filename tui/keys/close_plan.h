#pragma once
// Closing a position without leaving orders that would act on it: the
// working orders of the closing side that would exceed what is left (a
// bracket's stop and target always, on a whole close) are cancelled or cut
// down first, in the same key press, and the footer says so.

#include <string>
#include <vector>

#include "core/config.h"
#include "core/state.h"
#include "core/types.h"
#include "tui/decision.h"
#include "tui/model/exposure.h"

namespace tavrik::tui {

// The cancels and resizes of `adjustments` as commands for the desk, on
// the book's account.
std::vector<Command> clearing_commands(const std::vector<OrderAdjustment>& adjustments, const std::string& account,
                                       const AppState& state);

// "cancelled its stop 2 and target 3 first", "cut its stop 2 to ×150
// first", or both; empty when nothing is adjusted.
std::string clearing_words(const std::vector<OrderAdjustment>& adjustments);

// "x" on a position, the close_position hotkey: the whole position closed
// after clearing its orders; refused for a flat one, one already closing
// (a close waiting, in flight or answered and not yet reflected), or one
// over the account's order limits.
Decision decide_close(const Position& position, const std::string& symbol, const ExposureBook& book,
                      const AppState& state, const AccountConfig& limits);

}  // namespace tavrik::tui
