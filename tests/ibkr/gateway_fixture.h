#pragma once
// An IBKR session against tavrik-sim's TWS gateway on loopback, with short
// periods, and helpers that wait for events with a deadline.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "core/broker.h"
#include "core/ibkr/connect.h"
#include "sim/tws/gateway.h"

namespace tavrik::ibkr::testing {

inline constexpr auto kDeadline = std::chrono::seconds(5);

inline ConnectOptions fast_options() {
    ConnectOptions options;
    options.tws.connect_timeout = std::chrono::seconds(2);
    options.tws.handshake_timeout = std::chrono::seconds(2);
    options.timings.poll_tick = std::chrono::milliseconds(10);
    options.timings.poll_ticks = 5;
    options.timings.order_idle = std::chrono::milliseconds(10);
    options.timings.pnl_check = std::chrono::milliseconds(10);
    options.timings.cancel_wait = std::chrono::seconds(3);
    options.timings.fetch_wait = std::chrono::seconds(3);
    return options;
}

class GatewayTest : public ::testing::Test {
protected:
    // The market moves only when a test steps it, so fills happen when asked.
    static sim::TwsGatewayOptions quiet_gateway() {
        sim::TwsGatewayOptions options;
        options.step_interval = std::chrono::milliseconds(0);
        options.quote_interval = std::chrono::milliseconds(0);
        return options;
    }

    std::optional<int32_t> max_market_data_lines;  // the session's, when a test sets it

    void start_gateway(sim::TwsGatewayOptions options = quiet_gateway()) {
        gateway = std::make_unique<sim::TwsGateway>(std::move(options));
        ASSERT_TRUE(gateway->start(0)) << gateway->last_error();
    }

    Config config(std::optional<std::string> account = std::nullopt, bool allow_live = false) const {
        Config out;
        out.broker.broker_type = BrokerType::Ibkr;
        out.broker.gateway_address = gateway->address();
        out.account.id = std::move(account);
        out.account.allow_live = allow_live;
        out.broker.max_market_data_lines = max_market_data_lines;
        return out;
    }

    // Connects and starts the stream; the test fails on an error.
    void open_session(std::optional<std::string> account = std::nullopt, bool allow_live = false,
                      ConnectOptions options = fast_options()) {
        auto session = connect(config(std::move(account), allow_live), options);
        ASSERT_TRUE(session) << session.error().display();
        state = std::move(session->state);
        handle = session->handle;
        auto started = session->streamer->start();
        ASSERT_TRUE(started);
        started->thread.detach();
        events.emplace(std::move(started->events));
    }

    // Folds events into `state` until one satisfies `wanted`; that one is returned.
    std::optional<BrokerEvent> await(const std::function<bool(const BrokerEvent&)>& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            std::optional<BrokerEvent> event;
            const RecvStatus status = events->recv_for(event, std::chrono::milliseconds(50));
            if (status == RecvStatus::Closed) return std::nullopt;
            if (status != RecvStatus::Value) continue;
            const bool match = wanted(*event);
            state.apply(*event);
            if (match) return event;
        }
        return std::nullopt;
    }

    // The next Orders event whose order has this id and status.
    std::optional<Order> await_order(const std::string& order_id, const std::string& status) {
        auto event = await([&](const BrokerEvent& e) {
            const auto* orders = std::get_if<events::Orders>(&e);
            return orders && orders->orders.size() == 1 && orders->orders[0].orderId == order_id &&
                   orders->orders[0].status == status;
        });
        if (!event) return std::nullopt;
        return std::get<events::Orders>(*event).orders[0];
    }

    // True once the gateway has logged a request starting with `prefix`.
    bool await_request(const std::string& prefix) {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& request : gateway->requests()) {
                if (request.starts_with(prefix)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // True once the stream has closed (every stream thread has ended).
    bool await_closed() {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            std::optional<BrokerEvent> event;
            if (events->recv_for(event, std::chrono::milliseconds(50)) == RecvStatus::Closed) return true;
        }
        return false;
    }

    // The new order's id, as place_order answers it.
    static std::string submitted_id(const Result<std::string>& placed) {
        EXPECT_TRUE(placed) << placed.error().display();
        if (!placed) return {};
        return *placed;
    }

    void TearDown() override {
        if (handle) handle->disconnect();
        events.reset();
        if (gateway) gateway->stop();
    }

    std::unique_ptr<sim::TwsGateway> gateway;
    AppState state;
    BrokerHandlePtr handle;
    std::optional<EventReceiver> events;
};

}  // namespace tavrik::ibkr::testing
