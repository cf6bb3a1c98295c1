#pragma once
// A trader's order request → the stock contract and TWS order to send. Every
// check here runs before TWS is contacted.

#include <optional>
#include <string>

#include "core/broker.h"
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

// A stop or trailing order as TWS takes it: STP (auxPrice = the stop), STP
// LMT (and lmtPrice), TRAIL (auxPrice = the trail amount, or
// trailingPercent; trailStopPrice = the first stop, when given) and TRAIL
// LIMIT (and lmtPriceOffset, no lmtPrice). Refused with the trader's words
// where stop_order_problem (without a quote) finds a fault.
Result<OrderTicket> stop_ticket(const StopOrder& order, const std::string& account);

// A bracket before TWS gives it ids: the entry (a limit order at the entry
// price), its stop (STP, auxPrice = the stop price) and optional target (a
// limit order), the children on the other side for the entry's quantity,
// all routed to `account`. Fails with the trader's words on a size or price
// that is not a positive number, or a stop or target on the wrong side of
// the entry (a buy's stop below it, its target above; a sell's the reverse).
struct BracketTickets {
    tws::Contract contract;
    tws::Order parent;
    tws::Order stop;
    std::optional<tws::Order> target;
};
Result<BracketTickets> bracket_tickets(const BracketOrder& bracket, const std::string& account);

// Ties the tickets together under their ids: the children name the parent
// and share one OCA group (one fill cancels the other); every order is
// staged (transmit 0) but the stop, which is sent last and transmits the
// whole bracket.
void link_bracket(BracketTickets& tickets, std::int32_t parent_id, const std::string& oca_group);

// A change as TWS takes it: the order as TWS holds it (`record`) with the
// new quantity and price (the limit price of a limit order, the stop price
// of a stop order: OrderChange::price()), every other field as it was, and
// transmitted: a change sent with transmit 0 would only be staged in TWS.
struct ChangeTicket {
    tws::Contract contract;
    tws::Order order;
};
Result<ChangeTicket> change_ticket(const tws::OpenOrder& record, const OrderChange& change);

}  // namespace tavrik::ibkr
