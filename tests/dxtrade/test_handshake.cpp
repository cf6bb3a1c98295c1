// The push channel: Atmosphere framing, the two phases of the initial
// synchronisation, and the read thread with its heartbeats.

#include <atomic>

#include <gtest/gtest.h>

#include "core/dxtrade/ws.h"
#include "tests/dxtrade/peer.h"

namespace tavrik::dxtrade {
namespace {

using namespace std::chrono_literals;
using testpeer::Peer;
using testpeer::RawRequest;
using testpeer::WsSession;

// Drives the push channel from the text of a frame up to the events of the read thread. The
// envelope helpers build platform messages and framed() packs them; a scripted peer sends them,
// and the tests look at the parsed pieces, the state after the handshake or the events received.
// Scripts run on the peer's threads, so the tests order them with named signals: raise() in the
// test lets a script waiting in await() go on. A handshake yields an open connection, which a test
// then reads, closes or moves into a streamer.
constexpr const char* kId1 = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Upper case on purpose: such an id is recognised too, and is expected back exactly as it was
// written.
constexpr const char* kId2 = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

// The flag only affects currentAccount. The list is fixed, with A1 as paper and A2 as live, so
// accounts_envelope("A2") on its own describes A2 in two ways; the tests that use it look at the
// account's id only.
std::string accounts_envelope(const std::string& current, bool paper = true) {
    return R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":")" + current + R"(","paperMoney":)" +
           (paper ? "true" : "false") + R"(},"availableAccounts":[{"id":"A1","paperMoney":true},{"id":"A2","paperMoney":false}]}})";
}
std::string metrics_envelope(const std::string& account, double equity) {
    // std::to_string writes six decimals, so 42 is sent as 42.000000. The tests use small whole
    // numbers, which come back exactly and can be compared with ==.
    return R"({"type":"ACCOUNT_METRICS","accountId":")" + account + R"(","body":{"allMetrics":{"equity":)" +
           std::to_string(equity) + "}}}";
}
std::string orders_envelope(const std::string& account, const std::string& order_id) {
    return R"({"type":"ORDERS","accountId":")" + account + R"(","body":[{"orderId":")" + order_id +
           R"(","status":"WORKING"}]})";
}
// Each piece preceded by its length, every part followed by a bar.
std::string framed(std::initializer_list<std::string> pieces) {
    // The length is counted in bytes and does not include the bar: framed({"ab"}) gives "2|ab|",
    // and an id gives "36|" followed by the id and a bar.
    std::string text;
    for (const auto& piece : pieces) text += std::to_string(piece.size()) + "|" + piece + "|";
    return text;
}

// Turns the variant's index into a name, so the table must list the alternatives in the order in
// which DxTradeMessage declares them. A new alternative needs its name at the same place;
// otherwise the later names shift, and the last index reads past the end.
const char* kind(const DxTradeMessage& message) {
    static const char* const names[] = {"Accounts",  "AccountSwitched", "AccountMetrics", "Orders", "Positions",
                                        "Instruments", "Quotes",        "Trades",         "Summaries",
                                        "ShortLocateDestinations", "ShortLocateUpdate", "ShortLocateOrders",
                                        "Unknown"};
    return names[message.index()];
}

TEST(DxTradeAtmosphereFrame, SplitsPieces) {
    struct Case {
        std::string name;
        std::string text;
        std::optional<std::string> tracking_id;
        std::vector<std::string> kinds;
    };
    const std::string orders = orders_envelope("A1", "1");
    const std::string metrics = metrics_envelope("A1", 5);
    // The text is split at every bar and the lengths are not used to join pieces, which is why a
    // message with "a|b" inside is lost: neither half is valid JSON. Broken JSON or an envelope
    // without a type yields nothing, while an unknown type or a body of the wrong shape yields
    // Unknown. The noise case passes its length of 5, because a string built from the literal
    // alone would end at the leading zero byte.
    const Case cases[] = {
        {"length, id, number and a stray character", "36|" + std::string(kId1) + "|12|x|", kId1, {}},
        {"two framed messages", framed({orders, metrics}), std::nullopt, {"Orders", "AccountMetrics"}},
        {"id between messages", orders + "|" + kId2 + "|" + metrics, kId2, {"Orders", "AccountMetrics"}},
        {"second id is not taken", std::string(kId1) + "|" + kId2, kId1, {}},
        {"36 characters that are not an id", "0f8fad5b-d9cb-469f-a165-70867728950g", std::nullopt, {}},
        {"broken envelope between good ones", orders + "|{\"type\":|" + metrics, std::nullopt,
         {"Orders", "AccountMetrics"}},
        {"envelope without type", R"({"accountId":"A1"})", std::nullopt, {}},
        {"unknown type", R"({"type":"SOMETHING_NEW","body":{}})", std::nullopt, {"Unknown"}},
        {"body of the wrong shape", R"({"type":"ORDERS","body":{"not":"an array"}})", std::nullopt, {"Unknown"}},
        {"message cut at a bar inside it", R"({"type":"ORDERS","body":[{"orderId":"a|b"}]})", std::nullopt, {}},
        {"trailing white space", orders + " \n", std::nullopt, {"Orders"}},
        {"empty", "", std::nullopt, {}},
        {"bars only", "|||", std::nullopt, {}},
        {"binary noise", std::string("\x00\xff\x10|\xc3", 5), std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ws::AtmosphereFrame frame = ws::parse_atmosphere_frame(c.text);
        EXPECT_EQ(frame.tracking_id, c.tracking_id);
        // Names are compared instead of messages, so a failing case prints which kinds came and in
        // what order.
        std::vector<std::string> kinds;
        for (const auto& message : frame.messages) kinds.emplace_back(kind(message));
        EXPECT_EQ(kinds, c.kinds);
    }
}

TEST(DxTradeAtmosphereFrame, AppliedMessagesBuildTheState) {
    AppState state;
    // The loop variable is not const because each message is moved into the state. Binding the
    // range to the member keeps the whole temporary frame alive until the loop ends.
    for (auto& message :
         ws::parse_atmosphere_frame(framed({orders_envelope("A1", "7"), accounts_envelope("A1"), metrics_envelope("A1", 42)}))
             .messages) {
        ws::apply_message(state, std::move(message));
    }
    ASSERT_EQ(state.current_account_id(), "A1");
    EXPECT_EQ(state.accounts.size(), 2u);
    ASSERT_EQ(state.orders.size(), 1u);  // buffered until A1 became current
    EXPECT_EQ(state.orders[0].orderId, "7");
    ASSERT_TRUE(state.metrics.has_value());
    EXPECT_EQ(state.metrics->equity, 42.0);
}

// The scheme is mapped from https to wss and from http to ws, while port and path are kept. The
// second check compares exactly 40 characters, the part up to and including the question mark.
TEST(DxTradePushChannel, UrlAndUpgradeHeaders) {
    EXPECT_EQ(ws::connector_url("https://p.example"),
              "wss://p.example/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
              "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
              "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-new"
              "&guest-mode=false");
    EXPECT_EQ(ws::connector_url("http://p.example:8080/dx").substr(0, 40), "ws://p.example:8080/dx/client/connector?");

    // Host keeps the port but loses scheme and path, while Origin is the base URL as given.
    const HeaderList headers = ws::upgrade_headers("https://p.example:8443/dx", "c=1");
    const HeaderList expected = {{"Host", "p.example:8443"},   {"Cookie", "c=1"},
                                 {"Origin", "https://p.example:8443/dx"},
                                 {"Connection", "Upgrade"},    {"Upgrade", "websocket"},
                                 {"Sec-WebSocket-Version", "13"}, {"Sec-WebSocket-Key", ""}};
    EXPECT_EQ(headers, expected);
    // A base URL without a scheme is used as the host as it stands. The index relies on Host being
    // the first header.
    EXPECT_EQ(ws::upgrade_headers("p.example", "")[0].second, "p.example");
}

// Phase one has a generous bound because the account list normally ends it early. The streamer
// tests pass their own read timeout to the streamer, so the one set here does not decide their
// pace.
ws::Timings quick() {
    ws::Timings timings;
    timings.sync_read_timeout = 30ms;
    timings.first_phase = 5s;
    timings.second_phase = 500ms;  // what phase two must read is already waiting in the socket
    timings.stream_read_timeout = 20ms;
    timings.open_timeout = 5s;
    return timings;
}

TEST(DxTradeHandshake, AccountsEndPhaseOneAndPhaseTwoCollectsTheRest) {
    Peer peer;
    peer.on_upgrade("/client/connector", [](WsSession& session, const RawRequest&) {
        session.send_text(framed({kId1}));
        // Comes before any account is current, so it has to be kept back until the list names A1.
        // The later order list then replaces it, which is why only order 2 is left at the end.
        session.send_text(framed({orders_envelope("A1", "1")}));
        session.send_text(framed({accounts_envelope("A1")}));
        // Phase two: a second id is not taken, a second account list does
        // not end the phase.
        session.send_text(framed({kId2, accounts_envelope("A1"), metrics_envelope("A1", 7)}));
        session.send_text(framed({orders_envelope("A1", "2")}));
        // Keeps the connection open until the client closes it; a script that returns drops the
        // connection, which would end phase two early.
        session.wait_closed();
    });
    auto handshake = ws::handshake(peer.base_url(), "JSESSIONID=s", quick());
    ASSERT_TRUE(handshake.ok()) << handshake.error().display();
    EXPECT_EQ(handshake->tracking_id, kId1);
    EXPECT_EQ(handshake->state.current_account_id(), "A1");
    ASSERT_TRUE(handshake->state.metrics.has_value());
    EXPECT_EQ(handshake->state.metrics->equity, 7.0);
    ASSERT_EQ(handshake->state.orders.size(), 1u);
    EXPECT_EQ(handshake->state.orders[0].orderId, "2");

    const RawRequest upgrade = peer.requests_to("/client/connector").at(0);
    EXPECT_EQ(upgrade.target, ws::connector_url(peer.base_url()).substr(peer.base_url().size() - 2));
    EXPECT_EQ(upgrade.header("Cookie"), "JSESSIONID=s");
    EXPECT_EQ(upgrade.header("Origin"), peer.base_url());
    EXPECT_EQ(upgrade.header("Host"), "127.0.0.1:" + std::to_string(peer.port()));
    // Unlike the plain HTTP requests, the upgrade goes out without a User-Agent.
    EXPECT_FALSE(upgrade.header("User-Agent").has_value());
    handshake->connection->close(1s);
}

TEST(DxTradeHandshake, PhaseTwoTakesAnIdOnlyWhenNoneIsHeld) {
    Peer peer;
    peer.on_upgrade("/client/connector", [](WsSession& session, const RawRequest&) {
        // The list comes without an id and ends phase one with none held, so the id in the next
        // frame can only be picked up by phase two.
        session.send_text(framed({accounts_envelope("A2", false)}));
        session.send_text(framed({kId2}));
        session.wait_closed();
    });
    auto handshake = ws::handshake(peer.base_url(), "", quick());
    ASSERT_TRUE(handshake.ok()) << handshake.error().display();
    EXPECT_EQ(handshake->tracking_id, kId2);
    EXPECT_EQ(handshake->state.current_account_id(), "A2");
}

TEST(DxTradeHandshake, PhaseTwoEndsOnTimeOnAQuietChannel) {
    // Written on the peer's thread and read by the test, hence atomic.
    std::atomic<bool> released{false};
    Peer peer;
    peer.on_upgrade("/client/connector", [&](WsSession& session, const RawRequest&) {
        session.send_text(framed({accounts_envelope("A1")}));
        // The signal is raised only after handshake() has returned. If it does not come within 20
        // seconds, the handshake is still blocked in its read.
        if (!session.await("returned", 20s)) {
            released = true;  // the handshake sits in a read: free it so the test can fail
            session.send_close();
            return;
        }
        session.send_text(framed({orders_envelope("A1", "9")}));
        session.wait_closed();
    });
    ws::Timings timings = quick();
    timings.sync_read_timeout = 1h;  // a read left to its own timeout would never end in time
    // With a single read allowed to take an hour, the handshake can return after about 100 ms only
    // if the read is also limited by the time left in the phase.
    timings.second_phase = 100ms;
    auto handshake = ws::handshake(peer.base_url(), "", timings);
    peer.raise("returned");
    ASSERT_TRUE(handshake.ok()) << handshake.error().display();
    EXPECT_FALSE(released) << "phase two waited for the read timeout instead of ending";
    EXPECT_EQ(handshake->state.current_account_id(), "A1");
    // The read cut short at the end of the phase goes on: the next message
    // arrives whole.
    const WsRead next = handshake->connection->read(10s);
    ASSERT_EQ(next.kind, WsReadKind::Text);
    EXPECT_NE(next.data.find(R"("orderId":"9")"), std::string::npos) << next.data;
    handshake->connection->close(1s);
}

TEST(DxTradeHandshake, QuietOrClosingServerYieldsWhatArrived) {
    struct Case {
        const char* name;
        std::function<void(WsSession&)> script;
        std::string tracking_id;
        // Orders that came while no account was current; they stay in pendingOrders and do not
        // appear as orders of an account.
        size_t orders_pending;
    };
    // Silence runs phase one to its bound, while a close frame or a dropped connection ends it at
    // once. None of them is an error: the handshake succeeds with what had arrived, here at most
    // an id and one pending order.
    const Case cases[] = {
        {"silent until the deadline", [](WsSession& s) { s.wait_closed(); }, "", 0},
        {"closes without accounts",
         [](WsSession& s) {
             s.send_text(framed({kId1, orders_envelope("A1", "1")}));
             s.send_close();
             // Gives the client time to answer the close frame before the script returns and the
             // connection drops.
             s.recv_frame(5s);
         },
         kId1, 1},
        {"drops the connection", [](WsSession& s) { s.send_text("garbage that is no frame|{"); }, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer;
        // The case may be captured by reference because the peer is created inside the loop body
        // and is gone before the next case.
        peer.on_upgrade("/client/connector", [&c](WsSession& session, const RawRequest&) { c.script(session); });
        ws::Timings timings = quick();
        // The silent case needs the whole of phase one, so its bound is cut from 5 seconds to 200
        // ms.
        timings.first_phase = 200ms;
        auto handshake = ws::handshake(peer.base_url(), "", timings);
        ASSERT_TRUE(handshake.ok()) << handshake.error().display();
        EXPECT_EQ(handshake->tracking_id, c.tracking_id);
        EXPECT_FALSE(handshake->state.currentAccount.has_value());
        EXPECT_TRUE(handshake->state.accounts.empty());
        EXPECT_EQ(handshake->state.pendingOrders.size(), c.orders_pending);
    }
}

// After a switch the connect reads the old channel until the platform says
// the account is current: its ACCOUNT_SWITCHED or an account list naming it.
// Another account's word does not count; without any, the bound ends it.
TEST(DxTradeHandshake, AwaitingTheSwitchEndsOnThePlatformsWordOrAtTheBound) {
    const std::string switched_a2 = R"({"type":"ACCOUNT_SWITCHED","accountId":"A2","body":{"accountId":"A2"}})";
    const std::string switched_a3 = R"({"type":"ACCOUNT_SWITCHED","accountId":"A3","body":{"accountId":"A3"}})";
    struct Case {
        const char* name;
        std::vector<std::string> frames;  // sent after the handshake
        // Ten minutes where the platform's word must end the wait, so a true result cannot be owed
        // to the bound; 100 ms where only the bound can end it.
        std::chrono::milliseconds bound;
        bool announced;
    };
    const Case cases[] = {
        {"ACCOUNT_SWITCHED", {framed({orders_envelope("A1", "1")}), framed({switched_a2})}, 10min, true},
        {"an account list naming it current", {framed({accounts_envelope("A2")})}, 10min, true},
        {"another account's switch", {framed({switched_a3})}, 100ms, false},
        {"nothing", {}, 100ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer;
        peer.on_upgrade("/client/connector", [&c](WsSession& session, const RawRequest&) {
            session.send_text(framed({accounts_envelope("A1")}));
            // Holds the frames back until the handshake is over. Sent earlier, they would be read
            // by phase two and the wait for the switch would not see them.
            if (!session.await("switched", 20s)) return;
            for (const auto& frame : c.frames) session.send_text(frame);
            session.wait_closed();
        });
        ws::Timings timings = quick();
        timings.second_phase = 50ms;
        auto handshake = ws::handshake(peer.base_url(), "", timings);
        ASSERT_TRUE(handshake.ok()) << handshake.error().display();
        peer.raise("switched");
        // Messages that say nothing about A2 are read and passed over: in the first case an order
        // list comes before the announcement, and in the third the switch to A3 does not end the
        // wait.
        EXPECT_EQ(ws::await_current_account(*handshake->connection, "A2", c.bound), c.announced);
        handshake->connection->close(1s);
    }
}

TEST(DxTradeHandshake, UnopenableChannelIsAWebSocketError) {
    Peer peer;  // no upgrade route: the answer is a 404
    auto handshake = ws::handshake(peer.base_url(), "", quick());
    ASSERT_FALSE(handshake.ok());
    // The TCP connection is made and an HTTP answer comes, yet the failure is reported as one of
    // the push channel and not as an HTTP error.
    EXPECT_EQ(handshake.error().kind(), ErrorKind::WebSocketError);
}

// Receives events until `want` returns true or the channel closes.
template <typename Want>
std::vector<BrokerEvent> receive_until(EventReceiver& events, Want want) {
    std::vector<BrokerEvent> seen;
    // On reaching the limit the events seen so far are returned without an error, so callers have
    // to check the size or the last event.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::optional<BrokerEvent> event;
        const RecvStatus status = events.recv_for(event, 100ms);
        if (status == RecvStatus::Closed) break;
        if (status != RecvStatus::Value) continue;
        seen.push_back(std::move(*event));
        // The condition is only asked right after an event was added, so it may use back() without
        // checking for an empty list.
        if (want(seen)) break;
    }
    return seen;
}

// Reads and throws away what is still queued, heartbeats included, until the channel reports that
// it is closed; gives false after 10 seconds.
bool is_closed(EventReceiver& events) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::optional<BrokerEvent> event;
        if (events.recv_for(event, 100ms) == RecvStatus::Closed) return true;
    }
    return false;
}

TEST(DxTradeStreamer, ForwardsEventsInOrderIncludingWhatArrivedBeforeItStarted) {
    Peer peer;
    peer.on_upgrade("/client/connector", [](WsSession& session, const RawRequest&) {
        session.send_text(framed({accounts_envelope("A1")}));
        // Waits until the handshake has returned, so that phase two cannot take the next frame
        // away from the streamer.
        if (!session.await("more")) return;
        // Arrives while nobody reads: between the synchronisation and the thread.
        session.send_text(framed({orders_envelope("A1", "1"), "{broken", metrics_envelope("A1", 3)}));
        if (!session.await("close")) return;
        // The tracking id in this frame is no event of its own; only the order list is forwarded.
        session.send_text(framed({kId2, orders_envelope("A1", "2")}));
        session.send_close();
        session.recv_frame(5s);
    });
    auto handshake = ws::handshake(peer.base_url(), "", quick());
    ASSERT_TRUE(handshake.ok()) << handshake.error().display();
    peer.raise("more");

    // The streamer takes over the connection of the handshake, with whatever is still unread on
    // it.
    DxTradeStreamer streamer(std::move(handshake->connection), 20ms);
    auto started = streamer.start();
    ASSERT_TRUE(started.ok());
    // The thread is not joined here; its end is seen at the bottom of the test by the channel
    // closing.
    started->thread.detach();
    EXPECT_FALSE(streamer.start().ok());  // started once only

    auto seen = receive_until(started->events, [](const auto& events) {
        return std::holds_alternative<events::Metrics>(events.back());
    });
    // Heartbeats appear whenever 20 ms pass without a message, so their number depends on timing.
    // Without them exactly the order list and the figures remain, and the broken piece between the
    // two has left no trace.
    std::erase_if(seen, [](const auto& e) { return std::holds_alternative<events::Heartbeat>(e); });
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<events::Orders>(seen[0]));
    EXPECT_EQ(std::get<events::Orders>(seen[0]).orders.at(0).orderId, "1");
    EXPECT_EQ(std::get<events::Metrics>(seen[1]).metrics.equity, 3.0);

    peer.raise("close");
    seen = receive_until(started->events, [](const auto& events) {
        return std::holds_alternative<events::Orders>(events.back());
    });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(std::get<events::Orders>(seen.back()).orders.at(0).orderId, "2");
    // The close frame ends the thread, which closes the channel.
    EXPECT_TRUE(is_closed(started->events));
}

// The script sends nothing and waits for the client's first frame, so every event is a heartbeat
// and that first frame is the goodbye.
TEST(DxTradeStreamer, HeartbeatsWhileQuietAndEndsWhenTheReceiverIsGone) {
    Peer peer;
    std::optional<testpeer::WsFrame> goodbye;
    peer.on_upgrade("/client/connector", [&](WsSession& session, const RawRequest&) {
        // Stored before the close is answered, and looked at by the test only after the read
        // thread was joined.
        goodbye = session.recv_frame(10s);
        session.send_close();
    });
    ws::Timings timings = quick();
    // No account list will come here, so phase one is given no time to wait for one.
    timings.first_phase = 0ms;
    auto handshake = ws::handshake(peer.base_url(), "", timings);
    ASSERT_TRUE(handshake.ok()) << handshake.error().display();

    // The streamer is a temporary that is gone after this statement, so the thread and its channel
    // have to go on without it.
    auto started = DxTradeStreamer(std::move(handshake->connection), 20ms).start();
    ASSERT_TRUE(started.ok());
    const auto beats = receive_until(started->events, [](const auto& events) { return events.size() == 3; });
    ASSERT_EQ(beats.size(), 3u);
    for (const auto& event : beats) EXPECT_TRUE(std::holds_alternative<events::Heartbeat>(event));

    // Dropping the receiver makes the next send fail; the thread then says goodbye.
    { EventReceiver gone = std::move(started->events); }
    // Returns only once the thread has noticed that nobody receives any more; if a failed send did
    // not end its loop, the test would hang here.
    started->thread.join();
    ASSERT_TRUE(goodbye.has_value());
    EXPECT_EQ(goodbye->opcode, 8);
    EXPECT_EQ(goodbye->payload, "");
}

TEST(DxTradeStreamer, DroppedConnectionEndsTheThread) {
    Peer peer;
    peer.on_upgrade("/client/connector", [](WsSession& session, const RawRequest&) {
        session.send_text(framed({accounts_envelope("A1")}));
        // Returning after the signal drops the connection without a close frame, unlike the first
        // streamer test, where the script says goodbye.
        session.await("drop");
    });
    auto handshake = ws::handshake(peer.base_url(), "", quick());
    ASSERT_TRUE(handshake.ok()) << handshake.error().display();
    auto started = DxTradeStreamer(std::move(handshake->connection), 20ms).start();
    ASSERT_TRUE(started.ok());
    peer.raise("drop");
    // The receiver still exists, so only the lost connection can end the thread. The channel must
    // then report closed, or a consumer would wait on it for ever.
    started->thread.join();
    EXPECT_TRUE(is_closed(started->events));
}

}  // namespace
}  // namespace tavrik::dxtrade
