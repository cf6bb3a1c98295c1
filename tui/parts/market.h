#pragma once
// What the screen knows of the market beyond the broker's quotes
// (AppState::quotes): when each quote last came, the prices since
// connecting, the symbols the broker does not know and the quotes asked of
// it. The loop's event handling and the quote requests (tui/quote_requests.h)
// change it.

#include <set>
#include <string>
#include <vector>

#include "tui/price_history.h"
#include "tui/quote_ages.h"

namespace tavrik::tui {

struct Market {
    QuoteAges quote_ages;  // when each quote last arrived
    PriceHistory prices;   // since connecting: the watchlist's change, the chart
    // Symbols the broker said it does not know (their watchlist rows say so).
    std::set<std::string> unknown_symbols;
    // The quotes last asked of the broker (wanted_quotes), so that they are
    // asked again only when the wish changes.
    std::vector<std::string> subscribed;
};

}  // namespace tavrik::tui
