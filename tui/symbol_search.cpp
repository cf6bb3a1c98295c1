/*
 * Submits a symbol search once it is due and tells the loop how long it may wait for the next.
 */
#include "tui/symbol_search.h"

#include <algorithm>

#include "tui/app.h"
#include "tui/desk/take_answer.h"
#include "tui/model/symbol_search.h"

namespace tavrik::tui {

void symbol_search_tick(App& app) {
    std::optional<SearchRequest> due = search_due(app.symbol_search, app.clock());
    if (!due) return;
    if (!submit(app, SearchSymbols{due->seq, due->query})) {
        (void)take_search_failure(app.symbol_search, due->seq, "Not connected");
    }
}

std::optional<std::chrono::milliseconds> symbol_search_wait(const App& app) {
    const std::optional<SymbolSearch::TimePoint> wake = search_wake(app.symbol_search);
    if (!wake) return std::nullopt;
    // Rounded up so the poll does not wake early: 0.4 ms left gives 1 ms. An overdue search gives
    // 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - app.clock());
    return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace tavrik::tui
