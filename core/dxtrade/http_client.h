#pragma once
// The session's HTTP client: one libcurl easy handle kept for the life of the
// session, so every request reuses the same connections. Request headers go
// out in exactly the order given (after Host and the client's User-Agent),
// with nothing of curl's own in between.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace tavrik::dxtrade {

class TrustAnchors;

// Ordered (name, value) pairs; order and repetitions are kept as given.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The desktop Chrome on Linux that the platform expects to talk to.
inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0.0.0 Safari/537.36";

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HeaderList headers;
    // Sent as given (text or compact JSON); absent means no body at all.
    std::optional<std::string> body;
    // For requests that change something at the platform (an order, a
    // cancel, a close): sent at most once. curl resends a request whose kept
    // connection died before any answer, which for these could act twice;
    // with this set it fails instead, with an error whose outcome_unknown()
    // is true once the request has gone out.
    bool send_once = false;
    // The longest the whole request may take (a search the trader waits on
    // while typing, with trades in line behind it); zero: no limit beyond
    // the client's connect and stall time-outs.
    std::chrono::milliseconds time_limit{0};
};

struct HttpResponse {
    long status = 0;
    // The URL of the last request made, after any redirects.
    std::string final_url;
    // Headers of the final response in arrival order. Set-Cookie lines of
    // redirect responses on the way are kept too (a browser keeps them).
    HeaderList headers;
    // Decoded body (gzip, deflate, br and zstd are undone).
    std::string body;

    // Every value of the header, name matched without regard to case.
    std::vector<std::string> header_values(std::string_view name) const;
    // 4xx and 5xx.
    bool is_error_status() const { return status >= 400; }
};

struct HttpClientOptions {
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
    long max_redirects = 5;
    std::string user_agent{kUserAgent};
    // A request that receives no byte for this long fails instead of holding
    // the caller forever; zero disables the limit.
    std::chrono::seconds stall_timeout{std::chrono::seconds(120)};
    // Certificates trusted next to the system's roots (the configuration's
    // ca_file); none when empty. The chain and the host name are always
    // verified.
    std::shared_ptr<const TrustAnchors> trust;
};

class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends one request. A transport failure (DNS, connect, TLS, timeout,
    // malformed answer) is an HttpError with curl's description (a refused
    // certificate says why: another host name, expired, not trusted); an error
    // status is a response like any other, see http_status_error(). A
    // send_once request that went out and got no complete answer fails with
    // Error::answer_lost.
    // Safe to call from several threads; requests are made one at a time.
    Result<HttpResponse> send(const HttpRequest& request);

private:
    struct Curl;
    HttpClientOptions options_;
    std::mutex mutex_;
    std::unique_ptr<Curl> curl_;
};

// Takes one raw line of an answer's head (CRLF included) into `headers`: a
// status line starts a new answer and keeps only the Set-Cookie lines of the
// earlier one, a folded line continues the last value, the blank line that
// ends the head and lines without a colon are ignored.
void add_header_line(HeaderList& headers, std::string_view line);

// The response when its status is not an error status, otherwise the
// HttpError "HTTP {status} from {url}: {body}". Transport errors pass through.
Result<HttpResponse> require_success(Result<HttpResponse> response);

// The client's own description of a failed exchange, as written into
// diagnostics: the transport error's text, or "HTTP status {status} for URL
// {url}" for an error status. Empty for a successful one.
std::string failure_description(const Result<HttpResponse>& response);

}  // namespace tavrik::dxtrade
