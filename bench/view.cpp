// The watchlist and the chart with the screen up.
//
// BM_WatchlistSecond: one second of a watchlist of 50 symbols each ticking
// 20 times a second: 1,000 quotes folded into the state and the price
// history, and the frames the loop draws in that second (one per frame gap,
// at most 10 with the default 100 ms). The time of one iteration over one
// second is the share of a core it costs (20 ms = 2 %).
//
// BM_Chart: the chart of a symbol with a whole trading day of prices (one a
// second) drawn at 200×60, and the whole frame around it.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "tui/app.h"
#include "tui/view/bands.h"
#include "tui/render.h"

namespace {

using namespace tavrik;

constexpr int kSymbols = 50;
constexpr int kTicksPerSecond = 20;
constexpr int kFramesPerSecond = 10;

Config bench_config() {
    Config config;
    config.broker.base_url = "https://dx.example";
    for (int i = 0; i < kSymbols; ++i) config.watchlist.symbols.push_back(fmt::format("SYM{:02}", i));
    return config;
}

void BM_WatchlistSecond(benchmark::State& state) {
    setenv("TAVRIK_KEYRING", "session", 0);  // the App reads the stored login: never the user's own ring
    tui::App app(bench_config());
    app.screen.focus = tui::Focus::Watchlist;
    app.select_row(tui::Focus::Watchlist, 0);
    const ui::Rect screen{0, 0, 200, 60};
    ui::Buffer frame(screen);
    int64_t now_ms = 1'700'000'000'000;
    double drift = 0;
    for (auto _ : state) {
        for (int tick = 0; tick < kTicksPerSecond; ++tick) {
            now_ms += 1000 / kTicksPerSecond;
            drift += 0.01;
            for (int i = 0; i < kSymbols; ++i) {
                const double mid = 100.0 + i + (tick % 7) * 0.01 + drift;
                PriceQuote quote{app.config.watchlist.symbols[size_t(i)], mid - 0.01, mid + 0.01, mid, std::nullopt};
                app.market.prices.record(quote, now_ms);
                app.state.apply(events::PriceUpdate{std::move(quote)});
            }
            if (tick % (kTicksPerSecond / kFramesPerSecond) == 0) {
                frame.clear(screen);
                tui::render(frame, app);
                benchmark::DoNotOptimize(frame.at(0, 0));
            }
        }
    }
}
BENCHMARK(BM_WatchlistSecond)->Unit(benchmark::kMillisecond);

tui::App& charted_app() {
    static tui::App* app = [] {
        setenv("TAVRIK_KEYRING", "session", 0);
        auto* a = new tui::App(bench_config());
        a->screen.active_symbol = "SYM07";
        a->screen.show_chart = true;
        const int64_t open_ms = 1'700'000'000'000;
        for (int s = 0; s < 23'400; ++s) {
            const double price = 150.0 + 5.0 * std::sin(s / 900.0) + (s % 13) * 0.01;
            a->market.prices.record(PriceQuote{"SYM07", std::nullopt, std::nullopt, price, std::nullopt}, open_ms + s * 1000LL);
        }
        a->state.quotes["SYM07"] = PriceQuote{"SYM07", 151.0, 151.1, 151.05, std::nullopt};
        return a;
    }();
    return *app;
}

void BM_Chart(benchmark::State& state) {
    tui::App& app = charted_app();
    const ui::Rect screen{0, 0, 200, 60};
    ui::Buffer frame(screen);
    const ui::Rect area{0, 7, 200, 52};  // where the orders table would be
    for (auto _ : state) {
        frame.clear(area);
        tui::draw_chart(frame, area, app);
        benchmark::DoNotOptimize(frame.at(100, 30));
    }
}
BENCHMARK(BM_Chart)->Unit(benchmark::kMicrosecond);

void BM_ChartFrame(benchmark::State& state) {
    tui::App& app = charted_app();
    const ui::Rect screen{0, 0, 200, 60};
    ui::Buffer frame(screen);
    for (auto _ : state) {
        frame.clear(screen);
        tui::render(frame, app);
        benchmark::DoNotOptimize(frame.at(100, 30));
    }
}
BENCHMARK(BM_ChartFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
