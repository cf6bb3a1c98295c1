// The stream threads against a scripted TWS: which order records become
// events, and what happens when TWS refuses the P&L subscription.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/broker.h"
#include "core/ibkr/connect.h"
#include "tests/ibkr/gateway_fixture.h"
#include "tests/tws/fake_tws.h"
#include "tests/tws/vectors.h"

namespace tavrik::ibkr {
namespace {

using tws::testing::FakeTws;
using tws::testing::field;
using tws::testing::Peer;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Order 13 (BUY 100 TSLA MKT) of DU1234567, and order 14 of DU2222222.
const std::string kMine(tws::vectors::kOpenOrderMarket);
const std::string kTheirs = replace_all(replace_all(kMine, "DU1234567", "DU2222222"), "5|13|", "5|14|");
const std::string kMineSubmitted = "3|13|Submitted|0|100|0|1376327563|0|0|0||0|";
const std::string kTheirsSubmitted = "3|14|Submitted|0|100|0|1376327564|0|0|0||0|";

// Serves a session until the client goes: empty position downloads, an
// account summary with one figure, and what the test adds for the open-order
// downloads (by their number, from 1; it sends their end marker) and for the
// P&L requests.
struct ScriptedTws {
    std::function<void(Peer&, int download)> on_open_orders;
    std::function<void(Peer&, const std::string& req_id, int request)> on_pnl;

    void operator()(Peer& peer) const {
        peer.handshake("DU1234567,DU2222222", 43, false);
        int downloads = 0;
        int pnl_requests = 0;
        for (;;) {
            const std::string request = peer.read_frame(std::chrono::seconds(10));
            if (request == "<eof>" || request == "<timeout>") return;
            const std::string id = field(request, 0);
            if (id == "61") peer.send("62|1|");
            if (id == "16") {
                if (on_open_orders) on_open_orders(peer, ++downloads);
                else peer.send("53|1|");
            }
            if (id == "62") {
                const std::string req = field(request, 2);
                peer.send("63|1|" + req + "|DU1234567|NetLiquidation|1000|USD|");
                peer.send("64|1|" + req + "|");
            }
            if (id == "92" && on_pnl) on_pnl(peer, field(request, 1), ++pnl_requests);
        }
    }
};

class StreamTest : public ::testing::Test {
protected:
    void open(ScriptedTws script) {
        tws.serve(std::move(script));
        Config config;
        config.broker.broker_type = BrokerType::Ibkr;
        config.broker.gateway_address = tws.address();
        config.account.id = "DU1234567";
        auto session = connect(config, testing::fast_options());
        ASSERT_TRUE(session) << session.error().display();
        handle = session->handle;
        auto started = session->streamer->start();
        ASSERT_TRUE(started);
        started->thread.detach();
        events.emplace(std::move(started->events));
    }

    // Every event up to and including the first one `last` accepts.
    std::vector<BrokerEvent> events_until(const std::function<bool(const BrokerEvent&)>& last) {
        std::vector<BrokerEvent> seen;
        const auto deadline = std::chrono::steady_clock::now() + testing::kDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            std::optional<BrokerEvent> event;
            const RecvStatus status = events->recv_for(event, std::chrono::milliseconds(50));
            if (status == RecvStatus::Closed) break;
            if (status != RecvStatus::Value) continue;
            seen.push_back(*event);
            if (last(seen.back())) break;
        }
        return seen;
    }

    void TearDown() override {
        if (handle) handle->disconnect();
        events.reset();
    }

    FakeTws tws;
    BrokerHandlePtr handle;
    std::optional<EventReceiver> events;
};

// "13 WORKING" for each order of each Orders event.
std::vector<std::string> order_lines(const std::vector<BrokerEvent>& seen) {
    std::vector<std::string> lines;
    for (const BrokerEvent& event : seen) {
        if (const auto* orders = std::get_if<events::Orders>(&event)) {
            for (const Order& order : orders->orders) {
                lines.push_back(orders->account_id + " " + order.orderId.value_or("?") + " " + order.status.value_or("?"));
            }
        }
    }
    return lines;
}

// TWS answers an open-orders download with the same records it streams:
// those answers are no change, and orders of another account are not the
// screen's. Only real changes of the current account's orders are sent.
TEST_F(StreamTest, OnlyChangesOfTheCurrentAccountsOrdersAreSent) {
    open({[](Peer& peer, int download) {
              if (download >= 2) {  // a refresh; the first is the connect's snapshot
                  for (const std::string& message : {kTheirs, kTheirsSubmitted, kMine, kMineSubmitted}) {
                      peer.send(message);
                  }
              }
              peer.send("53|1|");
              if (download >= 2) peer.send("3|13|Filled|100|0|250.5|1376327563|0|250.5|0||0|");
          },
          [](Peer& peer, const std::string&, int) {
              // Live updates once the stream exists: another account's order, then ours.
              for (const std::string& message : {kTheirs, kTheirsSubmitted, kMine, kMineSubmitted}) peer.send(message);
          }});
    const auto with_status = [](const char* status) {
        return [status](const BrokerEvent& e) {
            const auto* orders = std::get_if<events::Orders>(&e);
            return orders && orders->orders.size() == 1 && orders->orders[0].status == status;
        };
    };
    EXPECT_EQ(order_lines(events_until(with_status("WORKING"))),
              (std::vector<std::string>{"DU1234567 13 PENDING", "DU1234567 13 WORKING"}));

    // A refresh: the download lists the orders of both accounts as they are,
    // its echo on the stream sends nothing, and the fill after it does.
    auto fresh = handle->get_orders();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->size(), 2u);
    EXPECT_EQ(order_lines(events_until(with_status("FILLED"))), std::vector<std::string>{"DU1234567 13 FILLED"});
}

// TWS refuses the P&L of the account: the trader is told once, the figures
// lose their P&L, and the thread stays to subscribe for the next account.
TEST_F(StreamTest, RefusedPnlIsReportedOnceAndSubscribedAgainAfterASwitch) {
    open({nullptr, [](Peer& peer, const std::string& req_id, int request) {
              if (request == 1) {
                  peer.send("4|" + req_id + "|10275|Positions info is not available for account(s): DU1234567||1736951400000|");
              } else {
                  peer.send("94|" + req_id + "|12.5|1.5|2.5|");
              }
          }});
    const auto is_metrics = [](const BrokerEvent& e) { return std::holds_alternative<events::Metrics>(e); };
    std::vector<BrokerEvent> seen = events_until(is_metrics);
    std::vector<std::string> notices;
    for (const BrokerEvent& event : seen) {
        if (const auto* notice = std::get_if<events::Notice>(&event)) notices.push_back(notice->text);
    }
    EXPECT_EQ(notices, std::vector<std::string>{"P&L unavailable for DU1234567: TWS error 10275: Positions info is not "
                                                "available for account(s): DU1234567"});
    ASSERT_FALSE(seen.empty());
    ASSERT_TRUE(is_metrics(seen.back()));
    const auto& stopped = std::get<events::Metrics>(seen.back());
    EXPECT_EQ(stopped.account_id, "DU1234567");
    EXPECT_EQ(stopped.metrics.netLiquidation, 1000.0);
    EXPECT_FALSE(stopped.metrics.openPl || stopped.metrics.dayNetPl || stopped.metrics.dayClosedPl);

    ASSERT_TRUE(handle->switch_account("DU2222222"));
    seen = events_until([](const BrokerEvent& e) {
        const auto* figures = std::get_if<events::Metrics>(&e);
        return figures && figures->metrics.dayNetPl == 12.5;
    });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(std::get<events::Metrics>(seen.back()).account_id, "DU2222222");
    for (const BrokerEvent& event : seen) EXPECT_FALSE(std::holds_alternative<events::Notice>(event));
}

}  // namespace
}  // namespace tavrik::ibkr
