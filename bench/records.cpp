// Reading and writing orders: every pushed order passes through both, once
// on its way into the state and once into the order log.

#include <benchmark/benchmark.h>

#include "core/json.h"

namespace {

// Both benchmarks start from this text, so a change here shifts both timings. The ids are JSON
// numbers while averagePrice is the string "NaN", on the order as well as on its leg.
const char* kOrderText = R"({
    "account": "ACC-1", "orderId": 981234, "orderCode": "OC7", "version": 3,
    "clientOrderId": "cli-1", "actionCode": "NEW", "legCount": 1, "type": "LIMIT",
    "instrument": "AAPL", "status": "WORKING", "finalStatus": false, "side": "BUY", "tif": "DAY",
    "legs": [{"instrument": "AAPL", "positionEffect": "OPEN", "price": 187.25, "legRatio": 1,
              "quantity": 100, "filledQuantity": 0, "remainingQuantity": 100, "averagePrice": "NaN"}],
    "issueTime": "2024-03-01T14:30:00Z", "transactionTime": "2024-03-01T14:30:01Z",
    "orderChainId": 981230, "quantity": 100, "limitPrice": 187.25, "averagePrice": "NaN",
    "filledQuantity": 0, "remainingQuantity": 100, "timeInForce": "DAY",
    "instruments": [{"symbol": "AAPL", "id": 3438}], "createdTime": 1709303400000
})";

// Times the JSON parse and the conversion to an order together, as both run inside the loop. The
// parse result is dereferenced without a check, so kOrderText has to stay valid JSON.
void BM_ParseAndReadOrder(benchmark::State& state) {
    for (auto _ : state) {
        auto value = tavrik::parse_json(kOrderText);
        auto order = tavrik::order_from_json(*value);
        benchmark::DoNotOptimize(order);
    }
}
BENCHMARK(BM_ParseAndReadOrder);

void BM_WriteOrder(benchmark::State& state) {
    // Parsed once ahead of the loop, which leaves the parse out of the time and measures
    // order_to_json alone.
    const auto order = *tavrik::order_from_json(*tavrik::parse_json(kOrderText));
    for (auto _ : state) {
        auto text = tavrik::order_to_json(order);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_WriteOrder);

}  // namespace
