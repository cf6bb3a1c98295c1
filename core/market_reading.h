#pragma once
// How a print and a book read against the quote, for the tape and ladder
// panes. Pure.

#include <optional>

#include "core/events.h"
#include "core/types.h"

namespace tavrik {

// Where a trade printed against the last bid and ask: at the ask or above
// (a buyer took it), at the bid or below (a seller hit it), or between
// (or no quote to tell).
enum class PrintSide { AtAskOrAbove, AtBidOrBelow, Between };
PrintSide print_side(double price, std::optional<double> bid, std::optional<double> ask);

// Whether the book's best bid and ask are the quote's (to the cent's
// hundredth): a book that disagrees is stale, or the quote is. Sides the
// book or the quote lacks are not compared; a book with no rows agrees.
bool book_agrees_with_quote(const events::Book& book, const PriceQuote& quote);

}  // namespace tavrik
