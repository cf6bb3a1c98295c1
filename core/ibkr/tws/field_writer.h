#pragma once
// Builds one message payload: fields in order, each followed by one 0x00 byte.
// Texts that could break the framing (a 0x00, or any byte outside printable
// ASCII apart from TAB/CR/LF) are refused: finish() then fails instead of
// sending something other than what the caller meant.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/ibkr/tws/decimal.h"
#include "core/ibkr/tws/result.h"

namespace tavrik::tws {

inline constexpr std::string_view kUnsetDoubleText = "1.7976931348623157E308";
inline constexpr std::string_view kUnsetIntText = "2147483647";

class FieldWriter {
public:
    FieldWriter() { payload_.reserve(256); }

    FieldWriter& text(std::string_view value, const char* name = "text");
    FieldWriter& empty() { return raw({}); }
    FieldWriter& int32(std::int32_t value);
    FieldWriter& int64(std::int64_t value);
    FieldWriter& boolean(bool value) { return raw(value ? "1" : "0"); }
    // Shortest text that reads back as the same double ("150.25", "0");
    // "Infinity" for +∞. NaN is refused.
    FieldWriter& number(double value, const char* name = "number");
    // Empty when unset.
    FieldWriter& optional_number(const std::optional<double>& value, const char* name = "number");
    // Empty when unset.
    FieldWriter& decimal(const Decimal& value);
    // A field written exactly as given (for constants such as kUnsetIntText).
    FieldWriter& raw(std::string_view value);

    // The payload, or InvalidArgument naming the first refused field.
    Result<std::string> finish() &&;

private:
    std::string payload_;
    std::string error_;
};

// Shortest round-trip text of a finite double, "Infinity"/"-Infinity" otherwise.
std::string format_double(double value);

// 4-byte big-endian length followed by the payload.
std::string frame(std::string_view payload);

}  // namespace tavrik::tws
