#pragma once
// The connection lifecycle of the front-end: the connect thread, taking over
// an arrived session, losing it, disconnecting and switching accounts.

#include <chrono>
#include <cstdint>
#include <utility>

#include "core/broker.h"
#include "core/config.h"
#include "tui/app.h"
#include "tui/trading_day.h"

namespace tavrik::tui {

// Opens a session with the adapter of config.broker.broker_type. Without that
// adapter in the build it fails with an Error saying so.
ConnectResult adapter_connect(const Config& config);

// Starts a detached connect thread on a copy of the configuration; its one
// result arrives on the new app.session.connect_rx. The caller (the connect key) has
// checked that no handle is present and no connect is running.
void start_connect_thread(App& app);

// Takes over a session that the connect thread delivered: state, stream,
// handle and a fresh order logger.
void adopt_session(App& app, BrokerSession session);

// The event stream ended (every adapter thread is gone): the session is
// dead. Drops the handle, the stream and the logger but keeps the last state
// and session orders on screen.
void on_connection_lost(App& app);

void do_disconnect(App& app);

// The account switcher's Enter: switches to the account at
// app.screen.account_selection when allowed. True when the switch was asked
// of the broker (the apply step then closes the switcher).
bool switch_to_selected_account(App& app);

}  // namespace tavrik::tui
