// Time & sales and level 2 on IBKR: what a busy stock's second costs — 500
// tape prints and 200 depth updates, from the bytes TWS sends to the events
// in the front-end's channel. The goal is at most 2 % of one core with the
// panes up, so a second of traffic must take under 20 ms here.
//
//   BM_OneSecondOfTapeAndBook: one thread: frames cut from the bytes,
//     decoded, prints made and batched as the tape thread batches them (a
//     batch every 20 ms), rows folded into the book and the book sent after
//     each batch, the tape kept per symbol (TapeLog, as the pane keeps it).
//     "core_share_%" is the second's cost as a share of one core.
//   BM_OneSecondThroughTheSession: the same bytes over a loopback socket
//     with the real session (reader thread, routing by request id) and the
//     tape thread's feed pumping into the channel on the benchmark's thread.
//   BM_OneSecondWithThePanesUp: the first, with the front-end's side too:
//     each batch folded into the App's panes and a 200×60 frame drawn with
//     the tape and the ladder up, as the loop draws once per frame gap.
//   BM_FrameWithTheLadder: one 200×60 frame with both panes up, the tape
//     holding its 2,000 prints and the book ten rows a side whose sizes
//     move; the goal is at most 1 ms a frame ("frame_ms").

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <thread>

#include "bench/drain_events.h"
#include "bench/loopback_tws.h"
#include "core/events.h"
#include "core/ibkr/depth_book.h"
#include "core/ibkr/tape_book_feed.h"
#include "core/ibkr/tws/framing.h"
#include "core/ibkr/tws/incoming.h"
#include "core/tape_log.h"
#include "tests/tws/wire_text.h"
#include "tui/app.h"
#include "tui/market_panes.h"
#include "tui/render.h"

namespace {

using namespace tavrik;

constexpr int kPrints = 500;
constexpr int kRows = 200;
constexpr int kBatches = 50;  // one per 20 ms

// One second of traffic, interleaved as it arrives: 10 prints and 4 row
// updates per 20 ms; the rows update the ten levels of each side in turn,
// with a delete and an insert now and then.
std::string one_second(const std::string& tape_id, const std::string& book_id) {
    std::string bytes;
    // The book's first picture: ten rows a side.
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 10; ++i) {
            const std::string price = side == 1 ? "189." + std::to_string(20 - i) : "189." + std::to_string(30 + i);
            bytes += tws::frame(tws::testing::wire("13|1|" + book_id + "|" + std::to_string(i) + "|ARCA|0|" +
                                                   std::to_string(side) + "|" + price + "|300|1|"));
        }
    }
    int row = 0;
    for (int batch = 0; batch < kBatches; ++batch) {
        for (int i = 0; i < kPrints / kBatches; ++i) {
            const int n = batch * (kPrints / kBatches) + i;
            bytes += tws::frame(tws::testing::wire("99|" + tape_id + "|2|" + std::to_string(1765872061 + n / 500) + "|189." +
                                                   std::to_string(20 + n % 11) + "|" + std::to_string(100 + n % 7) +
                                                   "|" + std::to_string(n % 4) + "|NASDAQ| T|"));
        }
        for (int i = 0; i < kRows / kBatches; ++i, ++row) {
            const std::string position = std::to_string(row % 10);
            const std::string side = std::to_string(row % 2);
            // Every 20th row a delete and an insert of the same level, else an update.
            const bool churn = row % 20 == 0;
            const std::string op = churn ? (row % 40 == 0 ? "2" : "0") : "1";
            bytes += tws::frame(tws::testing::wire("13|1|" + book_id + "|" + position + "|NSDQ|" + op + "|" + side +
                                                   "|189." + std::to_string(25 + row % 5) + "|" +
                                                   std::to_string(100 * (1 + row % 9)) + "|1|"));
        }
    }
    return bytes;
}

using bench::drain;

// The tape thread's work on one second of bytes, as its feed does it: frames
// cut and decoded, prints batched, rows folded into a book; `sent` gets each
// batch and the book (when it changed) every 20 ms of traffic and once at
// the end. False when a frame does not decode.
template <typename Sent>
bool replay_second(const std::string& bytes, Sent sent) {
    ibkr::DepthBook book;
    events::Tape batch{"AAPL", {}};
    bool book_changed = false;
    tws::FrameBuffer frames(tws::kMaxFrameBytes);
    frames.append(bytes);
    const auto send_batch = [&] {
        sent(std::move(batch), book_changed ? std::optional<events::Book>(events::Book{"AAPL", book.bids(), book.asks()})
                                            : std::nullopt);
        batch = events::Tape{"AAPL", {}};
        book_changed = false;
    };
    int since_batch = 0;
    for (auto frame = frames.next(); frame.ok() && *frame; frame = frames.next()) {
        auto message = tws::decode_message(**frame);
        if (!message.ok()) return false;
        if (auto* tick = std::get_if<tws::TickByTick>(&*message)) {
            if (auto print = ibkr::tape_print(*tick)) batch.prints.push_back(std::move(*print));
        } else if (auto* row = std::get_if<tws::DepthUpdate>(&*message)) {
            book_changed = book.apply(*row) || book_changed;
        }
        if (++since_batch == (kPrints + kRows) / kBatches) {
            send_batch();
            since_batch = 0;
        }
    }
    send_batch();
    return true;
}

// Sends the batch (when it holds prints) and the book (when given).
void send(const EventSender& sender, events::Tape batch, std::optional<events::Book> book) {
    if (!batch.prints.empty()) sender.send(std::move(batch));
    if (book) sender.send(std::move(*book));
}

void BM_OneSecondOfTapeAndBook(benchmark::State& state) {
    const std::string bytes = one_second("1073741824", "1073741825");
    auto [sender, receiver] = make_channel<BrokerEvent>();
    TapeLog kept;
    std::int64_t prints = 0;
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool read = replay_second(bytes, [&](events::Tape batch, std::optional<events::Book> book) {
            prints += static_cast<std::int64_t>(batch.prints.size());
            if (!batch.prints.empty()) kept.add(batch);
            send(sender, std::move(batch), std::move(book));
            drain(receiver);
        });
        if (!read) return state.SkipWithError("decode failed");
        spent += std::chrono::steady_clock::now() - start;
    }
    if (prints != state.iterations() * kPrints) state.SkipWithError("prints lost");
    state.SetItemsProcessed(state.iterations() * (kPrints + kRows));
    // One iteration is one second of traffic: its cost over a second is the share of a core.
    state.counters["core_share_%"] =
        100.0 * std::chrono::duration<double>(spent).count() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OneSecondOfTapeAndBook);

void BM_OneSecondThroughTheSession(benchmark::State& state) {
    bench::LoopbackTws tws;
    if (!tws.client) return state.SkipWithError("no session");
    ibkr::TapeBookFeed feed(std::chrono::milliseconds(0));
    feed.follow_tape("AAPL");
    feed.follow_book("AAPL");
    auto [sender, receiver] = make_channel<BrokerEvent>();
    if (!feed.pump(*tws.client, sender, std::chrono::milliseconds(0))) return state.SkipWithError("no feed");
    const std::string tape_request = tws.peer().read_frame();  // 97|<id>|...
    const std::string book_request = tws.peer().read_frame();  // 10|5|<id>|...
    const std::string tape_id = tape_request.substr(3, tape_request.find('|', 3) - 3);
    const std::string book_id = book_request.substr(5, book_request.find('|', 5) - 5);
    const std::string bytes = one_second(tape_id, book_id);
    drain(receiver);
    for (auto _ : state) {
        std::thread writer([&] { tws.peer().send_bytes(bytes); });
        std::int64_t prints = 0;
        while (prints < kPrints) {
            if (!feed.pump(*tws.client, sender, std::chrono::milliseconds(20))) return state.SkipWithError("closed");
            std::optional<BrokerEvent> event;
            while (receiver.try_recv(event) == RecvStatus::Value) {
                if (const auto* tape = std::get_if<events::Tape>(&*event)) prints += static_cast<std::int64_t>(tape->prints.size());
                event.reset();
            }
        }
        writer.join();
    }
    state.SetItemsProcessed(state.iterations() * (kPrints + kRows));
}
BENCHMARK(BM_OneSecondThroughTheSession)->UseRealTime();

// An App on screen with AAPL active and quoted, the tape and the ladder up
// and following AAPL.
void panes_up(tui::App& app) {
    app.screen.active_symbol = "AAPL";
    app.state.quotes["AAPL"] = PriceQuote{"AAPL", 189.20, 189.30, 189.25, std::nullopt};
    app.market_panes.shown.tape_shown = true;
    app.market_panes.shown.book_shown = true;
    app.market_panes.asked = {"AAPL", "AAPL"};
}

Config bench_config() {
    Config config;
    config.broker.base_url = "https://dx.example";
    return config;
}

void BM_OneSecondWithThePanesUp(benchmark::State& state) {
    setenv("TAVRIK_KEYRING", "session", 0);  // the App reads the stored login: never the user's own ring
    const std::string bytes = one_second("1073741824", "1073741825");
    auto [sender, receiver] = make_channel<BrokerEvent>();
    tui::App app(bench_config());
    panes_up(app);
    ui::Buffer frame(ui::Rect{0, 0, 200, 60});
    std::chrono::steady_clock::duration spent{};
    std::deque<BrokerEvent> arrived;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool read = replay_second(bytes, [&](events::Tape batch, std::optional<events::Book> book) {
            send(sender, std::move(batch), std::move(book));
            // The loop's turn: the events folded in, the frame drawn.
            receiver.try_recv_all(arrived);
            for (BrokerEvent& event : arrived) tui::take_market_event(app, event);
            arrived.clear();
            frame.clear(frame.area());
            tui::render(frame, app);
            benchmark::DoNotOptimize(frame.at(0, 0));
        });
        if (!read) return state.SkipWithError("decode failed");
        spent += std::chrono::steady_clock::now() - start;
    }
    const auto sent = static_cast<std::size_t>(state.iterations()) * kPrints;
    if (app.market_panes.prints["AAPL"].size() != std::min(sent, kTapeKeep)) state.SkipWithError("prints not kept");
    if (!app.market_panes.book) state.SkipWithError("no book on screen");
    state.SetItemsProcessed(state.iterations() * (kPrints + kRows));
    state.counters["core_share_%"] =
        100.0 * std::chrono::duration<double>(spent).count() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OneSecondWithThePanesUp)->Unit(benchmark::kMillisecond);

void BM_FrameWithTheLadder(benchmark::State& state) {
    setenv("TAVRIK_KEYRING", "session", 0);
    tui::App app(bench_config());
    panes_up(app);
    events::Tape tape{"AAPL", {}};
    for (int i = 0; i < static_cast<int>(kTapeKeep); ++i) {
        tape.prints.push_back({1'765'872'061'000 + i * 100, 189.20 + (i % 11) * 0.01, double(100 + i % 7),
                               i % 2 ? "NASDAQ" : "ARCA", static_cast<std::uint8_t>(i % 13 == 0 ? 2 : 0)});
    }
    BrokerEvent prints = std::move(tape);
    tui::take_market_event(app, prints);
    events::Book book{"AAPL", {}, {}};
    for (int i = 0; i < 10; ++i) {
        book.bids.push_back({189.20 - i * 0.01, double(100 * (i + 1)), "ARCA"});
        book.asks.push_back({189.30 + i * 0.01, double(100 * (10 - i)), "NSDQ"});
    }
    ui::Buffer frame(ui::Rect{0, 0, 200, 60});
    int turn = 0;
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The ladder moves every frame: a new book as the stream sends it.
        book.bids[static_cast<std::size_t>(turn % 10)].size = 100.0 * (1 + turn % 17);
        BrokerEvent next = book;
        tui::take_market_event(app, next);
        ++turn;
        frame.clear(frame.area());
        tui::render(frame, app);
        benchmark::DoNotOptimize(frame.at(0, 0));
        spent += std::chrono::steady_clock::now() - start;
    }
    state.counters["frame_ms"] =
        1000.0 * std::chrono::duration<double>(spent).count() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameWithTheLadder)->Unit(benchmark::kMicrosecond);

}  // namespace
