#include "core/market_reading.h"

#include <cmath>

namespace tavrik {
namespace {

// Prices that differ by less than this are the same price (binary doubles of decimal ticks).
constexpr double kSamePrice = 1e-6;

}  // namespace

PrintSide print_side(double price, std::optional<double> bid, std::optional<double> ask) {
    // With a crossed or locked quote the ask wins: a print there is a buy.
    if (ask && price >= *ask - kSamePrice) return PrintSide::AtAskOrAbove;
    if (bid && price <= *bid + kSamePrice) return PrintSide::AtBidOrBelow;
    return PrintSide::Between;
}

bool book_agrees_with_quote(const events::Book& book, const PriceQuote& quote) {
    const auto agrees = [](const std::vector<events::BookLevel>& side, const std::optional<double>& best) {
        return side.empty() || !best || std::fabs(side.front().price - *best) < kSamePrice;
    };
    return agrees(book.bids, quote.bid) && agrees(book.asks, quote.ask);
}

}  // namespace tavrik
