// Opening a session against a scripted server: the hello, the version pin,
// startApi and readiness, and every way the server can refuse.

#include <gtest/gtest.h>

#include "core/ibkr/tws/client.h"
#include "tests/tws/fake_tws.h"

namespace tavrik::tws {
namespace {

using namespace std::chrono_literals;
using testing::FakeTws;
using testing::from_hex;
using testing::Peer;

// Plays the server side of the session opening from small scripts and checks how the client comes
// out of it. The client sends its hello, reads the server's version and time, sends startApi, and
// then needs both the account list and the next order id before it is ready. A script runs against
// the client's connection, and wait() lets the test read what the script recorded. The failure
// cases share one parameterized test that compares the error code and a piece of the message. The
// timeout is short because some cases run into it on purpose.
ConnectOptions quick() {
    ConnectOptions options;
    options.handshake_timeout = 300ms;
    return options;
}

TEST(Handshake, ReadiesTheSessionWithAccountsAndOrderIds) {
    FakeTws tws;
    std::string hello;
    tws.serve([&](Peer& peer) {
        hello = peer.read_hello();
        // This frame has three fields where a hello has two. The client must pass over it and go
        // on waiting.
        peer.send("15|1|stray frame before the hello|");  // not a two-field hello: skipped
        peer.send("200|20250115 09:30:00 China Standard Time|");
        peer.start_api = peer.read_frame();
        peer.send("4|-1|2104|Market data farm connection is OK:usfarm||1736951400123|");
        // The list ends with a comma, yet the client reports two accounts: the empty last entry is
        // dropped.
        peer.send("15|1|DU111,U222,|");
        peer.send("9|1|43|");
    });
    auto client = Client::connect(tws.address(), 2001, quick());
    ASSERT_TRUE(client.ok()) << client.error().message;
    // The script writes hello through a reference, so it must have finished before the string is
    // read.
    tws.wait();
    // "API" and a zero byte, then the length 9 and the nine characters of "v100..200", the version
    // range on offer.
    EXPECT_EQ(hello, from_hex("41 50 49 00 00 00 00 09 76 31 30 30 2E 2E 32 30 30"));
    EXPECT_EQ(tws.wait().start_api, "71|2|2001||");
    auto& c = **client;
    EXPECT_TRUE(c.is_connected());
    EXPECT_EQ(c.server_version(), 200);
    EXPECT_EQ(c.connection_time(), "20250115 09:30:00 China Standard Time");
    EXPECT_EQ(c.client_id(), 2001);
    EXPECT_EQ(c.managed_accounts().value(), (std::vector<std::string>{"DU111", "U222"}));
    // The server sent 43 once. The client hands that out first and counts on by itself, so the
    // second call gives 44.
    EXPECT_EQ(c.next_order_id(), 43);
    EXPECT_EQ(c.next_order_id(), 44);
}

// The script is the server's part, text is a fragment the error message must contain, and name
// becomes the suffix of the test's name.
struct RefusalCase {
    const char* name;
    std::function<void(Peer&)> script;
    ErrorCode code;
    const char* text;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, FailsWithAClearError) {
    FakeTws tws;
    tws.serve(GetParam().script);
    auto client = Client::connect(tws.address(), 2001, quick());
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error().code, GetParam().code) << client.error().message;
    EXPECT_NE(client.error().message.find(GetParam().text), std::string::npos) << client.error().message;
}

INSTANTIATE_TEST_SUITE_P(
    Server, Refusal,
    ::testing::Values(
        RefusalCase{"OldServer",
                    [](Peer& p) {
                        p.read_hello();
                        p.send("187|20250115 09:30:00 EST|");
                    },
                    ErrorCode::VersionMismatch,
                    "TWS/IB Gateway server version 187 is too old; server version 200 (build 10.37 or later) is "
                    "required"},
        RefusalCase{"NewerServer",
                    [](Peer& p) {
                        p.read_hello();
                        // The version is pinned to exactly 200, so a newer server is refused just
                        // like an older one.
                        p.send("201|20250115 09:30:00 EST|");
                    },
                    ErrorCode::VersionMismatch, "server version 201"},
        RefusalCase{"Redirect",
                    [](Peer& p) {
                        p.read_hello();
                        // A version of -1 with an address in place of the time is a redirect. The
                        // client reports it as an error and does not follow it.
                        p.send("-1|10.0.0.1:4001|");
                    },
                    ErrorCode::VersionMismatch, "redirect"},
        RefusalCase{"ClosedBeforeHello", [](Peer& p) { p.close(); }, ErrorCode::HandshakeFailed,
                    "connection reset by TWS/Gateway before the server hello"},
        RefusalCase{"ClosedMidHello",
                    [](Peer& p) {
                        p.read_hello();
                        // The prefix promises 26 bytes but eight follow, so the close falls inside
                        // the frame. The explicit length 12 keeps the embedded zero bytes, and the
                        // split literal stops the \x1a escape from swallowing the digits of "200".
                        p.send_bytes(std::string("\0\0\0\x1a" "200\0" "2025", 12));
                        p.close();
                    },
                    ErrorCode::HandshakeFailed, "connection reset"},
        RefusalCase{"SilentServer", [](Peer& p) { p.read_hello(); }, ErrorCode::HandshakeFailed,
                    "no server hello from TWS/Gateway within 300 ms"},
        RefusalCase{"OversizedHello",
                    [](Peer& p) {
                        p.read_hello();
                        // As a length this is 0x7F000000, over two billion. The prefix alone must
                        // cause the refusal, as no payload follows.
                        p.send_bytes(std::string("\x7f\0\0\0", 4));
                    },
                    ErrorCode::HandshakeFailed, "exceeds the limit"},
        RefusalCase{"ClosedAfterStartApi",
                    [](Peer& p) {
                        p.read_hello();
                        p.send("200|20250115 09:30:00 EST|");
                        // Reading startApi before closing puts the failure in the last phase,
                        // where the message names the client id.
                        p.read_frame();
                        p.close();
                    },
                    ErrorCode::HandshakeFailed, "connection reset by TWS/Gateway after startApi (client id 2001"},
        RefusalCase{"DuplicateClientId",
                    [](Peer& p) {
                        p.read_hello();
                        p.send("200|20250115 09:30:00 EST|");
                        p.read_frame();
                        p.send("4|-1|326|Unable to connect as the client id is already in use. Retry with a unique "
                               "client id.||1736951400123|");
                    },
                    ErrorCode::HandshakeFailed, "error 326: Unable to connect as the client id is already in use"},
        RefusalCase{"NoAccounts",
                    [](Peer& p) {
                        p.read_hello();
                        p.send("200|20250115 09:30:00 EST|");
                        p.read_frame();
                        // An order id alone does not make the session ready. The client waits for
                        // the accounts until the timeout and then names what is missing.
                        p.send("9|1|43|");
                    },
                    ErrorCode::HandshakeFailed, "did not send managedAccounts within 300 ms"},
        RefusalCase{"MalformedNextValidId",
                    [](Peer& p) {
                        p.read_hello();
                        p.send("200|20250115 09:30:00 EST|");
                        p.read_frame();
                        // A field that cannot be parsed gives Protocol, not HandshakeFailed.
                        // Fields are counted from zero, so the id after the message number and
                        // version is field 2.
                        p.send("9|1|forty-three|");
                    },
                    ErrorCode::Protocol, "malformed nextValidId message (id 9): field 2 (orderId)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Handshake, RefusedTcpConnectSaysConnectionRefused) {
    std::uint16_t port;
    {
        FakeTws closed;  // a port that was just free: nothing listens there afterwards
        port = closed.port();
    }
    auto client = Client::connect("127.0.0.1:" + std::to_string(port), 2001, quick());
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error().code, ErrorCode::ConnectFailed);
    EXPECT_NE(client.error().message.find("127.0.0.1:" + std::to_string(port)), std::string::npos);
    EXPECT_NE(client.error().message.find("Connection refused"), std::string::npos) << client.error().message;
}

TEST(Handshake, AddressMustBeHostColonPort) {
    // Each of these must fail as an argument error, not as a failed connect. Port 0 and 65536 lie
    // just outside the range 1 to 65535, and "40x2" shows that leading digits are not enough.
    for (const char* address : {"", "127.0.0.1", ":4002", "host:", "host:0", "host:65536", "host:40x2"}) {
        auto client = Client::connect(address, 1, quick());
        ASSERT_FALSE(client.ok()) << address;
        EXPECT_EQ(client.error().code, ErrorCode::InvalidArgument) << address;
    }
}

}  // namespace
}  // namespace tavrik::tws
