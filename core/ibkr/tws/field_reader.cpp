/*
 * Cuts a payload into fields at its NUL bytes and converts them to typed values. Every typed read
 * goes through raw(), which moves the position forward, and then through a parser that must accept
 * the whole field. The error text doubles as the state: once it is set, raw() returns empty views
 * without advancing and the typed reads fall back to 0, false, nullopt or a default Decimal.
 * Decoders can add failures of their own through fail(), which blames the field read last.
 */
#include "core/ibkr/tws/field_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tavrik::tws {
namespace {

// Compared as text before parsing; optional_number also compares the parsed value, which catches
// other spellings of the same number.
constexpr std::string_view kMaxDouble = "1.7976931348623157E308";

// Succeeds only if the whole text is consumed, so "12x" is refused although from_chars itself
// would accept the 12. Values outside the range of Int fail too.
template <typename Int>
bool parse_int(std::string_view text, Int& out) {
    if (text.empty()) {
        out = 0;
        return true;
    }
    const char* begin = text.data();
    // from_chars does not accept a leading plus, so it is stepped over. A lone "+" is left in
    // place and fails.
    if (text.front() == '+' && text.size() > 1) ++begin;
    auto [end, ec] = std::from_chars(begin, text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool parse_double(std::string_view text, double& out) {
    if (text.empty()) {
        out = 0.0;
        return true;
    }
    if (text == "Infinity" || text == "+Infinity") {
        out = std::numeric_limits<double>::infinity();
        return true;
    }
    if (text == "-Infinity") {
        out = -std::numeric_limits<double>::infinity();
        return true;
    }
    if (text == "NaN") {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    const char* begin = text.data();
    if (text.front() == '+' && text.size() > 1) ++begin;
    auto [end, ec] = std::from_chars(begin, text.data() + text.size(), out);
    // Trailing characters and values too large for a double, such as "1e999", both count as
    // failures.
    return ec == std::errc() && end == text.data() + text.size();
}

// Picks the length by range and puts the high bits in the first byte and six bits in each
// following one. U+00E9 becomes 0xC3 0xA9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Four hex digits after "\u" at `at`, or nullopt.
std::optional<std::uint32_t> escape_at(std::string_view text, std::size_t at) {
    // The length test must come first: it guards the indexing, and the caller may pass a position
    // at the end of the text when looking for a second escape.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data() + at + 2, text.data() + at + 6, value, 16);
    if (ec != std::errc() || end != text.data() + at + 6) return std::nullopt;
    return value;
}

// Shows at most 40 bytes, so a huge field cannot bloat the error message.
std::string quoted(std::string_view text) {
    constexpr std::size_t kShown = 40;
    std::string out = "'";
    out.append(text.substr(0, kShown));
    if (text.size() > kShown) out += "...";
    out += "'";
    return out;
}

}  // namespace

std::string unescape_unicode(std::string_view text) {
    if (text.find("\\u") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto cp = escape_at(text, i);
        // Copies one byte and tries again at the next, which leaves malformed escapes and ordinary
        // text unchanged.
        if (!cp) {
            out += text[i++];
            continue;
        }
        std::uint32_t code = *cp;
        std::size_t used = 6;
        if (code >= 0xD800 && code <= 0xDBFF) {
            auto low = escape_at(text, i + 6);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                used = 12;
            } else {
                // A high half without its partner becomes the replacement character. Only its own
                // 6 characters are consumed, so whatever follows is decoded separately.
                code = 0xFFFD;
            }
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        append_utf8(out, code);
        i += used;
    }
    return out;
}

// Scans the whole remainder on each call, so it suits a check per count rather than per field.
std::size_t FieldReader::fields_left() const {
    return static_cast<std::size_t>(std::count(rest_.begin(), rest_.end(), '\0'));
}

void FieldReader::fail_at(std::size_t index, const char* name, std::string_view what) {
    // Later failures are usually consequences of the first, so they must not overwrite it.
    if (!error_.empty()) return;
    error_ = "field " + std::to_string(index) + " (" + name + "): " + std::string(what);
}

void FieldReader::fail(const char* name, std::string_view what) {
    // raw() has already advanced past the field being reported, hence the minus one; the zero case
    // avoids wrapping the unsigned position.
    fail_at(position_ == 0 ? 0 : position_ - 1, name, what);
}

// The returned view points into the payload, which must outlive it. The name is used only for the
// error.
std::string_view FieldReader::raw(const char* name) {
    if (!error_.empty()) return {};
    std::size_t end = rest_.find('\0');
    if (end == std::string_view::npos) {
        // Uses the position as it is, because the missing field was never consumed.
        fail_at(position_, name, "missing (the message ends after " + std::to_string(position_) + " fields)");
        return {};
    }
    std::string_view field = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    ++position_;
    return field;
}

std::string FieldReader::unescaped_text(const char* name) { return unescape_unicode(raw(name)); }

void FieldReader::skip(const char* name, std::size_t count) {
    // Stops at the first failure, so an oversized count costs no more rounds than there are
    // fields.
    for (std::size_t i = 0; i < count && ok(); ++i) raw(name);
}

std::int32_t FieldReader::int32(const char* name) {
    std::string_view field = raw(name);
    std::int32_t value = 0;
    if (ok() && !parse_int(field, value)) fail(name, quoted(field) + " is not a 32-bit integer");
    return ok() ? value : 0;
}

std::int64_t FieldReader::int64(const char* name) {
    std::string_view field = raw(name);
    std::int64_t value = 0;
    if (ok() && !parse_int(field, value)) fail(name, quoted(field) + " is not a 64-bit integer");
    return ok() ? value : 0;
}

std::optional<std::int32_t> FieldReader::optional_int32(const char* name) {
    std::string_view field = raw(name);
    if (!ok() || field.empty() || field == "2147483647") return std::nullopt;
    std::int32_t value = 0;
    if (!parse_int(field, value)) {
        fail(name, quoted(field) + " is not a 32-bit integer");
        return std::nullopt;
    }
    return value;
}

bool FieldReader::boolean(const char* name) {
    std::string_view field = raw(name);
    // Parsed as a 64-bit integer, so "2" is true, while a word such as "true" fails the reader.
    std::int64_t value = 0;
    if (ok() && !parse_int(field, value)) fail(name, quoted(field) + " is not a flag (1 or 0)");
    return ok() && value != 0;
}

double FieldReader::number(const char* name) {
    std::string_view field = raw(name);
    double value = 0.0;
    if (ok() && !parse_double(field, value)) fail(name, quoted(field) + " is not a number");
    return ok() ? value : 0.0;
}

std::optional<double> FieldReader::optional_number(const char* name) {
    std::string_view field = raw(name);
    if (!ok() || field.empty() || field == kMaxDouble) return std::nullopt;
    double value = 0.0;
    if (!parse_double(field, value)) {
        fail(name, quoted(field) + " is not a number");
        return std::nullopt;
    }
    if (std::isnan(value) || value == std::numeric_limits<double>::max()) return std::nullopt;
    return value;
}

Decimal FieldReader::decimal(const char* name) {
    std::string_view field = raw(name);
    if (!ok()) return Decimal();
    // Parsing runs only on a field that was really read; an empty result means malformed text and
    // fails the reader.
    auto value = Decimal::parse(field);
    if (!value) {
        fail(name, quoted(field) + " is not a decimal number");
        return Decimal();
    }
    return *value;
}

}  // namespace tavrik::tws
