/*
 * Keeps each side of the book as a vector whose index is TWS's row position. apply checks an
 * update before it touches a side, so a refused one leaves the rows as they were; ladder sorts
 * copies, because later updates still address the stored rows by position.
 */
#include "core/ibkr/depth_book.h"

#include <algorithm>
#include <cmath>

namespace tavrik::ibkr {

bool DepthBook::apply(const tws::DepthUpdate& update) {
    if (update.side != tws::depth::kBid && update.side != tws::depth::kAsk) return false;
    if (update.position < 0) return false;
    std::vector<events::BookLevel>& side = update.side == tws::depth::kBid ? bids_ : asks_;
    const auto at = static_cast<std::size_t>(update.position);
    // Handled before the price and size checks, as a delete uses neither.
    if (update.operation == tws::depth::kDelete) {
        if (at >= side.size()) return false;
        side.erase(side.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }
    if (update.operation != tws::depth::kInsert && update.operation != tws::depth::kUpdate) return false;
    // A size that is not set counts as 0, and the row stays in the book with it.
    const double size = update.size.is_set() ? update.size.to_double() : 0.0;
    if (!std::isfinite(update.price) || update.price <= 0 || !std::isfinite(size) || size < 0) return false;
    events::BookLevel level{update.price, size, update.market_maker};
    if (update.operation == tws::depth::kUpdate) {
        if (at >= side.size()) return false;
        side[at] = std::move(level);
        return true;
    }
    // An insert past the last row lands at the end: the rows between were
    // never sent, not empty.
    side.insert(side.begin() + static_cast<std::ptrdiff_t>(std::min(at, side.size())), std::move(level));
    // On a full side of 10, an insert at 0 drops the old last row; one at 10 is itself cut off
    // again, yet still returns true.
    if (side.size() > rows_) side.resize(rows_);
    return true;
}

void DepthBook::clear() {
    bids_.clear();
    asks_.clear();
}

events::Book DepthBook::ladder(std::string symbol) const {
    events::Book book{std::move(symbol), bids_, asks_};
    // Stable, so venues quoting the same price keep TWS's order.
    std::stable_sort(book.bids.begin(), book.bids.end(), [](const auto& a, const auto& b) { return a.price > b.price; });
    std::stable_sort(book.asks.begin(), book.asks.end(), [](const auto& a, const auto& b) { return a.price < b.price; });
    return book;
}

}  // namespace tavrik::ibkr
