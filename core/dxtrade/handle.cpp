/*
 * Builds a session's requests from its fixed URL, token and tracking id plus the current cookies,
 * and passes them to one HTTP client. Cookies and account id can change during the session, so
 * each has its own mutex and readers get copies. An account switch works on the jar first and
 * records the new account only once the platform has accepted it.
 */
#include "core/dxtrade/handle.h"

#include <utility>

#include "core/debug.h"

namespace tavrik::dxtrade {

// A null agent is replaced by a client with default options, so agent_ is never null after
// construction.
DxTradeHandle::DxTradeHandle(std::string base_url, std::string csrf_token, std::string tracking_id,
                             std::unique_ptr<HttpClient> agent, CookieJar cookies,
                             std::optional<std::string> account_id, bool allow_live)
    : base_url_(std::move(base_url)),
      csrf_token_(std::move(csrf_token)),
      tracking_id_(std::move(tracking_id)),
      agent_(agent ? std::move(agent) : std::make_unique<HttpClient>()),
      cookies_(std::move(cookies)),
      account_id_(std::move(account_id)),
      allow_live_(allow_live) {}

std::string DxTradeHandle::broker_name() const { return "dxtrade"; }

// Makes no request: it only sets the shared TapeFollow, so it reports success at once.
Status DxTradeHandle::follow_tape(const std::string& symbol) {
    tape_follow_->follow(symbol);
    return {};
}

std::string DxTradeHandle::cookie_header() const {
    std::lock_guard lock(cookies_mutex_);
    return cookies_.to_header_string();
}

HeaderList DxTradeHandle::auth_headers() const {
    return standard_headers(base_url_, csrf_token_, tracking_id_, cookie_header());
}

std::optional<std::string> DxTradeHandle::account_id() const {
    std::lock_guard lock(account_mutex_);
    return account_id_;
}

std::string DxTradeHandle::account_id_or_empty() const { return account_id().value_or(std::string()); }

Result<HttpResponse> DxTradeHandle::send(std::string_view method, std::string_view path_and_query,
                                         std::optional<std::string> body, Resend resend,
                                         std::chrono::milliseconds time_limit) {
    // No separator is inserted, so the path must bring its own leading slash. The header call
    // takes and releases the cookie lock, so the lock isn't held during the transfer.
    HttpRequest request{std::string(method), base_url_ + std::string(path_and_query), auth_headers(), std::move(body),
                        resend == Resend::Never, time_limit};
    return agent_->send(request);
}

Result<HttpResponse> DxTradeHandle::send_checked(std::string_view method, std::string_view path_and_query,
                                                 std::optional<std::string> body, Resend resend,
                                                 std::chrono::milliseconds time_limit) {
    // A 404 that send() returns as a response becomes an error here; transport errors pass through
    // unchanged.
    return require_success(send(method, path_and_query, std::move(body), resend, time_limit));
}

Status DxTradeHandle::switch_account(const std::string& account_id) {
    std::optional<Error> refusal;
    {
        // The jar stays locked for the whole switch so that no request goes
        // out with cookies the switch is about to replace.
        std::lock_guard lock(cookies_mutex_);
        // Uses cookies_ directly, because cookie_header() would lock the same non-recursive mutex
        // again and deadlock.
        auto outcome = auth::switch_account(*agent_, base_url_, csrf_token_, account_id, cookies_);
        if (!outcome.ok()) return outcome.error();
        // Two layers: a failed outcome means the exchange broke down, while an ok one may still
        // carry the platform's refusal.
        refusal = std::move(*outcome);
    }
    // A refused switch leaves the platform on the old account, so the handle
    // stays there too: orders must go where the screen says they go.
    if (refusal) return *refusal;
    // The cookie lock is already released, so the two mutexes are never held together and impose
    // no lock order.
    std::lock_guard lock(account_mutex_);
    account_id_ = account_id;
    return {};
}

}  // namespace tavrik::dxtrade
