// The session's HTTP client against a raw loopback peer: what goes out on the
// wire byte for byte, what comes back, and how failures read.

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/dxtrade/http_client.h"
#include "tests/dxtrade/peer.h"

namespace tavrik::dxtrade {
namespace {

using testpeer::Peer;
using testpeer::RawRequest;
using testpeer::RawResponse;

// Drives the HTTP client against a peer on the loopback address and checks both sides of the
// exchange. Handlers are registered on the peer by method and path, a request goes through send(),
// and the test compares the raw request the peer recorded with the response or error the client
// returned. Handlers have to be in place before the request that needs them. An HTTP status such
// as 500 still comes back as a response, while transport failures, refused input and too many
// redirects come back as HttpError. This list feeds the header order test, so the order of its
// entries matters.
const HeaderList kOrdered = {{"Content-Type", "application/json; charset=UTF-8"},
                             {"Accept", "*/*"},
                             {"Accept-Encoding", "gzip, deflate, br, zstd"},
                             {"X-CSRF-Token", ""},
                             {"Origin", "http://x"},
                             {"Cookie", "a=1; b=2"}};

// The peer must see Host and User-Agent first, then the caller's six headers in the order given,
// then Content-Length. A client that sorted or regrouped headers would still be valid HTTP but
// would fail here.
TEST(DxTradeHttpClient, SendsHeadersInTheGivenOrderAndNothingOfItsOwnBetween) {
    Peer peer;
    peer.on("POST", "/echo", [](const RawRequest&) { return RawResponse{200, {}, "ok"}; });
    HttpClient client;
    // The handler is registered for /echo without the query, so the peer matches on the path
    // alone, while the recorded target keeps ?x=1.
    auto response = client.send({"POST", peer.base_url() + "/echo?x=1", kOrdered, std::string(R"({"a":1})")});
    ASSERT_TRUE(response.ok()) << response.error().display();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "ok");

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RawRequest& sent = requests[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/echo?x=1");
    EXPECT_EQ(sent.body, R"({"a":1})");
    // Nine names: the six from kOrdered plus Host, User-Agent and Content-Length, which the client
    // adds itself. The comparison covers the whole vector, so an extra header anywhere fails it.
    const std::vector<std::string> expected = {"Host",         "User-Agent", "Content-Type", "Accept",
                                               "Accept-Encoding", "X-CSRF-Token", "Origin",  "Cookie",
                                               "Content-Length"};
    EXPECT_EQ(sent.header_names(), expected) << sent.head;
    EXPECT_EQ(sent.header("User-Agent"), std::string(kUserAgent));
    EXPECT_EQ(sent.header("Accept-Encoding"), "gzip, deflate, br, zstd");
    // An empty value still goes out as a header.
    EXPECT_NE(sent.head.find("\r\nX-CSRF-Token:\r\n"), std::string::npos) << sent.head;
}

TEST(DxTradeHttpClient, MethodsAndBodies) {
    struct Case {
        const char* method;
        // No value means the request has no body at all, which is a different case from a body
        // that is present but empty.
        std::optional<std::string> body;
        const char* expected_body;
        // Says whether the header must be there, not what it holds. GET and DELETE without a body
        // go out without it; POST carries it even when there is nothing to send.
        bool content_length;
    };
    const Case cases[] = {
        {"GET", std::nullopt, "", false},
        {"POST", std::nullopt, "", true},  // an empty POST still says so
        {"POST", "plain text", "plain text", true},
        {"PUT", R"({"instruments":[]})", R"({"instruments":[]})", true},
        {"DELETE", std::nullopt, "", false},
    };
    Peer peer;
    for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
        // The handler echoes the method it parsed, so a matching response body shows that the
        // method survived the trip to the peer and that the answer belongs to this request.
        peer.on(method, "/m", [](const RawRequest& r) { return RawResponse{200, {}, r.method}; });
    }
    HttpClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        auto response = client.send({c.method, peer.base_url() + "/m", {}, c.body});
        ASSERT_TRUE(response.ok()) << response.error().display();
        EXPECT_EQ(response->body, c.method);
        // Copied rather than bound by reference, so that the record does not depend on the
        // lifetime of what requests() returns. The peer is shared by all cases, hence the last
        // entry is the one just sent.
        const RawRequest sent = peer.requests().back();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.body, c.expected_body);
        EXPECT_EQ(sent.header("Content-Length").has_value(), c.content_length) << sent.head;
        // curl must not slip in headers of its own choosing.
        for (const char* unwanted : {"Accept", "Expect", "Content-Type", "Accept-Encoding"}) {
            EXPECT_FALSE(sent.header(unwanted).has_value()) << unwanted << "\n" << sent.head;
        }
    }
}

TEST(DxTradeHttpClient, DecodesGzipAndKeepsEveryHeaderValue) {
    // The explicit length of 36 is needed because the data contains zero bytes: built from the
    // literal alone, the string would end before the fourth byte. Static storage lets the handler
    // below use it without a capture.
    static const std::string kGzipped(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\xca\x48\xcd\xc9\xc9\x57\xb2\x52\x4a\xaf\xca\x2c\x50\xaa"
        "\x05\x00\xf6\x4f\x05\x6f\x10\x00\x00\x00",
        36);
    Peer peer;
    peer.on("GET", "/z", [](const RawRequest&) {
        return RawResponse{200,
                           {{"Content-Encoding", "gzip"},
                            {"Set-Cookie", "a=1; Path=/"},
                            {"X-Other", "x"},
                            {"set-cookie", "b=2"}},
                           kGzipped};
    });
    HttpClient client;
    auto response = client.send({"GET", peer.base_url() + "/z", {{"Accept-Encoding", "gzip, deflate, br, zstd"}}, {}});
    ASSERT_TRUE(response.ok()) << response.error().display();
    EXPECT_EQ(response->body, R"({"hello":"gzip"})");
    // Lookup ignores case on both sides: the peer sends Set-Cookie and set-cookie, the test asks
    // for SET-COOKIE, and both values come back in the order they arrived instead of being joined
    // or overwritten.
    EXPECT_EQ(response->header_values("SET-COOKIE"), (std::vector<std::string>{"a=1; Path=/", "b=2"}));
    EXPECT_EQ(response->header_values("x-other"), std::vector<std::string>{"x"});
    EXPECT_TRUE(response->header_values("missing").empty());
    // The header that went out is the caller's, once.
    const auto head = peer.requests().back().head;
    // The first and the last occurrence lie at the same place, so the name does not appear twice.
    // Having curl decode the body could otherwise add a second Accept-Encoding next to the
    // caller's.
    EXPECT_EQ(head.find("Accept-Encoding"), head.rfind("Accept-Encoding"));
}

TEST(DxTradeHttpClient, ReusesOneConnectionForEveryRequest) {
    Peer peer;
    peer.on("GET", "/a", [](const RawRequest&) { return RawResponse{200, {}, "a"}; });
    peer.on("POST", "/b", [](const RawRequest&) { return RawResponse{500, {}, "b"}; });
    HttpClient client;
    // Methods and statuses alternate on purpose: neither the switch from GET to POST nor a 500
    // answer may cost the connection. Three rounds of two requests give the six counted below, on
    // one accepted connection.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(client.send({"GET", peer.base_url() + "/a", {}, {}}).ok());
        ASSERT_TRUE(client.send({"POST", peer.base_url() + "/b", {}, std::string("x")}).ok());
    }
    EXPECT_EQ(peer.requests().size(), 6u);
    EXPECT_EQ(peer.accepted_connections(), 1);
}

// The platform reads a request on the kept connection and closes it without
// an answer. curl on its own sends the request again on a fresh connection;
// a send-once request goes out once and fails as an unknown outcome, and the
// client goes on with one kept connection afterwards.
TEST(DxTradeHttpClient, SendOnceRequestIsNotSentAgainWhenItsAnswerIsLost) {
    const struct {
        bool send_once;
        // How many times the peer sees the order, which is the count that matters when sending
        // twice would place two orders.
        size_t arrivals;
        bool outcome_unknown;
    } cases[] = {
        {false, 2, false},  // curl's own resend, which the flag is for
        {true, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.send_once);
        Peer peer;
        peer.on("GET", "/warm", [](const RawRequest&) { return RawResponse{200, {}, "warm"}; });
        peer.on("POST", "/order", [](const RawRequest&) { return RawResponse::no_answer(); });
        peer.on("POST", "/ok", [](const RawRequest&) { return RawResponse{200, {}, "ok"}; });
        HttpClient client;
        // Opens the connection that the order will reuse. curl only resends by itself when a
        // reused connection closes before any answer, so without this warm-up both cases would
        // arrive just once.
        ASSERT_TRUE(client.send({"GET", peer.base_url() + "/warm", {}, {}}).ok());

        HttpRequest order{"POST", peer.base_url() + "/order", {}, std::string("{}")};
        order.send_once = c.send_once;
        // Without the flag the order arrives on the kept connection, is dropped, and arrives again
        // on a fresh one. That connection is not a reused one, so curl gives up after the second
        // loss and the call still fails.
        auto lost = client.send(order);
        ASSERT_FALSE(lost.ok());
        EXPECT_EQ(lost.error().kind(), ErrorKind::HttpError);
        EXPECT_EQ(lost.error().outcome_unknown(), c.outcome_unknown) << lost.error().display();
        EXPECT_EQ(peer.requests_to("/order").size(), c.arrivals);

        // Answered send-once requests keep sharing one connection.
        HttpRequest ok{"POST", peer.base_url() + "/ok", {}, std::string("{}"), c.send_once};
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.send(ok).ok());
        const auto answered = peer.requests_to("/ok");
        ASSERT_EQ(answered.size(), 3u);
        // Connections are compared with each other, not counted, because the warm-up and the lost
        // order have already used some of their own.
        EXPECT_EQ(answered[0].connection, answered[2].connection);
    }
}

// Redirects are answers: a send-once request may still follow them.
TEST(DxTradeHttpClient, SendOnceRequestFollowsRedirects) {
    Peer peer;
    peer.on("POST", "/moved", [&peer](const RawRequest&) {
        return RawResponse{302, {{"Location", peer.base_url() + "/landed"}}, ""};
    });
    // Registered for GET only: after a 302 curl turns the POST into a GET, so the body "landed"
    // can come only from a request that changed its method.
    peer.on("GET", "/landed", [](const RawRequest&) { return RawResponse{200, {}, "landed"}; });
    HttpClient client;
    HttpRequest request{"POST", peer.base_url() + "/moved", {}, std::string("{}"), true};
    auto response = client.send(request);
    ASSERT_TRUE(response.ok()) << response.error().display();
    EXPECT_EQ(response->body, "landed");
}

TEST(DxTradeHttpClient, ErrorStatusIsAResponseUntilRequired) {
    Peer peer;
    peer.on("GET", "/fail", [](const RawRequest&) { return RawResponse{500, {}, "oops"}; });
    // The bytes ff and fe never occur in UTF-8, so this body cannot be quoted in an error message.
    peer.on("GET", "/bin", [](const RawRequest&) { return RawResponse{403, {}, std::string("\xff\xfe", 2)}; });
    HttpClient client;
    const std::string url = peer.base_url() + "/fail";
    auto response = client.send({"GET", url, {}, {}});
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response->status, 500);
    // This wording is for a response that arrived with a bad status. It differs from the one
    // require_success() builds below, which also quotes the body.
    EXPECT_EQ(failure_description(response), "HTTP status 500 for url (" + url + ")");

    // The response is moved in, so it must not be read afterwards; the checks on it come first. A
    // status of 500 turns into an error here and not earlier.
    auto required = require_success(std::move(response));
    ASSERT_FALSE(required.ok());
    EXPECT_EQ(required.error().kind(), ErrorKind::HttpError);
    EXPECT_EQ(required.error().display(), "HTTP 500 from " + url + ": oops");

    // A body that is not text is left out.
    auto binary = require_success(client.send({"GET", peer.base_url() + "/bin", {}, {}}));
    ASSERT_FALSE(binary.ok());
    EXPECT_EQ(binary.error().text(), "HTTP 403 from " + peer.base_url() + "/bin: ");
}

TEST(DxTradeHttpClient, FollowsUpToFiveRedirectsKeepingTheirCookies) {
    Peer peer;
    // Every hop from 0 to 6 first answers with a redirect to the next one. The registration of
    // /hop5 after the loop replaces its redirect, which ends the chain there.
    for (int hop = 0; hop < 7; ++hop) {
        peer.on("GET", "/hop" + std::to_string(hop), [hop, &peer](const RawRequest&) {
            return RawResponse{302,
                               {{"Location", peer.base_url() + "/hop" + std::to_string(hop + 1)},
                                {"Set-Cookie", "hop" + std::to_string(hop) + "=1"},
                                {"X-Hop", std::to_string(hop)}},
                               ""};
        });
    }
    peer.on("GET", "/hop5", [](const RawRequest&) { return RawResponse{200, {{"X-Hop", "end"}}, "landed"}; });
    HttpClient client;

    // From hop0 to hop5 there are exactly five redirects, the largest number still followed.
    auto five = client.send({"GET", peer.base_url() + "/hop0", {}, {}});
    ASSERT_TRUE(five.ok()) << five.error().display();
    EXPECT_EQ(five->body, "landed");
    EXPECT_EQ(five->final_url, peer.base_url() + "/hop5");
    EXPECT_EQ(five->header_values("x-hop"), std::vector<std::string>{"end"});
    // One cookie from each of hop0 to hop4. Set-Cookie is collected along the whole chain, whereas
    // X-Hop holds only the value of the final response.
    EXPECT_EQ(five->header_values("set-cookie").size(), 5u);

    // With /hop5 redirecting again, reaching /hop6 would take a sixth redirect. The result is an
    // error, not the last 302 handed back as a response.
    peer.on("GET", "/hop5", [&peer](const RawRequest&) {
        return RawResponse{302, {{"Location", peer.base_url() + "/hop6"}}, ""};
    });
    auto six = client.send({"GET", peer.base_url() + "/hop0", {}, {}});
    ASSERT_FALSE(six.ok());
    EXPECT_EQ(six.error().kind(), ErrorKind::HttpError);
}

TEST(DxTradeHttpClient, TransportFailuresAreHttpErrorsWithTheClientsText) {
    int closed_port;
    {
        // The peer lives only for this block. It supplies a port number that was free a moment ago
        // and has no listener once the block ends.
        Peer gone;
        closed_port = gone.port();
    }
    HttpClient client;
    auto refused = client.send({"GET", "http://127.0.0.1:" + std::to_string(closed_port) + "/", {}, {}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::HttpError);
    EXPECT_NE(refused.error().text().find("127.0.0.1"), std::string::npos) << refused.error().text();
    // With no response there is no status to describe, so the failure description is the error's
    // own text unchanged.
    EXPECT_EQ(failure_description(refused), refused.error().text());

    // curl can read file URLs by itself, so the client has to limit the schemes it accepts;
    // otherwise this call could return a local file as a response body.
    auto scheme = client.send({"GET", "file:///etc/passwd", {}, {}});
    ASSERT_FALSE(scheme.ok());
    EXPECT_EQ(scheme.error().kind(), ErrorKind::HttpError);
}

TEST(DxTradeHttpClient, RefusesCertificatesTheSystemDoesNotTrust) {
    testpeer::SelfSignedTlsServer server;
    HttpClient client;
    auto response = client.send({"GET", "https://127.0.0.1:" + std::to_string(server.port()) + "/", {}, {}});
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().kind(), ErrorKind::HttpError);
    EXPECT_NE(response.error().text().find("certificate"), std::string::npos) << response.error().text();
    // The refusal falls before the handshake completes, so no request has been sent over the
    // connection by then.
    EXPECT_EQ(server.handshakes_completed(), 0);
}

TEST(DxTradeHttpClient, RefusesHeadersThatWouldSplitTheRequest) {
    Peer peer;
    HttpClient client;
    // A line break in a value would end the header and begin another one, here X-Evil; a bare line
    // feed is refused as well as CR LF. A colon in a name would move the border between name and
    // value.
    for (const HeaderList& headers : {HeaderList{{"X-CSRF-Token", "abc\r\nX-Evil: 1"}}, HeaderList{{"Bad:Name", "v"}},
                                      HeaderList{{"X-Line", "a\nb"}}}) {
        auto response = client.send({"GET", peer.base_url() + "/", headers, {}});
        ASSERT_FALSE(response.ok());
        EXPECT_EQ(response.error().kind(), ErrorKind::HttpError);
    }
    // Refusal has to happen before anything is written: the peer must not have recorded even a
    // partial or cleaned-up request.
    EXPECT_TRUE(peer.requests().empty());
}

TEST(DxTradeHttpClient, IgnoresProxyEnvironment) {
    Peer peer;
    peer.on("GET", "/direct", [](const RawRequest&) { return RawResponse{200, {}, "direct"}; });
    // Puts the variables back as they were, whatever happens.
    struct Restore {
        // An empty optional stands for a variable that was not set, which is not the same as one
        // set to an empty string. Each needs a different way back.
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
        Restore() {
            for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY"}) {
                const char* value = std::getenv(name);
                saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            }
        }
        // Running in a destructor, the restore also happens when an ASSERT leaves the test early,
        // so later tests in the same process see the old environment.
        ~Restore() {
            for (const auto& [name, value] : saved) {
                if (value) setenv(name.c_str(), value->c_str(), 1);
                else unsetenv(name.c_str());
            }
        }
    } restore;
    // A proxy that does not exist: any use of it would fail the request.
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    // curl itself reads http_proxy in lower case only. Setting all three keeps the test
    // independent of which name is consulted.
    setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
    setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
    // Created after the variables are set, so the test covers a client that reads them at
    // construction as well as one that reads them on each send.
    HttpClient client;
    auto response = client.send({"GET", peer.base_url() + "/direct", {}, {}});
    ASSERT_TRUE(response.ok()) << response.error().display();
    EXPECT_EQ(response->body, "direct");
}

}  // namespace
}  // namespace tavrik::dxtrade
