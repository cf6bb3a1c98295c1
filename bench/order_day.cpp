// The resident memory of a busy day: the simulated platform pushes 10,000
// orders of 20 symbols (100 ORDERS messages of 100, working, cancelled,
// rejected and filled ones with opening and closing legs) over the real push
// channel; the loop folds them into the state and the session's orders, the
// order log writes them to SQLite and the orders table is drawn. Then the
// process's resident set is read, as a user of the terminal would see it.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "bench/live_session.h"
#include "tui/heap.h"
#include "tui/order_logger.h"

namespace {

using namespace tavrik;
using namespace tavrik::bench;

constexpr int64_t kOrders = 10'000;

// VmRSS or VmHWM of this process in MiB.
double status_mib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return 0;
}

double threads() {
    std::error_code ignored;
    double count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ignored);
         it != std::filesystem::directory_iterator(); it.increment(ignored))
        ++count;
    return count;
}

int64_t logged_rows() {
    sqlite3* db = nullptr;
    int64_t rows = 0;
    if (sqlite3_open_v2(tui::order_db_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM orders", -1, &count, nullptr) == SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW)
            rows = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return rows;
}

PlatformProcess* g_platform = nullptr;

void BM_OrderDayResident(benchmark::State& state) {
    for (auto _ : state) {
        private_environment();
        const double at_start = status_mib("VmRSS");
        tui::App app(session_config(g_platform->base_url()));
        connect_app(app);
        MemoryTerminal terminal;
        ui::Buffer frame;
        app.screen.focus = tui::Focus::Orders;
        app.select_row(tui::Focus::Orders, 0);
        const auto start = SteadyClock::now();
        g_platform->request('o');
        turn_until(app, terminal, frame, [&] {
            return int64_t(app.orders.session_orders.size()) >= kOrders && terminal.shows(" Orders (10000)");
        });
        const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
        g_platform->acknowledged();
        turn_until(app, terminal, frame, [&] { return logged_rows() >= kOrders; });
        state.SetIterationTime(seconds);
        state.counters["session_orders"] = double(app.orders.session_orders.size());
        state.counters["resident_MiB"] = status_mib("VmRSS");
        state.counters["peak_resident_MiB"] = status_mib("VmHWM");
        state.counters["resident_at_start_MiB"] = at_start;
        state.counters["resident_file_MiB"] = status_mib("RssFile");
        state.counters["resident_anon_MiB"] = status_mib("RssAnon");
        state.counters["heap_in_use_MiB"] = double(mallinfo2().uordblks) / (1024.0 * 1024.0);
        state.counters["threads"] = threads();
        tui::do_disconnect(app);
    }
}
BENCHMARK(BM_OrderDayResident)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The heap set up as tavrik-tui sets it up; the platform is forked
    // before any thread exists.
    tui::use_one_heap_arena();
    PlatformProcess platform(0, kOrders);
    g_platform = &platform;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
