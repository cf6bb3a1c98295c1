#include "core/error.h"

#include <fmt/format.h>

namespace tavrik {

Error Error::live_account_guard(std::string account, std::optional<bool> paper_money) {
    Error error(ErrorKind::LiveAccountGuard, std::move(account));
    error.paper_money_ = paper_money;
    return error;
}

std::string Error::display() const {
    switch (kind_) {
        case ErrorKind::ConfigError: return "config error: " + text_;
        case ErrorKind::LoginFailed: return "login failed: " + text_;
        case ErrorKind::HttpError: return "HTTP error: " + text_;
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
    }
    return text_;
}

namespace {
// The body is shown only when it is valid UTF-8 text: no stray continuation
// bytes, no truncated, overlong or surrogate sequences, nothing above U+10FFFF.
bool is_valid_utf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        unsigned char low = 0x80;  // allowed range of the second byte
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        if (text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return false;
        }
        i += extra + 1;
    }
    return true;
}
}  // namespace

Error http_status_error(long status, const std::string& url, const std::string& body) {
    return Error::http(fmt::format("HTTP {} from {}: {}", status, url, is_valid_utf8(body) ? body : std::string()));
}

Error http_transport_error(const std::string& description) { return Error::http(description); }

}  // namespace tavrik
