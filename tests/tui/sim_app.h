#pragma once
// The terminal's App on a session of the real DXtrade adapter with
// tavrik-sim, as a connect leaves it: the state read, the handle, the push
// stream's events.

#include "sim/dxtrade/server.h"
#include "tests/support/dxtrade_sim_session.h"
#include "tui/app.h"

namespace tavrik::test {

inline Status connect_app_to_sim(tui::App& app, const sim::DxTradeServer& server) {
    Result<::tavrik::testing::SimSession> session = ::tavrik::testing::connect_to_sim(server);
    if (!session.ok()) return session.error();
    app.session.handle = session->handle;
    app.session.broker_name = session->handle->broker_name();
    app.state = std::move(session->state);
    app.session.event_rx = std::move(session->events);
    return {};
}

}  // namespace tavrik::test
