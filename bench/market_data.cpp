// Quotes on IBKR: tickPrice messages from the bytes TWS sends to PriceUpdate
// events in the front-end's channel. Quotes arrive several times a second per
// symbol and in bursts after a reconnect, so this path must stay far above a
// million ticks per second on one core.
//
//   BM_TickPriceToEventChannel: one thread, one core: frames cut from 64 KiB
//     reads, decoded, turned into quote updates and sent into the event
//     channel, which is drained as the front-end drains it.
//   BM_TickPriceThroughTheSession: the same over a loopback socket with the
//     real session (reader thread, routing by request id) and the quote feed
//     pumping into the channel on the benchmark's thread.

#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include "bench/drain_events.h"
#include "bench/loopback_tws.h"
#include "core/events.h"
#include "core/ibkr/quote_feed.h"
#include "core/ibkr/quote_mapping.h"
#include "core/ibkr/tws/client.h"
#include "core/ibkr/tws/field_writer.h"
#include "core/ibkr/tws/framing.h"
#include "core/ibkr/tws/incoming.h"
#include "tests/tws/wire_text.h"

namespace {

using namespace tavrik;

// Bid, ask and last of one request, in turn, with moving prices.
std::string tick_stream(const std::string& req_id, int ticks) {
    static const char* const kTypes[] = {"1", "2", "4"};
    std::string bytes;
    for (int i = 0; i < ticks; ++i) {
        const std::string price = std::to_string(189 + i % 7) + "." + std::to_string(10 + i % 89);
        bytes += tws::frame(tws::testing::wire("1|6|" + req_id + "|" + kTypes[i % 3] + "|" + price + "|300|1|"));
    }
    return bytes;
}

using bench::drain;

void BM_TickPriceToEventChannel(benchmark::State& state) {
    const int batch = 3000;
    const std::string bytes = tick_stream("1073741824", batch);
    auto [sender, receiver] = make_channel<BrokerEvent>();
    const std::string symbol = "AAPL";
    std::optional<int> data_type;
    std::int64_t events = 0;
    for (auto _ : state) {
        tws::FrameBuffer frames(tws::kMaxFrameBytes);
        for (std::size_t at = 0; at < bytes.size(); at += 65536) {
            frames.append(std::string_view(bytes).substr(at, 65536));
            for (auto frame = frames.next(); frame.ok() && *frame; frame = frames.next()) {
                auto message = tws::decode_message(**frame);
                if (!message.ok()) return state.SkipWithError("decode failed");
                auto* tick = std::get_if<tws::TickPrice>(&*message);
                if (!tick) return state.SkipWithError("not a tickPrice");
                auto quote = ibkr::quote_from_market_data(symbol, tws::MarketData(std::move(*tick)), data_type);
                if (quote) sender.send(events::PriceUpdate{std::move(*quote)});
            }
        }
        events += drain(receiver);
    }
    if (events != state.iterations() * batch) state.SkipWithError("events lost");
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_TickPriceToEventChannel);

void BM_TickPriceThroughTheSession(benchmark::State& state) {
    bench::LoopbackTws tws;
    if (!tws.client) return state.SkipWithError("no session");
    ibkr::QuoteFeed feed(3);
    if (!feed.follow(*tws.client, "AAPL").ok()) return state.SkipWithError("no quote request");
    tws.peer().read_frame();                                // reqMarketDataType
    const std::string data_request = tws.peer().read_frame();  // reqMktData: 1|11|<id>|...
    const std::string req_id = data_request.substr(5, data_request.find('|', 5) - 5);

    const int batch = 3000;
    const std::string bytes = tick_stream(req_id, batch);
    auto [sender, receiver] = make_channel<BrokerEvent>();
    for (auto _ : state) {
        std::thread writer([&] { tws.peer().send_bytes(bytes); });
        std::int64_t received = 0;
        while (received < batch) {
            if (!feed.pump(sender, std::chrono::seconds(5))) return state.SkipWithError("channel closed");
            received += drain(receiver);
        }
        writer.join();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_TickPriceThroughTheSession)->UseRealTime();

}  // namespace
