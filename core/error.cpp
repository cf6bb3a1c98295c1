#include "core/error.h"

#include <fmt/format.h>

#include "core/utf8.h"

namespace tavrik {

Error Error::live_account_guard(std::string account, std::optional<bool> paper_money) {
    Error error(ErrorKind::LiveAccountGuard, std::move(account));
    error.paper_money_ = paper_money;
    return error;
}

Error Error::answer_lost(std::string text) {
    Error error(ErrorKind::HttpError, std::move(text));
    error.outcome_unknown_ = true;
    return error;
}

std::string Error::display() const {
    switch (kind_) {
        case ErrorKind::ConfigError: return "config error: " + text_;
        case ErrorKind::LoginFailed: return "login failed: " + text_;
        case ErrorKind::HttpError: return text_;
        case ErrorKind::WebSocketError: return "WebSocket error: " + text_;
        case ErrorKind::JsonError: return "JSON error: " + text_;
        case ErrorKind::IoError: return "IO error: " + text_;
        case ErrorKind::LiveAccountGuard: {
            const char* paper = !paper_money_ ? "None" : (*paper_money_ ? "Some(true)" : "Some(false)");
            return fmt::format(
                "live account guard: account {} is not a paper account (paperMoney={}). "
                "Set allow_live = true to trade on live accounts.",
                text_, paper);
        }
        case ErrorKind::BrokerError: return text_;
    }
    return text_;
}


Error http_status_error(long status, const std::string& url, const std::string& body) {
    // The cleaned text goes into both the message and http_body_, so neither carries invalid
    // UTF-8.
    const std::string text = is_valid_utf8(body) ? body : std::string();
    Error error = Error::http(fmt::format("HTTP {} from {}: {}", status, url, text));
    error.http_status_ = status;
    error.http_body_ = text;
    return error;
}

Error Error::with_http_answer(long status, const std::string& body) const {
    Error error = *this;
    error.http_status_ = status;
    error.http_body_ = is_valid_utf8(body) ? body : std::string();
    return error;
}

Error http_transport_error(const std::string& description) { return Error::http(description); }

}  // namespace tavrik
