#pragma once
// The selected row of the main screen's tables and the symbol it stands for.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

namespace tavrik::tui {

// Which table the selection keys move.
enum class Focus { Positions, Orders, Watchlist };

// The symbol of the selected row of the focused table: an order's
// instrument or a position's symbol (the position code does not count: it
// names no instrument). Absent without a selection inside the table, and in
// the watchlist, whose row becomes active only on Enter.
std::optional<std::string> selected_row_symbol(Focus focus, std::optional<size_t> selected_position,
                                               std::optional<size_t> selected_order,
                                               const std::vector<Position>& positions,
                                               const std::vector<const Order*>& listed_orders);

}  // namespace tavrik::tui
