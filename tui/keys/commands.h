#pragma once
// Main-screen commands that talk to the broker: refresh, and close the
// selected position or cancel the selected order.

namespace tavrik::tui {

struct App;

// "r": positions and orders read afresh (as far as the back-end reads them),
// then today's order history requested.
void refresh(App& app);

// "x": closes the selected position or cancels the selected order, by focus.
void close_or_cancel(App& app);

}  // namespace tavrik::tui
