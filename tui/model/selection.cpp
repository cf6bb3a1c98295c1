#include "tui/model/selection.h"

namespace tavrik::tui {

std::optional<std::string> selected_row_symbol(Focus focus, std::optional<size_t> selected_position,
                                               std::optional<size_t> selected_order,
                                               const std::vector<Position>& positions,
                                               const std::vector<const Order*>& listed_orders) {
    if (focus == Focus::Watchlist) return std::nullopt;
    if (focus == Focus::Orders) {
        if (!selected_order || *selected_order >= listed_orders.size()) return std::nullopt;
        return listed_orders[*selected_order]->instrument;
    }
    if (!selected_position || *selected_position >= positions.size()) return std::nullopt;
    return positions[*selected_position].symbol;
}

}  // namespace tavrik::tui
