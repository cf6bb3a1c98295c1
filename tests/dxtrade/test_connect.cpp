// The whole DXtrade connect against an in-process platform on loopback:
// login, push channel, account switch with reconnect, the live-account guard
// and the handle's standard requests.

#include <gtest/gtest.h>

#include <map>

#include "core/credentials.h"
#include "core/dxtrade/connect.h"
#include "core/dxtrade/handle.h"
#include "tests/support/private_keyring.h"
#include "tests/dxtrade/peer.h"

namespace tavrik::dxtrade {
namespace {

using namespace std::chrono_literals;
using testpeer::Peer;
using testpeer::RawRequest;
using testpeer::RawResponse;
using testpeer::WsSession;

// Runs connect() against a small HTTP and WebSocket platform on loopback and compares the recorded
// requests, the session state and the handle with what each step should yield. The platform's
// answers set a different cookie at the page, the login and the switch, so a later request's
// Cookie header shows which steps came before it. Its handlers run on the peer's threads and share
// the current account, the upgrade count and the close frames with the test under one mutex.
// Credentials must be in the private key ring before connect() is called, which the fixture sees
// to. The upgrade count picks the tracking id from this table, so a reopened push channel is
// recognised by its id.
constexpr const char* kIds[] = {"0f8fad5b-d9cb-469f-a165-70867728950e", "7c9e6679-7425-40de-944b-e07fc1f90ae7",
                                "16fd2706-8baf-433b-82eb-8c7fada847da"};

// What a platform knows about one account: its id and the paperMoney text
// ("true", "false" or empty for none).
struct FakeAccount {
    std::string id;
    // Text and not a bool because it goes unquoted into the JSON: "false" becomes
    // "paperMoney":false, while an empty text leaves the field out, which the guard reports as
    // None.
    std::string paper;
};

// A DXtrade platform: login page, login, account switch, push channel and
// one plain endpoint for standard requests.
class Platform {
public:
    Platform() {
        peer.on("GET", "/", [](const RawRequest&) {
            return RawResponse{200,
                               {{"Set-Cookie", "JSESSIONID=page; Path=/"}},
                               R"(<html><head><meta name="csrf" content="csrf-42"></head></html>)"};
        });
        // Same cookie name and path as the page's, so this value replaces "page" in the client;
        // the push channel must then be opened with "auth".
        peer.on("POST", "/api/auth/login", [](const RawRequest&) {
            return RawResponse{200, {{"Set-Cookie", "JSESSIONID=auth; Path=/"}}, R"({"loginInfoTO":{"successful":true}})"};
        });
        // The new account only changes what the next upgrade sends; nothing is announced on the
        // open push channel, so a connect that changes account goes on at its switch_settle bound.
        peer.on("POST", "/api/accounts/switch", [this](const RawRequest& request) {
            std::lock_guard lock(mutex);
            if (refuse_switch) return RawResponse{403, {}, "not yours"};
            // Takes what follows the first '=', so "/api/accounts/switch?accountId=A2" gives "A2".
            // This relies on the account being the first query parameter.
            current = request.target.substr(request.target.find('=') + 1);
            return RawResponse{200, {{"Set-Cookie", "ACCOUNT=" + current}}, ""};
        });
        peer.on("GET", "/api/probe", [](const RawRequest&) { return RawResponse{200, {}, "probed"}; });
        // Each upgrade sends one frame, a tracking id and the account list, and then only listens.
        // The frame is built under the lock because the list depends on the current account.
        peer.on_upgrade("/client/connector", [this](WsSession& session, const RawRequest&) {
            int number;
            std::string frame;
            {
                std::lock_guard lock(mutex);
                number = upgrades++;
                frame = std::string(kIds[number % 3]) + "|" + accounts_message() + "|";
            }
            // Only upgrade number 0 can be silent; a reopened channel gets its frame even when the
            // flag is set.
            if (number > 0 || !silent) session.send_text(frame);
            // Wait for the client's close frame (or the end of the test).
            auto close = session.recv_frame(30s);
            std::lock_guard lock(mutex);
            if (close && close->opcode == 8) closes.push_back(close->payload);
        });
    }

    // Builds the account list and repeats the entry whose id equals the current one as
    // currentAccount; with no match that field stays null. It takes no lock itself: the upgrade
    // handler calls it with the mutex held, and locking a std::mutex twice on one thread is
    // undefined.
    std::string accounts_message() const {
        std::string list;
        std::string current_json = "null";
        for (const auto& account : accounts) {
            std::string json = R"({"id":")" + account.id + "\"";
            if (!account.paper.empty()) json += R"(,"paperMoney":)" + account.paper;
            json += "}";
            if (!list.empty()) list += ",";
            list += json;
            if (account.id == current) current_json = json;
        }
        return R"({"type":"ACCOUNTS","body":{"currentAccount":)" + current_json + R"(,"availableAccounts":[)" + list +
               "]}}";
    }

    // The added slashes check that the base URL is normalised: the handle's base_url() and the
    // Origin header are expected without them.
    Config config(std::optional<std::string> account, bool allow_live) const {
        Config config;
        config.broker.base_url = peer.base_url() + "///";
        config.account.id = std::move(account);
        config.account.allow_live = allow_live;
        return config;
    }

    // Returns a copy made under the lock, because a handler thread may append a close payload at
    // the same moment.
    std::vector<std::string> closes_seen() {
        std::lock_guard lock(mutex);
        return closes;
    }

    // Guards what the handlers read or write while the peer serves. Tests set fields without it
    // only before connect(), when no request is running yet.
    std::mutex mutex;
    std::vector<FakeAccount> accounts = {{"A1", "true"}, {"A2", "false"}, {"A3", ""}};
    std::string current = "A1";
    bool refuse_switch = false;
    bool silent = false;  // the first push channel sends nothing
    int upgrades = 0;
    std::vector<std::string> closes;
    // Last, so it is destroyed first: its threads run the handlers above,
    // which use the members declared before it.
    Peer peer;
};

// Short bounds for a platform that sends account lists only. Phase one ends with the list, far
// below its 5 seconds, but figures, positions and orders do not come, so phase two runs its full
// 50 ms; an unannounced switch likewise costs the full 10 ms.
ConnectOptions quick() {
    ConnectOptions options;
    options.push.sync_read_timeout = 30ms;
    options.push.first_phase = 5s;
    options.push.second_phase = 50ms;
    options.push.stream_read_timeout = 50ms;
    options.push.open_timeout = 5s;
    options.switch_settle = 10ms;
    return options;
}

class DxTradeConnect : public ::testing::Test {
protected:
    // Clearing first keeps entries of an earlier test out of this one. Without a private key ring
    // the test is skipped before anything is saved.
    void SetUp() override {
        if (!::tavrik::testing::clear_private_keyring()) GTEST_SKIP() << "no private key ring available";
        ASSERT_TRUE(save_credentials("trader", "pa$$word").ok());
    }
};

// Drops the query but keeps the order of arrival, so a reopened push channel shows up as a second
// "GET /client/connector".
std::vector<std::string> paths(const std::vector<RawRequest>& requests) {
    std::vector<std::string> out;
    for (const auto& request : requests) out.push_back(request.method + " " + request.path());
    return out;
}

TEST_F(DxTradeConnect, OpensASessionWhoseRequestsCarryTheBrowserHeaders) {
    Platform platform;
    // No account is configured, so the platform's current one, A1, is used; it is a paper account
    // and passes the guard with allow_live off.
    auto session = connect(platform.config(std::nullopt, false), quick());
    ASSERT_TRUE(session.ok()) << session.error().display();

    // The current account is switched to even though it is current; no reconnect.
    EXPECT_EQ(paths(platform.peer.requests()),
              (std::vector<std::string>{"GET /", "POST /api/auth/login", "GET /client/connector",
                                        "POST /api/accounts/switch"}));
    EXPECT_EQ(platform.peer.requests().back().target, "/api/accounts/switch?accountId=A1");
    const RawRequest login = platform.peer.requests_to("/api/auth/login").at(0);
    // Compared as text, so the order of the keys counts: password stands before username.
    EXPECT_EQ(login.body, R"({"password":"pa$$word","username":"trader"})");
    EXPECT_EQ(login.header("Cookie"), "JSESSIONID=page");
    const RawRequest upgrade = platform.peer.requests_to("/client/connector").at(0);
    EXPECT_EQ(upgrade.header("Cookie"), "JSESSIONID=auth");
    EXPECT_EQ(upgrade.header("Origin"), platform.peer.base_url());

    EXPECT_EQ(session->state.current_account_id(), "A1");
    EXPECT_EQ(session->state.accounts.size(), 3u);
    auto* handle = dynamic_cast<DxTradeHandle*>(session->handle.get());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->broker_name(), "dxtrade");
    EXPECT_EQ(handle->base_url(), platform.peer.base_url());
    EXPECT_EQ(handle->csrf_token(), "csrf-42");
    // The csrf token comes from the page's meta tag and the tracking id from the first push frame,
    // so these two lines check that both reach the handle.
    EXPECT_EQ(handle->tracking_id(), kIds[0]);
    EXPECT_EQ(handle->account_id(), "A1");
    EXPECT_FALSE(handle->allow_live());

    auto probe = handle->send_checked("GET", "/api/probe?text=" + url_encode_query_value("a b"));
    ASSERT_TRUE(probe.ok()) << probe.error().display();
    EXPECT_EQ(probe->body, "probed");
    const RawRequest sent = platform.peer.requests_to("/api/probe").at(0);
    EXPECT_EQ(sent.target, "/api/probe?text=a%20b");
    HeaderList received;
    for (const auto& header : sent.headers) {
        // Host and User-Agent are not part of standard_headers(). What remains is compared as a
        // sequence, so the order of the headers counts too, and so does the order of the two
        // cookies.
        if (header.first != "Host" && header.first != "User-Agent") received.push_back(header);
    }
    EXPECT_EQ(received, standard_headers(platform.peer.base_url(), "csrf-42", kIds[0], "ACCOUNT=A1; JSESSIONID=auth"));

    // Every HTTP request of the session went over one connection.
    std::set<int> connections;
    for (const auto& request : platform.peer.requests()) {
        if (request.path() != "/client/connector") connections.insert(request.connection);
    }
    EXPECT_EQ(connections.size(), 1u);
    // One connection for the HTTP requests and one for the push channel, which is why the upgrade
    // is left out of the set above.
    EXPECT_EQ(platform.peer.accepted_connections(), 2);

    // The defaults the DXtrade handle keeps.
    EXPECT_TRUE(handle->get_orders().ok() && handle->get_orders()->empty());
    EXPECT_TRUE(handle->get_positions().ok() && handle->get_positions()->empty());
    EXPECT_FALSE(handle->reads_orders());
    EXPECT_FALSE(handle->reads_positions());
    handle->disconnect();
    // The repeated call checks that disconnecting an already disconnected handle does no harm.
    handle->disconnect();
}

TEST_F(DxTradeConnect, SwitchToTheConfiguredAccountReopensThePushChannel) {
    Platform platform;
    // A2 is a live account, so the guard would stop this connect without allow_live.
    auto session = connect(platform.config("A2", true), quick());
    ASSERT_TRUE(session.ok()) << session.error().display();

    EXPECT_EQ(paths(platform.peer.requests()),
              (std::vector<std::string>{"GET /", "POST /api/auth/login", "GET /client/connector",
                                        "POST /api/accounts/switch", "GET /client/connector"}));
    // The first channel was closed with a close frame without status code.
    ASSERT_TRUE(platform.peer.wait_for_requests("/client/connector", 2));
    EXPECT_EQ(platform.closes_seen(), std::vector<std::string>{""});
    // The second one carries the cookies of the switch.
    EXPECT_EQ(platform.peer.requests_to("/client/connector").at(1).header("Cookie"), "ACCOUNT=A2; JSESSIONID=auth");

    // A2 as current account can only come from the second channel's list, since the first was sent
    // before the switch.
    EXPECT_EQ(session->state.current_account_id(), "A2");
    auto* handle = dynamic_cast<DxTradeHandle*>(session->handle.get());
    EXPECT_EQ(handle->tracking_id(), kIds[1]);
    EXPECT_EQ(handle->account_id(), "A2");

    // The streamer takes over the second channel.
    auto started = session->streamer->start();
    ASSERT_TRUE(started.ok());
    std::optional<BrokerEvent> event;
    // Any event will do. This channel's only frame was already read during the connect, so a
    // heartbeat is enough to show that the thread runs.
    EXPECT_EQ(started->events.recv_for(event, 10s), RecvStatus::Value);
    started->thread.detach();
}

TEST_F(DxTradeConnect, RefusedSwitchLeavesRequestsOnTheAccountTheScreenShows) {
    Platform platform;
    platform.refuse_switch = true;
    auto session = connect(platform.config("A2", true), quick());
    // A refused switch does not fail the connect: the session stays on A1, and the state and the
    // handle must agree on it.
    ASSERT_TRUE(session.ok()) << session.error().display();
    EXPECT_EQ(session->state.current_account_id(), "A1");
    auto* handle = dynamic_cast<DxTradeHandle*>(session->handle.get());
    EXPECT_EQ(handle->account_id(), "A1");

    // Later switches: a refusal is an error and changes nothing.
    const Status refused = handle->switch_account("A2");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(),
              "HTTP 403 from " + platform.peer.base_url() + "/api/accounts/switch?accountId=A2: not yours");
    EXPECT_EQ(handle->account_id(), "A1");

    {
        // The peer is serving now, so the flag the switch handler reads is changed under the lock.
        std::lock_guard lock(platform.mutex);
        platform.refuse_switch = false;
    }
    ASSERT_TRUE(handle->switch_account("A3").ok());
    EXPECT_EQ(handle->account_id(), "A3");
    // The switch's cookies go with every later request.
    ASSERT_TRUE(handle->send("GET", "/api/probe").ok());
    EXPECT_EQ(platform.peer.requests_to("/api/probe").back().header("Cookie"), "ACCOUNT=A3; JSESSIONID=auth");
}

TEST_F(DxTradeConnect, LiveAccountGuard) {
    struct Case {
        const char* name;
        std::string current;
        bool silent;
        bool allow_live;
        // No value means that the connect must succeed.
        std::optional<std::string> error;
    };
    const std::string tail = ". Set allow_live = true to trade on live accounts.";
    // Only a paperMoney of true passes without allow_live. A missing field and a missing account
    // list are refused like a live account, and the message tells them apart: Some(false) for A2,
    // None for A3, and account "unknown" when no list came.
    const Case cases[] = {
        {"paper account", "A1", false, false, std::nullopt},
        {"live account", "A2", false, false,
         "live account guard: account A2 is not a paper account (paperMoney=Some(false))" + tail},
        {"paper state unknown", "A3", false, false,
         "live account guard: account A3 is not a paper account (paperMoney=None)" + tail},
        {"no account at all", "A1", true, false,
         "live account guard: account unknown is not a paper account (paperMoney=None)" + tail},
        {"live account allowed", "A2", false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Platform platform;
        platform.current = c.current;
        platform.silent = c.silent;
        ConnectOptions options = quick();
        // The silent platform sends no account list, so phase one runs to its bound; 300 ms keeps
        // that case short.
        options.push.first_phase = 300ms;
        auto session = connect(platform.config(std::nullopt, c.allow_live), options);
        if (!c.error) {
            ASSERT_TRUE(session.ok()) << session.error().display();
            EXPECT_EQ(session->state.current_account_id(), c.current);
            continue;
        }
        ASSERT_FALSE(session.ok());
        EXPECT_EQ(session.error().kind(), ErrorKind::LiveAccountGuard);
        EXPECT_EQ(session.error().display(), *c.error);
    }
}

// Each block breaks one step (key ring, login, push channel, first connection) and leaves the
// earlier ones working, so the error kind or text identifies the step.
TEST_F(DxTradeConnect, FailuresOfTheSteps) {
    {
        Platform platform;
        ASSERT_TRUE(::tavrik::testing::clear_private_keyring());
        auto session = connect(platform.config(std::nullopt, true), quick());
        ASSERT_FALSE(session.ok());
        EXPECT_EQ(session.error().kind(), ErrorKind::ConfigError);
        EXPECT_EQ(session.error().text().rfind("Failed to load username from keyring: ", 0), 0u);
        // The credentials are read before the first request, so a missing user name does not reach
        // the platform.
        EXPECT_TRUE(platform.peer.requests().empty());
        // The blocks below need the login again; without this they would all stop at the key ring.
        ASSERT_TRUE(save_credentials("trader", "pa$$word").ok());
    }
    {
        Platform platform;
        // Takes the place of the successful login that the constructor registered for the same
        // path.
        platform.peer.on("POST", "/api/auth/login", [](const RawRequest&) {
            return RawResponse{200, {}, R"({"loginInfoTO":{"successful":false,"reason":"bad password"}})"};
        });
        auto session = connect(platform.config(std::nullopt, true), quick());
        ASSERT_FALSE(session.ok());
        // The reason now stands before successful, the reverse of what was sent: the text is the
        // parsed JSON written out again, not the raw body.
        EXPECT_EQ(session.error().display(),
                  R"(login failed: Login failed: {"loginInfoTO":{"reason":"bad password","successful":false}})");
    }
    {
        Platform platform;
        platform.peer.on("GET", "/client/connector", [](const RawRequest&) { return RawResponse{404, {}, ""}; });
        auto session = connect(platform.config(std::nullopt, true), quick());
        ASSERT_FALSE(session.ok());
        EXPECT_EQ(session.error().kind(), ErrorKind::WebSocketError);
    }
    {
        int closed_port;
        {
            Peer gone;
            // The inner scope destroys the peer, which leaves a port number that was just in use
            // and has no listener, so the connection is refused.
            closed_port = gone.port();
        }
        Config config;
        config.broker.base_url = "http://127.0.0.1:" + std::to_string(closed_port);
        auto session = connect(config, quick());
        ASSERT_FALSE(session.ok());
        EXPECT_EQ(session.error().kind(), ErrorKind::HttpError);
    }
}

}  // namespace
}  // namespace tavrik::dxtrade
