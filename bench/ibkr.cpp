// The IBKR adapter's order path: from IbkrHandle::place_order being called to
// the whole placeOrder frame readable at TWS, over a loopback socket. The
// adapter adds its checks, the account copy and the client lookup to what
// the wire client does; the sum must stay well under a millisecond.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/loopback_tws.h"
#include "core/ibkr/handle.h"

namespace {

using namespace tavrik;

void BM_PlaceOrderThroughTheHandle(benchmark::State& state) {
    bench::LoopbackTws tws;
    if (!tws.client) return state.SkipWithError("no session");
    ibkr::IbkrHandle handle(tws.client, "DU111", {"DU111"}, false);
    for (auto _ : state) {
        auto placed = handle.place_order("AAPL", "BUY", 100, "LIMIT", 150.25, "DAY", std::nullopt, std::nullopt);
        if (!placed.ok()) return state.SkipWithError("place_order failed");
        const std::string frame = tws.peer().read_frame();
        if (frame == "<eof>" || frame == "<timeout>") return state.SkipWithError("no frame");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlaceOrderThroughTheHandle)->UseRealTime();

}  // namespace
