// The WebSocket client against a raw loopback peer: the exact upgrade
// request, reads that time out without losing data, close frames.

#include <gtest/gtest.h>

#include "core/dxtrade/ws_client.h"
#include "tests/dxtrade/peer.h"

namespace tavrik::dxtrade {
namespace {

using namespace std::chrono_literals;
using testpeer::Peer;
using testpeer::RawRequest;
using testpeer::WsSession;

// Runs the WebSocket client against a scripted loopback peer and checks both ends of the exchange.
// The callback given to on_upgrade plays the server: it sends raw bytes or frames, waits for a
// signal raised by the test, or records what the client sent. The test meanwhile opens the client
// with a URL and headers built from the peer's port, then reads or closes. Failures to parse a URL
// or to open a connection are expected as WebSocketError results, while trouble after opening
// shows in the kind of a read.
HeaderList upgrade(const Peer& peer) {
    return {{"Host", "127.0.0.1:" + std::to_string(peer.port())},
            {"Cookie", "a=1"},
            {"Origin", peer.base_url()},
            {"Connection", "Upgrade"},
            {"Upgrade", "websocket"},
            {"Sec-WebSocket-Version", "13"},
            {"Sec-WebSocket-Key", ""}};
}

// The default target is the path under which the tests register their scripts.
std::string ws_url(const Peer& peer, std::string_view target = "/ws") {
    return "ws://127.0.0.1:" + std::to_string(peer.port()) + std::string(target);
}

TEST(DxTradeWsUrl, Parses) {
    struct Case {
        const char* url;
        bool ok;
        bool tls;
        const char* host;
        const char* port;
        const char* target;
    };
    // Without a port the scheme decides: 80 for ws, 443 for wss. A missing path becomes "/", also
    // in front of a bare query, so "?q=1" gives "/?q=1", and an IPv6 host loses its brackets.
    // Another scheme, an empty host and a port that is not all digits are refused.
    const Case cases[] = {
        {"ws://h.example/client?a=1", true, false, "h.example", "80", "/client?a=1"},
        {"wss://h.example", true, true, "h.example", "443", "/"},
        {"wss://h.example:8443/p", true, true, "h.example", "8443", "/p"},
        {"ws://[::1]:9000/x", true, false, "::1", "9000", "/x"},
        {"ws://h.example?q=1", true, false, "h.example", "80", "/?q=1"},
        {"http://h.example/", false, false, "", "", ""},
        {"ws://:80/", false, false, "", "", ""},
        {"ws://h.example:8x/", false, false, "", "", ""},
    };
    for (const auto& c : cases) {
        auto url = parse_ws_url(c.url);
        ASSERT_EQ(url.ok(), c.ok) << c.url;
        // A refused URL has no fields to compare, so the remaining columns of those rows are not
        // looked at.
        if (!url.ok()) {
            EXPECT_EQ(url.error().kind(), ErrorKind::WebSocketError);
            continue;
        }
        EXPECT_EQ(url->tls, c.tls) << c.url;
        EXPECT_EQ(url->host, c.host) << c.url;
        EXPECT_EQ(url->port, c.port) << c.url;
        EXPECT_EQ(url->target, c.target) << c.url;
    }
}

TEST(DxTradeWsClient, UpgradeCarriesExactlyTheGivenHeadersWithTheClientsKey) {
    Peer peer;
    // The script holds the session open until the client closes it, so that the connection does
    // not drop while the request is examined.
    peer.on_upgrade("/ws", [](WsSession& session, const RawRequest&) { session.wait_closed(); });
    auto client = WsClient::open(ws_url(peer, "/ws?X-Atmosphere-tracking-id=0&a=b"), upgrade(peer));
    ASSERT_TRUE(client.ok()) << client.error().display();

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RawRequest& sent = requests[0];
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, "/ws?X-Atmosphere-tracking-id=0&a=b");
    // The vectors are compared element by element, so a header that is added, missing or moved
    // fails the test.
    const std::vector<std::string> expected = {"Host",    "Cookie",          "Origin",           "Connection",
                                               "Upgrade", "Sec-WebSocket-Version", "Sec-WebSocket-Key"};
    EXPECT_EQ(sent.header_names(), expected) << sent.head;
    EXPECT_EQ(sent.header("Host"), "127.0.0.1:" + std::to_string(peer.port()));
    EXPECT_EQ(sent.header("Connection"), "Upgrade");
    const std::string key = sent.header("Sec-WebSocket-Key").value_or("");
    // A WebSocket key is 16 bytes in base64: 16 bytes make six groups of four characters, 24 in
    // all, the last one padded with "=".
    EXPECT_EQ(key.size(), 24u);
    EXPECT_EQ(key.back(), '=');
    // What went over the wire must be the key the client reports as its own.
    EXPECT_EQ(key, (*client)->sent_key());
    (*client)->close(1s);
}

TEST(DxTradeWsClient, OpeningFailuresAreWebSocketErrors) {
    struct Case {
        const char* name;
        std::function<void(WsSession&)> answer;
        const char* text_part;
    };
    const Case cases[] = {
        {"refused upgrade", [](WsSession& s) { s.send_raw("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"); },
         "403"},
        {"wrong accept key",
         [](WsSession& s) {
             // The status and headers are those of an accepted upgrade, but the accept value has
             // to be derived from the key the client sent, and this fixed one is not. The client
             // must compare it and not settle for the 101.
             s.send_raw("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n");
         },
         "upgrade"},
        {"garbage", [](WsSession& s) { s.send_raw("not http at all\r\n\r\n"); }, "upgrade"},
        {"silence", [](WsSession&) {}, "timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer;
        peer.on_upgrade(
            "/ws",
            [&c](WsSession& session, const RawRequest&) {
                // With answer=false the peer leaves the reply to the script. Waiting after it
                // keeps the connection open, so the silent case ends in a timeout and not in a
                // dropped connection.
                c.answer(session);
                session.wait_closed();
            },
            /*answer=*/false);
        // The short limit is what ends the silent case.
        auto client = WsClient::open(ws_url(peer), upgrade(peer), WsConnectOptions{300ms, nullptr});
        ASSERT_FALSE(client.ok());
        EXPECT_EQ(client.error().kind(), ErrorKind::WebSocketError);
        EXPECT_NE(client.error().text().find(c.text_part), std::string::npos) << client.error().text();
    }

    int closed_port;
    {
        Peer gone;
        // The port is noted while the peer holds it. The peer is gone at the end of this block, so
        // the connect below meets a port that nobody listens on.
        closed_port = gone.port();
    }
    auto refused = WsClient::open("ws://127.0.0.1:" + std::to_string(closed_port) + "/", {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::WebSocketError);
}

TEST(DxTradeWsClient, RefusesCertificatesTheSystemDoesNotTrust) {
    testpeer::SelfSignedTlsServer server;
    // No trust anchors are passed, so the server's self-signed certificate is judged by the
    // system's own.
    auto client = WsClient::open("wss://127.0.0.1:" + std::to_string(server.port()) + "/ws", {}, WsConnectOptions{5s, nullptr});
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error().kind(), ErrorKind::WebSocketError);
    EXPECT_NE(client.error().text().find("TLS handshake"), std::string::npos) << client.error().text();
    // The client has to break off during the handshake; a refusal after completing it would be
    // counted here.
    EXPECT_EQ(server.handshakes_completed(), 0);
}

TEST(DxTradeWsClient, TimedOutReadKeepsTheMessageOnItsWay) {
    Peer peer;
    const std::string message = "a message long enough to be split in two parts";
    peer.on_upgrade("/ws", [&](WsSession& session, const RawRequest&) {
        const std::string frame = WsSession::frame(1, message);
        // The 46-byte text makes a frame with a two-byte header, so these 10 bytes carry the
        // header and the first 8 bytes of text.
        session.send_raw(frame.substr(0, 10));
        if (!session.await("rest")) return;
        session.send_raw(frame.substr(10));
        session.wait_closed();
    });
    auto client = WsClient::open(ws_url(peer), upgrade(peer));
    ASSERT_TRUE(client.ok()) << client.error().display();

    // Both reads end with the frame half received. Two in a row show that the part already read
    // outlasts more than one timeout.
    EXPECT_EQ((*client)->read(30ms).kind, WsReadKind::Timeout);
    EXPECT_EQ((*client)->read(30ms).kind, WsReadKind::Timeout);
    // Lets the script send the rest only now, which ensures that the timeouts above happened in
    // the middle of the frame.
    peer.raise("rest");
    const WsRead read = (*client)->read(10s);
    EXPECT_EQ(read.kind, WsReadKind::Text);
    EXPECT_EQ(read.data, message);
    (*client)->close(1s);
}

TEST(DxTradeWsClient, ReadsMessagesAnswersPingsAndSeesTheServersClose) {
    Peer peer;
    std::optional<testpeer::WsFrame> pong;
    peer.on_upgrade("/ws", [&](WsSession& session, const RawRequest&) {
        session.send_raw(WsSession::frame(1, "one"));
        session.send_raw(WsSession::frame(2, std::string("\x01\x02", 2)));
        session.send_raw(WsSession::frame(9, "are you there"));
        // 70000 bytes are more than a 16-bit length can express (65535), so this frame uses the
        // 64-bit length field.
        session.send_raw(WsSession::frame(1, std::string(70000, 'x')));
        pong = session.recv_frame(10s);
        session.send_close(std::string("\x03\xe8", 2));  // 1000, normal
        session.recv_frame(10s);                          // the client's answer
    });
    auto client = WsClient::open(ws_url(peer), upgrade(peer));
    ASSERT_TRUE(client.ok()) << client.error().display();
    WsClient& ws = **client;

    WsRead read = ws.read(10s);
    EXPECT_EQ(read.kind, WsReadKind::Text);
    EXPECT_EQ(read.data, "one");
    EXPECT_EQ(ws.read(10s).kind, WsReadKind::Binary);
    read = ws.read(10s);  // the ping is answered on the way
    EXPECT_EQ(read.kind, WsReadKind::Text);
    EXPECT_EQ(read.data.size(), 70000u);
    // The server's close is reported once as Closed; reads after that give Failed.
    EXPECT_EQ(ws.read(10s).kind, WsReadKind::Closed);
    EXPECT_FALSE(ws.is_open());
    EXPECT_EQ(ws.read(10s).kind, WsReadKind::Failed);
    ws.close(1s);

    // The script stored the pong before it sent its close frame, and the client has already seen
    // that close, so the value is set by now.
    ASSERT_TRUE(pong.has_value());
    EXPECT_EQ(pong->opcode, 10);
    // A pong has to return the ping's payload unchanged.
    EXPECT_EQ(pong->payload, "are you there");
}

TEST(DxTradeWsClient, CloseSendsAFrameWithoutStatusCode) {
    Peer peer;
    std::optional<testpeer::WsFrame> received;
    peer.on_upgrade("/ws", [&](WsSession& session, const RawRequest&) {
        // The client's close frame is recorded before the script answers it, so the value is there
        // once close() has had that answer.
        received = session.recv_frame(10s);
        session.send_close();
    });
    auto client = WsClient::open(ws_url(peer), upgrade(peer));
    ASSERT_TRUE(client.ok()) << client.error().display();
    // A read left pending must not stop the close.
    EXPECT_EQ((*client)->read(10ms).kind, WsReadKind::Timeout);
    (*client)->close(5s);
    EXPECT_FALSE((*client)->is_open());
    client->reset();  // joins nothing, leaves nothing pending

    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->opcode, 8);
    // A status code would take the first two bytes of the payload, so an empty payload means that
    // none was sent.
    EXPECT_EQ(received->payload, "");
}

TEST(DxTradeWsClient, DroppedConnectionIsAFailedRead) {
    Peer peer;
    // The script returns right after its message without sending a close frame, which leaves the
    // client with a connection that just ends.
    peer.on_upgrade("/ws", [](WsSession& session, const RawRequest&) { session.send_text("last"); });
    auto client = WsClient::open(ws_url(peer), upgrade(peer));
    ASSERT_TRUE(client.ok()) << client.error().display();
    EXPECT_EQ((*client)->read(10s).data, "last");
    const WsRead read = (*client)->read(10s);
    // Failed rather than Closed, so a caller can tell a lost connection from a close by the
    // server; data then holds the reason instead of a message.
    EXPECT_EQ(read.kind, WsReadKind::Failed);
    EXPECT_FALSE(read.data.empty());
}

}  // namespace
}  // namespace tavrik::dxtrade
