/*
 * Builds a session in a fixed order: connect, choose the account, refuse a live one unless
 * allowed, snapshot it into an AppState, open the order and P&L streams, then create the handle
 * and the streamer. A step that fails returns its Error before the next one starts, while the
 * snapshot has no failure path and just leaves gaps. The handle takes over the client and the
 * streamer is given that same handle, so both parts of the returned session share one connection.
 */
#include "core/ibkr/connect.h"

#include <utility>
#include <vector>

#include "core/debug.h"
#include "core/ibkr/account.h"
#include "core/ibkr/connect_rules.h"
#include "core/ibkr/fetch.h"
#include "core/ibkr/handle.h"
#include "core/ibkr/streamer.h"

namespace tavrik::ibkr {

namespace {

// What TWS holds for the current account before the stream starts.
void take_snapshot(tws::Client& client, const std::string& account, const Timings& timings, AppState& state) {
    // An empty result can mean a flat account or a failed download, so nothing is applied for it
    // and the state keeps the positions it started with.
    if (auto positions = fetch_positions(client, account, timings.fetch_wait); !positions.empty()) {
        state.apply(events::Positions{account, std::move(positions)});
    }
    // TWS lists the open orders of every account of the login; the screen
    // shows the current account's.
    std::vector<Order> orders = fetch_open_orders(client, timings.fetch_wait);
    std::erase_if(orders, [&](const Order& order) { return order.account != account; });
    if (!orders.empty()) state.apply(events::Orders{account, std::move(orders)});
    if (auto metrics = fetch_account_summary(client, account, timings.fetch_wait)) {
        state.apply(events::Metrics{std::move(*metrics), account});
    }
}

}  // namespace

Result<BrokerSession> connect(const Config& config) { return connect(config, ConnectOptions{}); }

Result<BrokerSession> connect(const Config& config, const ConnectOptions& options) {
    const std::string address = gateway_address(config.broker);
    // Taken once and kept: a second call would yield another id, and the log line, the connection
    // and the failure text must name the same one.
    const std::int32_t client_id = take_client_id(config.broker);
    always_line("[ibkr] connecting to {} with client_id={}", address, client_id);

    tws::ConnectOptions tws_options = options.tws;
    if (!tws_options.log) tws_options.log = [](std::string_view line) { debug_line("[ibkr] {}", line); };
    auto opened = tws::Client::connect(address, client_id, std::move(tws_options));
    if (!opened) return Error::broker(connect_failure_text(address, client_id, opened.error().message));
    // From here on every early return drops the only reference, which closes the session.
    std::shared_ptr<tws::Client> client = std::move(*opened);
    always_line("[ibkr] connected successfully (server_version={})", client->server_version());

    auto managed = client->managed_accounts();
    if (!managed) return Error::broker("Failed to get managed accounts: " + managed.error().message);
    if (managed->empty()) return Error::broker("No managed accounts returned by TWS");

    // With DU1 and DU2 managed, a configured DU9 gives DU1, so the guard below tests the account
    // chosen, not the configured one.
    const std::string account_id = choose_account(config.account.id, *managed);
    std::vector<Account> accounts;
    accounts.reserve(managed->size());
    for (const auto& id : *managed) accounts.push_back(account_from_ibkr(id));

    AppState state;
    // Applied before anything else, since the guard reads currentAccount from the state and the
    // snapshot events are labelled with this account.
    state.apply(events::Accounts{std::move(accounts), account_from_ibkr(account_id)});
    if (!config.account.allow_live && state.currentAccount && !state.currentAccount->is_paper()) {
        return Error::live_account_guard(state.currentAccount->id, state.currentAccount->paperMoney);
    }

    // The snapshot comes before the subscriptions exist.
    take_snapshot(*client, account_id, options.timings, state);

    auto order_updates = client->order_updates();
    if (!order_updates) return Error::broker("Failed to start order update stream: " + order_updates.error().message);
    auto pnl = client->pnl(account_id, "");
    if (!pnl) return Error::broker("Failed to start P&L stream: " + pnl.error().message);

    // client and managed are moved away here, so the streams above have to be opened first;
    // account_id is copied because the streamer needs it too.
    auto handle = std::make_shared<IbkrHandle>(std::move(client), account_id, std::move(*managed),
                                               config.account.allow_live, options.timings,
                                               config.broker.market_data_type.value_or(DEFAULT_MARKET_DATA_TYPE),
                                               config.broker.market_data_lines());
    auto streamer = std::make_unique<IbkrStreamer>(std::move(*order_updates), std::move(*pnl), account_id, handle);
    return BrokerSession{std::move(state), std::move(handle), std::move(streamer)};
}

}  // namespace tavrik::ibkr
