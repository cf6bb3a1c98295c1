// What the DXtrade client takes from an HTTP answer: the head line by line
// (as libcurl hands it over), the cookies of every Set-Cookie, and the CSRF
// token scraped from the body. The input is the raw answer; the body starts
// after the first empty line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/dxtrade/auth.h"
#include "core/dxtrade/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrik::dxtrade;
    std::string_view raw(reinterpret_cast<const char*>(data), size);
    HttpResponse response;
    response.status = 200;
    response.final_url = "https://platform.example/login";
    while (!raw.empty()) {
        const std::size_t end = raw.find('\n');
        const std::string_view line = raw.substr(0, end == std::string_view::npos ? raw.size() : end + 1);
        raw.remove_prefix(line.size());
        add_header_line(response.headers, line);
        if (line == "\r\n" || line == "\n") break;
    }
    response.body = std::string(raw);
    CookieJar jar;
    jar.merge_from_response(response);
    (void)jar.to_header_string();
    (void)response.header_values("Content-Type");
    (void)scrape_csrf_token(response.body);
    response.status = 500;
    (void)failure_description(require_success(response));
    return 0;
}
