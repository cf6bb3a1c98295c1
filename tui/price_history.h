#pragma once
// The prices seen since connecting, per symbol, for the watchlist's change
// and the chart. One point per second at most (a later price in the same
// second replaces the earlier). A series that reaches kMaxPoints is thinned
// to one point per twice the spacing (the later price of each pair, which is
// what a chart bucket shows), so a symbol ticking all day keeps the whole day
// in at most 64 KB, and a watchlist of 50 symbols in about 3 MB.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/types.h"

namespace tavrik::tui {

struct PricePoint {
    int64_t time_ms = 0;
    double price = 0;
};

class PriceHistory {
public:
    static constexpr size_t kMaxPoints = 4096;

    // The quote's price (last, else the mid of bid and ask, else either)
    // at `time_ms`; a quote without any is ignored.
    void record(const PriceQuote& quote, int64_t time_ms);
    // Points around the session's own (a back-fill of one-minute bars, say),
    // oldest first: those older than the first recorded point are kept, and
    // those inside a gap of more than kBackfillGapMs between two recorded
    // points (the outage before a reconnect), so the chart shows the prices
    // of that time rather than a flat line.
    void prepend(const std::string& symbol, const std::vector<PricePoint>& older);
    static constexpr int64_t kBackfillGapMs = 120'000;

    // The first price of the session (a back-fill does not change it);
    // absent before any. first_point gives its time as well.
    std::optional<double> first(const std::string& symbol) const;
    std::optional<PricePoint> first_point(const std::string& symbol) const;
    // Oldest first; empty when none.
    const std::vector<PricePoint>& points(const std::string& symbol) const;

    void clear() {
        series_.clear();
        first_.clear();
    }
    // A session begins. `source` names where its prices come from (broker,
    // server, account): the same as the last session's keeps the first
    // prices and the points, so that a reconnect resets neither the change
    // nor the chart; another clears them.
    void start_session(const std::string& source);

private:
    struct Series {
        std::vector<PricePoint> points;
        int64_t spacing_ms = 1000;  // at most one point per this long
    };
    std::unordered_map<std::string, Series> series_;
    std::unordered_map<std::string, PricePoint> first_;
    std::optional<std::string> source_;
};

// The price a quote stands for on the chart and in the change column.
std::optional<double> quote_price(const PriceQuote& quote);

// Whether an update is a quote arriving: it carries a bid, an ask or a last.
// One with only a label or the previous close is not.
bool carries_prices(const PriceQuote& update);

}  // namespace tavrik::tui
