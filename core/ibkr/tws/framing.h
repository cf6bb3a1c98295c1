#pragma once
// Cuts a byte stream into frames (4-byte big-endian length, then the payload).
// TCP may deliver partial frames or several at once, so bytes are buffered
// until a whole frame is there. A length above the bound is a fatal error: the
// stream cannot be resynchronised after it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/ibkr/tws/result.h"

namespace tavrik::tws {

class FrameBuffer {
public:
    explicit FrameBuffer(std::size_t max_frame_bytes) : max_frame_(max_frame_bytes) {}

    void append(std::string_view bytes);

    // The next whole payload, nullopt while incomplete, or a Protocol error for
    // an oversized length (after which the buffer is unusable). Views stay
    // valid until the next call of append().
    Result<std::optional<std::string_view>> next();

    // Bytes received but not yet returned as frames.
    std::size_t pending_bytes() const { return buffer_.size() - start_; }

private:
    std::size_t max_frame_;
    std::string buffer_;
    std::size_t start_ = 0;  // bytes of buffer_ already handed out
};

}  // namespace tavrik::tws
