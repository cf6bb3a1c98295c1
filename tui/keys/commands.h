#pragma once
// Main-screen commands that talk to the broker: refresh, and close the
// selected position or cancel the selected order.

namespace tavrik::tui {

struct App;

// "r": positions and orders read afresh (as far as the back-end reads them),
// then today's order history requested.
void refresh(App& app);

// The orders part of a refresh, for when the outcome of a request is
// unknown: the open orders read afresh (where the back-end reads them) and
// today's history requested. Failures only reach the debug log.
void read_orders_afresh(App& app);

// "x": closes the selected position or cancels the selected order, by focus.
void close_or_cancel(App& app);

}  // namespace tavrik::tui
