#pragma once
// The order-size limits applied where orders are made: hotkeys, the order
// form and position closes ask here before anything is sent, and a refusal
// goes to the footer.

#include <optional>
#include <string>

#include "core/types.h"

namespace tavrik::tui {

struct App;

// The limits of the app's configuration; true (with the footer set) when
// the order must not go.
bool refuse_over_limits(App& app, const std::string& symbol, double quantity, std::optional<double> price);

// Closing a whole position: its size at the quote of the side that reduces it.
bool refuse_close_over_limits(App& app, const Position& position, const std::string& symbol);

}  // namespace tavrik::tui
