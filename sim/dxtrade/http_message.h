#pragma once
// HTTP requests and answers of the simulated platform, free of the socket
// library: the platform's rules work on these, the server moves them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrik::sim {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct SimRequest {
    std::string method;  // "GET", "POST", ...
    std::string target;  // path and query as sent
    Headers headers;     // in the order received
    std::string body;

    std::string path() const;
    // Query parameters, percent-decoded ("+" is a space); the first of a
    // repeated name wins.
    std::map<std::string, std::string> query() const;
    // First value of a header, by case-insensitive name.
    std::optional<std::string> header(std::string_view name) const;
    // Value of one cookie of the Cookie header.
    std::optional<std::string> cookie(std::string_view name) const;
};

struct SimResponse {
    unsigned status = 200;
    std::string content_type = "application/json; charset=UTF-8";
    std::string body;
    std::vector<std::string> set_cookies;  // one Set-Cookie header each
};

SimResponse json_response(unsigned status, const nlohmann::ordered_json& body);
// The platform's error body: {"errorCode": …, "description": …}.
SimResponse error_response(unsigned status, std::string_view code, std::string_view description);

std::string percent_decode(std::string_view text);

// Reads a whole decimal integer ("-12"); nothing else is accepted.
std::optional<int64_t> parse_int64(std::string_view text);

}  // namespace tavrik::sim
