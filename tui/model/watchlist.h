#pragma once
// The watchlist's rules: which quotes the screen wants, how a symbol joins or
// leaves the list, and the change of a price: against the previous session's
// close where the broker gives one, else since the session's first price.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace date {
class time_zone;
}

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

// What a symbol's change is measured from.
struct ChangeBase {
    double price = 0;
    std::optional<int64_t> since_ms;  // the first price's time; absent: the previous close
};

// The previous close where it is a price, else the session's first price
// (seen at `first_ms`), else none.
std::optional<ChangeBase> change_base(std::optional<double> previous_close, std::optional<double> first_price,
                                      int64_t first_ms);

// How the watchlist says what its changes are measured from, given the base
// of each change shown (ChangeBase::since_ms: absent for the previous close)
// and the zone its times are read in (local_time.h). A change against the
// previous close needs no words. When every change is since a first price of
// one minute, the table says "Chg since 09:31" once; otherwise each change
// since a first price is starred and the note says "*since 09:31" (the
// earliest, "*since 09:31…" when they are not all of one minute).
struct ChangeNote {
    std::string note;         // for the table's title; empty: none needed
    bool star_cells = false;  // the changes since a first price end with "*"
};
ChangeNote change_note(const std::vector<std::optional<int64_t>>& bases, const date::time_zone* zone);

}  // namespace tavrik::tui
