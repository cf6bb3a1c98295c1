#pragma once
// The terminal's App on a session of a real adapter with tavrik-sim (the
// DXtrade adapter with its platform, the IBKR adapter with its TWS gateway),
// as a connect leaves it: the state read, the handle, the stream's events.

#include <chrono>

#include "core/ibkr/connect.h"
#include "sim/dxtrade/server.h"
#include "sim/tws/gateway.h"
#include "tests/support/dxtrade_sim_session.h"
#include "tui/app.h"

namespace tavrik::test {

inline Status connect_app_to_sim(tui::App& app, const sim::DxTradeServer& server) {
    Result<::tavrik::testing::SimSession> session = ::tavrik::testing::connect_to_sim(server);
    if (!session.ok()) return session.error();
    app.handle = session->handle;
    app.broker_name = session->handle->broker_name();
    app.state = std::move(session->state);
    app.event_rx = std::move(session->events);
    return {};
}

// The IBKR adapter on the gateway, with its streams' waits short enough for
// tests; the screen's broker is IBKR.
inline Status connect_app_to_gateway(tui::App& app, const sim::TwsGateway& gateway) {
    using namespace std::chrono_literals;
    app.config.broker.broker_type = BrokerType::Ibkr;
    app.config.broker.gateway_address = gateway.address();
    ibkr::ConnectOptions fast;
    fast.timings.poll_tick = 10ms;
    fast.timings.poll_ticks = 5;
    fast.timings.order_idle = 10ms;
    fast.timings.pnl_check = 10ms;
    Result<BrokerSession> session = ibkr::connect(app.config, fast);
    if (!session.ok()) return session.error();
    app.handle = session->handle;
    app.broker_name = session->handle->broker_name();
    app.state = std::move(session->state);
    Result<StreamStart> started = session->streamer->start();
    if (!started.ok()) return started.error();
    started->thread.detach();
    app.event_rx = std::move(started->events);
    return {};
}

}  // namespace tavrik::test
