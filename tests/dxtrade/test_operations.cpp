// The DXtrade handle's request operations against a loopback peer: method,
// path, query and body of every request, what comes back, and how failures
// read.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <regex>

#include "core/dxtrade/handle.h"
#include "core/json.h"
#include "tests/dxtrade/peer.h"

namespace tavrik::dxtrade {
namespace {

using testpeer::Peer;
using testpeer::RawRequest;
using testpeer::RawResponse;

// Checks each operation from both ends: what it returns to the caller and what the peer recorded.
// A test registers canned answers by method and path on a Peer, builds a handle on that peer's
// base URL, calls the operation and then reads the recorded requests back, so answers have to be
// registered before the call. The tracking id, CSRF token and cookie given to the handle are the
// same values the header check looks for and must change together. Tables of cases build a new
// peer and handle for each row where the answer varies, which keeps request counts separate.
constexpr const char* kTracking = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// The default account holds a space on purpose: wherever it goes into a query it has to appear as
// ACC%201, so a missing escape shows up. Passing nullopt builds a handle that knows no account.
// Each handle gets an HttpClient of its own.
std::shared_ptr<DxTradeHandle> handle_for(const std::string& base, std::optional<std::string> account = "ACC 1") {
    CookieJar jar;
    jar.merge_set_cookie("JSESSIONID=abc");
    return std::make_shared<DxTradeHandle>(base, "csrf-1", kTracking, std::make_unique<HttpClient>(), jar,
                                           std::move(account), false);
}

// A base URL on which nothing listens: the port was free a moment ago.
std::string unreachable_base() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The value-initialised address leaves sin_port at zero, which makes bind pick a free port on
    // the loopback interface.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // getsockname reads back the port that bind picked. It takes the buffer size through len, so
    // len must be set before the call.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // The port is stored in network byte order. Without ntohs, port 8080 (0x1F90) would read as
    // 36895 (0x901F) on a little-endian machine.
    return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

RawResponse answer(int status, std::string body) { return RawResponse{status, {}, std::move(body)}; }

// The one request seen so far (the test fails when there is another number).
RawRequest only_request(const Peer& peer) {
    // The function returns a value, so it cannot use ASSERT, which needs a void function. EXPECT
    // carries on after a failure, and the empty check below keeps requests[0] from being read when
    // nothing arrived.
    auto requests = peer.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? RawRequest{} : requests[0];
}

// Every request carries the standard set and nothing of its own.
void expect_standard_headers(const RawRequest& r) {
    // The expected values are those handle_for passes in. Each check prints the request's head on
    // failure, so one failing run shows what was really sent.
    EXPECT_EQ(r.header("X-CSRF-Token"), "csrf-1") << r.head;
    EXPECT_EQ(r.header("X-Atmosphere-tracking-id"), kTracking) << r.head;
    EXPECT_EQ(r.header("Cookie"), "JSESSIONID=abc") << r.head;
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=UTF-8") << r.head;
}

// The body with its random request id replaced by a fixed text, after
// checking that id against `form`.
std::string with_fixed_request_id(const std::string& body, const std::regex& form) {
    // The result is written anew from the parsed body, so comparing it proves the members and
    // values but not the order or spacing of the sent text. A caller that cares about those has to
    // look at the body itself.
    Json json = Json::parse(body);
    // A body without a request id gives an empty text here, which neither of the forms used in
    // these tests matches, so the absence is reported as a failed check.
    const std::string id = json.value("requestId", "");
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    json["requestId"] = "ID";
    return json.dump();
}

// ---------------------------------------------------------------------------
// Orders.

TEST(DxTradeOperations, PlaceOrderPostsThePreCheckThenTheSameBody) {
    Peer peer;
    peer.on("POST", "/api/prospectiveMetrics/orders/single", [](auto&) { return answer(200, R"({"margin":1})"); });
    peer.on("POST", "/api/orders/single", [](auto&) { return answer(200, R"({"orderId":"O-1"})"); });
    auto handle = handle_for(peer.base_url());

    ::testing::internal::CaptureStderr();
    // The size goes in as a positive 100 with the side SELL, and the body must carry both the side
    // and a negative quantity, -100. The instrument id goes in as text and must come out as the
    // number 265598 in the leg.
    Result<std::string> placed =
        handle->place_order("AAPL", "SELL", 100, "LIMIT", 189.5, "DAY", std::nullopt, std::string("265598"));
    // The capture ends before the first ASSERT. A failing ASSERT returns from the test at once and
    // would otherwise leave stderr captured for the tests that follow.
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(placed.ok()) << placed.error().display();
    EXPECT_EQ(*placed, "O-1") << "the new order's id";

    auto requests = peer.requests();
    // ASSERT, because the lines below index both entries.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/prospectiveMetrics/orders/single");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/api/orders/single");
    // Equal texts include the request id, so one id is made for the pair and not a new one for
    // each post.
    EXPECT_EQ(requests[0].body, requests[1].body);
    for (const RawRequest& r : requests) expect_standard_headers(r);

    // The request id ends in the push channel's tracking id.
    const std::regex form(std::string("gwt-uid-[1-9][0-9]{3}-") + kTracking);
    // The form admits 1000 to 9999 for the number in the middle of the id. Comparing the whole
    // body also proves that the argument passed as nullopt leaves no member behind.
    EXPECT_EQ(with_fixed_request_id(requests[1].body, form),
              R"({"accountId":"ACC 1","directExchange":false,"legs":[{"instrumentId":265598,)"
              R"("positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":189.5,)"
              R"("orderSide":"SELL","orderType":"LIMIT","quantity":-100,"requestId":"ID","timeInForce":"DAY"})");
    // Key order is part of the wire form: it must be the sent text itself.
    EXPECT_EQ(requests[1].body.rfind(R"({"accountId":"ACC 1","directExchange":false,"legs":[{"instrumentId")", 0), 0u);

    // These lines are written whether or not diagnostics are on.
    EXPECT_NE(log.find("[order] payload: " + requests[1].body + "\n"), std::string::npos) << log;
    // The expected line ends in a newline, so nothing may follow the "(pre-check)" mark. The same
    // holds for the other log lines checked here.
    EXPECT_NE(log.find("[order] POST " + peer.base_url() + "/api/prospectiveMetrics/orders/single (pre-check)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[order] pre-check response: {\"margin\":1}\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[order] POST " + peer.base_url() + "/api/orders/single (order)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[order] response: {\"orderId\":\"O-1\"}\n"), std::string::npos) << "the whole answer: " << log;
}

TEST(DxTradeOperations, FailedPreCheckDoesNotStopTheOrder) {
    Peer peer;
    peer.on("POST", "/api/prospectiveMetrics/orders/single", [](auto&) { return answer(500, "oops"); });
    // The answer is deliberately not JSON: status 200 alone makes the order a success, and the
    // missing id comes back as an empty text instead of an error.
    peer.on("POST", "/api/orders/single", [](auto&) { return answer(200, "accepted"); });
    auto handle = handle_for(peer.base_url());

    ::testing::internal::CaptureStderr();
    Result<std::string> placed = handle->place_order("AAPL", "BUY", 1, "MARKET", 5.0, "DAY", std::nullopt, std::nullopt);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(placed.ok()) << placed.error().display();
    EXPECT_EQ(*placed, "") << "an answer that names no order";
    EXPECT_EQ(peer.requests_to("/api/orders/single").size(), 1u);
    // The caller gets a success, so the log is the one place where the failed pre-check can be
    // seen.
    EXPECT_NE(log.find("[order] pre-check failed (continuing): "), std::string::npos) << log;
    EXPECT_NE(log.find("500"), std::string::npos) << log;
}

TEST(DxTradeOperations, RefusedOrderIsAnHttpErrorWithStatusUrlAndBody) {
    Peer peer;
    peer.on("POST", "/api/prospectiveMetrics/orders/single", [](auto&) { return answer(200, "{}"); });
    peer.on("POST", "/api/orders/single", [](auto&) { return answer(400, R"({"errorCode":"INVALID_QTY"})"); });
    auto handle = handle_for(peer.base_url());

    ::testing::internal::CaptureStderr();
    Result<std::string> placed = handle->place_order("AAPL", "BUY", 1, "LIMIT", 5.0, "DAY", std::nullopt, std::nullopt);
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error().kind(), ErrorKind::HttpError);
    // The URL must be that of the order post and not of the pre-check, and the body is passed on
    // unaltered, so the platform's own code INVALID_QTY reaches whoever reads the error.
    EXPECT_EQ(placed.error().text(),
              "HTTP 400 from " + peer.base_url() + "/api/orders/single: {\"errorCode\":\"INVALID_QTY\"}");
}

// Reproduced: a form order for 100,000 MSFT read "… — order 500006" while
// its row turned REJECTED, and the platform's reason was never shown.
TEST(DxTradeOperations, AnOrderRejectedAtOnceIsAFailureWithItsReason) {
    // The HTTP status is 200 in every row; the verdict is in the body. A rejection without a
    // reason still gets a readable text, and a status that is not a string, such as 5, counts
    // neither as a rejection nor as an unreadable answer.
    const struct {
        const char* answer;
        // Absent when the order must count as placed.
        std::optional<std::string> failure;
    } cases[] = {
        {R"({"orderId":500006,"status":"REJECTED","rejectReason":"Insufficient funds"})",
         "Order 500006 MSFT rejected: Insufficient funds"},
        {R"({"orderId":500007,"status":"REJECTED"})", "Order 500007 MSFT rejected: no reason given"},
        {R"({"orderId":500008,"status":"WORKING"})", std::nullopt},
        {R"({"orderId":500009,"status":5})", std::nullopt},
    };
    for (const auto& c : cases) {
        Peer peer;
        peer.on("POST", "/api/prospectiveMetrics/orders/single", [](auto&) { return answer(200, "{}"); });
        const std::string body = c.answer;
        peer.on("POST", "/api/orders/single", [body](auto&) { return answer(200, body); });
        auto handle = handle_for(peer.base_url());
        ::testing::internal::CaptureStderr();
        // The answers never name the symbol, so the MSFT in the expected messages has to come from
        // this call's own argument.
        Result<std::string> placed =
            handle->place_order("MSFT", "BUY", 100000, "LIMIT", 414.84, "DAY", std::nullopt, std::nullopt);
        ::testing::internal::GetCapturedStderr();
        if (c.failure) {
            ASSERT_FALSE(placed.ok()) << c.answer;
            // The HTTP exchange itself succeeded, so this is a BrokerError, unlike the HttpError
            // of an order refused with status 400.
            EXPECT_EQ(placed.error().kind(), ErrorKind::BrokerError);
            EXPECT_EQ(placed.error().display(), *c.failure);
        } else {
            EXPECT_TRUE(placed.ok()) << c.answer;
        }
    }
}

TEST(DxTradeOperations, OrderThatCannotBeWrittenSendsNothing) {
    // No answers are registered, since neither order may reach the peer, not even as a pre-check.
    Peer peer;
    auto handle = handle_for(peer.base_url());
    // JSON has no way to write infinity, so the order fails while its body is being built.
    Result<std::string> placed = handle->place_order("AAPL", "BUY", std::numeric_limits<double>::infinity(), "MARKET",
                                                     std::nullopt, "DAY", std::nullopt, std::nullopt);
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error().kind(), ErrorKind::JsonError);
    // A size a double no longer holds exactly is refused, never saturated.
    Result<std::string> huge = handle->place_order("AAPL", "BUY", 1e20, "MARKET", std::nullopt, "DAY", std::nullopt,
                                                   std::nullopt);
    ASSERT_FALSE(huge.ok());
    // The size is spelled out in digits and not as 1e+20. A double holds 1e20 exactly, so the
    // expected text has no rounding noise in its last digits.
    EXPECT_EQ(huge.error().text(), "order quantity 100000000000000000000 is more than the platform can take; order not sent");
    // Checked once at the end, so it covers both refused orders.
    EXPECT_TRUE(peer.requests().empty());
}

TEST(DxTradeOperations, WithoutAccountOrdersCarryAnEmptyAccountAndClosesNone) {
    Peer peer;
    peer.on("POST", "/api/prospectiveMetrics/orders/single", [](auto&) { return answer(200, ""); });
    peer.on("POST", "/api/orders/single", [](auto&) { return answer(200, "ok"); });
    peer.on("POST", "/api/positions/close", [](auto&) { return answer(200, "closed"); });
    auto handle = handle_for(peer.base_url(), std::nullopt);

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(handle->place_order("AAPL", "BUY", 1, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt).ok());
    ::testing::internal::GetCapturedStderr();
    // A missing member would read as null, which differs from the empty text, so this also proves
    // that accountId is present.
    EXPECT_EQ(Json::parse(peer.requests_to("/api/orders/single").at(0).body)["accountId"], "");

    ASSERT_TRUE(handle->close_position("PC-1", "AAPL").ok());
    const Json close = Json::parse(peer.requests_to("/api/positions/close").at(0).body);
    // The close leaves the member out altogether, where the order sends it empty.
    EXPECT_FALSE(close["positionKey"].contains("accountId"));
}

TEST(DxTradeOperations, CancelClosePositionAndHistory) {
    Peer peer;
    // Answers are registered under the bare path; the peer finds them although the request's
    // target also carries a query.
    peer.on("DELETE", "/api/orders/cancel", [](auto&) { return answer(200, "cancelled"); });
    peer.on("POST", "/api/positions/close", [](auto&) { return answer(200, "closed"); });
    peer.on("POST", "/api/orders/historyToOrders", [](auto&) { return answer(200, "ignored"); });
    auto handle = handle_for(peer.base_url());

    // The cancel acts on the account the caller names (the one on screen),
    // which can differ from the handle's after a switch the platform pushed.
    Result<std::string> cancelled = handle->cancel_order("OTHER 2", "chain/7&x");
    ASSERT_TRUE(cancelled.ok()) << cancelled.error().display();
    EXPECT_EQ(*cancelled, "cancelled");
    // The three operations share one peer, so each check takes the last request straight after its
    // call, before the next one is made.
    RawRequest cancel = peer.requests().back();
    EXPECT_EQ(cancel.method, "DELETE");
    // The chain id holds a slash and an ampersand to test the escaping: chain/7&x must become
    // chain%2F7%26x. A bare & would end the value at "chain/7" and start another parameter named
    // x.
    EXPECT_EQ(cancel.target, "/api/orders/cancel?accountId=OTHER%202&orderChainId=chain%2F7%26x");
    EXPECT_EQ(cancel.body, "");
    expect_standard_headers(cancel);

    Result<std::string> closed = handle->close_position("PC-9", "AAPL");
    ASSERT_TRUE(closed.ok()) << closed.error().display();
    EXPECT_EQ(*closed, "closed");
    RawRequest close = peer.requests().back();
    EXPECT_EQ(close.target, "/api/positions/close");
    expect_standard_headers(close);
    // The close request id ends in a fresh UUID, not the tracking id.
    const std::regex form("gwt-uid-[1-9][0-9]{3}-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // First and last position agree only if the member occurs once. This looks at the raw text
    // because parsing would hide a duplicate; a body without the member would pass here but fails
    // the id check below.
    EXPECT_EQ(close.body.find("\"requestId\""), close.body.rfind("\"requestId\""));
    // rfind with position 0 can match only at the very start, so this is a "begins with" test. It
    // pins the order of the members in the sent text.
    EXPECT_EQ(close.body.rfind(R"({"positionKey":{"accountId":"ACC 1","positionCode":"PC-9","symbol":"AAPL"},)", 0), 0u)
        << close.body;
    // Called for the id check inside it; the rest of the body is not compared. The form wants a 4
    // at the start of the UUID's third group, and kTracking has 6978 there, so a request id ending
    // in the tracking id would fail.
    EXPECT_NE(with_fixed_request_id(close.body, form), "");

    // The two bounds lie 86,400,000 apart, one day in milliseconds. They do not fit in 32 bits, so
    // the digits in the target below also show that nothing was cut off on the way.
    EXPECT_TRUE(handle->request_order_history(1700000000000, 1700086400000).ok());
    RawRequest history = peer.requests().back();
    EXPECT_EQ(history.method, "POST");
    EXPECT_EQ(history.target, "/api/orders/historyToOrders?from=1700000000000&to=1700086400000");
    EXPECT_EQ(history.body, "");
    expect_standard_headers(history);
}

TEST(DxTradeOperations, RefusedCancelAndCloseAreHttpErrors) {
    Peer peer;
    peer.on("DELETE", "/api/orders/cancel", [](auto&) { return answer(404, "no such order"); });
    peer.on("POST", "/api/positions/close", [](auto&) { return answer(409, "busy"); });
    auto handle = handle_for(peer.base_url());
    // A caller that knows no account gets the handle's.
    Result<std::string> cancelled = handle->cancel_order("", "9");
    ASSERT_FALSE(cancelled.ok());
    // The error quotes the full URL with its query, which shows the account that was filled in for
    // the empty argument: ACC%201.
    EXPECT_EQ(cancelled.error().text(),
              "HTTP 404 from " + peer.base_url() + "/api/orders/cancel?accountId=ACC%201&orderChainId=9: no such order");
    Result<std::string> closed = handle->close_position("P", "S");
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().text(), "HTTP 409 from " + peer.base_url() + "/api/positions/close: busy");
}

// A platform that reads a request that changes something and then closes
// the connection without an answer may have acted on it: the request must
// not go out again (curl would resend it on a fresh connection when it went
// out on a kept one), and the error says the outcome is unknown.
TEST(DxTradeOperations, ARequestWhoseAnswerIsLostIsSentOnce) {
    // The path serves twice: the silent answer is registered under it, and the requests that
    // reached it are counted by it.
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        std::function<Error(DxTradeHandle&)> call;
    };
    // The operations do not all return the same type, so a generic lambda reduces each result to
    // an Error. A success becomes an io error reading "succeeded", which is not the kind expected
    // below, so an operation that wrongly succeeds fails its row.
    const auto failure = [](auto result) { return result.ok() ? Error::io("succeeded") : result.error(); };
    const Case cases[] = {
        {"order", "POST", "/api/orders/single",
         [&](DxTradeHandle& h) {
             return failure(h.place_order("AAPL", "BUY", 1, "LIMIT", 10.0, "DAY", std::nullopt, std::nullopt));
         }},
        {"cancel", "DELETE", "/api/orders/cancel", [&](DxTradeHandle& h) { return failure(h.cancel_order("ACC 1", "7")); }},
        {"close", "POST", "/api/positions/close", [&](DxTradeHandle& h) { return failure(h.close_position("P", "S")); }},
        {"locate", "POST", "/api/shortlocate/issue",
         [&](DxTradeHandle& h) { return failure(h.request_short_locate("AAPL", 100)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer;
        // Only the order row needs this answer: the pre-check has to get its reply so that the
        // order post is the request left without one.
        peer.on("POST", "/api/prospectiveMetrics/orders/single", [](auto&) { return answer(200, "{}"); });
        peer.on("POST", "/api/orders/historyToOrders", [](auto&) { return answer(200, ""); });
        peer.on(c.method, c.path, [](auto&) { return RawResponse::no_answer(); });
        auto handle = handle_for(peer.base_url());
        // An earlier exchange leaves a kept connection for the request to go out on.
        ASSERT_TRUE(handle->request_order_history(0, 1).ok());

        ::testing::internal::CaptureStderr();
        const Error error = c.call(*handle);
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(error.outcome_unknown()) << error.display();
        // An unreachable platform gives the same kind, so callers have to ask outcome_unknown() to
        // tell "may have happened" from "did not happen".
        EXPECT_EQ(error.kind(), ErrorKind::HttpError);
        // A resend would make this two.
        EXPECT_EQ(peer.requests_to(c.path).size(), 1u);
    }
}

TEST(DxTradeOperations, UnreachablePlatform) {
    auto handle = handle_for(unreachable_base());
    // Best-effort requests still succeed...
    EXPECT_TRUE(handle->request_order_history(0, 1).ok());
    // Success from this call or from the history request therefore says nothing about whether the
    // platform received it.
    EXPECT_TRUE(handle->subscribe_quotes({"AAPL"}).ok());
    // ...the others fail with the client's description.
    ::testing::internal::CaptureStderr();
    Result<std::string> placed = handle->place_order("AAPL", "BUY", 1, "MARKET", std::nullopt, "DAY", std::nullopt,
                                                     std::nullopt);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error().kind(), ErrorKind::HttpError);
    // The wording is the client's own, so only its presence is checked.
    EXPECT_FALSE(placed.error().text().empty());
    // Nothing went out, so the outcome is known: no order.
    EXPECT_FALSE(placed.error().outcome_unknown());
    // The failed pre-check is logged and the order post is still tried; the error returned above
    // is that of the second attempt.
    EXPECT_NE(log.find("[order] pre-check failed (continuing): "), std::string::npos) << log;
    EXPECT_FALSE(handle->cancel_order("A", "1").ok());
    EXPECT_FALSE(handle->search_symbol("A").ok());
    EXPECT_EQ(handle->request_short_locate("A", 1).error().text().rfind("Short locate issue failed: ", 0), 0u);
}

// ---------------------------------------------------------------------------
// Instruments and quotes.

TEST(DxTradeOperations, SearchSymbolAnswers) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        std::optional<std::vector<SymbolSuggest>> result;  // absent: an error
        // The default fits the rows whose body cannot be read. The row with status 503 overrides
        // it, and rows that expect a result ignore it.
        ErrorKind kind = ErrorKind::IoError;
    };
    // An id may arrive as a number or a text and always comes out as text: 42 becomes "42". A
    // member that is null or missing becomes an absent value. A missing list counts as no
    // suggestions, but a list or name of the wrong type fails the whole answer, as does anything
    // but white space after the document.
    const Case cases[] = {
        {"suggestions", 200,
         R"({"suggests":[{"id":42,"name":"AAPL","description":"Apple Inc","type":"STOCK"},{"name":"AA","id":null},)"
         R"({"id":"x-1"}]})",
         std::vector<SymbolSuggest>{{"42", "AAPL", "Apple Inc", "STOCK"},
                                    {std::nullopt, "AA", std::nullopt, std::nullopt},
                                    {"x-1", std::nullopt, std::nullopt, std::nullopt}}},
        {"no suggests member", 200, R"({"other":1})", std::vector<SymbolSuggest>{}},
        {"trailing white space", 200, "{\"suggests\":[]}\n ", std::vector<SymbolSuggest>{}},
        {"not JSON", 200, "<html>", std::nullopt},
        {"two documents", 200, "{} {}", std::nullopt},
        {"suggests not a list", 200, R"({"suggests":{}})", std::nullopt},
        {"name a number", 200, R"({"suggests":[{"name":5}]})", std::nullopt},
        {"error status", 503, "down", std::nullopt, ErrorKind::HttpError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer;
        const int status = c.status;
        const std::string body = c.body;
        peer.on("GET", "/api/suggest", [&](auto&) { return answer(status, body); });
        auto handle = handle_for(peer.base_url());
        // The text holds the characters that would break a query if sent bare: the space, & and =
        // that separate parameters, and # that would cut off the rest as a fragment.
        auto found = handle->search_symbol("brk b&c=1#x");
        const RawRequest sent = only_request(peer);
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(sent.target, "/api/suggest?text=brk%20b%26c%3D1%23x");
        expect_standard_headers(sent);
        // The error is read only when there is one; a success prints nothing extra.
        ASSERT_EQ(found.ok(), c.result.has_value()) << (found.ok() ? "" : found.error().display());
        if (c.result) {
            EXPECT_EQ(*found, *c.result);
        } else {
            EXPECT_EQ(found.error().kind(), c.kind);
            if (c.kind == ErrorKind::IoError) {
                // Only the prefix is fixed; what follows depends on what was wrong with the body.
                EXPECT_EQ(found.error().text().rfind("Failed to read JSON: ", 0), 0u);
            }
        }
    }
}

TEST(DxTradeOperations, InstrumentInfo) {
    Peer peer;
    // The handler below holds this string by reference, so assigning to it later changes what the
    // peer answers next. The unknown member has to be skipped without an error.
    std::string reply = R"({"id":265598,"symbol":"AAPL","precision":2,"lotSize":1,"open":true,"unknown":[1]})";
    peer.on("GET", "/api/instruments/info", [&](auto&) { return answer(200, reply); });
    auto handle = handle_for(peer.base_url());

    Result<Instrument> info = handle->get_instrument_info("BRK/B");
    ASSERT_TRUE(info.ok()) << info.error().display();
    // The answer gives the id as a number, and the instrument holds it as text.
    EXPECT_EQ(info->id, "265598");
    EXPECT_EQ(info->symbol, "AAPL");
    EXPECT_EQ(info->precision, 2);
    EXPECT_EQ(info->lotSize, 1.0);
    EXPECT_EQ(info->open, true);
    // Has to come before the second lookup, because only_request fails once the peer has seen two
    // requests.
    RawRequest sent = only_request(peer);
    EXPECT_EQ(sent.method, "GET");
    // The caller passes only the symbol; the handle adds the other two parameters itself.
    EXPECT_EQ(sent.target, "/api/instruments/info?symbol=BRK%2FB&timezoneOffset=-300&withExDividends=true");
    expect_standard_headers(sent);

    // A precision given as text is not converted: the whole reading fails, although a number is
    // accepted for the text member id.
    reply = R"({"symbol":"AAPL","precision":"2"})";
    Result<Instrument> bad = handle->get_instrument_info("AAPL");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind(), ErrorKind::IoError);
    EXPECT_EQ(bad.error().text().rfind("Failed to read JSON: ", 0), 0u) << bad.error().text();
}

TEST(DxTradeOperations, SubscribeQuotesSendsBothRequestsWhateverTheyAnswer) {
    struct Case {
        std::vector<std::string> symbols;
        // Status of the first answer only; the second request is answered with 200 in every row.
        // The row with 500 shows that the second request still goes out and the call still
        // succeeds.
        int first_status;
        const char* instruments;
        const char* marketdata;
    };
    // An empty symbol list is no reason to skip the requests: both go out with empty lists.
    const Case cases[] = {
        {{"AAPL", "MSFT"}, 200, R"({"instruments":["AAPL","MSFT"]})",
         R"({"symbolsToAdd":["AAPL","MSFT"],"symbolsToRemove":[]})"},
        {{}, 200, R"({"instruments":[]})", R"({"symbolsToAdd":[],"symbolsToRemove":[]})"},
        {{"AAPL"}, 500, R"({"instruments":["AAPL"]})", R"({"symbolsToAdd":["AAPL"],"symbolsToRemove":[]})"},
    };
    for (const Case& c : cases) {
        Peer peer;
        const int status = c.first_status;
        peer.on("PUT", "/api/instruments/subscribeInstrumentSymbols", [&](auto&) { return answer(status, "x"); });
        peer.on("PUT", "/api/marketdata", [](auto&) { return answer(200, "y"); });
        auto handle = handle_for(peer.base_url());
        EXPECT_TRUE(handle->subscribe_quotes(c.symbols).ok());
        auto requests = peer.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].method, "PUT");
        EXPECT_EQ(requests[0].target, "/api/instruments/subscribeInstrumentSymbols");
        // Compared as text, so the order of the members and the absence of spaces count too.
        EXPECT_EQ(requests[0].body, c.instruments);
        EXPECT_EQ(requests[1].method, "PUT");
        EXPECT_EQ(requests[1].target, "/api/marketdata");
        EXPECT_EQ(requests[1].body, c.marketdata);
        for (const RawRequest& r : requests) expect_standard_headers(r);
    }
}

// ---------------------------------------------------------------------------
// Short locates.

TEST(DxTradeOperations, ShortLocateRequests) {
    Peer peer;
    for (const char* path : {"/api/shortlocate/issue", "/api/shortlocate/accept", "/api/shortlocate/decline"})
        peer.on("POST", path, [](auto&) { return answer(200, "{}"); });
    auto handle = handle_for(peer.base_url());

    EXPECT_TRUE(handle->request_short_locate("BRK B", 100).ok());
    EXPECT_TRUE(handle->accept_short_locate("L&1").ok());
    EXPECT_TRUE(handle->decline_short_locate("L&1").ok());
    auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Listed in the order of the calls above, since the loop pairs them by index. Accept and
    // decline send the same kind of id under different parameter names, shortLocateOrderId and
    // locateId, so the two cannot share one query builder unchanged.
    const char* targets[] = {
        "/api/shortlocate/issue?accountId=ACC%201&symbol=BRK%20B&quantity=100",
        "/api/shortlocate/accept?accountId=ACC%201&shortLocateOrderId=L%261",
        "/api/shortlocate/decline?accountId=ACC%201&locateId=L%261",
    };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].target, targets[i]);
        EXPECT_EQ(requests[i].body, "");
        expect_standard_headers(requests[i]);
    }

    auto without_account = handle_for(peer.base_url(), std::nullopt);
    EXPECT_TRUE(without_account->request_short_locate("GME", 5).ok());
    // As with orders, a handle without an account sends the parameter empty instead of leaving it
    // out.
    EXPECT_EQ(peer.requests().back().target, "/api/shortlocate/issue?accountId=&symbol=GME&quantity=5");
}

TEST(DxTradeOperations, RefusedShortLocatesCarryTheClientsDescription) {
    Peer peer;
    for (const char* path : {"/api/shortlocate/issue", "/api/shortlocate/accept", "/api/shortlocate/decline"})
        peer.on("POST", path, [](auto&) { return answer(403, "forbidden body"); });
    auto handle = handle_for(peer.base_url());

    struct Case {
        Status status;
        const char* prefix;
        const char* path;
    };
    // The three calls are made while this array is being filled, so the answers and the handle
    // have to exist before it.
    const Case cases[] = {
        {handle->request_short_locate("GME", 1), "Short locate issue failed: ", "/api/shortlocate/issue"},
        {handle->accept_short_locate("L1"), "Short locate accept failed: ", "/api/shortlocate/accept"},
        {handle->decline_short_locate("L1"), "Short locate decline failed: ", "/api/shortlocate/decline"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.status.ok()) << c.prefix;
        EXPECT_EQ(c.status.error().kind(), ErrorKind::HttpError);
        const std::string& text = c.status.error().text();
        // The prefix names the step that failed, and the path checked below must agree with it, so
        // a mixed-up pair would show.
        EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << text;
        EXPECT_NE(text.find("403"), std::string::npos) << text;
        EXPECT_NE(text.find(c.path), std::string::npos) << text;
        // The client's description, not the "HTTP {} from {}: {}" conversion.
        EXPECT_EQ(text.find("forbidden body"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace tavrik::dxtrade
