#include "core/ibkr/tws/framing.h"

#include <cstdint>

namespace tavrik::tws {

void FrameBuffer::append(std::string_view bytes) {
    // Frames already handed out are dropped only here, so their views stay
    // valid while the caller works through one batch of received bytes.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

Result<std::optional<std::string_view>> FrameBuffer::next() {
    if (buffer_.size() - start_ < 4) return std::optional<std::string_view>();
    auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(buffer_[start_ + i]));
    };
    std::uint32_t length = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    if (length > max_frame_) {
        return Error{ErrorCode::Protocol, "frame of " + std::to_string(length) + " bytes exceeds the limit of " +
                                              std::to_string(max_frame_) + " bytes"};
    }
    if (buffer_.size() - start_ - 4 < length) return std::optional<std::string_view>();
    std::string_view payload = std::string_view(buffer_).substr(start_ + 4, length);
    start_ += 4 + length;
    return std::optional<std::string_view>(payload);
}

}  // namespace tavrik::tws
