#pragma once
// Login helpers of the DXtrade web session: the browser header sets, the
// cookie jar, the CSRF token on the login page, the login itself and the
// account switch.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/credentials.h"
#include "core/dxtrade/http_client.h"
#include "core/result.h"

namespace tavrik::dxtrade {

// Client hints of the Chrome we present as (quotes are part of the values).
inline constexpr std::string_view kSecChUa = R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";
inline constexpr std::string_view kSecChUaPlatform = R"("Linux")";
inline constexpr std::string_view kAcceptEncoding = "gzip, deflate, br, zstd";
inline constexpr std::string_view kJsonContentType = "application/json; charset=UTF-8";

// The session cookies: name to value, nothing else (no domain, path, expiry).
// A cookie stays until a later response sets the same name again.
class CookieJar {
public:
    // Takes every Set-Cookie of the response, in order.
    void merge_from_response(const HttpResponse& response);
    // Takes one Set-Cookie value: "name=value; attributes…".
    void merge_set_cookie(std::string_view header_value);
    // "a=1; b=2"; empty for an empty jar.
    std::string to_header_string() const;

    std::optional<std::string> get(std::string_view name) const;
    size_t size() const { return cookies_.size(); }

private:
    std::map<std::string, std::string, std::less<>> cookies_;
};

// Percent-encodes everything but the unreserved characters A-Z a-z 0-9 - . _ ~
// so that a value cannot change the query it is put into.
std::string url_encode_query_value(std::string_view value);

// base_url without any trailing "/".
std::string trim_base_url(std::string_view base_url);

// The token of the first `name="csrf"` meta tag: the next `content="…"` after
// it, up to the next double quote. Empty when any part is missing.
std::string scrape_csrf_token(std::string_view page);

// Header sets, in the order the browser sends them.
HeaderList login_page_headers();
HeaderList login_headers(std::string_view base, std::string_view cookie_header);
HeaderList switch_account_headers(std::string_view base, std::string_view csrf_token, std::string_view cookie_header);
// The standard set of every request after login (16 headers).
HeaderList standard_headers(std::string_view base, std::string_view csrf_token, std::string_view tracking_id,
                            std::string_view cookie_header);

namespace auth {

// Loads the login page into the jar and returns the scraped CSRF token.
Result<std::string> load_login_page(HttpClient& agent, const std::string& base, CookieJar& jar);

// Posts the login; its cookies go into the jar. LoginFailed unless the
// platform reports success.
Status login(HttpClient& agent, const std::string& base, const Credentials& credentials, CookieJar& jar);

// Asks the platform to make the account current. Transport failures are the
// error; a refusal (error status) is written to standard error and comes back
// as the value, converted to "HTTP {} from {}: {}", so the caller decides
// whether it matters. Cookies of any answer go into the jar.
Result<std::optional<Error>> switch_account(HttpClient& agent, const std::string& base, const std::string& csrf_token,
                                            const std::string& account_id, CookieJar& jar);

}  // namespace auth
}  // namespace tavrik::dxtrade
