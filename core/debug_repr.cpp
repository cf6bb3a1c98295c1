/*
 * Formats texts and doubles for diagnostic lines. Texts are escaped byte by byte; doubles get
 * their shortest round-trip digits from std::to_chars in scientific form, which are then laid out
 * again as plain decimals or with a short exponent.
 */
#include "core/debug_repr.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace tavrik {

std::string debug_repr(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) out += fmt::format("\\u{{{:x}}}", byte);
                else out += c;
        }
    }
    return out + "\"";
}

std::string debug_repr(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // -0.0 compares equal to 0.0, so the sign has to be read from the sign bit.
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits in scientific form, e.g. "-1.25e+03".
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, ec == std::errc() ? end : buf);
    const size_t e_pos = sci.find('e');
    if (e_pos == std::string::npos) return sci;

    std::string mantissa = sci.substr(0, e_pos);
    // atoi accepts the sign and the leading zero: `-07` gives -7, later printed as `e-7`.
    const int exponent = std::atoi(sci.c_str() + e_pos + 1);
    const bool negative = mantissa[0] == '-';
    if (negative) mantissa.erase(0, 1);

    // Small and huge magnitudes keep the exponent form: 1e-7, 1.5e16.
    if (exponent < -4 || exponent >= 16) {
        return (negative ? "-" : "") + mantissa + "e" + std::to_string(exponent);
    }

    std::string digits;
    for (const char c : mantissa)
        if (c != '.') digits += c;
    std::string out;
    if (exponent < 0) {
        // 0.00125 arrives as digits `125` with exponent -3: two zeros go in front, giving
        // `0.00125`.
        out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else {
        // Number of digits before the point. 1250 has digits `125` and exponent 3, so one zero is
        // padded: `1250.0`. 12.5 has exponent 1 and is split after two digits.
        const size_t int_len = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= int_len) {
            out = digits + std::string(int_len - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, int_len) + "." + digits.substr(int_len);
        }
    }
    return (negative ? "-" : "") + out;
}

}  // namespace tavrik
