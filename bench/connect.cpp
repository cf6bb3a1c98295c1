// How long a connect takes against tavrik-sim, with the adapters' own waits
// (no test timings). BM_Connect*: from the adapter's connect to a session
// whose positions are known, either in the state the connect returned or
// from the push stream's first positions. BM_KeyToPositions*: what the
// trader waits for, from `c` through the real loop and its connect thread
// to a drawn frame that says CONNECTED and lists the positions. Goals:
// DXtrade 0.5 s, IBKR 0.3 s.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <variant>

#include "core/dxtrade/connect.h"
#include "core/ibkr/connect.h"
#include "sim/book/catalogue.h"
#include "sim/dxtrade/server.h"
#include "sim/tws/gateway.h"
#include "bench/live_session.h"

namespace {

using namespace tavrik;
using namespace std::chrono_literals;

// A private key ring with the platform's login and a throwaway HOME, once
// per process; false when there is none.
bool private_environment() {
    static const bool ready = [] {
        try {
            bench::private_environment();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }();
    return ready;
}

// The TWS gateway with the day's seeded fills (two positions on DU111).
struct SeededGateway {
    sim::TwsGateway gateway{[] {
        sim::TwsGatewayOptions options;
        options.seed_activity = true;
        return options;
    }()};
    Config config() const {
        Config config;
        config.broker.broker_type = BrokerType::Ibkr;
        config.broker.gateway_address = gateway.address();
        return config;
    }
};

// Waits for the stream's first positions; false when they never come.
bool positions_arrive(EventReceiver& events) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < give_up) {
        std::optional<BrokerEvent> event;
        const RecvStatus status = events.recv_for(event, 100ms);
        if (status == RecvStatus::Closed) return false;
        if (status == RecvStatus::Value && std::holds_alternative<events::Positions>(*event)) return true;
    }
    return false;
}

// Connects, waits for the positions and ends the session; false on failure.
bool connect_until_positions(Result<BrokerSession> (*open)(const Config&), const Config& config) {
    Result<BrokerSession> session = open(config);
    if (!session.ok()) return false;
    Result<StreamStart> started = session->streamer->start();
    if (!started.ok()) return false;
    const bool positions = !session->state.positions.empty() || positions_arrive(started->events);
    session->handle->disconnect();
    { EventReceiver gone = std::move(started->events); }
    started->thread.detach();
    return positions;
}

void BM_ConnectDxTrade(benchmark::State& state) {
    if (!private_environment()) return state.SkipWithError("no private key ring");
    sim::DxTradeServer server;  // the day's seeded orders and positions
    if (!server.start(0)) return state.SkipWithError(server.last_error().c_str());
    Config config;
    config.broker.base_url = server.base_url();
    for (auto _ : state) {
        if (!connect_until_positions(&dxtrade::connect, config)) return state.SkipWithError("no positions");
    }
}
BENCHMARK(BM_ConnectDxTrade)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The configured account is not the platform's current one: the connect
// switches and reopens the push channel.
void BM_ConnectDxTradeWithSwitch(benchmark::State& state) {
    if (!private_environment()) return state.SkipWithError("no private key ring");
    sim::DxTradeServer server;
    if (!server.start(0)) return state.SkipWithError(server.last_error().c_str());
    Config config;
    config.broker.base_url = server.base_url();
    config.account.id = sim::kSecondPaperAccount;
    for (auto _ : state) {
        if (!connect_until_positions(&dxtrade::connect, config)) return state.SkipWithError("no positions");
    }
}
BENCHMARK(BM_ConnectDxTradeWithSwitch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ConnectIbkr(benchmark::State& state) {
    SeededGateway tws;
    if (!tws.gateway.start(0)) return state.SkipWithError(tws.gateway.last_error().c_str());
    const Config config = tws.config();
    for (auto _ : state) {
        if (!connect_until_positions(&ibkr::connect, config)) return state.SkipWithError("no positions");
    }
}
BENCHMARK(BM_ConnectIbkr)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// `c` on a fresh App, loop turns until the frame shows the session's
// positions (`listed`: the positions table's title with their number); the
// App is disconnected after each.
void key_to_positions(benchmark::State& state, const Config& config, const char* listed) {
    for (auto _ : state) {
        tui::App app(config);
        bench::MemoryTerminal terminal;
        ui::Buffer frame;
        tui::handle_key(app, ui::KeyEvent::character(U'c'));
        bench::turn_until(
            app, terminal, frame, [&] { return terminal.shows(" CONNECTED ") && terminal.shows(listed); }, 30s);
        tui::do_disconnect(app);
    }
}

void BM_KeyToPositionsDxTrade(benchmark::State& state) {
    if (!private_environment()) return state.SkipWithError("no private key ring");
    sim::DxTradeServer server;
    if (!server.start(0)) return state.SkipWithError(server.last_error().c_str());
    key_to_positions(state, bench::session_config(server.base_url()), "Positions (2)");
}
BENCHMARK(BM_KeyToPositionsDxTrade)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_KeyToPositionsIbkr(benchmark::State& state) {
    if (!private_environment()) return state.SkipWithError("no private key ring");
    SeededGateway tws;
    if (!tws.gateway.start(0)) return state.SkipWithError(tws.gateway.last_error().c_str());
    key_to_positions(state, tws.config(), "Positions (2)");
}
BENCHMARK(BM_KeyToPositionsIbkr)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
