#pragma once
// What the trader is told when a trading request (an order, a close, a
// cancel) failed. A request whose answer was lost may still have taken
// effect at the broker: it is never sent again, the trader is told to look,
// and the orders are read afresh so the table shows what did happen.

#include <string>
#include <string_view>

#include "core/error.h"

namespace tavrik::tui {

struct App;

struct TradeRequest {
    std::string_view label;         // "Buy AAPL", "Cancel 77"
    std::string_view may_have;      // "the order may have been placed"
    std::string_view error_prefix;  // "Buy error: "
};

// "{label}: no answer from the platform — {may_have}; check the orders table"
// for a lost answer (after reading the orders afresh); the broker's reason
// first, "Refused: {reason} (HTTP 400)", for a refusal that gives one;
// otherwise "{error_prefix}{error display}". The whole error goes to the
// debug log.
std::string trade_failure_text(App& app, const TradeRequest& request, const Error& error);

}  // namespace tavrik::tui
