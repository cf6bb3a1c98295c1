#pragma once
// The loop's side of the symbol search: each turn the request that is due
// (tui/model/symbol_search.h) goes to the order desk, never run here, and
// the wait for the next one bounds the loop's key wait.

#include <chrono>
#include <optional>

namespace tavrik::tui {

struct App;

// Sends the search request due now, if any; without a session the list
// says so instead.
void symbol_search_tick(App& app);

// How long the loop may wait for a key before the search has something to
// do (a request held back by the gap, the end of the answer's wait).
std::optional<std::chrono::milliseconds> symbol_search_wait(const App& app);

}  // namespace tavrik::tui
