#pragma once
// DxTradeHandle: the request side of a DXtrade session. One per session,
// shared between the front-end and the adapter; every operation sends the
// standard header set with the session's cookies, CSRF token and push
// channel tracking id.

#include <chrono>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/broker.h"
#include "core/dxtrade/auth.h"
#include "core/dxtrade/http_client.h"
#include "core/dxtrade/order_watch.h"
#include "core/dxtrade/quote_notices.h"
#include "core/dxtrade/trade_tape.h"

namespace tavrik::dxtrade {

class DxTradeHandle : public BrokerHandle {
public:
    DxTradeHandle(std::string base_url, std::string csrf_token, std::string tracking_id,
                  std::unique_ptr<HttpClient> agent, CookieJar cookies, std::optional<std::string> account_id,
                  bool allow_live);

    // Trading (trading.cpp). place_order answers with the platform's id of
    // the new order; the whole answer goes to standard error.
    Result<std::string> place_order(const std::string& symbol, const std::string& side, double quantity,
                                    const std::string& order_type, std::optional<double> limit_price,
                                    const std::string& tif, std::optional<std::string> position_effect,
                                    std::optional<std::string> instrument_id) override;
    Result<std::string> cancel_order(const std::string& account_id, const std::string& order_id) override;
    Result<std::string> close_position(const std::string& position_id, const std::string& symbol) override;
    Status request_order_history(int64_t from_ms, int64_t to_ms) override;
    // Cancel-replace (replace.cpp): the cancel, a wait of at most
    // replace_wait() for the push channel's report that the order is
    // cancelled, then the new order. Places nothing when the cancel is
    // refused, the order filled, or no report came in time. Answers with the
    // key the platform files the replacement under (its orderChainId, from
    // its first push), or "" when that push did not come in time: the order
    // was replaced, but it cannot yet be named. Blocks: call it off the
    // screen's thread.
    Result<std::string> modify_order(const OrderChange& change) override;
    bool change_replaces_order() const override { return true; }

    // Instruments and quotes (instruments.cpp).
    Result<std::vector<SymbolSuggest>> search_symbol(const std::string& query) override;
    Result<Instrument> get_instrument_info(const std::string& symbol) override;
    Status subscribe_quotes(const std::vector<std::string>& symbols) override;

    // Short locates (short_locate.cpp).
    Status request_short_locate(const std::string& symbol, int64_t quantity) override;
    Status accept_short_locate(const std::string& locate_id) override;
    Status decline_short_locate(const std::string& locate_id) override;

    // Session (handle.cpp). A refused switch fails and leaves the account as it was.
    Status switch_account(const std::string& account_id) override;
    std::string broker_name() const override;
    // The time & sales of the symbol from the session's TRADE messages
    // (trade_tape.h); level 2 keeps the default: the platform has none.
    Status follow_tape(const std::string& symbol) override;

    // get_positions, get_orders and disconnect keep the BrokerHandle defaults:
    // positions and orders arrive through the push channel only.

    const std::string& base_url() const { return base_url_; }
    const std::string& csrf_token() const { return csrf_token_; }
    const std::string& tracking_id() const { return tracking_id_; }
    bool allow_live() const { return allow_live_; }
    // What the push channel reports of watched orders; the read thread of
    // this session's streamer feeds it.
    const std::shared_ptr<OrderWatch>& order_watch() const { return watch_; }
    // The notices of unknown quote symbols, sent on by the push read thread.
    const std::shared_ptr<QuoteNotices>& quote_notices() const { return quote_notices_; }
    // The symbol whose TRADE messages the push read thread sends as its tape.
    const std::shared_ptr<TapeFollow>& tape_follow() const { return tape_follow_; }
    std::chrono::milliseconds replace_wait() const { return replace_wait_; }
    void set_replace_wait(std::chrono::milliseconds wait) { replace_wait_ = wait; }

    // The standard header set with the jar as it is now.
    HeaderList auth_headers() const;
    // The account that account-bound requests act on (a copy).
    std::optional<std::string> account_id() const;
    // The same, empty when there is none.
    std::string account_id_or_empty() const;
    std::string cookie_header() const;

    // Whether a request may go out a second time when the connection it went
    // out on dies before the answer: reads may; orders, cancels, closes and
    // locates never, since the platform may have acted on the first one.
    enum class Resend { Allowed, Never };

    // A standard request: base_url + path_and_query (query values already
    // encoded with url_encode_query_value), the standard headers and nothing
    // else. Error statuses come back as responses.
    // `time_limit` bounds the whole request (zero: the client's own bounds).
    Result<HttpResponse> send(std::string_view method, std::string_view path_and_query,
                              std::optional<std::string> body = std::nullopt, Resend resend = Resend::Allowed,
                              std::chrono::milliseconds time_limit = {});
    // The same, with an error status converted to "HTTP {} from {}: {}".
    Result<HttpResponse> send_checked(std::string_view method, std::string_view path_and_query,
                                      std::optional<std::string> body = std::nullopt,
                                      Resend resend = Resend::Allowed, std::chrono::milliseconds time_limit = {});

private:
    // The size a replacement placed by this session was given (none for
    // other orders).
    std::optional<double> placed_size(const std::string& key) const;

    const std::string base_url_;
    const std::string csrf_token_;
    const std::string tracking_id_;
    std::unique_ptr<HttpClient> agent_;
    mutable std::mutex cookies_mutex_;
    CookieJar cookies_;
    mutable std::mutex account_mutex_;
    std::optional<std::string> account_id_;
    const bool allow_live_;
    const std::shared_ptr<OrderWatch> watch_ = std::make_shared<OrderWatch>();
    const std::shared_ptr<QuoteNotices> quote_notices_ = std::make_shared<QuoteNotices>();
    const std::shared_ptr<TapeFollow> tape_follow_ = std::make_shared<TapeFollow>();
    // Set once, before the handle is shared.
    std::chrono::milliseconds replace_wait_{std::chrono::seconds(5)};
    // The replacements this session placed (by their key) and the size each
    // was given: what was left of its chain (replacement_size.h).
    mutable std::mutex replacements_mutex_;
    std::map<std::string, double, std::less<>> replacement_sizes_;
};

}  // namespace tavrik::dxtrade
