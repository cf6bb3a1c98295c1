/*
 * Builds an outgoing payload as NUL-terminated fields and puts a length in front of it. The typed
 * methods format a value and hand it to raw(), which appends the field. A bad value does not
 * interrupt the chain: the first error is remembered, an empty field takes the value's place, and
 * finish() returns the error instead of the payload. frame() is a separate step applied to a
 * finished payload.
 */
#include "core/ibkr/tws/field_writer.h"

#include <charconv>
#include <cmath>

namespace tavrik::tws {
namespace {

// Takes an unsigned char so that bytes from 0x80 up compare as large values. NUL is refused as
// well, since it would end the field early.
bool sendable(unsigned char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string format_double(double value) {
    // Handled first because to_chars would write "inf".
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buffer[32];
    // Without a precision to_chars gives the shortest text that reads back as the same double, so
    // 0.1 is written as "0.1".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

// Does not check the value, so it must not contain a NUL, which would split it into two fields.
FieldWriter& FieldWriter::raw(std::string_view value) {
    payload_.append(value);
    payload_.push_back('\0');
    return *this;
}

FieldWriter& FieldWriter::text(std::string_view value, const char* name) {
    for (unsigned char c : value) {
        if (!sendable(c)) {
            if (error_.empty()) {
                error_ = std::string(name) + " contains a character that cannot be sent to TWS (byte " +
                         std::to_string(static_cast<int>(c)) + "); only printable ASCII is allowed";
            }
            return raw({});
        }
    }
    return raw(value);
}

FieldWriter& FieldWriter::int32(std::int32_t value) {
    char buffer[16];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return raw(std::string_view(buffer, end - buffer));
}

FieldWriter& FieldWriter::int64(std::int64_t value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return raw(std::string_view(buffer, end - buffer));
}

FieldWriter& FieldWriter::number(double value, const char* name) {
    if (std::isnan(value)) {
        if (error_.empty()) error_ = std::string(name) + " is not a number";
        return raw({});
    }
    return raw(format_double(value));
}

FieldWriter& FieldWriter::optional_number(const std::optional<double>& value, const char* name) {
    return value ? number(*value, name) : raw({});
}

FieldWriter& FieldWriter::decimal(const Decimal& value) { return raw(value.to_string()); }

Result<std::string> FieldWriter::finish() && {
    // An error wins over whatever was written, so a payload with placeholder fields never leaves
    // the writer.
    if (!error_.empty()) return Error{ErrorCode::InvalidArgument, error_};
    return std::move(payload_);
}

std::string frame(std::string_view payload) {
    std::string out;
    out.reserve(payload.size() + 4);
    // The length goes out high byte first and does not count its own four bytes: a payload of 300
    // bytes starts with 00 00 01 2C.
    auto n = static_cast<std::uint32_t>(payload.size());
    out.push_back(static_cast<char>((n >> 24) & 0xFF));
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    out.push_back(static_cast<char>((n >> 8) & 0xFF));
    out.push_back(static_cast<char>(n & 0xFF));
    out.append(payload);
    return out;
}

}  // namespace tavrik::tws
