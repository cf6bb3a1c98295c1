#include "core/dxtrade/auth.h"

#include <fmt/format.h>

#include "core/debug.h"
#include "core/json.h"

namespace tavrik::dxtrade {

namespace {

// Returns a view into the argument's storage, so it must not outlive that text. Text of blanks
// alone gives an empty view.
std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

HeaderList client_hints() {
    return {{"Sec-CH-UA", std::string(kSecChUa)},
            {"Sec-CH-UA-Mobile", "?0"},
            {"Sec-CH-UA-Platform", std::string(kSecChUaPlatform)}};
}

// Takes the list by value so that its strings can be moved rather than copied.
void append(HeaderList& to, HeaderList more) {
    for (auto& header : more) to.push_back(std::move(header));
}

// `base` must have no trailing slash, as trim_base_url leaves it: Origin uses it unchanged and
// Referer adds the one slash.
HeaderList fetch_context(std::string_view base, std::string_view cookie_header) {
    return {{"Sec-Fetch-Dest", "empty"},
            {"Sec-Fetch-Mode", "cors"},
            {"Sec-Fetch-Site", "same-origin"},
            {"Origin", std::string(base)},
            {"Referer", std::string(base) + "/"},
            {"Cookie", std::string(cookie_header)}};
}

// Only the front part of a header set. Callers add their token headers after it and before the
// client hints, which keeps the sending order.
HeaderList xhr_start() {
    return {{"Content-Type", std::string(kJsonContentType)},
            {"Accept", "*/*"},
            {"Accept-Language", "en-US,en;q=0.9"},
            {"Accept-Encoding", std::string(kAcceptEncoding)},
            {"X-Requested-With", "XMLHttpRequest"}};
}

}  // namespace

void CookieJar::merge_set_cookie(std::string_view header_value) {
    // Cuts off the attributes. Without a `;`, find returns npos and substr takes the whole text.
    const std::string_view pair = header_value.substr(0, header_value.find(';'));
    // Only the first `=` separates, so a value may contain more of them: `t=ab==` stores `ab==`
    // under `t`. Text without any `=` is ignored.
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) return;
    cookies_.insert_or_assign(std::string(trim(pair.substr(0, equals))), std::string(trim(pair.substr(equals + 1))));
}

void CookieJar::merge_from_response(const HttpResponse& response) {
    for (const auto& value : response.header_values("set-cookie")) merge_set_cookie(value);
}

std::string CookieJar::to_header_string() const {
    std::string text;
    // The map is sorted by name, so the header's order does not depend on when the cookies
    // arrived.
    for (const auto& [name, value] : cookies_) {
        if (!text.empty()) text += "; ";
        text += name;
        text += '=';
        text += value;
    }
    return text;
}

std::optional<std::string> CookieJar::get(std::string_view name) const {
    const auto found = cookies_.find(name);
    if (found == cookies_.end()) return std::nullopt;
    return found->second;
}

std::string url_encode_query_value(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        // std::isalnum is undefined for negative values other than EOF, and the shift below needs
        // the plain byte value as well.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            // High four bits first, then the low four: `/` is 0x2F and becomes `%2F`.
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
    return out;
}

std::string trim_base_url(std::string_view base_url) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    return std::string(base_url);
}

std::string scrape_csrf_token(std::string_view page) {
    constexpr std::string_view kName = R"(name="csrf")";
    constexpr std::string_view kContent = R"(content=")";
    const auto name = page.find(kName);
    if (name == std::string_view::npos) return {};
    // Starts at the name attribute, so `content="` of earlier tags is not picked up.
    const auto content = page.find(kContent, name);
    if (content == std::string_view::npos) return {};
    const auto start = content + kContent.size();
    const auto end = page.find('"', start);
    // Without a closing quote the result is empty, not the rest of the page.
    if (end == std::string_view::npos) return {};
    return std::string(page.substr(start, end - start));
}

HeaderList login_page_headers() {
    HeaderList headers{
        {"Accept",
         "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Accept-Encoding", std::string(kAcceptEncoding)}};
    append(headers, client_hints());
    append(headers, {{"Sec-Fetch-Dest", "document"},
                     {"Sec-Fetch-Mode", "navigate"},
                     {"Sec-Fetch-Site", "none"},
                     {"Sec-Fetch-User", "?1"},
                     {"Upgrade-Insecure-Requests", "1"}});
    return headers;
}

HeaderList login_headers(std::string_view base, std::string_view cookie_header) {
    HeaderList headers = xhr_start();
    append(headers, client_hints());
    append(headers, fetch_context(base, cookie_header));
    return headers;
}

HeaderList switch_account_headers(std::string_view base, std::string_view csrf_token, std::string_view cookie_header) {
    HeaderList headers = xhr_start();
    headers.emplace_back("X-CSRF-Token", std::string(csrf_token));
    append(headers, client_hints());
    append(headers, fetch_context(base, cookie_header));
    return headers;
}

HeaderList standard_headers(std::string_view base, std::string_view csrf_token, std::string_view tracking_id,
                            std::string_view cookie_header) {
    HeaderList headers = xhr_start();
    // Token and tracking id are sent even when empty, as headers with an empty value.
    headers.emplace_back("X-CSRF-Token", std::string(csrf_token));
    headers.emplace_back("X-Atmosphere-tracking-id", std::string(tracking_id));
    append(headers, client_hints());
    append(headers, fetch_context(base, cookie_header));
    return headers;
}

namespace auth {

// A failed request returns before the merge and leaves the jar as it was. A page without a token
// is no error here: the caller gets an empty string.
Result<std::string> load_login_page(HttpClient& agent, const std::string& base, CookieJar& jar) {
    auto page = require_success(agent.send({"GET", base, login_page_headers(), std::nullopt}));
    if (!page.ok()) return page.error();
    jar.merge_from_response(*page);
    const std::string token = scrape_csrf_token(page->body);
    // Logs only whether a token was found, not the token itself.
    debug_line("[auth] CSRF token {}", token.empty() ? "not found" : "found");
    return token;
}

Status login(HttpClient& agent, const std::string& base, const Credentials& credentials, CookieJar& jar) {
    // Written by hand so the members come in sorted order, password first.
    Json body = Json::object();
    body["password"] = credentials.password;
    body["username"] = credentials.username;
    std::string text;
    try {
        text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception& e) {
        return Error::io(e.what());
    }
    auto answer = require_success(
        agent.send({"POST", base + "/api/auth/login", login_headers(base, jar.to_header_string()), std::move(text)}));
    if (!answer.ok()) {
        // A login refused by its status is a refused login as much as one
        // answered "successful": false — and is not tried again by itself, as
        // repeated tries of a wrong password can lock the account.
        const std::optional<long> status = answer.error().http_status();
        if (status && (*status == 401 || *status == 403)) return Error::login_failed(answer.error().text());
        return answer.error();
    }
    jar.merge_from_response(*answer);

    auto document = parse_json(answer->body);
    if (!document.ok()) return Error::io("Failed to read JSON: " + document.error().text());
    const Json* successful = nullptr;
    try {
        const auto pointer = Json::json_pointer("/loginInfoTO/successful");
        if (document->contains(pointer)) successful = &document->at(pointer);
    } catch (const std::exception&) {
        successful = nullptr;
    }
    if (successful == nullptr || !successful->is_boolean() || !successful->get<bool>()) {
        return Error::login_failed("Login failed: " + document->dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    debug_line("[auth] Logged in");
    return {};
}

Result<std::optional<Error>> switch_account(HttpClient& agent, const std::string& base, const std::string& csrf_token,
                                            const std::string& account_id, CookieJar& jar) {
    // Encoding keeps the id a single parameter: an `&` in it becomes `%26` and cannot start
    // another one.
    const std::string url = base + "/api/accounts/switch?accountId=" + url_encode_query_value(account_id);
    // Not wrapped in require_success as the other two requests are, so an error status still
    // arrives as an answer whose cookies and body can be used.
    auto answer = agent.send({"POST", url, switch_account_headers(base, csrf_token, jar.to_header_string()), std::nullopt});
    if (!answer.ok()) return answer.error();
    jar.merge_from_response(*answer);
    // An empty optional means the switch was accepted. Callers must look at the value too, since a
    // refusal also comes back as an ok Result.
    if (!answer->is_error_status()) return std::optional<Error>();
    always_line("[auth] switch_account got {} for account {}: {}", answer->status, account_id, answer->body);
    return std::optional<Error>(http_status_error(answer->status, answer->final_url, answer->body));
}

}  // namespace auth
}  // namespace tavrik::dxtrade
