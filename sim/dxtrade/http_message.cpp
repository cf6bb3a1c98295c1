/*
 * Extracts the parts of a request on demand and builds JSON answers. path(), query(), header() and
 * cookie() work out their result from the stored text at each call, so nothing is cached that
 * could go stale. Lookups that find nothing and numbers that do not parse come back as nullopt,
 * not as exceptions.
 */
#include "sim/dxtrade/http_message.h"

#include <cctype>
#include <charconv>

namespace tavrik::sim {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for most negative values,
// which a plain char can hold for bytes above 127.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Without a "?" find() gives npos, and substr() then returns the whole target.
std::string SimRequest::path() const {
    return target.substr(0, target.find('?'));
}

// Splits on "&" and "=" first and decodes afterwards, so an encoded "%26" stays inside its value.
// For "/p?a=1&&b&a=2" the result is a = "1" and b = "": the empty pair is skipped, and emplace()
// leaves the first a in place.
std::map<std::string, std::string> SimRequest::query() const {
    std::map<std::string, std::string> out;
    const auto mark = target.find('?');
    if (mark == std::string::npos) return out;
    std::string_view rest = std::string_view(target).substr(mark + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const auto pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        auto name = percent_decode(pair.substr(0, eq));
        auto value = eq == std::string_view::npos ? std::string{} : percent_decode(pair.substr(eq + 1));
        out.emplace(std::move(name), std::move(value));
    }
    return out;
}

std::optional<std::string> SimRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) return v;
    return std::nullopt;
}

// Cookie names are compared with their case, unlike header names. The value starts after the first
// "=", so "a=b=c" gives "b=c" for a. Only the first Cookie header is searched.
std::optional<std::string> SimRequest::cookie(std::string_view name) const {
    const auto all = header("Cookie");
    if (!all) return std::nullopt;
    std::string_view rest = *all;
    while (!rest.empty()) {
        const auto semi = rest.find(';');
        const auto item = trim(rest.substr(0, semi));
        rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) continue;
        if (trim(item.substr(0, eq)) == name) return std::string(trim(item.substr(eq + 1)));
    }
    return std::nullopt;
}

SimResponse json_response(unsigned status, const nlohmann::ordered_json& body) {
    SimResponse r;
    r.status = status;
    r.body = body.dump();
    return r;
}

SimResponse error_response(unsigned status, std::string_view code, std::string_view description) {
    nlohmann::ordered_json body;
    body["errorCode"] = code;
    body["description"] = description;
    return json_response(status, body);
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            // "%2B" gives 2 * 16 + 11 = 43, a plus sign, which is not turned into a space because
            // output is not read again.
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;  // a stray "%" stays as it is
        }
    }
    return out;
}

std::optional<int64_t> parse_int64(std::string_view text) {
    int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so "12x" fails on ptr != end, while a
    // number too large for int64_t fails on ec. A leading "+" or space is refused too.
    if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

}  // namespace tavrik::sim
