#pragma once
// Which quotes the broker is asked for: the symbol traded (active, or the
// order form's), the positions' and the watchlist's, in one request, asked
// again only when that wish changes.

#include <optional>
#include <string>
#include <vector>

namespace tavrik::tui {

struct App;

// Asks for `first` (default: the active symbol) and the watchlist, unless
// exactly that was asked last, through the order desk. A failed request is
// harmless: no quotes.
void request_quotes(App& app, const std::optional<std::string>& first);
void request_quotes(App& app);
// Asks as well for the quotes of positions that came since the last wish (a
// fill opened one), so that every position has its open P&L.
void follow_held_positions(App& app);
// Asks again even when nothing changed (a new session).
void request_quotes_again(App& app);
// The quotes on screen (the active symbol's, the positions', the
// watchlist's): what a refresh asks for again.
std::vector<std::string> quotes_on_screen(const App& app);

}  // namespace tavrik::tui
