#pragma once
// The book of one depth request as TWS builds it: rows of each side
// addressed by position (0 = best), inserted, updated and deleted one at a
// time. An update TWS could not mean (a row that is not there, a side or
// operation out of range, a price that is no number) is skipped, never
// applied half: the next reset (317) rebuilds the book.

#include <cstddef>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/ibkr/tws/depth.h"

namespace tavrik::ibkr {

inline constexpr std::size_t kBookRows = 10;

class DepthBook {
public:
    explicit DepthBook(std::size_t rows = kBookRows) : rows_(rows) {}

    // False when the update was skipped.
    bool apply(const tws::DepthUpdate& update);
    // Both sides emptied (TWS's 317 reset, or a request asked anew).
    void clear();

    // By TWS's positions (0 = best), at most `rows` each.
    const std::vector<events::BookLevel>& bids() const { return bids_; }
    const std::vector<events::BookLevel>& asks() const { return asks_; }

    // The book as it is shown: each side best price first. TWS moves a book
    // a row at a time, so between two updates of one move its rows can be
    // out of price order; a screen never shows them so.
    events::Book ladder(std::string symbol) const;

private:
    std::size_t rows_;
    std::vector<events::BookLevel> bids_;
    std::vector<events::BookLevel> asks_;
};

}  // namespace tavrik::ibkr
