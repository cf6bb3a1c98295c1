// Against a scripted TWS: the managed-accounts answer as TWS writes it, and a
// TWS that misbehaves after the session is up, whose messages are skipped or
// end the session so that the stream closes for the front-end instead of
// hanging or crashing.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/broker.h"
#include "core/ibkr/connect.h"
#include "tests/ibkr/gateway_fixture.h"
#include "core/ibkr/tws/field_writer.h"
#include "tests/tws/fake_tws.h"
#include "tests/tws/vectors.h"

namespace tavrik::ibkr {
namespace {

using tws::testing::FakeTws;
using tws::testing::field;
using tws::testing::Peer;

// Answers the requests of a connect with empty downloads; once the P&L is
// asked for, sends `poison`, then (unless it hangs up there) a P&L update
// for that request.
void serve_then_poison(Peer& peer, const std::string& poison, bool hang_up, const std::string& accounts = "DU111") {
    peer.handshake(accounts, 43, false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string request = peer.read_frame(std::chrono::milliseconds(200));
        if (request == "<eof>") return;
        const std::string id = field(request, 0);
        if (id == "61") peer.send("62|1|");
        if (id == "16") peer.send("53|1|");
        if (id == "62") peer.send("64|1|" + field(request, 2) + "|");
        if (id == "92") {
            peer.send_bytes(poison);
            if (hang_up) return;
            peer.send("94|" + field(request, 1) + "|12.5|1.5|2.5|");
        }
    }
}

std::string framed(std::string_view text) { return tws::frame(tws::testing::wire(text)); }

Config config_for(const FakeTws& tws) {
    Config config;
    config.broker.broker_type = BrokerType::Ibkr;
    config.broker.gateway_address = tws.address();
    return config;
}

TEST(IbkrScriptedTws, ManagedAccountsAsTwsWritesThem) {
    FakeTws trailing;
    trailing.serve([](Peer& peer) { serve_then_poison(peer, "", false, "DU111,"); });
    auto session = connect(config_for(trailing), testing::fast_options());
    ASSERT_TRUE(session) << session.error().display();
    ASSERT_EQ(session->state.accounts.size(), 1u);
    EXPECT_EQ(session->state.accounts[0].id, "DU111");
    session->handle->disconnect();

    FakeTws none;
    none.serve([](Peer& peer) {
        peer.handshake("", 43, false);
        peer.read_frame();  // until the client goes
    });
    auto refused = connect(config_for(none), testing::fast_options());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "No managed accounts returned by TWS");
}

TEST(IbkrScriptedTws, PoisonIsSkippedOrEndsTheSession) {
    struct Case {
        const char* what;
        std::string poison;
        bool skipped;  // true: the P&L after it still arrives
        bool hang_up = false;
    };
    const Case cases[] = {
        {"unknown message id", framed("999|1|junk|"), true},
        {"too few fields", framed("94|"), false},
        {"non-numeric number", framed("94|abc|1|2|3|"), false},
        {"frame longer than the bound", std::string("\x7f\xff\xff\xff", 4) + "xx", false},
        {"closed mid-message", std::string("\0\0\0\x40", 4) + "94", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTws tws;
        tws.serve([&](Peer& peer) {
            serve_then_poison(peer, c.poison, c.hang_up);
            peer.close();
        });
        auto session = connect(config_for(tws), testing::fast_options());
        ASSERT_TRUE(session) << session.error().display();
        auto started = session->streamer->start();
        ASSERT_TRUE(started);
        started->thread.detach();

        bool metrics = false;
        bool closed = false;
        const auto deadline = std::chrono::steady_clock::now() + testing::kDeadline;
        while (!closed && !(c.skipped && metrics) && std::chrono::steady_clock::now() < deadline) {
            std::optional<BrokerEvent> event;
            const RecvStatus status = started->events.recv_for(event, std::chrono::milliseconds(50));
            closed = status == RecvStatus::Closed;
            if (status == RecvStatus::Value) {
                const auto* figures = std::get_if<events::Metrics>(&*event);
                metrics = metrics || (figures && figures->metrics.dayNetPl == 12.5);
            }
        }
        if (c.skipped) {
            EXPECT_TRUE(metrics);
        } else {
            EXPECT_TRUE(closed);
            EXPECT_FALSE(metrics);
        }
        session->handle->disconnect();
    }
}

// A change TWS answers with 2102 (the previous change still being
// processed) is refused in TWS's words; one TWS never answers is reported as
// an outcome not known, never as done. The order comes from a fresh
// download: this session did not place it.
TEST(IbkrScriptedTws, AChangeStillBeingProcessedOrNeverAnswered) {
    // Order 13 as TWS reports it, a limit order of no API client.
    std::string order_13(tws::vectors::kOpenOrderMarket);
    order_13.replace(order_13.find("|MKT|0.0|"), 9, "|LMT|150.25|");
    order_13.replace(order_13.find("||0||100|"), 9, "||0||0|");
    std::vector<std::string> changes;
    FakeTws tws;
    tws.serve([&](Peer& peer) {
        peer.handshake("DU1234567", 43, false);
        for (;;) {
            const std::string request = peer.read_frame(std::chrono::seconds(10));
            if (request == "<eof>" || request == "<timeout>") return;
            const std::string id = field(request, 0);
            if (id == "61") peer.send("62|1|");
            if (id == "16") {
                peer.send(order_13);
                peer.send("53|1|");
            }
            if (id == "62") peer.send("64|1|" + field(request, 2) + "|");
            if (id == "3" && field(request, 1) == "13") {
                changes.push_back(request);
                if (changes.size() == 1) {
                    peer.send("4|13|2102|Unable to modify this order as it is still being processed.||1736951460000|");
                }
            }
        }
    });
    ConnectOptions options = testing::fast_options();
    options.timings.modify_wait = std::chrono::milliseconds(200);
    auto session = connect(config_for(tws), options);
    ASSERT_TRUE(session) << session.error().display();

    OrderChange change;
    change.order_id = "13";
    change.symbol = "TSLA";
    change.quantity = 100;
    change.limit_price = 150.5;
    auto busy = session->handle->modify_order(change);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().text(), "Order 13 refused: Unable to modify this order as it is still being processed.");
    EXPECT_FALSE(busy.error().outcome_unknown());

    auto silent = session->handle->modify_order(change);
    ASSERT_FALSE(silent);
    EXPECT_TRUE(silent.error().outcome_unknown()) << silent.error().text();
    EXPECT_EQ(silent.error().text(), "Order 13 change sent; TWS has not confirmed it within 0.2 s");
    session->handle->disconnect();
    tws.wait();  // the script ends when the client has gone
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(field(changes[0], 19), "150.5");
    EXPECT_EQ(field(changes[0], 18), "LMT");
    EXPECT_EQ(field(changes[0], 2), "76792991") << "the listing the order was placed on";
    EXPECT_EQ(field(changes[0], 7), "") << "TWS's '?' for a stock's right is not sent back";
}

}  // namespace
}  // namespace tavrik::ibkr
