#pragma once
// The exposure book as the keys and the order form read it (model/exposure.h):
// the account on screen, its listed orders, the order desk's unanswered
// commands (the one in flight included) and the closes answered but not yet
// reflected.

#include <deque>
#include <vector>

#include "tui/desk/order_desk.h"
#include "tui/model/exposure.h"

namespace tavrik::tui {

struct App;

// The desk's commands reduced to what changes an exposure; the rest
// (refreshes, quotes, switches) change none.
std::vector<QueuedTrade> queued_trades(const std::deque<OrderDesk::Unanswered>& unanswered);

// Read-only: the orders and closes are the App's, valid until it changes.
ExposureBook exposure_book(const App& app);

}  // namespace tavrik::tui
