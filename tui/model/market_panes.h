#pragma once
// The rules of the time & sales and level 2 panes: which side each print
// took (judged when it arrived, so an old print keeps its colour when the
// quote moves on), how many prints are kept, what a pane says when it has
// nothing to show, when a book that disagrees with the quote line counts as
// stale, how the ladder's rows share the height and how long a size bar is.
// Pure.

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/market_reading.h"

namespace tavrik::tui {

struct SidedPrint {
    events::TapePrint print;
    PrintSide side = PrintSide::Between;
    bool operator==(const SidedPrint&) const = default;
};

// Adds the batch's prints (oldest first) behind `kept`, each judged against
// the bid and ask of its arrival; the oldest beyond `keep` go.
void keep_prints(std::deque<SidedPrint>& kept, const std::vector<events::TapePrint>& batch, std::optional<double> bid,
                 std::optional<double> ask, std::size_t keep);

// What the panes follow: the active symbol while each is up, nothing
// ("") while it is closed or the back-end has no such stream.
struct MarketWish {
    std::string tape;
    std::string book;
    bool operator==(const MarketWish&) const = default;
};
struct PaneSwitches {
    bool tape_shown = false;
    bool book_shown = false;
    bool tape_unsupported = false;  // the session said it has no time & sales
    bool book_unsupported = false;
};
MarketWish wanted_market(const PaneSwitches& panes, const std::optional<std::string>& active_symbol);

// What the stream of `symbol` last said, by symbol; a stream the session
// has none of is said under "" for every symbol.
using FeedStates = std::map<std::string, events::MarketFeedState>;
const events::MarketFeedState* feed_state_of(const FeedStates& states, const std::string& symbol);

// Why a pane shows no prints or rows, or what holds its stream back while it
// still shows what it kept: the stream's own words (waiting for TWS's
// pacing, refused) where it said any; absent while it runs.
std::optional<std::string> feed_note(const events::MarketFeedState* state);
// The sentence an empty pane shows.
std::string empty_tape_text(bool connected, const std::optional<std::string>& symbol,
                            const events::MarketFeedState* state);
std::string empty_book_text(bool connected, const std::optional<std::string>& symbol,
                            const events::MarketFeedState* state);

// A book whose best rows are not the quote line's for this long is marked
// stale: the two streams arrive apart, so a moment's difference is normal.
inline constexpr std::chrono::seconds kBookStaleAfter{2};
// Notes whether the book agrees with the quote now: `since` is when it
// began to disagree, none while it agrees.
void note_book_agreement(std::optional<std::chrono::system_clock::time_point>& since, bool agrees,
                         std::chrono::system_clock::time_point now);
bool book_stale(const std::optional<std::chrono::system_clock::time_point>& since,
                std::chrono::system_clock::time_point now);

// How many ask and bid rows the ladder draws in `rows` lines: half each,
// what one side does not fill given to the other.
struct LadderShare {
    std::size_t asks = 0;
    std::size_t bids = 0;
    bool operator==(const LadderShare&) const = default;
};
LadderShare ladder_share(std::size_t rows, std::size_t asks, std::size_t bids);

// Cells of a size bar `width` wide for `size` against the largest size shown:
// at least one for any size, the largest the whole width.
std::size_t bar_cells(double size, double largest, std::size_t width);

}  // namespace tavrik::tui
