// One whole frame of the main screen with a heavy day: 10,000 session
// orders (a tenth of them fills that open or close positions) and 200
// positions; again with the order form open and its symbol search's eight
// suggestions under the Symbol field, an answer taken each frame (the frame
// stays within 2 ms). A frame is what the loop does every turn: merge the state's
// orders into the session's, sort them, match the realised P&L, render into
// a buffer and compare it with the previous frame cell by cell, as the
// terminal does before writing.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <fmt/format.h>

#include "tui/app.h"
#include "tui/model/orders.h"
#include "tui/model/symbol_search.h"
#include "tui/model/realised_pnl.h"
#include "tui/render.h"

namespace {

using namespace tavrik;

constexpr int kOrders = 10'000;
constexpr int kPositions = 200;

std::string symbol(int i) { return fmt::format("SYM{:03}", i % kPositions); }

Order make_order(int i) {
    Order o;
    o.account = "ACC-1";
    o.orderId = std::to_string(500000 + i);
    o.orderChainId = std::to_string(100000 + i);
    o.version = 3;
    o.instrument = symbol(i);
    o.side = i % 2 ? "SELL" : "BUY";
    o.type = "LIMIT";
    o.tif = "DAY";
    o.quantity = 100;
    o.limitPrice = 50.0 + i % 97;
    const std::string time = fmt::format("2024-05-01T{:02}:{:02}:{:02}Z", 9 + i / 3600 % 8, i / 60 % 60, i % 60);
    o.issueTime = time;
    o.transactionTime = time;
    if (i % 10 == 0) {
        o.status = "FILLED";
        o.averagePrice = 50.0 + i % 89;
        o.filledQuantity = 100;
        OrderLeg leg;
        leg.instrument = o.instrument;
        leg.positionEffect = i % 20 == 0 ? "OPENING" : "CLOSING";
        o.legs = std::vector<OrderLeg>{leg};
    } else {
        o.status = i % 3 ? "WORKING" : "CANCELLED";
    }
    return o;
}

Config bench_config() {
    Config config;
    config.broker.base_url = "https://dx.example";
    return config;
}

// The App as it is after a long session: every order seen, the last batch
// of 100 still in the state, 200 positions with quotes.
void fill(tui::App& app) {
    Account account;
    account.id = "ACC-1";
    account.paperMoney = true;
    app.state.apply(events::Accounts{{account}, account});
    // Orders arrive in messages of 100, each merged as it is applied.
    for (int batch = 0; batch < kOrders; batch += 100) {
        std::vector<Order> orders;
        for (int i = batch; i < batch + 100; ++i) orders.push_back(make_order(i));
        app.state.apply(events::Orders{"ACC-1", std::move(orders)});
        app.sync_session_orders();
    }
    for (int i = 0; i < kPositions; ++i) {
        Position p;
        p.symbol = symbol(i);
        p.quantity = i % 7 ? 100.0 * (i % 5) : -50.0;
        p.cost = 1000.0 + i;
        p.costBasis = 990.0 + i;
        app.state.positions.push_back(p);
        app.state.quotes[*p.symbol] = PriceQuote{*p.symbol, 10.0 + i, 10.1 + i, 10.05 + i, std::nullopt};
    }
    AccountMetrics m;
    m.equity = 100000;
    m.openPl = -120.5;
    app.state.metrics = m;
    app.screen.active_symbol = symbol(3);
    app.select_row(tui::Focus::Positions, 3);
    app.select_row(tui::Focus::Orders, 5000);
    app.screen.focus = tui::Focus::Orders;
}

size_t changed_cells(const ui::Buffer& previous, const ui::Buffer& next) {
    if (previous.area() != next.area()) return next.area().area();
    size_t changed = 0;
    for (uint16_t y = 0; y < next.area().height; ++y) {
        for (uint16_t x = 0; x < next.area().width; ++x) changed += !(previous.at(x, y) == next.at(x, y));
    }
    return changed;
}

double resident_mb() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_Frame(benchmark::State& state) {
    setenv("TAVRIK_KEYRING", "session", 0);  // the App reads the stored login: never the user's own ring
    const double before = resident_mb();
    tui::App app(bench_config());
    fill(app);
    const ui::Rect screen{0, 0, 200, 60};
    ui::Buffer previous(screen);
    ui::Buffer frame(screen);
    size_t changed = 0;
    for (auto _ : state) {
        app.sync_session_orders();
        frame.clear(screen);
        tui::render(frame, app);
        changed = changed_cells(previous, frame);
        std::swap(previous, frame);
        benchmark::DoNotOptimize(changed);
    }
    state.counters["session_orders"] = double(app.orders.session_orders.size());
    state.counters["resident_MB"] = resident_mb();
    state.counters["app_MB"] = resident_mb() - before;
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

// The same frame when an order message changed an order since the last one:
// the sorted list and the P&L are rebuilt from all 10,000 orders.
void BM_FrameAfterOrderUpdate(benchmark::State& state) {
    setenv("TAVRIK_KEYRING", "session", 0);
    tui::App app(bench_config());
    fill(app);
    const ui::Rect screen{0, 0, 200, 60};
    ui::Buffer previous(screen);
    ui::Buffer frame(screen);
    int64_t version = 3;
    for (auto _ : state) {
        app.state.orders.front().version = ++version;
        app.sync_session_orders();
        frame.clear(screen);
        tui::render(frame, app);
        benchmark::DoNotOptimize(changed_cells(previous, frame));
        std::swap(previous, frame);
    }
}
BENCHMARK(BM_FrameAfterOrderUpdate)->Unit(benchmark::kMicrosecond);

// The same heavy frame with the details popup or the short-locate window
// open over it (a session's 50 locates, offers counting down): what each
// adds to a frame, drawn every turn while it is open.
void BM_FrameWithPopup(benchmark::State& state) {
    setenv("TAVRIK_KEYRING", "session", 0);
    tui::App app(bench_config());
    fill(app);
    const std::string active = symbol(0);
    app.screen.active_symbol = active;
    if (state.range(0) == 0) {
        Instrument instrument;
        instrument.symbol = active;
        instrument.description = "Benchmark Corp.";
        instrument.priceIncrement = 0.01;
        instrument.quantityIncrement = 1;
        instrument.tradingHours = "Mon-Fri 09:30-16:00 America/New_York";
        instrument.additionalFields = std::map<std::string, std::string>{{"exchange", "NASDAQ"}, {"shortable", "true"}};
        app.instrument_details.by_symbol[active] = {instrument, {}};
        app.instrument_details.shown = active;
        app.screen.mode = tui::Mode::Details;
    } else {
        for (int i = 0; i < 50; ++i) {
            ShortLocateRequest locate;
            locate.id = std::to_string(30001 + i);
            locate.symbol = active;
            locate.requestedQuantity = 100;
            locate.status = ShortLocateStatus::Quoted;
            locate.quote = ShortLocateQuote{epoch_ms_to_iso(4'102'444'800'000), 100, 0.03, 3.0};
            app.state.shortLocates.push_back(locate);
        }
        app.locate_window.symbol = active;
        app.locate_window.selected = "30001";
        app.screen.mode = tui::Mode::Locates;
    }
    const ui::Rect screen{0, 0, 200, 60};
    ui::Buffer previous(screen);
    ui::Buffer frame(screen);
    for (auto _ : state) {
        app.sync_session_orders();
        frame.clear(screen);
        tui::render(frame, app);
        benchmark::DoNotOptimize(changed_cells(previous, frame));
        std::swap(previous, frame);
    }
    state.SetLabel(state.range(0) == 0 ? "details" : "locates");
}
BENCHMARK(BM_FrameWithPopup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The order form open on "SYM" with the broker's eight suggestions listed
// and one chosen; each frame a newer answer comes in (as while typing) and
// is drawn.
void BM_FrameWithSuggestionsOpen(benchmark::State& state) {
    setenv("TAVRIK_KEYRING", "session", 0);
    tui::App app(bench_config());
    fill(app);
    app.screen.mode = tui::Mode::OrderEntry;
    app.screen.order_entry.symbol = "SYM";
    app.screen.order_entry.focused_field = tui::OrderEntry::kSymbol;
    std::vector<SymbolSuggest> found;
    for (int i = 0; i < 8; ++i) {
        found.push_back(SymbolSuggest{std::to_string(i), symbol(i), fmt::format("Symbol number {} Holdings Inc.", i),
                                      std::string("STOCK")});
    }
    const ui::Rect screen{0, 0, 200, 60};
    ui::Buffer previous(screen);
    ui::Buffer frame(screen);
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1714560000));
    bool longer = false;
    for (auto _ : state) {
        // Typing goes on: SYM, SYM0, SYM, … each asked and answered.
        longer = !longer;
        tui::search_typed(app.symbol_search, longer ? "SYM0" : "SYM");
        now += tui::kSearchGap;
        const std::optional<tui::SearchRequest> request = tui::search_due(app.symbol_search, now);
        if (request) tui::take_suggestions(app.symbol_search, request->seq, found);
        tui::move_choice(app.symbol_search, true);
        app.sync_session_orders();
        frame.clear(screen);
        tui::render(frame, app);
        benchmark::DoNotOptimize(changed_cells(previous, frame));
        std::swap(previous, frame);
    }
    state.counters["rows"] = double(app.symbol_search.suggestions.size());
}
BENCHMARK(BM_FrameWithSuggestionsOpen)->Unit(benchmark::kMicrosecond);

std::vector<const Order*> session_order_list(const tui::App& app) {
    std::vector<const Order*> orders;
    for (const auto& [key, order] : app.orders.session_orders) orders.push_back(&order);
    return orders;
}

// The sorted order list alone, which the loop rebuilds when an order changed.
void BM_SortedOrders(benchmark::State& state) {
    setenv("TAVRIK_KEYRING", "session", 0);
    tui::App app(bench_config());
    fill(app);
    const std::vector<const Order*> orders = session_order_list(app);
    for (auto _ : state) benchmark::DoNotOptimize(tui::sorted_orders(orders));
}
BENCHMARK(BM_SortedOrders)->Unit(benchmark::kMicrosecond);

// The realised P&L matching alone.
void BM_RealisedPnl(benchmark::State& state) {
    setenv("TAVRIK_KEYRING", "session", 0);
    tui::App app(bench_config());
    fill(app);
    const std::vector<const Order*> rows = tui::sorted_orders(session_order_list(app));
    for (auto _ : state) benchmark::DoNotOptimize(tui::realised_pnl(rows, app.state.positions));
}
BENCHMARK(BM_RealisedPnl)->Unit(benchmark::kMicrosecond);

}  // namespace
