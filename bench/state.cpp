// Folding the busiest broker events into the application state.

#include <benchmark/benchmark.h>

#include <string>

#include "core/state.h"

namespace {

using namespace tavrik;

AppState state_with_account() {
    AppState state;
    Account account;
    // The Positions events sent below name this same id, so the two have to change together.
    account.id = "A";
    state.apply(events::Accounts{{account}, account});
    return state;
}

// Quotes stream in many times a second across the watched symbols.
void PriceUpdates(benchmark::State& run) {
    AppState state = state_with_account();
    std::vector<std::string> symbols;
    for (int i = 0; i < 64; ++i) symbols.push_back("SYM" + std::to_string(i));
    size_t n = 0;
    for (auto _ : run) {
        PriceQuote quote;
        // The increment happens here, so the bid below sees the next n: the first quote is SYM0
        // with n = 1 and a bid of 101. SYM0 comes round again at n = 65, and 65 % 7 = 2 gives 102,
        // so a symbol's price differs from its previous one on each visit.
        quote.symbol = symbols[n++ % symbols.size()];
        quote.bid = 100.0 + static_cast<double>(n % 7);
        quote.ask = quote.bid.value() + 0.01;
        state.apply(events::PriceUpdate{std::move(quote)});
    }
    benchmark::DoNotOptimize(state.quotes.size());
}
BENCHMARK(PriceUpdates);

// A full position list whose symbols are looked up among many instruments.
void PositionsWithSymbolFillIn(benchmark::State& run) {
    AppState state = state_with_account();
    events::Instruments instruments;
    for (int i = 0; i < run.range(0); ++i) {
        Instrument instrument;
        instrument.id = std::to_string(i);
        instrument.symbol = "SYM" + std::to_string(i);
        instruments.instruments.push_back(std::move(instrument));
    }
    state.apply(std::move(instruments));

    std::vector<Position> positions(100);
    for (size_t i = 0; i < positions.size(); ++i) {
        // Spreads the 100 ids evenly over the instruments: with 5000 they are 0, 50, 100 up to
        // 4950, with 100 they are 0 to 99. The result stays below range(0), so each id matches an
        // instrument applied above.
        positions[i].positionKey = PositionKey{std::to_string(static_cast<int64_t>(i) * run.range(0) / 100), {}};
    }
    for (auto _ : run) state.apply(events::Positions{"A", positions});
    benchmark::DoNotOptimize(state.positions.size());
}
BENCHMARK(PositionsWithSymbolFillIn)->Arg(100)->Arg(5000);

}  // namespace
