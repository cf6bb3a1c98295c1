#pragma once
// The prices seen since connecting, per symbol, for the watchlist's change
// and the chart. One point per second at most (a later price in the same
// second replaces the earlier), and at most a day of them per symbol, so a
// symbol ticking twenty times a second all day costs a fixed few hundred KB.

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
    static constexpr size_t kMaxPoints = 86400;

    // The quote's price (last, else the mid of bid and ask, else either)
    // at `time_ms`; a quote without any is ignored.
    void record(const PriceQuote& quote, int64_t time_ms);
    // Points before the session's own (a back-fill of one-minute bars, say),
    // oldest first; those older than the first recorded point are kept.
    void prepend(const std::string& symbol, const std::vector<PricePoint>& older);

    // The first price of the session (a back-fill does not change it);
    // absent before any.
    std::optional<double> first(const std::string& symbol) const;
    // Oldest first; empty when none.
    const std::vector<PricePoint>& points(const std::string& symbol) const;

    void clear() {
        series_.clear();
        first_.clear();
    }

private:
    std::unordered_map<std::string, std::vector<PricePoint>> series_;
    std::unordered_map<std::string, double> first_;
};

// The price a quote stands for on the chart and in the change column.
std::optional<double> quote_price(const PriceQuote& quote);

}  // namespace tavrik::tui
