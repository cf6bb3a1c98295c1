#pragma once
// The time & sales pane (t, in place of the orders table) and the level 2
// ladder (l, beside it): whether each is up, what the session was asked to
// follow for them, the prints kept of each symbol, the followed book and
// what each stream last said of itself. The keys open and close the panes,
// the loop folds the stream's events in (tui/market_panes.h), the views
// read it.

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "core/events.h"
#include "tui/model/market_panes.h"

namespace tavrik::tui {

struct MarketPanes {
    PaneSwitches shown;  // which pane is up; what the session has no stream of
    // What the session's desk was last asked to follow; empty at a new
    // session, whose feed follows nothing yet.
    MarketWish asked;
    // The prints of each symbol, oldest first, kept across a reconnect.
    std::map<std::string, std::deque<SidedPrint>> prints;
    // The followed symbol's book as last sent; none once it stopped.
    std::optional<events::Book> book;
    // Since when the book's best rows are not the quote line's.
    std::optional<std::chrono::system_clock::time_point> book_disagrees_since;
    // What each stream last said of a symbol, this session.
    FeedStates tape_states;  // model/market_panes.h feed_state_of
    FeedStates book_states;
};

}  // namespace tavrik::tui
