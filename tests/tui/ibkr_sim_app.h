#pragma once
// The terminal's App on a session of the real IBKR adapter with tavrik-sim's
// TWS gateway, as a connect leaves it: the state read, the handle, the
// stream's events, with short waits so that tests run fast. Off by the
// caller's TearDown: close_app_session.

#include <chrono>

#include "core/ibkr/connect.h"
#include "sim/tws/gateway.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/app.h"

namespace tavrik::test {

// tavrik-sim's gateway as these tests want it: prices move only when a test
// sets them, and DU111 holds 100 AAPL from before the session.
inline sim::TwsGatewayOptions still_gateway_options() {
    using namespace std::chrono_literals;
    sim::TwsGatewayOptions options;
    options.step_interval = 0ms;
    options.quote_interval = 0ms;
    options.seed_activity = true;
    return options;
}

inline Status connect_app_to_gateway(tui::App& app, const sim::TwsGateway& gateway) {
    using namespace std::chrono_literals;
    Config config = test_config();
    config.broker.broker_type = BrokerType::Ibkr;
    config.broker.gateway_address = gateway.address();
    ibkr::ConnectOptions fast;
    fast.timings.poll_tick = 10ms;
    fast.timings.poll_ticks = 5;
    fast.timings.order_idle = 10ms;
    fast.timings.pnl_check = 10ms;
    Result<BrokerSession> session = ibkr::connect(config, fast);
    if (!session.ok()) return session.error();
    app.session.handle = session->handle;
    app.session.broker_name = session->handle->broker_name();
    app.state = std::move(session->state);
    Result<StreamStart> started = session->streamer->start();
    if (!started.ok()) return started.error();
    started->thread.detach();
    app.session.event_rx = std::move(started->events);
    return {};
}

inline void close_app_session(tui::App& app) {
    app.session.desk.close();
    if (app.session.handle) app.session.handle->disconnect();
    app.session.event_rx.reset();
    app.session.handle.reset();
}

}  // namespace tavrik::test
