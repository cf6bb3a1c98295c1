#pragma once
// The terminal as the event loop uses it. The ncurses backend implements it;
// tests use an in-memory one.

#include <array>
#include <chrono>
#include <optional>

#include "core/result.h"
#include "tui/terminal/key.h"
#include "tui/widgets/buffer.h"

namespace tavrik::ui {

// Descriptors a wait may also end on (-1: none in that place).
using WakeFds = std::array<int, 2>;

class Terminal {
public:
    virtual ~Terminal() = default;
    // Current size as a rectangle at (0, 0).
    virtual Result<Rect> size() = 0;
    // Writes the cells that differ from the previous frame (all of them after
    // a resize or the first frame).
    virtual Status draw(const Buffer& frame) = 0;
    // Waits at most timeout_ms for a key press; absent when none arrived.
    // Resizes are handled inside (the next size() reports them).
    virtual Result<std::optional<KeyEvent>> poll_key(int timeout_ms) = 0;
    // Rings the terminal's bell (an alert of a fill or a reject).
    virtual void bell() {}
    // False when the screen must do without colour (attributes only).
    virtual bool supports_color() const { return true; }
    // Lets the next waits of poll_key also end, without a key, once one of
    // `fds` polls readable, though not before `not_before` (so a stream of
    // arrivals cannot redraw the screen more often than that allows). All
    // -1: keys only. A backend that ignores it only makes arrivals wait for
    // the end of poll_key's timeout.
    virtual void wake_on(WakeFds fds, std::chrono::steady_clock::time_point not_before) {
        (void)fds;
        (void)not_before;
    }
};

}  // namespace tavrik::ui
