/*
 * Forwards the calls of the TWS API to one Session, which holds the connection, the running
 * requests and the order-id counter. A Client is made by connect after the handshake has
 * succeeded, and from then on the session does the work: answers come back through subscriptions
 * or, for the blocking calls, as the returned value. Placing an order is the exception, since it
 * is encoded here and handed over as a finished payload. Closing the session, by disconnect or by
 * destroying the Client, ends what is still open on it.
 */
#include "core/ibkr/tws/client.h"

#include "core/ibkr/tws/outgoing.h"
#include "core/ibkr/tws/session.h"

namespace tavrik::tws {

// Splits the text into host and port and goes on with the other overload; an address that does not
// split is answered before a socket is opened.
Result<std::shared_ptr<Client>> Client::connect(std::string_view address, std::int32_t client_id,
                                                ConnectOptions options) {
    auto parts = split_address(address);
    if (!parts) return parts.error();
    return connect(parts->first, parts->second, client_id, std::move(options));
}

Result<std::shared_ptr<Client>> Client::connect(const std::string& host, std::uint16_t port, std::int32_t client_id,
                                                ConnectOptions options) {
    auto session = Session::open(host, port, client_id, std::move(options));
    if (!session) return session.error();
    // The constructor is private, so std::make_shared cannot reach it and the object is created
    // with new.
    return std::shared_ptr<Client>(new Client(std::move(*session)));
}

Client::Client(std::shared_ptr<Session> session) : session_(std::move(session)) {}

// Closes explicitly because session_ is shared: letting go of the pointer would not end the
// session while another owner still held it.
Client::~Client() { disconnect(); }

int Client::server_version() const { return session_->server_version(); }
std::string Client::connection_time() const { return session_->connection_time(); }
std::int32_t Client::client_id() const { return session_->client_id(); }
bool Client::is_connected() const { return session_->is_open(); }
void Client::disconnect() { session_->close(); }

Result<std::vector<std::string>> Client::managed_accounts() const {
    // The handshake does not finish without them, so they are always known.
    return session_->accounts();
}

std::int32_t Client::next_order_id() { return session_->next_order_id(); }

Result<Subscription<OrderUpdate>> Client::order_updates() { return session_->order_updates(); }

Result<Subscription<PositionUpdate>> Client::position_updates() { return session_->position_updates(); }

Result<Subscription<Position>> Client::positions(std::chrono::milliseconds wait_for_turn) {
    return session_->positions(wait_for_turn);
}

Result<Subscription<OrderUpdate>> Client::all_open_orders(std::chrono::milliseconds wait_for_turn) {
    return session_->all_open_orders(wait_for_turn);
}

Result<Subscription<AccountSummaryRow>> Client::account_summary(std::string_view group, std::string_view tags) {
    return session_->account_summary(group, tags);
}

Result<Subscription<PnL>> Client::pnl(std::string_view account, std::string_view model_code) {
    return session_->pnl(account, model_code);
}

Status Client::place_order(std::int32_t order_id, const Contract& contract, const Order& order) {
    // Encoding comes first, so an order that cannot be encoded leaves nothing on the wire.
    auto payload = encode_place_order(order_id, contract, order);
    if (!payload) return payload.error();
    return session_->send(*payload);
}

Result<Subscription<OrderUpdate>> Client::cancel_order(std::int32_t order_id,
                                                       std::string_view manual_order_cancel_time) {
    return session_->cancel_order(order_id, manual_order_cancel_time);
}

Result<Subscription<OrderUpdate>> Client::modify_order(std::int32_t order_id, const Contract& contract,
                                                       const Order& order) {
    // Unlike place_order this does not encode and send here: the subscription has to be open
    // before the message leaves, or a quick reply could be missed.
    return session_->modify_order(order_id, contract, order);
}

Result<std::vector<ContractDescription>> Client::matching_symbols(std::string_view pattern,
                                                                  std::chrono::milliseconds timeout) {
    // The reply is decoded on the reader thread, so a call made on that thread, for instance from
    // ConnectOptions::log, would hold up the very answer it waits for.
    return session_->matching_symbols(pattern, timeout);
}

Result<std::vector<ContractDetails>> Client::contract_details(const Contract& contract,
                                                              std::chrono::milliseconds timeout) {
    return session_->contract_details(contract, timeout);
}

Status Client::set_market_data_type(std::int32_t type) { return session_->set_market_data_type(type); }

Result<Subscription<MarketData>> Client::market_data(const Contract& contract) {
    return session_->market_data(contract);
}

Result<HistoricalBars> Client::historical_bars(const Contract& contract, const HistoricalRequest& request,
                                               std::chrono::milliseconds timeout) {
    return session_->historical_bars(contract, request, timeout);
}

Result<Subscription<TapeData>> Client::tick_by_tick(const Contract& contract) {
    return session_->tick_by_tick(contract);
}

Result<Subscription<DepthData>> Client::market_depth(const Contract& contract, std::int32_t rows, bool smart_depth) {
    return session_->market_depth(contract, rows, smart_depth);
}

}  // namespace tavrik::tws
