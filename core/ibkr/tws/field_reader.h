#pragma once
// Reads the NUL-terminated fields of one message payload in order. The first
// failure (a missing field, a number that is not a number) is kept and every
// later read returns a neutral value, so decoders read straight through and
// check ok() once at the end. Nothing is ever read past the payload.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/ibkr/tws/decimal.h"

namespace tavrik::tws {

class FieldReader {
public:
    // `payload` is the frame body: fields each followed by one 0x00 byte.
    // Bytes after the last terminator are not a field.
    explicit FieldReader(std::string_view payload) : rest_(payload) {}

    bool ok() const { return error_.empty(); }
    // "field 12 (totalQuantity): 'x' is not a decimal number", or empty.
    const std::string& error() const { return error_; }
    // Index of the next field to be read (0 = the message id).
    std::size_t position() const { return position_; }
    // Number of whole fields not read yet.
    std::size_t fields_left() const;
    bool at_end() const { return rest_.find('\0') == std::string_view::npos; }

    // The raw next field; a missing field fails the reader.
    std::string_view raw(const char* name);
    std::string text(const char* name) { return std::string(raw(name)); }
    // Text with TWS's \uXXXX escapes turned into UTF-8.
    std::string unescaped_text(const char* name);
    void skip(const char* name, std::size_t count = 1);

    // Empty reads as 0; anything else must be a whole number in range.
    std::int32_t int32(const char* name);
    std::int64_t int64(const char* name);
    // Empty or 2147483647 → nullopt.
    std::optional<std::int32_t> optional_int32(const char* name);
    // "1"/"0" (any integer: non-zero is true); empty reads as false.
    bool boolean(const char* name);
    // Empty reads as 0. Accepts "Infinity", "-Infinity" and Java's exponent form.
    double number(const char* name);
    // Empty, the max-double sentinel and NaN → nullopt.
    std::optional<double> optional_number(const char* name);
    // Empty and the sentinels → unset Decimal.
    Decimal decimal(const char* name);

    // Records a failure found by the decoder itself (a count out of range, ...).
    void fail(const char* name, std::string_view what);

private:
    void fail_at(std::size_t index, const char* name, std::string_view what);

    std::string_view rest_;
    std::size_t position_ = 0;
    std::string error_;
};

// TWS escapes non-ASCII characters as \uXXXX; this turns them into UTF-8.
// Anything that is not a well-formed escape is kept as it is.
std::string unescape_unicode(std::string_view text);

}  // namespace tavrik::tws
