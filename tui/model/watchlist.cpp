/*
 * Decides which symbols need quotes, edits the watched list, and works out what a price change is
 * measured from and how to say so. No state is kept here: the caller owns the lists, and the two
 * editing functions change them in place and report whether they did. The time that change_base
 * sets, or leaves absent for a previous close, is the kind of value change_note reads for each
 * change shown.
 */
#include "tui/model/watchlist.h"

#include <algorithm>
#include <cmath>

#include "tui/model/local_time.h"

namespace tavrik::tui {

std::vector<std::string> wanted_quotes(const std::optional<std::string>& first, const std::vector<std::string>& held,
                                       const std::vector<std::string>& watchlist) {
    std::vector<std::string> wanted;
    wanted.reserve(held.size() + watchlist.size() + 1);
    const auto add = [&](const std::string& symbol) {
        // The first mention fixes a symbol's place: first A, held B and A, watchlist B and C give
        // A, B, C.
        if (!symbol.empty() && std::find(wanted.begin(), wanted.end(), symbol) == wanted.end()) wanted.push_back(symbol);
    };
    if (first) add(*first);
    for (const std::string& symbol : held) add(symbol);
    for (const std::string& symbol : watchlist) add(symbol);
    return wanted;
}

bool add_watch_symbol(std::vector<std::string>& watchlist, const std::string& symbol) {
    if (symbol.empty() || std::find(watchlist.begin(), watchlist.end(), symbol) != watchlist.end()) return false;
    watchlist.push_back(symbol);
    return true;
}

bool remove_watch_row(std::vector<std::string>& watchlist, size_t index) {
    if (index >= watchlist.size()) return false;
    watchlist.erase(watchlist.begin() + std::ptrdiff_t(index));
    return true;
}

std::optional<double> change_percent(std::optional<double> first, std::optional<double> now) {
    if (!first || !now || *first == 0 || !std::isfinite(*first) || !std::isfinite(*now)) return std::nullopt;
    // Dividing by the magnitude keeps the sign of the move for a negative base: from -10 to -5 is
    // +50.
    return (*now - *first) / std::fabs(*first) * 100.0;
}

std::optional<ChangeBase> change_base(std::optional<double> previous_close, std::optional<double> first_price,
                                      int64_t first_ms) {
    // A close of zero or below is passed over in favour of the first price.
    if (previous_close && std::isfinite(*previous_close) && *previous_close > 0) return ChangeBase{*previous_close, {}};
    if (first_price && std::isfinite(*first_price) && *first_price > 0) return ChangeBase{*first_price, first_ms};
    return std::nullopt;
}

namespace {

// Integer division truncates towards zero; the shift makes it round down, so -1 ms falls in minute
// -1, not 0.
int64_t minute_of(int64_t epoch_ms) { return epoch_ms >= 0 ? epoch_ms / 60000 : (epoch_ms - 59999) / 60000; }

}  // namespace

ChangeNote change_note(const std::vector<std::optional<int64_t>>& bases, const date::time_zone* zone) {
    std::optional<int64_t> earliest;
    bool any_close = false;
    bool one_minute = true;
    for (const std::optional<int64_t>& since_ms : bases) {
        if (!since_ms) {
            any_close = true;
            continue;
        }
        // Zones are offset by whole minutes: one minute in UTC is one minute
        // on the local clock, told apart without writing either down.
        if (earliest && minute_of(*since_ms) != minute_of(*earliest)) one_minute = false;
        // Comparing with the earliest so far is enough: if no entry differs from it in minute, all
        // share one.
        if (!earliest || *since_ms < *earliest) earliest = since_ms;
    }
    if (!earliest) return {};
    const std::string since = "since " + local_hour_minute(*earliest, zone) + (one_minute ? "" : "…");
    // One previous close among the bases rules out the shared title, since it would be untrue for
    // that row.
    if (!any_close && one_minute) return {"Chg " + since, false};
    return {"*" + since, true};
}

}  // namespace tavrik::tui
