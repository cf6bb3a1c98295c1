#pragma once
// Which quotes the broker is asked for: the symbol traded (active, or the
// order form's) and the watchlist's, in one request, asked again only when
// that wish changes.

#include <optional>
#include <string>

namespace tavrik::tui {

struct App;

// Asks for `first` (default: the active symbol) and the watchlist, unless
// exactly that was asked last. A failed request is harmless: no quotes.
void request_quotes(App& app, const std::optional<std::string>& first);
void request_quotes(App& app);
// Asks again even when nothing changed (after a refresh, a new session).
void request_quotes_again(App& app);

}  // namespace tavrik::tui
