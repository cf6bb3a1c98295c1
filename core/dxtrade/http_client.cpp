#include "core/dxtrade/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include <fmt/format.h>

#include "core/dxtrade/tls_trust.h"
#include "core/error.h"

namespace tavrik::dxtrade {

namespace {

// A body larger than this is refused rather than exhausting memory.
constexpr size_t kMaxBody = 64u << 20;

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool starts_https(std::string_view url) { return url.size() >= 8 && iequals(url.substr(0, 8), "https://"); }

bool has_header(const HeaderList& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

bool safe_header_text(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Called by curl with each new TLS context, after the system's roots are
// loaded into it: the configured CA certificates join them.
CURLcode add_trust(CURL* /*handle*/, void* ssl_context, void* user) {
    static_cast<const TrustAnchors*>(user)->add_to(static_cast<ssl_ctx_st*>(ssl_context));
    return CURLE_OK;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// What the callbacks collect during one transfer.
struct Transfer {
    HeaderList headers;
    std::string body;
    bool too_large = false;
    // Copied from the request: a second sending of it is refused.
    bool send_once = false;
    // How often a request went out on this transfer (redirects count too),
    // and whether an answer to the last one has begun.
    int requests_sent = 0;
    bool answer_began = false;
    bool resend_refused = false;
};

// Called by curl on a ready connection, just before a request goes out.
// curl sends a request again by itself when the kept connection it went out
// on died before any answer; that second call comes without an answer in
// between, which a redirect never does.
int on_request_ready(void* user, char* /*remote_ip*/, char* /*local_ip*/, int /*remote_port*/, int /*local_port*/) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->send_once && transfer->requests_sent > 0 && !transfer->answer_began) {
        transfer->resend_refused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    ++transfer->requests_sent;
    transfer->answer_began = false;
    return CURL_PREREQFUNC_OK;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer->body.size() + bytes > kMaxBody) {
        transfer->too_large = true;
        return 0;
    }
    transfer->body.append(data, bytes);
    return bytes;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    if (line.rfind("HTTP/", 0) == 0) transfer->answer_began = true;
    add_header_line(transfer->headers, line);
    return bytes;
}

}  // namespace

struct HttpClient::Curl {
    CURL* handle = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    ~Curl() {
        if (handle) curl_easy_cleanup(handle);
    }
};

void add_header_line(HeaderList& headers, std::string_view line) {
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response begins (after a redirect or an interim answer):
        // only the cookies of the earlier one are worth keeping.
        std::erase_if(headers, [](const auto& h) { return !iequals(h.first, "set-cookie"); });
        return;
    }
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        // Obsolete line folding: the value continues.
        if (!headers.empty()) {
            auto& value = headers.back().second;
            value += ' ';
            value += trim(line);
        }
        return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;  // the blank line ending the head
    headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
}

std::vector<std::string> HttpResponse::header_values(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) values.push_back(value);
    }
    return values;
}

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)), curl_(std::make_unique<Curl>()) {
    global_init();
    curl_->handle = curl_easy_init();
}

HttpClient::~HttpClient() = default;

namespace {

// The request's headers as curl takes them, in order. Header text that could
// split the request (CR, LF, NUL) is refused before anything is sent.
Result<Slist> header_list(const HttpRequest& request, bool sends_body) {
    Slist headers;
    const auto add = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown) {
            headers.release();
            headers.reset(grown);
        }
        return grown != nullptr;
    };
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || !safe_header_text(name) || !safe_header_text(value) || name.find(':') != std::string::npos) {
            return http_transport_error(fmt::format("invalid request header {}", name));
        }
        // "Name;" is curl's way to send a header with an empty value.
        if (!add(value.empty() ? name + ";" : name + ": " + value)) return http_transport_error("out of memory");
    }
    // curl would add these of its own accord; a header named with nothing
    // after the colon keeps them out.
    if (!has_header(request.headers, "Accept")) add("Accept:");
    if (!has_header(request.headers, "Expect")) add("Expect:");
    if (sends_body && !has_header(request.headers, "Content-Type")) add("Content-Type:");
    return headers;
}

// Where the request may go and how long it may take: protocols, redirects,
// time-outs, no proxy, certificate checks, user agent, decoding.
void set_transport_options(CURL* h, const HttpClientOptions& options, const HttpRequest& request, char* error_buffer) {
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect carries the session's headers (cookies, CSRF token): from
    // an https URL it may only go on over https.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, starts_https(request.url) ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, options.max_redirects);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    if (request.time_limit.count() > 0) {
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
    }
    if (options.stall_timeout.count() > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
    }
    // No proxy, whatever the environment says.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.trust) {
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, add_trust);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, const_cast<TrustAnchors*>(options.trust.get()));
    }
    if (!options.user_agent.empty() && !has_header(request.headers, "User-Agent")) {
        curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
    }
    // Decoding is switched on only when the caller names the encodings it
    // accepts; its own Accept-Encoding header then goes out unchanged.
    if (has_header(request.headers, "Accept-Encoding")) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
}

void set_method_and_body(CURL* h, const HttpRequest& request, bool sends_body) {
    if (request.method == "GET" && !request.body) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        return;
    }
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (sends_body) {
        // The handle keeps its own copy; the size must be set first.
        const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view();
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.data() ? body.data() : "");
    }
}

// The host part of a URL, for the words of a refused certificate.
std::string url_host(const std::string& url) {
    std::string host = url;
    if (CURLU* parsed = curl_url()) {
        char* part = nullptr;
        if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
            host = part;
        }
        curl_free(part);
        curl_url_cleanup(parsed);
    }
    return host;
}

// curl's text, or for a refused server certificate the reason in words:
// OpenSSL's verdict on the chain, or, when the chain passed, curl's own
// check of the host name ("... target host name ...").
std::string failure_text(CURL* h, const HttpRequest& request, const Transfer& transfer, CURLcode code,
                         const char* error_buffer) {
    const std::string curl_text = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
    if (code == CURLE_UNSUPPORTED_PROTOCOL && starts_https(request.url)) {
        // The redirect that REDIR_PROTOCOLS refused: say where it pointed.
        for (const auto& [name, value] : transfer.headers) {
            if (iequals(name, "Location")) return fmt::format("redirected to {}, which leaves https: not followed", value);
        }
    }
    const auto host_asked = [&] {
        const char* effective = nullptr;
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
        return url_host(effective ? effective : request.url);
    };
    // OpenSSL's "error:0A00010B:SSL routines::wrong version number": what
    // came back was not a TLS handshake.
    if (code == CURLE_SSL_CONNECT_ERROR && curl_text.find("wrong version number") != std::string::npos) {
        return not_tls(host_asked());
    }
    if (code != CURLE_PEER_FAILED_VERIFICATION) return curl_text;
    long verify_result = 0;
    curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &verify_result);
    const std::string host = host_asked();
    if (names_chain_fault(verify_result)) return certificate_refusal(verify_result, host);
    if (curl_text.find("host name") != std::string::npos) return certificate_host_mismatch(host);
    return fmt::format("the certificate of {} was refused: {}", host, curl_text);
}

// The error of a transfer that curl ended with `code`.
Error transfer_failure(const HttpRequest& request, const Transfer& transfer, const std::string& curl_text) {
    if (transfer.too_large) return http_transport_error("response body too large");
    if (transfer.send_once && transfer.requests_sent > 0) {
        // The request went out; whether the platform acted on it is unknown.
        const std::string detail = transfer.resend_refused ? std::string("the connection closed before an answer") : curl_text;
        return Error::answer_lost(fmt::format("no answer to {} {}: {}", request.method, request.url, detail));
    }
    // The reason first: the footer may not have room for both.
    return http_transport_error(fmt::format("{} — {} {}", curl_text, request.method, request.url));
}

}  // namespace

Result<HttpResponse> HttpClient::send(const HttpRequest& request) {
    std::lock_guard lock(mutex_);
    CURL* h = curl_->handle;
    if (!h) return http_transport_error("could not create an HTTP client");

    // Options go back to their defaults each time; the connections and the
    // TLS sessions of the handle stay.
    curl_easy_reset(h);
    curl_->error[0] = '\0';

    const bool sends_body = request.body || request.method == "POST";
    Result<Slist> headers = header_list(request, sends_body);
    if (!headers) return headers.error();
    set_transport_options(h, options_, request, curl_->error);
    set_method_and_body(h, request, sends_body);

    Transfer transfer;
    transfer.send_once = request.send_once;
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers->get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_request_ready);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);

    const CURLcode code = curl_easy_perform(h);
    // The header list dies with this call; the handle must not keep it.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    if (code != CURLE_OK) return transfer_failure(request, transfer, failure_text(h, request, transfer, code, curl_->error));

    HttpResponse response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    const char* final_url = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &final_url);
    response.final_url = final_url ? final_url : request.url;
    response.headers = std::move(transfer.headers);
    response.body = std::move(transfer.body);
    return response;
}

Result<HttpResponse> require_success(Result<HttpResponse> response) {
    if (response.ok() && response->is_error_status()) {
        return http_status_error(response->status, response->final_url, response->body);
    }
    return response;
}

std::string failure_description(const Result<HttpResponse>& response) {
    if (!response.ok()) return response.error().text();
    if (response->is_error_status()) return fmt::format("HTTP status {} for url ({})", response->status, response->final_url);
    return {};
}

}  // namespace tavrik::dxtrade
