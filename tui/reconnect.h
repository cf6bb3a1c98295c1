#pragma once
// Reconnecting by itself: after a lost connection (never after d) the loop
// tries again on its own, 1, 2, 4, … up to 30 s apart (model/reconnect_backoff.h),
// driven by App::clock each turn — no sleeping, no thread of its own; the
// attempt runs on the connect thread as a connect key's does, and selects
// the account that was current (Session::reconnect_account). c during the wait
// tries at once, d stops, a refused login stops with its reason.
//
// The new session's orders are compared with those the screen held when
// the connection was lost, so that a fill or reject that came meanwhile
// alerts as it would have live (App::note_alert).

#include <cstddef>

#include "core/error.h"
#include "core/state.h"
#include "core/types.h"

namespace tavrik::tui {

struct App;

// A number in [0, 1) from the process's random source: the jitter of the
// waits (App::jitter; tests put their own).
double random_unit();

// The connection was lost: the first attempt is due after its wait, and the
// footer counts down to it. `not_sent`: the requests the loss dropped.
void start_reconnecting(App& app, size_t not_sent);

// Each turn: starts the attempt that is due, else keeps the countdown in
// the footer (rewritten when its second changes); lets go of the orders kept
// for comparison once their time is over.
void reconnect_tick(App& app);

// An attempt failed (a connect error, a dead connect thread, a stream that
// did not start): the next one is scheduled, or, for a failure no retry can
// mend, the retries stop and the footer says why. Nothing happens when no
// reconnect is under way (a connect key's own attempt).
void reconnect_failed(App& app, const Error& error);

// d, or a session that arrived: no more attempts.
void stop_reconnecting(App& app);

// A session arrives on the account whose orders the screen still holds from
// before the loss: they are kept aside (taken out of ListedOrders::session_orders)
// as the versions the new session's orders are compared with.
void keep_orders_before_loss(App& app, const AppState& arriving);

// The version of an order the screen held before the loss, taken out of
// the kept ones (each is compared once); null when there is none.
std::optional<Order> take_order_before_loss(App& app, const Text& key);

}  // namespace tavrik::tui
