// A burst of quotes end to end: 100,000 QUOTE messages for the active
// symbol, 100 to a frame, pushed back to back by the simulated platform over
// a loopback WebSocket, through the real read thread, event channel, loop
// and renderer into an in-memory terminal, until a frame shows the last
// quote. Beside it, as a yardstick of the machine's speed, a plain
// nlohmann::json::parse of every message of the same burst.

#include <benchmark/benchmark.h>

#include <time.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/live_session.h"
#include "sim/dxtrade/bursts.h"

namespace {

using namespace tavrik;
using namespace tavrik::bench;

constexpr int64_t kQuotes = 100'000;

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Seconds of CPU that parsing every message of the burst into a JSON tree takes.
double json_parse_seconds(const std::vector<std::string>& frames) {
    const double start = thread_cpu_seconds();
    size_t values = 0;
    for (const std::string& frame : frames) {
        size_t from = 0;
        while (from < frame.size()) {
            const size_t bar = std::min(frame.find('|', from), frame.size());
            const std::string_view piece(frame.data() + from, bar - from);
            from = bar + 1;
            if (piece.empty() || piece.front() != '{') continue;
            values += nlohmann::json::parse(piece).size();
        }
    }
    benchmark::DoNotOptimize(values);
    return thread_cpu_seconds() - start;
}

PlatformProcess* g_platform = nullptr;

void BM_QuoteBurstToScreen(benchmark::State& state) {
    private_environment();
    tui::App app(session_config(g_platform->base_url()));
    connect_app(app);
    MemoryTerminal terminal;
    ui::Buffer frame;
    if (app.state.instruments.empty() || !app.state.instruments.front().symbol)
        throw std::runtime_error("the platform listed no instruments");
    const std::string symbol = *app.state.instruments.front().symbol;
    (void)app.session.handle->subscribe_quotes({symbol});
    app.screen.active_symbol = symbol;
    turn_until(app, terminal, frame, [&] { return app.state.quotes.count(symbol) > 0; });

    const sim::MarketQuote last = sim::burst_quote(symbol, kQuotes, kQuotes, 0);
    const std::string last_on_screen = fmt::format("Bid {:.2f}  Ask {:.2f}  Last {:.2f}", last.bid, last.ask, last.mid);
    const std::vector<std::string> same_bytes = sim::quote_burst_frames(symbol, kQuotes, 100, 0);

    // A first burst outside the figures: the platform formats it once and
    // sends the same bytes on every later request.
    g_platform->request('q');
    g_platform->acknowledged();
    turn_until(app, terminal, frame, [&] { return app.state.quotes[symbol].bid == last.bid; });

    double cpu = 0, wall = 0, yardstick = 0;
    size_t frames = 0, cells = 0;
    for (auto _ : state) {
        // The previous burst ended on the same quote: move off it first.
        app.state.quotes.erase(symbol);
        const size_t frames_before = terminal.frames, cells_before = terminal.cells_written;
        const double cpu_before = process_cpu_seconds();
        const auto start = SteadyClock::now();
        g_platform->request('q');
        turn_until(app, terminal, frame, [&] {
            const auto it = app.state.quotes.find(symbol);
            return it != app.state.quotes.end() && it->second.bid == last.bid && it->second.ask == last.ask &&
                   it->second.last == last.mid && terminal.shows(last_on_screen);
        });
        const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
        cpu += process_cpu_seconds() - cpu_before;
        wall += seconds;
        frames += terminal.frames - frames_before;
        cells += terminal.cells_written - cells_before;
        g_platform->acknowledged();
        state.SetIterationTime(seconds);
        yardstick += json_parse_seconds(same_bytes);
    }
    const double quotes = double(kQuotes) * double(state.iterations());
    state.counters["quotes_per_s"] = quotes / wall;
    state.counters["cpu_us_per_quote"] = cpu / quotes * 1e6;
    state.counters["json_parse_us_per_quote"] = yardstick / quotes * 1e6;
    state.counters["cpu_to_json_parse"] = cpu / yardstick;
    state.counters["frames_per_burst"] = double(frames) / double(state.iterations());
    state.counters["cells_per_burst"] = double(cells) / double(state.iterations());
    tui::do_disconnect(app);
}
BENCHMARK(BM_QuoteBurstToScreen)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The platform is forked before any thread exists.
    PlatformProcess platform(kQuotes, 0);
    g_platform = &platform;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
