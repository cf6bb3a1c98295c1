#pragma once
// The server side of the TWS wire: length-prefixed frames of NUL-terminated
// text fields. Written apart from the client library on purpose, so that the
// gateway and the client check each other's reading of the protocol.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tavrik::sim::twsgw {

inline constexpr std::size_t kMaxFrame = 0xFFFFFF;
inline constexpr std::string_view kMaxDouble = "1.7976931348623157E308";
inline constexpr std::string_view kMaxInt = "2147483647";

// Shortest text that reads back as the same double ("150.25", "0").
std::string number_text(double value);

// 4-byte big-endian length, then the payload.
std::string frame(std::string_view payload);

// The fields of one payload; a trailing piece without terminator is not a field.
std::vector<std::string> split_fields(std::string_view payload);

// One outgoing message, field by field.
class Fields {
public:
    Fields& text(std::string_view value) {
        payload_.append(value);
        payload_.push_back('\0');
        return *this;
    }
    template <typename Int, typename = std::enable_if_t<std::is_integral_v<Int>>>
    Fields& num(Int value) {
        return text(std::to_string(value));
    }
    Fields& dbl(double value) { return text(number_text(value)); }
    Fields& empty() { return text({}); }
    // Fields given as '|'-separated text, each '|' ending one field.
    Fields& fixed(std::string_view bars);

    const std::string& payload() const { return payload_; }
    std::string framed() const { return frame(payload_); }

private:
    std::string payload_;
};

// Cuts received bytes into frame payloads.
class FrameCutter {
public:
    void append(std::string_view bytes) { buffer_.append(bytes); }
    // The next payload; nullopt while incomplete. Sets oversized() (and gives
    // nothing more) when a length exceeds the bound.
    std::optional<std::string> next();
    bool oversized() const { return oversized_; }
    // Takes `count` raw bytes from the front (the "API\0" prefix), if there.
    std::optional<std::string> take_raw(std::size_t count);

private:
    std::string buffer_;
    bool oversized_ = false;
};

}  // namespace tavrik::sim::twsgw
