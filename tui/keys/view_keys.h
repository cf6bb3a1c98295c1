#pragma once
// The keys of the watchlist and the chart: what they decide is small and
// local (a focus, a list of symbols, a flag), so each is one function of the
// App that the key table calls.

namespace tavrik::tui {

struct App;
enum class Focus;

// Tab: positions → orders → watchlist (when it has symbols) → positions.
Focus next_focus(const App& app);
// Enter in the watchlist: the selected row's symbol becomes the active one.
void activate_watch_row(App& app);
// w: the active symbol joins the watchlist; the configuration is saved.
void watch_active_symbol(App& app);
// Delete in the watchlist: the selected row leaves it; the configuration is saved.
void unwatch_selected_row(App& app);
// g: the chart of the active symbol in place of the orders table, or back.
void toggle_chart(App& app);

}  // namespace tavrik::tui
