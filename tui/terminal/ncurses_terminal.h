#pragma once
// The real terminal: ncursesw in raw mode on the alternate screen, cursor
// hidden, the 16 named colours over the terminal's own background. open()
// takes the terminal over; close() (or the destructor) gives it back exactly
// once. While the screen is up, standard error — when it is a terminal — goes
// to stderr.log (tui::stderr_log_path()) so stray diagnostics cannot tear the
// screen; it is given back on close.

#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "core/result.h"
#include "tui/terminal/terminal.h"

namespace tavrik::ui {

class NcursesTerminal : public Terminal {
public:
    static Result<std::unique_ptr<NcursesTerminal>> open();
    ~NcursesTerminal() override;
    NcursesTerminal(const NcursesTerminal&) = delete;
    NcursesTerminal& operator=(const NcursesTerminal&) = delete;

    // Leaves raw mode and the alternate screen, shows the cursor and gives
    // standard error back. Safe to call more than once.
    void close();

    Result<Rect> size() override;
    Status draw(const Buffer& frame) override;
    Result<std::optional<KeyEvent>> poll_key(int timeout_ms) override;
    // The terminal has colours and the user did not ask for none (NO_COLOR).
    bool supports_color() const override;
    void bell() override;
    void wake_on(WakeFds fds, std::chrono::steady_clock::time_point not_before) override;

private:
    NcursesTerminal() = default;
    short color_pair(const Style& style);
    void write_cell(uint16_t x, uint16_t y, const Cell& cell);
    // Waits for the terminal's descriptor (its poll flags, true) or, once
    // allowed, the woken-on one (false); false too at the timeout. An error
    // is the poll's.
    Result<std::optional<short>> wait_for_input(int timeout_ms);

    bool open_ = false;
    bool repaint_all_ = true;  // first frame and after a resize
    Buffer previous_;
    std::map<std::pair<int, int>, short> pairs_;
    short next_pair_ = 1;
    WakeFds wake_fds_{-1, -1};
    std::chrono::steady_clock::time_point wake_not_before_{};
};

}  // namespace tavrik::ui
