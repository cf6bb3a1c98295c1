#pragma once
// What the end-to-end benchmarks share: tavrik-sim's DXtrade platform in a
// child process (so the figures count only the terminal's own threads), a
// session of the real adapter adopted by a real App, and an in-memory
// terminal that keeps the last frame and counts the cells a real one would
// write.

#include <keyutils.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>
#include <string>

#include "core/credentials.h"
#include "core/dxtrade/connect.h"
#include "sim/dxtrade/server.h"
#include "tui/app.h"
#include "tui/connection.h"
#include "tui/run_loop.h"
#include "tui/terminal/terminal.h"

namespace tavrik::bench {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The platform in a forked child, driven over a pipe: 'q' pushes a quote
// burst, 'o' a day of orders; each answered with one byte once the pushes
// are handed to the push channel. Must be started before any thread.
class PlatformProcess {
public:
    PlatformProcess(int64_t burst_quotes, int64_t day_orders) {
        int commands[2], replies[2];
        if (::pipe(commands) != 0 || ::pipe(replies) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(commands[1]);
            ::close(replies[0]);
            serve(commands[0], replies[1], burst_quotes, day_orders);
        }
        ::close(commands[0]);
        ::close(replies[1]);
        commands_ = commands[1];
        replies_ = replies[0];
        base_url_ = read_line();
    }
    ~PlatformProcess() {
        ::close(commands_);
        ::close(replies_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    PlatformProcess(const PlatformProcess&) = delete;
    PlatformProcess& operator=(const PlatformProcess&) = delete;

    const std::string& base_url() const { return base_url_; }
    // Asks for pushes without waiting for them; acknowledged() waits.
    void request(char what) { (void)!::write(commands_, &what, 1); }
    void acknowledged() {
        char ack = 0;
        (void)!::read(replies_, &ack, 1);
    }

private:
    [[noreturn]] static void serve(int commands, int replies, int64_t burst_quotes, int64_t day_orders) {
        sim::DxTradeServerOptions options;
        options.quote_interval = 0ms;  // only the bursts move prices
        options.seed_activity = false;
        sim::DxTradeServer server(options);
        if (!server.start(0)) std::_Exit(2);
        const std::string line = server.base_url() + "\n";
        (void)!::write(replies, line.data(), line.size());
        char what = 0;
        while (::read(commands, &what, 1) == 1) {
            if (what == 'q') server.push_quote_burst(burst_quotes, 100);
            if (what == 'o') server.push_order_day(day_orders, 100);
            (void)!::write(replies, &what, 1);
        }
        server.stop();
        std::_Exit(0);
    }

    std::string read_line() {
        std::string line;
        char c = 0;
        while (::read(replies_, &c, 1) == 1 && c != '\n') line += c;
        if (line.empty()) throw std::runtime_error("the platform did not start");
        return line;
    }

    pid_t pid_ = -1;
    int commands_ = -1;
    int replies_ = -1;
    std::string base_url_;
};

// A terminal in memory: draw() compares with the last frame as the real
// backend does and counts the cells it would write; waits end on the
// broker's events as the loop asks.
class MemoryTerminal : public ui::Terminal {
public:
    ui::Rect area{0, 0, 160, 48};
    ui::Buffer last;
    size_t frames = 0;
    size_t cells_written = 0;

    Result<ui::Rect> size() override { return area; }
    Status draw(const ui::Buffer& frame) override {
        ++frames;
        if (last.area() != frame.area()) {
            cells_written += frame.area().area();
            last = frame;
            return {};
        }
        size_t changed = 0;
        for (uint16_t y = 0; y < frame.area().height; ++y)
            for (uint16_t x = 0; x < frame.area().width; ++x) changed += !(last.at(x, y) == frame.at(x, y));
        if (changed > 0) last = frame;
        cells_written += changed;
        return {};
    }
    Result<std::optional<ui::KeyEvent>> poll_key(int timeout_ms) override {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
        const auto gap_end = std::min(deadline, not_before_);
        if (SteadyClock::now() < gap_end) std::this_thread::sleep_until(gap_end);  // no keys come
        const auto now = SteadyClock::now();
        if ((fds_[0] >= 0 || fds_[1] >= 0) && now < deadline) {
            pollfd pfd[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
            (void)::poll(pfd, 2, int(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
        }
        return std::optional<ui::KeyEvent>{};
    }
    void wake_on(ui::WakeFds fds, SteadyClock::time_point not_before) override {
        fds_ = fds;
        not_before_ = not_before;
    }

    bool shows(std::string_view text) const {
        for (const std::string& row : last.lines())
            if (row.find(text) != std::string::npos) return true;
        return false;
    }

private:
    ui::WakeFds fds_{-1, -1};
    SteadyClock::time_point not_before_{};
};

// Joins a private session key ring with the platform's login in it, and a
// throwaway HOME for the order log.
inline void private_environment() {
    if (keyctl_join_session_keyring(nullptr) < 0) throw std::runtime_error("no private key ring");
    setenv("TAVRIK_KEYRING", "session", 1);
    if (!save_credentials("demo", "demo")) throw std::runtime_error("cannot store the login");
    char home[] = "/tmp/tavrik-bench-XXXXXX";
    if (!::mkdtemp(home)) throw std::runtime_error("no temporary HOME");
    setenv("HOME", home, 1);
}

inline Config session_config(const std::string& base_url) {
    Config config;
    config.broker.base_url = base_url;
    return config;
}

// Connects with the real adapter and hands the session to the App as the
// loop does when the connect thread delivers it.
inline void connect_app(tui::App& app) {
    dxtrade::ConnectOptions quick;
    quick.push.second_phase = 200ms;
    Result<BrokerSession> session = dxtrade::connect(app.config, quick);
    if (!session) throw std::runtime_error(session.error().display());
    tui::adopt_session(app, std::move(*session));
}

// Runs loop turns until `done` holds after a frame, or throws past the limit.
inline void turn_until(tui::App& app, MemoryTerminal& terminal, ui::Buffer& frame, const std::function<bool()>& done,
                       std::chrono::seconds limit = 60s) {
    const auto give_up = SteadyClock::now() + limit;
    for (;;) {
        Result<bool> quit = tui::run_turn(app, terminal, frame);
        if (!quit) throw std::runtime_error(quit.error().display());
        if (done()) return;
        if (SteadyClock::now() > give_up) throw std::runtime_error("the expected screen never came");
    }
}

// CPU time of the whole process (every thread), in seconds.
inline double process_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace tavrik::bench
