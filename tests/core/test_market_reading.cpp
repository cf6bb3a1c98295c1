// How prints and the book read against the quote: a print at the ask or
// above is a buy, at the bid or below a sell; a book whose best rows are not
// the quote's is stale.

#include <gtest/gtest.h>

#include "core/market_reading.h"

namespace tavrik {
namespace {

TEST(MarketReading, WhereAPrintStandsAgainstTheQuote) {
    struct Case {
        double price;
        std::optional<double> bid, ask;
        PrintSide side;
    };
    const std::optional<double> none;
    const Case cases[] = {
        {189.30, 189.20, 189.30, PrintSide::AtAskOrAbove}, {189.35, 189.20, 189.30, PrintSide::AtAskOrAbove},
        {189.20, 189.20, 189.30, PrintSide::AtBidOrBelow}, {189.10, 189.20, 189.30, PrintSide::AtBidOrBelow},
        {189.25, 189.20, 189.30, PrintSide::Between},      {189.25, none, none, PrintSide::Between},
        {189.20, 189.20, 189.20, PrintSide::AtAskOrAbove},  // locked: the ask wins
        {0.1 + 0.2, 0.0, 0.3, PrintSide::AtAskOrAbove},     // 0.30000000000000004 is the ask
        {189.10, none, 189.30, PrintSide::Between},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(print_side(c.price, c.bid, c.ask), c.side) << c.price;
    }
}

TEST(MarketReading, ABookAgreesWithTheQuoteOnlyAtItsBest) {
    const events::Book book{"AAPL", {{189.20, 300, "ARCA"}, {189.19, 100, "IEX"}}, {{189.30, 200, "BATS"}}};
    PriceQuote quote;
    quote.bid = 189.20;
    quote.ask = 189.30;
    EXPECT_TRUE(book_agrees_with_quote(book, quote));
    quote.ask = 189.31;
    EXPECT_FALSE(book_agrees_with_quote(book, quote));
    quote.ask.reset();
    EXPECT_TRUE(book_agrees_with_quote(book, quote));
    EXPECT_TRUE(book_agrees_with_quote(events::Book{"AAPL", {}, {}}, quote));
}

}  // namespace
}  // namespace tavrik
