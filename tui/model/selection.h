#pragma once
// What the trader selected in the main screen's tables, and the row it is on
// now. A selection names its item — an order by its key, a position by its
// key, each with the account it belongs to — never a row number: a new order
// at the top of the newest-first table, or a position that appears or goes,
// moves the rows under a row number, and "x" or a hotkey would then act on
// a neighbour. When the item is no longer listed, nothing is selected.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace tavrik::tui {

// Which table the selection keys move.
enum class Focus { Positions, Orders, Watchlist };

// The identity of a selected row.
struct ItemKey {
    std::string account;  // the account the item belongs to; "" when the session names none
    std::string id;       // order_key of an order, position_key of a position
    bool operator==(const ItemKey&) const = default;
};

// One table's selection: the item, its symbol (to name it once it is gone)
// and how far the table is scrolled. Drawing keeps the offset so that the
// selected row is on screen (view/table_window.h): it is where the last
// frame was scrolled, not part of what the screen decides.
struct TableSelection {
    std::optional<ItemKey> item;
    std::string symbol;
    mutable size_t offset = 0;
};

// The key a position is selected by: its uid, else its position code, else
// its instrument id, else its symbol, each tagged by kind so that one kind
// never equals another; "" for a position with none of them.
std::string position_key(const Position& position);

// The row of `item` in a table of the current account's positions or
// orders; absent without an item, when the item is another account's, or
// when it is no longer listed.
std::optional<size_t> row_of(const std::optional<ItemKey>& item, std::string_view current_account,
                             const std::vector<Position>& positions);
std::optional<size_t> row_of(const std::optional<ItemKey>& item, std::string_view current_account,
                             const std::vector<const Order*>& orders);

// The identity and symbol of one row of the current account's table.
ItemKey item_at(std::string_view current_account, const Position& position);
ItemKey item_at(std::string_view current_account, const Order& order);

// The symbol of a row: an order's instrument or a position's symbol (the
// position code does not count: it names no instrument). Absent without one.
std::optional<std::string> row_symbol(const Position& position);
std::optional<std::string> row_symbol(const Order& order);

// The row Up or Down moves to in a table of `rows` rows: one further,
// wrapping around; without a row selected, Down starts at the first row and
// Up at the last.
size_t step_row(std::optional<size_t> current, size_t rows, bool down);

// The watchlist's selection names its symbol (no account: the list is the
// trader's, not an account's), so adding or removing a symbol above it never
// moves it to a neighbour.
ItemKey watch_item(const std::string& symbol);
std::optional<size_t> watch_row_of(const std::optional<ItemKey>& item, const std::vector<std::string>& symbols);

}  // namespace tavrik::tui
