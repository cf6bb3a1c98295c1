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

std::optional<tws::OpenOrder> IbkrHandle::order_record(tws::Client& client, std::int32_t order_id) {
    if (auto known = notes_.last_record(order_id)) return known;
    // An order from before this session (the stream reports changes only).
    // Every record is kept: a bracket's children come with their entry.
    OpenOrderRecords download = fetch_open_order_records(client, timings().fetch_wait);
    std::optional<tws::OpenOrder> found;
    for (tws::OpenOrder& record : download.records) {
        notes_.record_seen(record);
        if (record.order_id == order_id) found = std::move(record);
    }
    return found;
}

Status IbkrHandle::guard_live(const std::string& account_id) const {
    // The account is checked at connect and at every switch; checked again
    // here, so that no path sends an order to a live account unasked.
    const Account account = account_from_ibkr(account_id);
    if (!allow_live_ && !account.is_paper()) return Error::live_account_guard(account.id, account.paperMoney);
    return {};
}

Status IbkrHandle::send_under(std::int32_t order_id, tws::Client& client, const tws::Contract& contract,
                              const tws::Order& order) {
    // Noted before it goes: TWS may refuse it before this call returns, and
    // the refusal needs to know what was asked.
    notes_.placed(order_id, contract, order, now_ms());
    if (auto sent = client.place_order(order_id, contract, order); !sent) return Error::broker(sent.error().message);
    debug_line("[ibkr] order {} sent: {} {} {} {} {}{}", order_id, order.action, order.total_quantity.to_string(),
               contract.symbol, order.order_type, order.account, order.transmit ? "" : " (staged)");
    return {};
}

Result<std::string> IbkrHandle::send_order(const OrderTicket& ticket) {
    if (auto guard = guard_live(ticket.order.account); !guard) return guard.error();
    auto client = this->client();
    if (!client) return client.error();

    // The id is spent even when the send fails: TWS wants ids to rise.
    const std::int32_t order_id = (*client)->next_order_id();
    if (auto sent = send_under(order_id, **client, ticket.contract, ticket.order); !sent) {
        return Error::broker(fmt::format("Failed to place order: {}", sent.error().text()));
    }
    return std::to_string(order_id);
}

Result<std::string> IbkrHandle::place_stop(const StopOrder& order) {
    auto ticket = stop_ticket(order, account_id());
    if (!ticket) return ticket.error();
    return send_order(*ticket);
}

Result<BracketIds> IbkrHandle::place_bracket(const BracketOrder& bracket) {
    auto tickets = bracket_tickets(bracket, account_id());
    if (!tickets) return tickets.error();
    if (auto guard = guard_live(tickets->parent.account); !guard) return guard.error();
    auto client = this->client();
    if (!client) return client.error();

    BracketIds ids;
    const std::int32_t parent_id = (*client)->next_order_id();
    const std::optional<std::int32_t> target_id =
        tickets->target ? std::optional((*client)->next_order_id()) : std::nullopt;
    const std::int32_t stop_id = (*client)->next_order_id();
    // One group per bracket: unique across this login's sessions and clients.
    link_bracket(*tickets, parent_id,
                 fmt::format("tavrik-{}-{}-{}", (*client)->client_id(), parent_id, now_ms()));

    // Parent and target are staged; the stop, sent last, transmits all of
    // them at once, so the entry never works without its stop.
    if (auto sent = send_under(parent_id, **client, tickets->contract, tickets->parent); !sent) {
        return Error::broker(fmt::format("Failed to place order: {}", sent.error().text()));
    }
    ids.parent = std::to_string(parent_id);
    const auto child_failed = [&](const Error& error) {
        // What was sent stays staged in TWS, never transmitted.
        always_line("[ibkr] bracket {} not transmitted: {}", parent_id, error.text());
        return Error::broker(fmt::format("Bracket {} not transmitted: {}", parent_id, error.text()));
    };
    if (target_id) {
        if (auto sent = send_under(*target_id, **client, tickets->contract, *tickets->target); !sent) {
            return child_failed(sent.error());
        }
        ids.target = std::to_string(*target_id);
    }
    if (auto sent = send_under(stop_id, **client, tickets->contract, tickets->stop); !sent) {
        return child_failed(sent.error());
    }
    ids.stop = std::to_string(stop_id);
    return ids;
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
    if (!symbols.empty()) backfill_.want(symbols.front());
    return quotes_.follow(**client, symbols);
}

Result<std::vector<SymbolSuggest>> IbkrHandle::search_symbol(const std::string& query) {
    auto client = this->client();
    if (!client) return client.error();
    auto found = (*client)->matching_symbols(query, timings().search_wait);
    if (!found) return Error::broker(fmt::format("Symbol search failed: {}", found.error().message));
    std::vector<SymbolSuggest> suggests;
    suggests.reserve(found->size());
    for (const auto& description : *found) suggests.push_back(suggest_from_description(description));
    return suggests;
}

Result<Instrument> IbkrHandle::get_instrument_info(const std::string& symbol) {
    auto client = this->client();
    if (!client) return client.error();
    auto details = (*client)->contract_details(tws::stock_contract(symbol));
    if (!details) return Error::broker(fmt::format("Contract details failed: {}", details.error().message));
    if (details->empty()) return Error::broker(fmt::format("No contract found for {}", symbol));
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
