#pragma once
// A trader's order request → the stock contract and TWS order to send. Every
// check here runs before TWS is contacted.

#include <optional>
#include <string>

#include "core/ibkr/tws/records.h"
#include "core/result.h"
#include "core/types.h"

namespace tavrik::ibkr {

struct OrderTicket {
    tws::Contract contract;
    tws::Order order;
};

// side: exactly "BUY" buys, anything else sells; order_type: "MARKET" or
// "LIMIT" (which needs a limit price); tif: "GTC", "IOC", else a day order.
// The order is routed to `account`. Fails with the user's words on a request
// that cannot be sent as asked.
Result<OrderTicket> order_ticket(const std::string& symbol, const std::string& side, double quantity,
                                 const std::string& order_type, std::optional<double> limit_price,
                                 const std::string& tif, const std::string& account);

// The order that closes `position` outright: a market order of the opposite
// side for its whole quantity, routed to `account`, for the position's
// contract id where it has one. A flat position (or none) fails with
// "No open position in {symbol}"; the checks of order_ticket apply.
Result<OrderTicket> close_ticket(const Position& position, const std::string& symbol, const std::string& account);

}  // namespace tavrik::ibkr
