/*
 * Turns the state of the market streams and the pane switches into what the tape and book panes
 * follow, say and draw. wanted_market picks the symbols, feed_state_of finds what a stream last
 * said, and feed_note feeds that into the sentence of an empty pane. Apart from the deque and the
 * disagreement time, which callers own and pass in by reference, the functions work from their
 * arguments alone.
 */
#include "tui/model/market_panes.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tavrik::tui {

using State = events::MarketFeedState::State;

void keep_prints(std::deque<SidedPrint>& kept, const std::vector<events::TapePrint>& batch, std::optional<double> bid,
                 std::optional<double> ask, std::size_t keep) {
    // The whole batch is judged against one bid and ask, and the side is stored with the print,
    // never worked out again.
    for (const events::TapePrint& print : batch) kept.push_back({print, print_side(print.price, bid, ask)});
    while (kept.size() > keep) kept.pop_front();
}

MarketWish wanted_market(const PaneSwitches& panes, const std::optional<std::string>& active_symbol) {
    if (!active_symbol || active_symbol->empty()) return {};
    return {panes.tape_shown && !panes.tape_unsupported ? *active_symbol : std::string(),
            panes.book_shown && !panes.book_unsupported ? *active_symbol : std::string()};
}

// The pointer leads into `states`, so it holds only while that entry exists. A symbol's own entry
// wins over the one under "".
const events::MarketFeedState* feed_state_of(const FeedStates& states, const std::string& symbol) {
    auto found = states.find(symbol);
    if (found == states.end()) found = states.find("");
    return found == states.end() ? nullptr : &found->second;
}

std::optional<std::string> feed_note(const events::MarketFeedState* state) {
    if (!state || state->state == State::Running || state->state == State::Stopped || state->text.empty()) {
        return std::nullopt;
    }
    return state->text;
}

namespace {

std::string empty_text(bool connected, const std::optional<std::string>& symbol,
                       const events::MarketFeedState* state, const char* what, const char* waiting) {
    // The checks run from the broadest cause to the narrowest, and the last line may read
    // `*symbol` only because the second check has returned without one.
    if (!connected) return fmt::format("Not connected: {} shows once connected (c)", what);
    if (!symbol) return fmt::format("No active symbol: select a position, an order or a watchlist row for its {}", what);
    if (std::optional<std::string> note = feed_note(state)) return *note;
    // The pattern arrives as a parameter, so fmt cannot check it at compile time: it may ask for
    // one argument, the symbol, and a second {} would throw when the pane is drawn.
    return fmt::format(fmt::runtime(waiting), *symbol);
}

}  // namespace

std::string empty_tape_text(bool connected, const std::optional<std::string>& symbol,
                            const events::MarketFeedState* state) {
    return empty_text(connected, symbol, state, "time & sales", "Waiting for the first trade of {}");
}

std::string empty_book_text(bool connected, const std::optional<std::string>& symbol,
                            const events::MarketFeedState* state) {
    return empty_text(connected, symbol, state, "level 2", "Waiting for the book of {}");
}

void note_book_agreement(std::optional<std::chrono::system_clock::time_point>& since, bool agrees,
                         std::chrono::system_clock::time_point now) {
    // Only the first disagreement sets the time. Setting it on each call would restart the wait,
    // and the book would never turn stale.
    if (agrees) since.reset();
    else if (!since) since = now;
}

bool book_stale(const std::optional<std::chrono::system_clock::time_point>& since,
                std::chrono::system_clock::time_point now) {
    return since && now - *since >= kBookStaleAfter;
}

LadderShare ladder_share(std::size_t rows, std::size_t asks, std::size_t bids) {
    std::size_t ask_rows = std::min(asks, rows / 2);
    std::size_t bid_rows = std::min(bids, rows - ask_rows);
    // The asks get a second turn once the bids have taken theirs: for 10 rows, 20 asks and 3 bids,
    // the asks first get 5, the bids 3, then the asks grow to 7. With both sides full, an odd row
    // goes to the bids.
    ask_rows = std::min(asks, rows - bid_rows);
    return {ask_rows, bid_rows};
}

std::size_t bar_cells(double size, double largest, std::size_t width) {
    // Written as !(size > 0) so that NaN is caught too. The zero width must go here, since the
    // clamp below needs an upper bound of at least 1.
    if (width == 0 || !(size > 0) || !(largest > 0) || !std::isfinite(size) || !std::isfinite(largest)) return 0;
    const double share = std::min(size / largest, 1.0);
    // Rounding up keeps small sizes visible: 1 against 1000 in 20 cells is 0.02, drawn as 1.
    return std::clamp<std::size_t>(std::size_t(std::ceil(share * double(width))), 1, width);
}

}  // namespace tavrik::tui
