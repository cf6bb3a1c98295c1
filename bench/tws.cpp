// The TWS client's hot paths: decoding openOrder records (every order update
// brings one), cutting frames and routing them to the order stream over a real
// socket, and how soon a placed order is on the wire.

#include <benchmark/benchmark.h>

#include <thread>

#include "bench/loopback_tws.h"
#include "core/ibkr/tws/client.h"
#include "core/ibkr/tws/field_writer.h"
#include "core/ibkr/tws/framing.h"
#include "core/ibkr/tws/incoming.h"
#include "core/ibkr/tws/outgoing.h"
#include "tests/tws/vectors.h"
#include "tests/tws/wire_text.h"

namespace {

using namespace tavrik::tws;
using tavrik::tws::testing::wire;

void BM_DecodeOpenOrder(benchmark::State& state) {
    const std::string payload = wire(state.range(0) == 0 ? vectors::kOpenOrderMarket : vectors::kOpenOrderAlgoCondition);
    for (auto _ : state) {
        auto message = decode_message(payload);
        benchmark::DoNotOptimize(message);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) == 0 ? "market order" : "algo + condition");
}
BENCHMARK(BM_DecodeOpenOrder)->Arg(0)->Arg(1);

// Frames arriving in 64 KiB reads, cut and decoded: the reader thread's loop
// without the socket.
void BM_FrameAndDecode(benchmark::State& state) {
    std::string stream;
    const std::string open_order = frame(wire(vectors::kOpenOrderMarket));
    const std::string status = frame(wire("3|13|Filled|100|0|196.52|1376327563|0|196.52|100||0|"));
    while (stream.size() < 64 * 1024) stream += open_order + status;
    std::int64_t messages = 0;
    for (auto _ : state) {
        FrameBuffer buffer(kMaxFrameBytes);
        for (std::size_t at = 0; at < stream.size(); at += 65536) {
            buffer.append(std::string_view(stream).substr(at, 65536));
            for (auto f = buffer.next(); f.ok() && *f; f = buffer.next()) {
                auto message = decode_message(**f);
                benchmark::DoNotOptimize(message);
                ++messages;
            }
        }
    }
    state.SetItemsProcessed(messages);
}
BENCHMARK(BM_FrameAndDecode);

// From the server's write to the record in the caller's hands: framing,
// decoding and routing by the reader thread, over a real socket.
void BM_RouteOpenOrdersToTheStream(benchmark::State& state) {
    tavrik::bench::LoopbackTws tws;
    if (!tws.client) return state.SkipWithError("no session");
    auto stream = tws.client->order_updates();
    const std::int64_t batch = 1000;
    std::string bytes;
    for (std::int64_t i = 0; i < batch; ++i) bytes += frame(wire(vectors::kOpenOrderMarket));
    for (auto _ : state) {
        std::thread writer([&] { tws.peer().send_bytes(bytes); });
        for (std::int64_t i = 0; i < batch; ++i) {
            auto next = stream->next(std::chrono::seconds(5));
            if (!next.is_record()) return state.SkipWithError("stream ended");
        }
        writer.join();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_RouteOpenOrdersToTheStream)->UseRealTime();

// placeOrder called → the whole frame readable at the server.
void BM_PlaceOrderOnTheSocket(benchmark::State& state) {
    tavrik::bench::LoopbackTws tws;
    if (!tws.client) return state.SkipWithError("no session");
    Order order;
    order.action = "BUY";
    order.total_quantity = Decimal::from_int(100);
    order.order_type = "LMT";
    order.lmt_price = 150.25;
    order.account = "DU111";
    const Contract aapl = stock_contract("AAPL");
    const std::size_t frame_size = frame(encode_place_order(7, aapl, order).value()).size();
    for (auto _ : state) {
        if (!tws.client->place_order(7, aapl, order).ok()) return state.SkipWithError("send failed");
        if (tws.peer().read_exact(frame_size).size() != frame_size) return state.SkipWithError("no frame");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlaceOrderOnTheSocket)->UseRealTime();

}  // namespace
