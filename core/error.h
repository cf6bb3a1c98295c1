#pragma once
// The one error type of the core library. Each kind carries the text the user
// sees; display() gives the full line as it appears in the status bar: the
// kind's prefix where it says what failed (the configuration, the login, the
// push channel, reading JSON or a file), none where the text says it already
// (an HTTP exchange: "HTTP 500 from …" or the reason a connection failed; a
// broker's refusal: "No open position in NVDA").

#include <optional>
#include <string>

namespace tavrik {

enum class ErrorKind {
    ConfigError,
    LoginFailed,
    HttpError,
    WebSocketError,
    JsonError,
    IoError,
    LiveAccountGuard,
    // The broker refused a request or the session with it failed (IBKR: the
    // TWS session, its refusals, a request the adapter cannot send); the text
    // is the reason.
    BrokerError,
};

class Error {
public:
    static Error config(std::string text) { return {ErrorKind::ConfigError, std::move(text)}; }
    static Error login_failed(std::string text) { return {ErrorKind::LoginFailed, std::move(text)}; }
    static Error http(std::string text) { return {ErrorKind::HttpError, std::move(text)}; }
    static Error websocket(std::string text) { return {ErrorKind::WebSocketError, std::move(text)}; }
    static Error json(std::string reader_message) { return {ErrorKind::JsonError, std::move(reader_message)}; }
    static Error io(std::string system_message) { return {ErrorKind::IoError, std::move(system_message)}; }
    static Error live_account_guard(std::string account, std::optional<bool> paper_money);
    static Error broker(std::string reason) { return {ErrorKind::BrokerError, std::move(reason)}; }
    // A request that reached the broker but whose answer never came back: it
    // may or may not have taken effect, and it must not be sent again.
    static Error answer_lost(std::string text);

    ErrorKind kind() const { return kind_; }
    // The payload text (for LiveAccountGuard: the account id).
    const std::string& text() const { return text_; }
    std::optional<bool> paper_money() const { return paper_money_; }
    // True for answer_lost(): the outcome of the request is unknown.
    bool outcome_unknown() const { return outcome_unknown_; }
    // For an error status from a server (http_status_error): the status and
    // the answer's body, so that the server's own reason can be shown first.
    std::optional<long> http_status() const { return http_status_; }
    const std::string& http_body() const { return http_body_; }
    // The same error carrying the server's error status and answer, for an
    // error whose own text does not quote the answer (a short locate's).
    Error with_http_answer(long status, const std::string& body) const;

    // "config error: …", "login failed: …", or the text alone.
    std::string display() const;

    bool operator==(const Error&) const = default;

private:
    Error(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    ErrorKind kind_;
    std::string text_;
    std::optional<bool> paper_money_;
    bool outcome_unknown_ = false;
    std::optional<long> http_status_;
    std::string http_body_;

    friend Error http_status_error(long status, const std::string& url, const std::string& body);
};

// Converts a failed HTTP exchange into an HttpError.
// With a status (the server answered with an error status):
//   "HTTP {status} from {url}: {body}" (body empty when it is not valid UTF-8).
// Without one (connection, TLS, timeout, malformed answer): the client's own text.
Error http_status_error(long status, const std::string& url, const std::string& body);
Error http_transport_error(const std::string& description);

}  // namespace tavrik
