#pragma once
// The time & sales and level 2 panes between the keys and the session: t and
// l open and close them, each turn asks the session (through the order
// desk, never from the loop's thread) to follow the active symbol's tape and
// book while their pane is up and nothing once it is closed, and the
// streams' events are folded into App::market_panes (tui/parts/market_panes.h).

#include "core/events.h"

namespace tavrik::tui {

struct App;

// t: the tape of the active symbol in place of the orders table (or the
// chart), or back.
void toggle_tape(App& app);
// l: the ladder of the active symbol beside it, or closed (its book stops).
void toggle_book(App& app);

// Each turn: follows what the panes want (a new session is asked afresh),
// and notes whether the book agrees with the quote line.
void follow_market_panes(App& app);

// Folds a Tape, Book or MarketFeedState event in; false for any other event.
bool take_market_event(App& app, BrokerEvent& event);

}  // namespace tavrik::tui
