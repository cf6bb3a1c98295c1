#pragma once
// Rules about orders that the screen and the keys share: which statuses are
// final, and the order of the orders table.

#include <string_view>
#include <vector>

#include "core/types.h"

namespace tavrik::tui {

// True for the status words of an order that can no longer change.
bool is_done_status(std::string_view status);

// The text an order is sorted by: transactionTime, else issueTime, else "".
std::string_view order_sort_key(const Order& order);

// Both back-ends number their orders upwards, so at equal times the higher
// id is the newer order (a replacement comes after the order it replaced).
// Ids of digits only compare as numbers ("10" after "9"), others as text.
// Negative, zero or positive as `a` is older than, the same as or newer than `b`.
int compare_order_ids(std::string_view a, std::string_view b);

// The orders newest first (sort keys compared byte by byte). Orders with
// equal keys are listed by orderId, the higher (newer) id first, numbers
// compared as numbers, so that their rows keep their places however the
// caller's container happens to hold them. A bracket's stop and
// target follow their entry (children_under_parents).
std::vector<const Order*> sorted_orders(std::vector<const Order*> orders);

// Moves each order that names a listed parent (parentOrderId, same account)
// right below that parent, the children in the order they were given; the
// rest keep their places. A child whose parent is not listed, or whose
// parent is itself a child, stays where it is.
std::vector<const Order*> children_under_parents(std::vector<const Order*> orders);

// True when the order at `row` of a list arranged by children_under_parents
// hangs there under its parent (the rows above it, past its siblings, reach
// that parent), so the table can draw it as a branch of that order.
bool listed_under_parent(const std::vector<const Order*>& orders, size_t row);

}  // namespace tavrik::tui
