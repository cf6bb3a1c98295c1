#include "core/ibkr/order_request.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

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
        if (!limit_price) return Error::config("Limit price required for LIMIT orders");
        // NaN or infinity would go to TWS as a price it cannot read back.
        if (!std::isfinite(*limit_price)) return Error::config(fmt::format("Invalid limit price: {}", *limit_price));
        order.order_type = "LMT";
        order.lmt_price = *limit_price;
    } else {
        return Error::config(fmt::format("Unsupported order type: {}", order_type));
    }

    // A quantity that is not a positive number would reach TWS as an unset
    // or negative size; refuse it here with the trader's own figure.
    if (!std::isfinite(quantity) || quantity <= 0) return Error::config(fmt::format("Invalid quantity: {}", quantity));
    // A size beyond the exact decimals of the wire is refused, never cut down.
    const tws::Decimal size = tws::Decimal::from_double(quantity);
    if (!size.is_set()) return Error::config(fmt::format("Quantity {:.0f} is more than TWS can take", quantity));
    if (size.units() <= 0) return Error::config(fmt::format("Invalid quantity: {}", quantity));
    order.total_quantity = size;

    order.action = side == "BUY" ? "BUY" : "SELL";
    order.tif = tif == "GTC" ? "GTC" : tif == "IOC" ? "IOC" : "DAY";
    order.account = account;
    return ticket;
}

Result<OrderTicket> close_ticket(const Position& position, const std::string& symbol, const std::string& account) {
    const double quantity = position.quantity.value_or(0.0);
    if (quantity == 0.0) return Error::config(fmt::format("No open position in {}", symbol));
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

}  // namespace tavrik::ibkr
