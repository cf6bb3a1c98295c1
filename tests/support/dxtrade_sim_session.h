#pragma once
// A session of the real DXtrade adapter connected to tavrik-sim's platform
// on loopback, on timings short enough for tests: the push channel's reads
// and the account switch wait tens of milliseconds where the terminal waits
// seconds.

#include <chrono>
#include <optional>
#include <utility>

#include "core/broker.h"
#include "core/config.h"
#include "core/credentials.h"
#include "core/dxtrade/connect.h"
#include "sim/dxtrade/server.h"

namespace tavrik::testing {

inline dxtrade::ConnectOptions quick_connect_options() {
    using namespace std::chrono_literals;
    dxtrade::ConnectOptions quick;
    quick.push.sync_read_timeout = 50ms;
    quick.push.second_phase = 100ms;
    quick.push.stream_read_timeout = 50ms;
    quick.push.open_timeout = 5s;
    quick.http.connect_timeout = 5s;
    quick.switch_settle = 10ms;
    return quick;
}

// What a connect left: the state it read, the handle, and the push stream's
// events (its thread runs detached until the handle goes).
struct SimSession {
    AppState state;
    BrokerHandlePtr handle;
    std::optional<EventReceiver> events;
};

// Logs in to `server` as demo/demo (saved in the key ring, which the caller
// has made private), on `account` when given, and starts the push stream.
inline Result<SimSession> connect_to_sim(const sim::DxTradeServer& server,
                                         dxtrade::ConnectOptions options = quick_connect_options(),
                                         std::optional<std::string> account = std::nullopt) {
    if (const Status saved = save_credentials("demo", "demo"); !saved.ok()) return saved.error();
    Config config;
    config.broker.base_url = server.base_url();
    config.account.id = std::move(account);
    Result<BrokerSession> session = dxtrade::connect(config, options);
    if (!session.ok()) return session.error();
    Result<StreamStart> started = session->streamer->start();
    if (!started.ok()) return started.error();
    started->thread.detach();
    SimSession out{std::move(session->state), session->handle, std::nullopt};
    out.events.emplace(std::move(started->events));
    return out;
}

}  // namespace tavrik::testing
