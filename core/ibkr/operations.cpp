// The request operations of IbkrHandle: orders, lookups and fresh reads.

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "core/debug.h"
#include "core/ibkr/account.h"
#include "core/ibkr/fetch.h"
#include "core/ibkr/handle.h"
#include "core/ibkr/lookup_mapping.h"
#include "core/ibkr/order_mapping.h"
#include "core/ibkr/order_request.h"

namespace tavrik::ibkr {

namespace {

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

Result<std::string> IbkrHandle::place_order(const std::string& symbol, const std::string& side, double quantity,
                                            const std::string& order_type, std::optional<double> limit_price,
                                            const std::string& tif, std::optional<std::string> /*position_effect*/,
                                            std::optional<std::string> /*instrument_id*/) {
    auto ticket = order_ticket(symbol, side, quantity, order_type, limit_price, tif, account_id());
    if (!ticket) return ticket.error();
    return send_order(*ticket);
}

Result<std::string> IbkrHandle::send_order(const OrderTicket& ticket) {
    // The account is checked at connect and at every switch; checked again
    // here, so that no path sends an order to a live account unasked.
    const Account account = account_from_ibkr(ticket.order.account);
    if (!allow_live_ && !account.is_paper()) return Error::live_account_guard(account.id, account.paperMoney);
    auto client = this->client();
    if (!client) return client.error();

    // The id is spent even when the send fails: TWS wants ids to rise.
    const std::int32_t order_id = (*client)->next_order_id();
    // Noted before it goes: TWS may refuse it before this call returns, and
    // the refusal needs to know what was asked.
    notes_.placed(order_id, order_as_sent(order_id, ticket.contract, ticket.order), now_ms());
    if (auto sent = (*client)->place_order(order_id, ticket.contract, ticket.order); !sent) {
        return Error::config(fmt::format("Failed to place order: {}", sent.error().message));
    }
    debug_line("[ibkr] order {} sent: {} {} {} {} {}", order_id, ticket.order.action,
               ticket.order.total_quantity.to_string(), ticket.contract.symbol, ticket.order.order_type,
               ticket.order.account);
    return std::to_string(order_id);
}

Result<std::string> IbkrHandle::close_position(const std::string& position_id, const std::string& symbol) {
    auto client = this->client();
    if (!client) return client.error();
    // The quantity TWS holds now, not the one last drawn on the screen.
    const std::string account = account_id();
    const std::vector<Position> held = fetch_positions(**client, account, timings().fetch_wait);
    auto found = std::find_if(held.begin(), held.end(), [&](const Position& p) { return p.uid == position_id; });
    if (found == held.end()) {
        found = std::find_if(held.begin(), held.end(), [&](const Position& p) { return p.symbol == symbol; });
    }
    auto ticket = close_ticket(found == held.end() ? Position{} : *found, symbol, account);
    if (!ticket) return ticket.error();
    return send_order(*ticket);
}

Status IbkrHandle::subscribe_quotes(const std::vector<std::string>& symbols) {
    auto client = this->client();
    if (!client) return client.error();
    return quotes_.follow(**client, symbols);
}

Result<std::vector<SymbolSuggest>> IbkrHandle::search_symbol(const std::string& query) {
    auto client = this->client();
    if (!client) return client.error();
    auto found = (*client)->matching_symbols(query);
    if (!found) return Error::config(fmt::format("Symbol search failed: {}", found.error().message));
    std::vector<SymbolSuggest> suggests;
    suggests.reserve(found->size());
    for (const auto& description : *found) suggests.push_back(suggest_from_description(description));
    return suggests;
}

Result<Instrument> IbkrHandle::get_instrument_info(const std::string& symbol) {
    auto client = this->client();
    if (!client) return client.error();
    auto details = (*client)->contract_details(tws::stock_contract(symbol));
    if (!details) return Error::config(fmt::format("Contract details failed: {}", details.error().message));
    if (details->empty()) return Error::config(fmt::format("No contract found for {}", symbol));
    // Further records are other listings of the same symbol.
    return instrument_from_details(details->front());
}

Result<std::vector<Position>> IbkrHandle::get_positions() {
    auto client = this->client();
    if (!client) return client.error();
    return fetch_positions(**client, account_id(), timings().fetch_wait);
}

Result<std::vector<Order>> IbkrHandle::get_orders() {
    auto client = this->client();
    if (!client) return client.error();
    std::vector<Order> orders = fetch_open_orders(**client, timings().fetch_wait);
    for (Order& order : orders) notes_.annotate(order);
    return orders;
}

std::string IbkrHandle::broker_name() const { return "ibkr"; }

}  // namespace tavrik::ibkr
