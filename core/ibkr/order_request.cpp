#include "core/ibkr/order_request.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/stop_rules.h"

namespace tavrik::ibkr {

Result<OrderTicket> order_ticket(const std::string& symbol, const std::string& side, double quantity,
                                 const std::string& order_type, std::optional<double> limit_price,
                                 const std::string& tif, const std::string& account) {
    OrderTicket ticket{tws::stock_contract(symbol), tws::Order{}};
    tws::Order& order = ticket.order;

    if (order_type == "MARKET") {
        order.order_type = "MKT";
        order.lmt_price.reset();  // a price given with a market order is ignored
    } else if (order_type == "LIMIT") {
        if (!limit_price) return Error::broker("Limit price required for LIMIT orders");
        // NaN or infinity would go to TWS as a price it cannot read back.
        if (!std::isfinite(*limit_price)) return Error::broker(fmt::format("Invalid limit price: {}", *limit_price));
        order.order_type = "LMT";
        order.lmt_price = *limit_price;
    } else {
        return Error::broker(fmt::format("Unsupported order type: {}", order_type));
    }

    // A quantity that is not a positive number would reach TWS as an unset
    // or negative size; refuse it here with the trader's own figure.
    if (!std::isfinite(quantity) || quantity <= 0) return Error::broker(fmt::format("Invalid quantity: {}", quantity));
    // A size beyond the exact decimals of the wire is refused, never cut down.
    const tws::Decimal size = tws::Decimal::from_double(quantity);
    if (!size.is_set()) return Error::broker(fmt::format("Quantity {:.0f} is more than TWS can take", quantity));
    if (size.units() <= 0) return Error::broker(fmt::format("Invalid quantity: {}", quantity));
    order.total_quantity = size;

    order.action = side == "BUY" ? "BUY" : "SELL";
    order.tif = tif == "GTC" ? "GTC" : tif == "IOC" ? "IOC" : "DAY";
    order.account = account;
    return ticket;
}

Result<OrderTicket> close_ticket(const Position& position, const std::string& symbol, const std::string& account) {
    const double quantity = position.quantity.value_or(0.0);
    if (quantity == 0.0) return Error::broker(fmt::format("No open position in {}", symbol));
    auto ticket = order_ticket(symbol, quantity < 0 ? "BUY" : "SELL", std::fabs(quantity), "MARKET", std::nullopt,
                               "DAY", account);
    if (!ticket) return ticket.error();
    // The contract id names the very listing held, where a symbol could be ambiguous.
    if (position.positionKey && position.positionKey->instrumentId) {
        const std::string& id = *position.positionKey->instrumentId;
        std::int32_t con_id = 0;
        const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), con_id);
        if (ec == std::errc() && end == id.data() + id.size() && con_id > 0) ticket->contract.con_id = con_id;
    }
    return ticket;
}

namespace {

// Infinity is greater than 0, so the sign test alone would let it through.
bool positive_price(double price) { return std::isfinite(price) && price > 0; }

// The protective orders' side: the other side of the entry.
std::string closing_action(const std::string& entry_action) { return entry_action == "BUY" ? "SELL" : "BUY"; }

}  // namespace

Result<OrderTicket> stop_ticket(const StopOrder& stop, const std::string& account) {
    if (auto problem = stop_order_problem(stop, std::nullopt, std::nullopt)) return Error::broker(*problem);
    // The market-order ticket gives the size, side, time in force and account checks.
    auto ticket = order_ticket(stop.symbol, stop.side, stop.quantity, "MARKET", std::nullopt, stop.tif, account);
    if (!ticket) return ticket.error();
    tws::Order& order = ticket->order;
    using Kind = StopOrder::Kind;
    switch (stop.kind) {
        case Kind::Stop:
            order.order_type = "STP";
            order.aux_price = stop.stop_price;
            break;
        case Kind::StopLimit:
            order.order_type = "STP LMT";
            order.aux_price = stop.stop_price;
            order.lmt_price = stop.limit_price;
            break;
        case Kind::Trail:
        case Kind::TrailLimit:
            order.order_type = stop.kind == Kind::Trail ? "TRAIL" : "TRAIL LIMIT";
            // An amount and a percent are never both sent: TWS refuses that.
            order.aux_price = stop.trail_amount;
            order.trailing_percent = stop.trail_percent;
            order.trail_stop_price = stop.stop_price;
            if (stop.kind == Kind::TrailLimit) order.lmt_price_offset = stop.limit_offset;
            break;
    }
    return ticket;
}

Result<BracketTickets> bracket_tickets(const BracketOrder& bracket, const std::string& account) {
    if (!positive_price(bracket.entry_price)) return Error::broker(fmt::format("Invalid entry price: {}", bracket.entry_price));
    if (!positive_price(bracket.stop_price)) return Error::broker(fmt::format("Invalid stop price: {}", bracket.stop_price));
    if (bracket.target_price && !positive_price(*bracket.target_price)) {
        return Error::broker(fmt::format("Invalid target price: {}", *bracket.target_price));
    }
    auto entry = order_ticket(bracket.symbol, bracket.side, bracket.quantity, "LIMIT", bracket.entry_price, bracket.tif,
                              account);
    if (!entry) return entry.error();
    const bool buy = entry->order.action == "BUY";
    // A stop on the wrong side would fire at once; a target there would fill at once.
    if (buy ? bracket.stop_price >= bracket.entry_price : bracket.stop_price <= bracket.entry_price) {
        return Error::broker(fmt::format("Stop {} must be {} the entry {} for a {}", bracket.stop_price,
                                         buy ? "below" : "above", bracket.entry_price, buy ? "buy" : "sell"));
    }
    if (bracket.target_price &&
        (buy ? *bracket.target_price <= bracket.entry_price : *bracket.target_price >= bracket.entry_price)) {
        return Error::broker(fmt::format("Target {} must be {} the entry {} for a {}", *bracket.target_price,
                                         buy ? "above" : "below", bracket.entry_price, buy ? "buy" : "sell"));
    }

    BracketTickets tickets{entry->contract, entry->order, entry->order, std::nullopt};
    tws::Order& stop = tickets.stop;
    stop.action = closing_action(entry->order.action);
    stop.order_type = "STP";
    stop.lmt_price.reset();
    stop.aux_price = bracket.stop_price;
    if (bracket.target_price) {
        tws::Order target = entry->order;
        target.action = stop.action;
        target.lmt_price = *bracket.target_price;
        tickets.target = std::move(target);
    }
    return tickets;
}

// Sets the flags for one order of sending: parent, then target, then stop. Only the stop
// transmits, so sending it before the target would release the bracket while the target was still
// missing.
void link_bracket(BracketTickets& tickets, std::int32_t parent_id, const std::string& oca_group) {
    tickets.parent.transmit = false;
    // The target's slot is null for a bracket without one, and the loop skips it.
    for (tws::Order* child : {&tickets.stop, tickets.target ? &*tickets.target : nullptr}) {
        if (!child) continue;
        child->parent_id = parent_id;
        child->oca_group = oca_group;
        child->oca_type = 1;  // cancel the other child when one fills, with overfill block
        child->transmit = false;
    }
    // Must come after the loop, which clears the flag on both children.
    tickets.stop.transmit = true;
}

Result<ChangeTicket> change_ticket(const tws::OpenOrder& record, const OrderChange& change) {
    const std::int32_t id = record.order_id;
    // A stop moves by its stop price, a limit order by its limit.
    const std::string& type = record.order.order_type;
    const bool stop_kind = type == "STP" || type == "STP LMT" || type == "TRAIL" || type == "TRAIL LIMIT";
    const double price = stop_kind ? change.price() : change.limit_price;
    if (!positive_price(price)) return Error::broker(fmt::format("Invalid price: {}", price));
    if (!std::isfinite(change.quantity) || change.quantity <= 0) {
        return Error::broker(fmt::format("Invalid quantity: {}", change.quantity));
    }
    const tws::Decimal size = tws::Decimal::from_double(change.quantity);
    if (!size.is_set() || size.units() <= 0) return Error::broker(fmt::format("Invalid quantity: {}", change.quantity));
    if (record.contract.sec_type != "STK") {
        return Error::broker(fmt::format("Order {} is not a stock order: change it in TWS", id));
    }
    if (!change.symbol.empty() && change.symbol != record.contract.symbol) {
        return Error::broker(fmt::format("Order {} is for {}, not {}", id, record.contract.symbol, change.symbol));
    }

    ChangeTicket ticket{tws::stock_contract(record.contract.symbol), record.order};
    // The listing the order was placed on; TWS's "?" for a stock's right is not sent back.
    ticket.contract.con_id = record.contract.con_id;
    if (!record.contract.exchange.empty()) ticket.contract.exchange = record.contract.exchange;
    if (!record.contract.currency.empty()) ticket.contract.currency = record.contract.currency;
    tws::Order& order = ticket.order;
    if (order.order_type == "LMT") {
        order.lmt_price = price;
    } else if (order.order_type == "STP") {
        order.lmt_price.reset();
        order.aux_price = price;
    } else if (order.order_type == "STP LMT") {
        // The limit keeps its distance from the stop, so the two never cross.
        if (order.aux_price && order.lmt_price) *order.lmt_price += price - *order.aux_price;
        order.aux_price = price;
    } else if (order.order_type == "TRAIL" || order.order_type == "TRAIL LIMIT") {
        // The trail stays; its stop moves to the new price and trails from there.
        order.trail_stop_price = price;
        if (order.order_type == "TRAIL LIMIT") order.lmt_price.reset();
    } else {
        return Error::broker(fmt::format("Order {} is a {} order: only limit, stop and trailing orders can be changed", id,
                                         order.order_type));
    }
    order.total_quantity = size;
    order.transmit = true;
    return ticket;
}

}  // namespace tavrik::ibkr
