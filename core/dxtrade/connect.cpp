#include "core/dxtrade/connect.h"

#include <utility>

#include "core/credentials.h"
#include "core/debug.h"
#include "core/dxtrade/auth.h"
#include "core/dxtrade/handle.h"
#include "core/dxtrade/tls_trust.h"

namespace tavrik::dxtrade {

namespace {

// Trading on a live account needs allow_live; an account whose paper state
// is unknown counts as live.
Status check_live_account_guard(const AppState& state) {
    if (!state.currentAccount) return Error::live_account_guard("unknown", std::nullopt);
    if (state.currentAccount->is_paper()) return {};
    return Error::live_account_guard(state.currentAccount->id, state.currentAccount->paperMoney);
}

}  // namespace

Result<BrokerSession> connect(const Config& config) { return connect(config, ConnectOptions{}); }

Result<BrokerSession> connect(const Config& config, const ConnectOptions& options) {
    // The configured CA joins the system's roots for every request and the
    // push channel; without it only the system's roots are trusted.
    HttpClientOptions http = options.http;
    if (config.broker.ca_file && !config.broker.ca_file->empty()) {
        auto trust = TrustAnchors::load(*config.broker.ca_file);
        if (!trust.ok()) return trust.error();
        http.trust = std::move(*trust);
    }
    auto agent = std::make_unique<HttpClient>(http);
    const std::string base = trim_base_url(config.broker.base_url);
    const bool allow_live = config.account.allow_live;
    std::optional<std::string> wanted = config.account.id;
    if (wanted && wanted->empty()) wanted.reset();

    auto credentials = load_credentials();
    if (!credentials.ok()) return credentials.error();

    CookieJar jar;
    auto csrf_token = auth::load_login_page(*agent, base, jar);
    if (!csrf_token.ok()) return csrf_token.error();
    if (auto login = auth::login(*agent, base, *credentials, jar); !login.ok()) return login.error();

    auto channel = ws::handshake(base, jar.to_header_string(), options.push, http.trust);
    if (!channel.ok()) return channel.error();

    const std::optional<std::string> target = wanted ? wanted : channel->state.current_account_id();
    if (target) {
        const bool reconnect = channel->state.current_account_id() != target;
        auto switched = auth::switch_account(*agent, base, *csrf_token, *target, jar);
        if (!switched.ok()) return switched.error();
        if (reconnect) {
            // The new channel must open on the new account: go on once the
            // platform says it switched. A refused switch announces nothing.
            const bool refused = switched->has_value();
            if (!refused && !ws::await_current_account(*channel->connection, *target, options.switch_settle))
                debug_line("[auth] no word of the switch to {} within {} ms; reopening anyway", *target,
                           options.switch_settle.count());
            channel->connection->close();
            auto again = ws::handshake(base, jar.to_header_string(), options.push, http.trust);
            if (!again.ok()) return again.error();
            channel = std::move(again);
        }
    }

    if (!allow_live) {
        // Dropping the session here drops the push channel without a close frame.
        if (auto guard = check_live_account_guard(channel->state); !guard.ok()) return guard.error();
    }

    // Requests act on the account the screen shows, which is the one the
    // platform reports as current; after a refused switch that is not the
    // account that was asked for.
    std::optional<std::string> account = channel->state.current_account_id();
    if (wanted && account != wanted) {
        always_line("[auth] account {} is not current after the switch; acting on {}", *wanted,
                    account.value_or("no account"));
    }
    auto handle = std::make_shared<DxTradeHandle>(base, std::move(*csrf_token), channel->tracking_id, std::move(agent),
                                                  std::move(jar), std::move(account), allow_live);
    handle->set_replace_wait(options.replace_wait);
    auto streamer = std::make_unique<DxTradeStreamer>(std::move(channel->connection), options.push.stream_read_timeout,
                                                      handle->order_watch(), handle->quote_notices(),
                                                      handle->tape_follow());
    return BrokerSession{std::move(channel->state), std::move(handle), std::move(streamer)};
}

}  // namespace tavrik::dxtrade
