// The order log: handing a list of orders over must cost the screen thread
// next to nothing, and the logger thread must keep up with a busy session
// (well over a thousand orders a second).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tui/order_logger.h"

namespace {

using tavrik::tui::LogEvent;
using tavrik::Order;

std::vector<Order> orders(size_t count, int64_t version) {
    std::vector<Order> list;
    for (size_t i = 0; i < count; ++i) {
        Order o;
        o.orderId = std::to_string(100000 + i);
        o.orderChainId = o.orderId;
        o.version = version;
        o.instrument = "AAPL";
        o.side = i % 2 ? "BUY" : "SELL";
        o.type = "LIMIT";
        o.status = "WORKING";
        o.finalStatus = false;
        o.quantity = 100;
        o.limitPrice = 187.25;
        o.tif = "DAY";
        o.issueTime = "2024-03-01T14:30:00Z";
        o.transactionTime = "2024-03-01T14:30:01Z";
        list.push_back(std::move(o));
    }
    return list;
}

// The front-end's side: log_orders copies the list into one message.
void BM_HandOverHundredOrders(benchmark::State& state) {
    auto [sender, receiver] = tavrik::make_channel<LogEvent>();
    const tavrik::tui::OrderLogger logger(sender);
    // A consumer that drops the messages, as a logger thread would take them.
    std::thread consumer([rx = std::move(receiver)]() mutable {
        while (auto event = rx.recv()) {
            if (std::holds_alternative<LogEvent::Shutdown>(event->value)) break;
        }
    });
    const auto list = orders(100, 1);
    for (auto _ : state) logger.log_orders("ACC-1", list);
    logger.stop();
    consumer.join();
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_HandOverHundredOrders);

// The logger thread's side: messages of 10 orders into a real database file,
// each order a new version (a new row), until the queue is drained.
void BM_LoggerWritesOrders(benchmark::State& state) {
    char pattern[] = "/tmp/tavrik-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const auto db = dir / "orders.db";
    const int64_t per_round = state.range(0);
    int64_t version = 0;
    for (auto _ : state) {
        auto [sender, receiver] = tavrik::make_channel<LogEvent>();
        for (int64_t i = 0; i < per_round / 10; ++i) {
            sender.send(LogEvent{LogEvent::Orders{"ACC-1", orders(10, ++version)}});
        }
        { auto closed = std::move(sender); }
        const auto status = tavrik::tui::logger_thread(db, std::move(receiver));
        if (!status.ok()) state.SkipWithError(status.error().display().c_str());
    }
    state.SetItemsProcessed(state.iterations() * per_round);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoggerWritesOrders)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
