#pragma once
// The watchlist's rules: which quotes the screen wants, how a symbol joins or
// leaves the list, and the change of a price since the session's first one.

#include <optional>
#include <string>
#include <vector>

namespace tavrik::tui {

// The symbols whose quotes are wanted, each once: `first` (the symbol traded:
// active or in the order form), then the positions held (every position has
// an open P&L, and a broker with few market data lines serves them before the
// watchlist), then the watchlist. A broker that streams one symbol at a time
// follows the first.
std::vector<std::string> wanted_quotes(const std::optional<std::string>& first, const std::vector<std::string>& held,
                                       const std::vector<std::string>& watchlist);

// Adds `symbol` at the end; false (and no change) when it is empty or
// already listed.
bool add_watch_symbol(std::vector<std::string>& watchlist, const std::string& symbol);
// Removes the row at `index`; false when there is none.
bool remove_watch_row(std::vector<std::string>& watchlist, size_t index);

// Percent change from `first` to `now`; absent without both or from 0.
std::optional<double> change_percent(std::optional<double> first, std::optional<double> now);

}  // namespace tavrik::tui
