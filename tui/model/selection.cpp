/*
 * Turns table rows into lasting identities and finds them again after the rows have moved. The
 * item functions build a key from the account and the row's own key; the row functions search the
 * current list for that key, so a row number is worked out anew from the list passed in. Watchlist
 * rows go by their symbol alone.
 */
#include "tui/model/selection.h"

namespace tavrik::tui {

std::string position_key(const Position& position) {
    if (position.uid) return "uid:" + *position.uid;
    if (position.positionKey) {
        // A position key object without a code or an instrument id falls through to the symbol
        // below.
        if (position.positionKey->positionCode) return "code:" + *position.positionKey->positionCode;
        if (position.positionKey->instrumentId) return "instrument:" + *position.positionKey->instrumentId;
    }
    if (position.symbol) return "symbol:" + *position.symbol;
    return "";
}

ItemKey item_at(std::string_view current_account, const Position& position) {
    return ItemKey{std::string(current_account), position_key(position)};
}

ItemKey item_at(std::string_view current_account, const Order& order) {
    return ItemKey{std::string(current_account), order_key(order).str()};
}

namespace {

// Shared by both row_of overloads, which differ only in how a row yields its key; the scan is
// linear and the first match wins.
template <typename Rows, typename KeyOf>
std::optional<size_t> find_row(const std::optional<ItemKey>& item, std::string_view current_account,
                               const Rows& rows, KeyOf key_of) {
    // The account is compared first, because the same id may occur under another account.
    if (!item || item->account != current_account) return std::nullopt;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (key_of(rows[i]) == item->id) return i;
    }
    return std::nullopt;
}

}  // namespace

std::optional<size_t> row_of(const std::optional<ItemKey>& item, std::string_view current_account,
                             const std::vector<Position>& positions) {
    return find_row(item, current_account, positions, [](const Position& p) { return position_key(p); });
}

std::optional<size_t> row_of(const std::optional<ItemKey>& item, std::string_view current_account,
                             const std::vector<const Order*>& orders) {
    return find_row(item, current_account, orders, [](const Order* o) { return order_key(*o); });
}

std::optional<std::string> row_symbol(const Position& position) { return position.symbol; }

std::optional<std::string> row_symbol(const Order& order) { return order.instrument.to_optional(); }

ItemKey watch_item(const std::string& symbol) { return ItemKey{"", symbol}; }

std::optional<size_t> watch_row_of(const std::optional<ItemKey>& item, const std::vector<std::string>& symbols) {
    if (!item) return std::nullopt;
    for (size_t i = 0; i < symbols.size(); ++i) {
        if (symbols[i] == item->id) return i;
    }
    return std::nullopt;
}

size_t step_row(std::optional<size_t> current, size_t rows, bool down) {
    // Returning early also keeps the modulo below from dividing by zero.
    if (rows == 0) return 0;
    // A row number past the end, left over from a longer table, counts as no selection.
    if (!current || *current >= rows) return down ? 0 : rows - 1;
    if (down) return (*current + 1) % rows;
    // Row 0 is replaced by the row count before subtracting, so the unsigned value never goes
    // below zero: with 5 rows, Up from 0 gives 4.
    return (*current == 0 ? rows : *current) - 1;
}

}  // namespace tavrik::tui
