#pragma once
// The main screen's own changes, as the apply step (tui/apply.cpp) carries
// out the intents of its keys: the selection, the focus, the watchlist and
// the chart. Each is small and local; the watchlist's are saved to the
// configuration file at once.

#include <string>

#include "tui/model/selection.h"

namespace tavrik::tui {

struct App;

// Up and Down wrap around; without a selection Down takes the first row.
void move_selection(App& app, bool down);
// Tab: the table focused, its first row selected when none is.
void focus_table(App& app, Focus table);
// Enter in the watchlist: the selected row's symbol becomes the active one.
void activate_watch_row(App& app);
// The symbol prompt's Enter: `symbol` is the active symbol (the hotkeys
// trade it, its quote is asked for); the focused table's selection, which
// would make its own row's symbol active again, is let go.
void make_symbol_active(App& app, const std::string& symbol);
// w: the active symbol joins the watchlist; the configuration is saved.
void watch_active_symbol(App& app);
// Delete in the watchlist: the selected row leaves it; the configuration is saved.
void unwatch_selected_row(App& app);
// g: the chart of the active symbol in place of the orders table, or back.
void toggle_chart(App& app);

}  // namespace tavrik::tui
