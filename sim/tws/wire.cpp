/*
 * Builds outgoing messages as NUL-terminated text fields behind a length, and cuts received bytes
 * back into payloads. Bytes gather in a FrameCutter until next finds a whole frame, whose payload
 * split_fields can take apart. A length above kMaxFrame stops next for good.
 */
#include "sim/tws/wire.h"

#include <charconv>
#include <cmath>

namespace tavrik::sim::twsgw {

std::string number_text(double value) {
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating NUL, so the end pointer sets the length.
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

std::string frame(std::string_view payload) {
    auto n = static_cast<std::uint32_t>(payload.size());
    // Highest byte first: a payload of 258 bytes starts with 0, 0, 1, 2.
    std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                    static_cast<char>(n)};
    out.append(payload);
    return out;
}

std::vector<std::string> split_fields(std::string_view payload) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        if (payload[i] == '\0') {
            out.emplace_back(payload.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

Fields& Fields::fixed(std::string_view bars) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        if (bars[i] == '|') {
            text(bars.substr(start, i - start));
            start = i + 1;
        }
    }
    return *this;
}

std::optional<std::string> FrameCutter::next() {
    if (oversized_ || buffer_.size() < 4) return std::nullopt;
    // The unsigned char step keeps bytes from 0x80 up from being sign-extended into the higher
    // bits.
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(buffer_[i])); };
    std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (length > kMaxFrame) {
        oversized_ = true;
        return std::nullopt;
    }
    // An incomplete frame stays in the buffer, length included, for a later call.
    if (buffer_.size() < 4 + std::size_t(length)) return std::nullopt;
    std::string payload = buffer_.substr(4, length);
    buffer_.erase(0, 4 + std::size_t(length));
    return payload;
}

std::optional<std::string> FrameCutter::take_raw(std::size_t count) {
    // Too few bytes leave the buffer untouched, so the call can be repeated.
    if (buffer_.size() < count) return std::nullopt;
    std::string out = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return out;
}

}  // namespace tavrik::sim::twsgw
