// The quote path of the DXtrade push channel: Atmosphere frames split,
// QUOTE/TRADE envelopes decoded, price updates folded into the state. And the
// work between an order's pre-check answer and the order request.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/dxtrade/handle.h"
#include "core/dxtrade/order_body.h"
#include "core/dxtrade/types.h"
#include "core/dxtrade/ws.h"
#include "core/state.h"

namespace {

using namespace tavrik;
using namespace tavrik::dxtrade;

struct Recording {
    std::vector<std::string> frames;
    size_t quotes = 0;  // price updates the frames carry
};

// A recorded-looking stream: 60 symbols, frames of one to three messages,
// each message a QUOTE of one to four symbols or now and then a TRADE, with
// the extra members the platform sends along and the length prefixes of the
// Atmosphere framing.
Recording record_frames(size_t count) {
    std::mt19937 rng(7);
    std::vector<std::string> symbols;
    for (const char* s : {"AAPL", "MSFT", "NVDA", "AMZN", "GOOGL", "META", "TSLA", "BRK.B", "JPM", "V"})
        for (int i = 0; i < 6; ++i) symbols.push_back(i == 0 ? s : fmt::format("{}{}", s, i));
    std::vector<double> mid(symbols.size(), 100.0);
    int64_t time = 1700000000000;

    Recording out;
    for (size_t f = 0; f < count; ++f) {
        std::string frame;
        const int messages = 1 + static_cast<int>(rng() % 3);
        for (int m = 0; m < messages; ++m) {
            const bool trade = rng() % 8 == 0;
            const int elements = trade ? 1 : 1 + static_cast<int>(rng() % 4);
            std::string body;
            for (int e = 0; e < elements; ++e) {
                const size_t s = rng() % symbols.size();
                mid[s] += (static_cast<int>(rng() % 21) - 10) * 0.01;
                time += rng() % 40;
                if (!body.empty()) body += ',';
                if (trade) {
                    body += fmt::format(
                        R"({{"symbol":"{}","last":{:.2f},"volume":{},"quantity":{},"time":{},"lastDirection":{}}})",
                        symbols[s], mid[s], 100000 + rng() % 900000, 1 + rng() % 500, time,
                        static_cast<int>(rng() % 3) - 1);
                } else {
                    body += fmt::format(
                        R"({{"symbol":"{}","bid":{:.2f},"ask":{:.2f},"bidSize":{},"askSize":{},"markPrice":{:.3f},)"
                        R"("date":{},"currency":"USD","priceIncrement":0.01}})",
                        symbols[s], mid[s] - 0.01, mid[s] + 0.01, 100 * (1 + rng() % 9), 100 * (1 + rng() % 9),
                        mid[s], time);
                }
                ++out.quotes;
            }
            const std::string envelope =
                fmt::format(R"({{"accountId":null,"type":"{}","body":[{}]}})", trade ? "TRADE" : "QUOTE", body);
            frame += fmt::format("{}|{}|", envelope.size(), envelope);
        }
        out.frames.push_back(std::move(frame));
    }
    return out;
}

AppState state_with_account() {
    AppState state;
    Account account;
    account.id = "1001";
    account.paperMoney = true;
    state.apply(events::Accounts{{account}, account});
    return state;
}

// From frame text to the state's quote map: the whole read-thread-to-screen
// path for market data. Items are quotes.
void QuoteFramesIntoState(benchmark::State& run) {
    const Recording recording = record_frames(2000);
    AppState state = state_with_account();
    for (auto _ : run) {
        for (const std::string& frame : recording.frames) {
            ws::AtmosphereFrame parsed = ws::parse_atmosphere_frame(frame);
            for (DxTradeMessage& message : parsed.messages) ws::apply_message(state, std::move(message));
        }
    }
    benchmark::DoNotOptimize(state.quotes.size());
    run.SetItemsProcessed(static_cast<int64_t>(run.iterations() * recording.quotes));
}
BENCHMARK(QuoteFramesIntoState)->Unit(benchmark::kMillisecond);

// One QUOTE envelope of four symbols, decoded to its price updates.
void DecodeQuoteEnvelope(benchmark::State& run) {
    const std::string text =
        R"({"accountId":null,"type":"QUOTE","body":[)"
        R"({"symbol":"AAPL","bid":189.51,"ask":189.53,"bidSize":200,"askSize":300,"markPrice":189.52,"date":1700000000123},)"
        R"({"symbol":"MSFT","bid":401.1,"ask":401.14,"bidSize":100,"askSize":100,"markPrice":401.12,"date":1700000000125},)"
        R"({"symbol":"NVDA","bid":480.0,"ask":480.05,"bidSize":500,"askSize":200,"markPrice":480.02,"date":1700000000127},)"
        R"({"symbol":"TSLA","bid":234.5,"ask":234.52,"bidSize":900,"askSize":700,"markPrice":234.51,"date":1700000000130}]})";
    size_t updates = 0;
    for (auto _ : run) {
        Result<WsEnvelope> envelope = parse_envelope(text);
        updates += into_broker_events(into_message(std::move(*envelope))).size();
    }
    benchmark::DoNotOptimize(updates);
    run.SetItemsProcessed(static_cast<int64_t>(updates));
}
BENCHMARK(DecodeQuoteEnvelope);

// What place_order does between the pre-check's answer and handing the order
// request to the HTTP client: the log line of the answer and the request with
// its fresh header set (the body text is the pre-check's, reused).
void OrderRequestAfterPreCheck(benchmark::State& run) {
    CookieJar jar;
    jar.merge_set_cookie("JSESSIONID=0123456789abcdef0123456789abcdef");
    jar.merge_set_cookie("DXTFID=fedcba9876543210");
    DxTradeHandle handle("https://trade.example.com", "csrf-0123456789", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
                         std::make_unique<HttpClient>(), jar, std::string("1001"), false);
    OrderTicket ticket{"AAPL", "BUY", 100, "LIMIT", 189.5, "DAY", std::nullopt, std::string("265598")};
    const std::string body = *body_text(order_body(ticket, "1001", request_id(handle.tracking_id())));
    const std::string answer(400, 'x');
    for (auto _ : run) {
        std::string line = fmt::format("[order] pre-check response: {:.500}", answer);
        HttpRequest request{"POST", handle.base_url() + "/api/orders/single", handle.auth_headers(), body};
        benchmark::DoNotOptimize(line);
        benchmark::DoNotOptimize(request);
    }
}
BENCHMARK(OrderRequestAfterPreCheck);

}  // namespace
