#pragma once
// The broker session as the screen holds it: the handle while connected, the
// channels its threads answer on, the order desk that runs every broker
// request off the loop thread, the order log, and what is awaited of the
// broker (a switch not yet confirmed, a reconnect, outcomes). The
// connection (tui/connection.h), the reconnect (tui/reconnect.h), the apply
// step and the loop change it.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/broker.h"
#include "core/channel.h"
#include "core/events.h"
#include "core/result.h"
#include "tui/desk/order_desk.h"
#include "tui/model/outcomes.h"
#include "tui/model/reconnect_backoff.h"
#include "tui/order_logger.h"

namespace tavrik::tui {

using ConnectResult = Result<BrokerSession>;

struct Session {
    BrokerHandlePtr handle;  // present exactly while connected
    std::optional<EventReceiver> event_rx;
    std::optional<Receiver<ConnectResult>> connect_rx;
    std::optional<OrderLogger> order_logger;
    std::string broker_name;
    bool connecting = false;
    // Runs every broker request the keys make, off the loop thread
    // (submit() in tui/desk/take_answer.h).
    OrderDesk desk;
    // The account the trader switched to while the broker has not yet
    // confirmed it: until then every order that arrives is the old
    // account's, and none of them is taken into the session's orders.
    std::optional<std::string> pending_switch;
    // The account the session traded on when its connection was lost: the
    // next connect selects it again instead of the configured one, so that
    // a reconnect never moves the trader to another account.
    std::optional<std::string> reconnect_account;
    // The next attempt of reconnecting by itself after a lost connection
    // (tui/reconnect.h); absent when not reconnecting.
    std::optional<ReconnectWait> reconnect;
    // Switches and cancels whose outcome the broker reports later; the
    // footer says what became of each (run_loop.cpp).
    std::vector<AwaitedOutcome> awaited;
    // Lines for standard error once the screen is gone (the outcome of a
    // request still unanswered at quit).
    std::vector<std::string> exit_notes;

    bool connected() const { return handle != nullptr; }
    // Waits kOutcomeWait from `now` for the broker's report of a switch or a cancel.
    void await_outcome(AwaitedOutcome::Kind kind, std::string id, std::chrono::system_clock::time_point now) {
        awaited.push_back(AwaitedOutcome{kind, std::move(id), now + kOutcomeWait});
    }
};

}  // namespace tavrik::tui
