// A platform slow to answer an order, end to end: tavrik-sim's DXtrade
// platform (in a child process) holds the answer to every order request for
// 10 s while its market keeps moving. The hotkey goes through the real loop,
// order desk and adapter; the figure is the longest gap between two frames
// drawn while the order is held (the screen used to stop for the whole
// hold), and the time from the key press to the order request reaching the
// platform.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <time.h>

#include <fmt/format.h>

#include "bench/live_session.h"
#include "tui/desk/take_answer.h"
#include "tui/run_loop.h"

namespace {

using namespace tavrik;
using namespace tavrik::bench;

constexpr auto kHold = 10s;

int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The platform in a forked child; it writes the monotonic time (the same
// clock in both processes) at which each order request arrived.
class SlowPlatform {
public:
    SlowPlatform() {
        int ready[2], arrivals[2];
        if (::pipe(ready) != 0 || ::pipe(arrivals) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(arrivals[0]);
            serve(ready[1], arrivals[1]);
        }
        ::close(ready[1]);
        ::close(arrivals[1]);
        arrivals_ = arrivals[0];
        char c = 0;
        while (::read(ready[0], &c, 1) == 1 && c != '\n') base_url_ += c;
        ::close(ready[0]);
        if (base_url_.empty()) throw std::runtime_error("the platform did not start");
    }
    ~SlowPlatform() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(arrivals_);
    }
    const std::string& base_url() const { return base_url_; }
    // Waits for the next order request's arrival time.
    int64_t next_arrival_ns() {
        int64_t at = 0;
        if (::read(arrivals_, &at, sizeof at) != sizeof at) throw std::runtime_error("the platform went away");
        return at;
    }

private:
    [[noreturn]] static void serve(int ready, int arrivals) {
        sim::DxTradeServerOptions options;
        options.quote_interval = 100ms;  // quotes keep coming while the order is held
        options.seed_activity = false;
        options.order_answer_delay = kHold;
        options.on_request = [arrivals](const sim::LoggedRequest& request) {
            if (request.method != "POST" || request.path() != "/api/orders/single") return;
            const int64_t at = monotonic_ns();
            (void)!::write(arrivals, &at, sizeof at);
        };
        sim::DxTradeServer server(options);
        if (!server.start(0)) std::_Exit(2);
        const std::string line = server.base_url() + "\n";
        (void)!::write(ready, line.data(), line.size());
        for (;;) ::pause();  // until SIGTERM
    }

    pid_t pid_ = -1;
    int arrivals_ = -1;
    std::string base_url_;
};

// Records when each frame is drawn.
class TimedTerminal : public MemoryTerminal {
public:
    Status draw(const ui::Buffer& frame) override {
        const auto now = SteadyClock::now();
        if (last_ != SteadyClock::time_point{}) longest = std::max(longest, now - last_);
        last_ = now;
        return MemoryTerminal::draw(frame);
    }
    void restart() {
        last_ = {};
        longest = {};
    }
    SteadyClock::duration longest{};

private:
    SteadyClock::time_point last_{};
};

SlowPlatform* g_platform = nullptr;

void BM_FramesWhileAnOrderIsHeld(benchmark::State& state) {
    private_environment();
    tui::App app(session_config(g_platform->base_url()));
    connect_app(app);
    TimedTerminal terminal;
    ui::Buffer frame;
    if (app.state.instruments.empty() || !app.state.instruments.front().symbol)
        throw std::runtime_error("the platform listed no instruments");
    const std::string symbol = *app.state.instruments.front().symbol;
    app.screen.active_symbol = symbol;
    tui::submit(app, tui::SubscribeQuotes{{symbol}});
    turn_until(app, terminal, frame, [&] { return app.state.quotes.count(symbol) > 0; });

    double longest_ms = 0, wire_ms = 0, frames = 0;
    for (auto _ : state) {
        const size_t frames_before = terminal.frames;
        terminal.restart();
        const auto start = SteadyClock::now();
        const int64_t pressed = monotonic_ns();
        tui::handle_key(app, ui::KeyEvent::character(U'!'));
        wire_ms += double(g_platform->next_arrival_ns() - pressed) / 1e6;
        // The desk's line empties when the platform's answer comes in.
        turn_until(app, terminal, frame, [&] { return app.session.desk.unanswered().empty(); });
        const auto held = SteadyClock::now() - start;
        if (held < kHold) throw std::runtime_error("the order was not held");
        state.SetIterationTime(std::chrono::duration<double>(held).count());
        longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(terminal.longest).count());
        frames += double(terminal.frames - frames_before);
        app.messages.clear_footer();
    }
    state.counters["longest_frame_gap_ms"] = longest_ms;
    state.counters["frames_per_hold"] = frames / double(state.iterations());
    state.counters["hotkey_to_wire_ms"] = wire_ms / double(state.iterations());
    tui::do_disconnect(app);
}
BENCHMARK(BM_FramesWhileAnOrderIsHeld)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The platform is forked before any thread exists.
    SlowPlatform platform;
    g_platform = &platform;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
