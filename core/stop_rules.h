#pragma once
// Whether a stop order can go as asked: its fields for its kind, and its
// stop on the right side of the market — a sell stop below the bid, a buy
// stop above the ask, else it would fire the moment it arrives. Pure: the
// order form and the hotkeys ask it before anything is sent, the IBKR
// ticket asks it again without a quote.

#include <optional>
#include <string>

#include "core/broker.h"

namespace tavrik {

// The reason the order cannot go, in the trader's words; nullopt when it can.
// `bid` / `ask`: the symbol's quote now, when known (unknown: no side check).
std::optional<std::string> stop_order_problem(const StopOrder& order, std::optional<double> bid,
                                              std::optional<double> ask);

}  // namespace tavrik
