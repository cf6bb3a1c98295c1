// The simulated DXtrade platform over real loopback sockets: login page,
// login, the push channel's first messages, trading, switching, locates, and
// answers to requests it cannot serve.

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "sim/book/catalogue.h"
#include "sim/dxtrade/server.h"
#include "tests/sim/sim_client.h"

namespace tavrik::sim {
namespace {

using testing::Browser;
using testing::PushClient;
using Json = nlohmann::json;

// Each test starts with a server running on default options. A test that needs other options calls
// start() again, which replaces the server, and must create its browsers afterwards because the
// port may differ.
class DxTradeSim : public ::testing::Test {
protected:
    void SetUp() override { start({}); }

    // Takes the options by value and overrides the quote interval and the clock whatever the
    // caller set, so time and prices move when a test moves them. A caller's own copy, including a
    // shared record, stays usable.
    void start(DxTradeServerOptions options) {
        if (server_) server_->stop();
        options.quote_interval = std::chrono::milliseconds(0);  // the test moves the market
        options.clock = [this] { return now_.load(); };
        server_ = std::make_unique<DxTradeServer>(std::move(options));
        // Port 0 lets the system choose a free one; tests ask port() for the result.
        ASSERT_TRUE(server_->start(0)) << server_->last_error();
    }

    // A logged-in browser with an open push channel whose first messages
    // have been read.
    void connect(Browser& browser, PushClient& push) {
        ASSERT_EQ(browser.login("demo", "demo").status, 200u);
        ASSERT_EQ(push.open(server_->port(), browser.cookie_header()), 101u);
        // This is the last of the channel's opening messages. Reading up to it means that whatever
        // a test waits for later was pushed after the channel was set up.
        ASSERT_TRUE(push.until("SHORT_LOCATE_DESTINATIONS"));
    }

    // Callers pass a positive quantity for both sides; a sell goes over the wire as a negative
    // one, so SELL 110 sends -110. Without a limit the limitPrice key is left out altogether.
    std::string order_body(const std::string& side, const std::string& type, double quantity,
                           std::optional<double> limit, const std::string& symbol = "AAPL") {
        Json body{{"accountId", kPaperAccount},
                  {"directExchange", false},
                  {"legs", Json::array({{{"positionEffect", "OPENING"}, {"ratioQuantity", 1}, {"symbol", symbol}}})},
                  {"orderSide", side},
                  {"orderType", type},
                  {"quantity", side == "SELL" ? -quantity : quantity},
                  {"requestId", "gwt-uid-1234-x"},
                  {"timeInForce", "GTC"}};
        if (limit) body["limitPrice"] = *limit;
        return body.dump();
    }

    // Atomic because the server reads the time on its own threads while a test advances it. It is
    // declared before server_ and so outlives it, which the clock callback needs.
    std::atomic<int64_t> now_{1'700'000'000'000};
    std::unique_ptr<DxTradeServer> server_;
};

TEST_F(DxTradeSim, LoginPageCarriesTheCsrfTokenAndASessionCookie) {
    Browser browser(server_->port());
    const auto page = browser.request("GET", "/", {}, false);
    EXPECT_EQ(page.status, 200u);
    EXPECT_EQ(page.values("Content-Type").at(0), "text/html; charset=UTF-8");
    const auto at = page.body.find("<meta name=\"csrf\" content=\"");
    ASSERT_NE(at, std::string::npos) << page.body;
    // 27 is the length of the marker found above; the token runs from there to the closing quote.
    const auto token = page.body.substr(at + 27, page.body.find('"', at + 27) - (at + 27));
    EXPECT_EQ(token.size(), 32u);
    // No position is found when the token consists of lower-case hex digits throughout.
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);

    const auto cookies = page.values("Set-Cookie");
    ASSERT_FALSE(cookies.empty());
    EXPECT_TRUE(cookies[0].starts_with("JSESSIONID=")) << cookies[0];
    EXPECT_NE(cookies[0].find("HttpOnly"), std::string::npos);

    // A second load in the same session shows the same token.
    const auto again = browser.request("GET", "/", {}, false);
    // The browser sent its session cookie back, so the token belongs to the session and not to the
    // single page load.
    EXPECT_NE(again.body.find(token), std::string::npos);
}

TEST_F(DxTradeSim, LoginAcceptsTheDemoUserAndRefusesOthers) {
    struct Case {
        const char* user;
        const char* password;
        bool successful;
    };
    // The DEMO row shows that user names are case-sensitive.
    const Case cases[] = {
        {"demo", "demo", true},
        {"demo", "wrong", false},
        {"other", "demo", false},
        {"DEMO", "demo", false},
        {"demo", "", false},
    };
    for (const auto& c : cases) {
        Browser browser(server_->port());
        const auto page = browser.request("GET", "/", {}, false);
        // Remembered before logging in, to tell afterwards whether the server issued a new session
        // id. login() loads the page again, but the cookie keeps it in the same session.
        const auto page_session = browser.cookies().at("JSESSIONID");
        const auto reply = browser.login(c.user, c.password);
        // Right or wrong, a readable login gets 200; the verdict is in the body.
        EXPECT_EQ(reply.status, 200u) << c.user << "/" << c.password;
        const auto answer = reply.json();
        ASSERT_TRUE(answer.contains("loginInfoTO")) << reply.body;
        EXPECT_EQ(answer["loginInfoTO"]["successful"], c.successful) << c.user << "/" << c.password;
        // A successful login changes the session id; the refused one
        // leaves the visitor without access.
        EXPECT_EQ(browser.cookies().at("JSESSIONID") != page_session, c.successful);
        // Any call that needs a login serves as a probe of whether access was granted.
        EXPECT_EQ(browser.request("GET", "/api/suggest?text=AA").status, c.successful ? 200u : 401u);
    }
}

TEST_F(DxTradeSim, LoginRefusesBodiesItCannotRead) {
    // These fail for their form, in contrast to a wrong password: no JSON at all, JSON that is not
    // an object, a user name that is a number, and a missing password.
    for (const char* body : {"", "not json", "[]", R"({"username":1,"password":"demo"})", R"({"username":"demo"})"}) {
        Browser browser(server_->port());
        EXPECT_EQ(browser.request("POST", "/api/auth/login", body, false).status, 400u) << body;
    }
}

TEST_F(DxTradeSim, CallsNeedALoggedInSessionAndStateChangesTheToken) {
    Browser stranger(server_->port());
    EXPECT_EQ(stranger.request("GET", "/api/suggest?text=A").status, 401u);
    // No token is known here either, yet the answer is 401: the missing login decides before the
    // missing token does.
    EXPECT_EQ(stranger.request("POST", "/api/accounts/switch?accountId=default:DX1002").status, 401u);

    Browser browser(server_->port());
    ASSERT_EQ(browser.login("demo", "demo").status, 200u);
    const auto target = fmt::format("/api/accounts/switch?accountId={}", kSecondPaperAccount);
    EXPECT_EQ(browser.request("POST", target, {}, false).status, 403u);  // no token
    // The same call as before, now with the X-CSRF-Token header that login() took from the page.
    EXPECT_EQ(browser.request("POST", target).status, 200u);

    // The server's own log must show the last call as it was sent: the full target, the parsed
    // query, the token header and the status it answered.
    const auto log = server_->requests();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().method, "POST");
    EXPECT_EQ(log.back().target, target);
    EXPECT_EQ(log.back().query().at("accountId"), kSecondPaperAccount);
    EXPECT_EQ(log.back().header("X-CSRF-Token"), browser.csrf());
    EXPECT_EQ(log.back().status, 200u);
}

TEST_F(DxTradeSim, PushChannelStartsWithTheAccountsAndTheDay) {
    PushClient stranger;
    // The refusal arrives as the answer to the upgrade request, so open() returns an HTTP status
    // here too.
    EXPECT_EQ(stranger.open(server_->port(), "JSESSIONID=nobody"), 401u);

    Browser browser(server_->port());
    ASSERT_EQ(browser.login("demo", "demo").status, 200u);
    PushClient elsewhere;
    // The session cookie is valid, but an Origin of another host is turned down. The server's own
    // origin is accepted below, and connect() shows that sending none works as well.
    EXPECT_EQ(elsewhere.open(server_->port(), browser.cookie_header(), "http://attacker.example"), 403u);
    PushClient push;
    ASSERT_EQ(push.open(server_->port(), browser.cookie_header(), server_->base_url()), 101u);

    // Atmosphere's first frame: length, tracking id, server time, padding.
    const auto first = push.next();
    ASSERT_TRUE(first);
    std::vector<std::string> pieces;
    // Collects the text before each bar and drops anything after the last one, so four pieces mean
    // four bars.
    for (size_t start = 0;;) {
        const auto bar = first->find('|', start);
        if (bar == std::string::npos) break;
        pieces.push_back(first->substr(start, bar - start));
        start = bar + 1;
    }
    ASSERT_EQ(pieces.size(), 4u) << *first;
    // The length leaves out itself and its own bar. With an id of 36 characters, a time of 13
    // digits and the X, each followed by a bar, it is 37 + 14 + 2 = 53.
    EXPECT_EQ(pieces[0], std::to_string(first->size() - pieces[0].size() - 1));
    EXPECT_EQ(pieces[1].size(), 36u);
    EXPECT_EQ(pieces[1].find_first_not_of("0123456789abcdef-"), std::string::npos);
    EXPECT_EQ(pieces[2], std::to_string(now_.load()));
    EXPECT_EQ(pieces[3], "X");

    std::vector<Json> messages;
    for (int i = 0; i < 8; ++i) {
        // Uses next() and not until(), so that an extra or misplaced message is caught instead of
        // skipped.
        const auto frame = push.next();
        ASSERT_TRUE(frame) << "message " << i;
        messages.push_back(PushClient::message_of(*frame));
    }
    std::vector<std::string> types;
    for (const auto& m : messages) types.push_back(m.value("type", "?"));
    // The order is part of the contract. There are as many ACCOUNT_METRICS messages as available
    // accounts.
    EXPECT_EQ(types, (std::vector<std::string>{"ACCOUNTS", "ACCOUNT_METRICS", "ACCOUNT_METRICS", "ACCOUNT_METRICS",
                                               "INSTRUMENTS", "POSITIONS", "ORDERS", "SHORT_LOCATE_DESTINATIONS"}));

    const auto& accounts = messages[0]["body"];
    EXPECT_EQ(messages[0]["accountId"], kPaperAccount);
    EXPECT_EQ(accounts["currentAccount"]["id"], kPaperAccount);
    EXPECT_EQ(accounts["currentAccount"]["paperMoney"], true);
    ASSERT_EQ(accounts["availableAccounts"].size(), 3u);
    EXPECT_EQ(accounts["availableAccounts"][2]["id"], kLiveAccount);
    EXPECT_EQ(accounts["availableAccounts"][2]["paperMoney"], false);

    const auto& figures = messages[1]["body"]["allMetrics"];
    for (const char* key : {"availableFunds", "openPl", "equity", "dayClosedPl", "stockBuyingPower"})
        EXPECT_TRUE(figures[key].is_number()) << key;

    EXPECT_EQ(messages[4]["body"].size(), 7u);
    EXPECT_EQ(messages[4]["body"][0]["symbol"], "AAPL");

    const auto& positions = messages[5]["body"];
    EXPECT_EQ(messages[5]["accountId"], kPaperAccount);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0]["positionKey"]["instrumentId"], 1001);
    EXPECT_EQ(positions[0]["quantity"], 100.0);
    // Short positions are negative on the wire as well.
    EXPECT_EQ(positions[1]["quantity"], -20.0);

    const auto& orders = messages[6]["body"];
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders[0]["status"], "FILLED");
    // JSON has no number for NaN, so the text is sent in its place.
    EXPECT_EQ(orders[0]["limitPrice"], "NaN");  // market orders have no limit
    EXPECT_EQ(orders[1]["quantity"], -20.0);     // a sell
    EXPECT_EQ(orders[2]["status"], "WORKING");
    EXPECT_EQ(orders[2]["averagePrice"], "NaN");
    // The clock stands still unless a test moves it, so the seeded orders carry exactly this time.
    EXPECT_EQ(orders[2]["createdTime"], now_.load());

    EXPECT_EQ(messages[7]["body"]["destinationCodes"], Json::array({"LOCATE-A", "LOCATE-B"}));
    // The two attempts answered with 401 and 403 must not be counted.
    EXPECT_EQ(server_->push_channel_count(), 1u);
}

TEST_F(DxTradeSim, QuotesMoveForSubscribedSymbolsOnly) {
    Browser browser(server_->port());
    PushClient push;
    connect(browser, push);

    EXPECT_EQ(browser.request("PUT", "/api/marketdata", R"({"symbolsToAdd":["AAPL"],"symbolsToRemove":[]})").status, 200u);
    // Subscribing brings a first quote at once, without any market step.
    const auto first = push.until("QUOTE");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->at("body").size(), 1u);
    const auto& q = first->at("body")[0];
    EXPECT_EQ(q["symbol"], "AAPL");
    EXPECT_LT(q["bid"].get<double>(), q["ask"].get<double>());

    // Moves the clock before the step, so the date of the next quote proves that it belongs to
    // this step.
    now_ += 500;
    server_->step_market();
    const auto moved = push.until("QUOTE");
    ASSERT_TRUE(moved);
    ASSERT_EQ(moved->at("body").size(), 1u);  // not the other six
    EXPECT_EQ(moved->at("body")[0]["date"], now_.load());

    // After the unsubscription the next quote that arrives is that of the
    // next subscription, not a move of AAPL.
    EXPECT_EQ(browser.request("PUT", "/api/marketdata", R"({"symbolsToAdd":[],"symbolsToRemove":["AAPL"]})").status, 200u);
    server_->step_market();
    EXPECT_EQ(browser.request("PUT", "/api/marketdata", R"({"symbolsToAdd":["MSFT"],"symbolsToRemove":[]})").status, 200u);
    // The absence of a push is shown through the order of messages, without waiting out a
    // deadline: an AAPL quote from the step above would arrive here first and fail the symbol
    // check.
    const auto next = push.until("QUOTE");
    ASSERT_TRUE(next);
    ASSERT_EQ(next->at("body").size(), 1u);
    EXPECT_EQ(next->at("body")[0]["symbol"], "MSFT");
}

TEST_F(DxTradeSim, OrdersRestFillAndMovePositionsAndFigures) {
    Browser browser(server_->port());
    PushClient push;
    connect(browser, push);
    const double bid = server_->market().with([](Book& b) { return b.quote("AAPL")->bid; });
    // Far enough below the bid to rest, and rounded to cents to stay on the tick grid: a bid of
    // 187.34 gives 182.34. An unrounded price could be refused with 400.
    const double limit = std::round((bid - 5.0) * 100) / 100;

    // The pre-check shows the figures the order would leave, and books nothing.
    const auto check = browser.request("POST", "/api/prospectiveMetrics/orders/single", order_body("BUY", "LIMIT", 10, limit));
    EXPECT_EQ(check.status, 200u) << check.body;
    EXPECT_TRUE(check.json().contains("availableFunds"));

    const auto placed = browser.request("POST", "/api/orders/single", order_body("BUY", "LIMIT", 10, limit));
    ASSERT_EQ(placed.status, 200u) << placed.body;
    const auto id = placed.json()["orderId"];
    EXPECT_EQ(placed.json()["status"], "WORKING");
    // Had the pre-check booked anything, the list checked here would hold more than four orders.
    auto orders = push.until("ORDERS");
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->at("body").back()["orderChainId"], id);
    EXPECT_EQ(orders->at("body").back()["status"], "WORKING");
    EXPECT_EQ(orders->at("body").size(), 4u);  // the day's three and this one

    // Puts the mid a whole 1.00 below the limit, well beyond half the spread, so the ask crosses
    // and the resting buy fills at its limit.
    server_->market().with([&](Book& b) { return b.set_mid("AAPL", limit - 1.0, now_); });
    server_->step_market();
    orders = push.until("ORDERS");
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->at("body").back()["status"], "FILLED");
    EXPECT_EQ(orders->at("body").back()["averagePrice"], limit);
    // The waits follow the order of the pushes, orders before positions before figures, because
    // until() throws away what it passes over.
    auto positions = push.until("POSITIONS");
    ASSERT_TRUE(positions);
    // The 100 of the seeded position plus the 10 just bought.
    EXPECT_EQ(positions->at("body")[0]["quantity"], 110.0);

    // Selling the lot at the market books the difference as realised profit.
    ASSERT_EQ(browser.request("POST", "/api/orders/single", order_body("SELL", "MARKET", 110, std::nullopt)).status, 200u);
    positions = push.until("POSITIONS");
    ASSERT_TRUE(positions);
    // Selling all 110 removes the AAPL position from the list, which leaves the other seeded one,
    // 1002.
    ASSERT_EQ(positions->at("body").size(), 1u);
    EXPECT_EQ(positions->at("body")[0]["positionKey"]["instrumentId"], 1002);
    const auto figures = push.until("ACCOUNT_METRICS");
    ASSERT_TRUE(figures);
    EXPECT_NE(figures->at("body")["allMetrics"]["dayClosedPl"], 0.0);
}

TEST_F(DxTradeSim, CancelAndClose) {
    Browser browser(server_->port());
    PushClient push;
    connect(browser, push);

    // A limit of 1.00 is so far below the market that the order is sure to rest until it is
    // cancelled.
    const auto placed = browser.request("POST", "/api/orders/single", order_body("BUY", "LIMIT", 1, 1.00));
    const auto id = placed.json()["orderId"].get<int64_t>();
    const auto cancel = fmt::format("/api/orders/cancel?accountId={}&orderChainId={}", kPaperAccount, id);
    EXPECT_EQ(browser.request("DELETE", cancel).status, 200u);
    auto orders = push.until("ORDERS");
    ASSERT_TRUE(orders);
    orders = push.until("ORDERS");  // the placement's push came first
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->at("body").back()["status"], "CANCELLED");
    EXPECT_EQ(orders->at("body").back()["finalStatus"], true);
    // The order is still known but has ended, which the book calls a conflict and the server
    // answers with 409.
    EXPECT_EQ(browser.request("DELETE", cancel).status, 409u);

    // The second seeded position is the one in MSFT; its code comes straight from the book.
    const auto code = server_->market().with([](Book& b) { return b.positions(kPaperAccount).at(1).code; });
    Json close{{"positionKey", {{"accountId", kPaperAccount}, {"positionCode", code}, {"symbol", "MSFT"}}},
               {"requestId", "gwt-uid-2000-abc"}};
    const auto closed = browser.request("POST", "/api/positions/close", close.dump());
    ASSERT_EQ(closed.status, 200u) << closed.body;
    const auto positions = push.until("POSITIONS");
    ASSERT_TRUE(positions);
    EXPECT_EQ(positions->at("body").size(), 1u);  // MSFT is gone, AAPL stays
    // Repeating the close gives 404 and not 409: unlike a cancelled order, a closed position no
    // longer exists.
    EXPECT_EQ(browser.request("POST", "/api/positions/close", close.dump()).status, 404u);
}

TEST_F(DxTradeSim, AccountSwitchPushesTheNewAccountsData) {
    Browser browser(server_->port());
    PushClient push;
    connect(browser, push);

    // Makes the server turn down a switch that is otherwise valid, so the 403 here is not about
    // the token.
    server_->set_refuse_switch(true);
    const auto to_second = fmt::format("/api/accounts/switch?accountId={}", kSecondPaperAccount);
    EXPECT_EQ(browser.request("POST", to_second).status, 403u);
    server_->set_refuse_switch(false);
    EXPECT_EQ(browser.request("POST", "/api/accounts/switch?accountId=default:NOPE").status, 404u);

    EXPECT_EQ(browser.request("POST", to_second).status, 200u);
    // The announcement comes first and the new account's data follow, so the waits keep to that
    // order.
    const auto switched = push.until("ACCOUNT_SWITCHED");
    ASSERT_TRUE(switched);
    EXPECT_EQ(switched->at("body")["accountId"], kSecondPaperAccount);
    const auto positions = push.until("POSITIONS");
    ASSERT_TRUE(positions);
    EXPECT_EQ(positions->at("accountId"), kSecondPaperAccount);
    EXPECT_EQ(positions->at("body")[0]["positionKey"]["instrumentId"], 1005);

    // A new push channel of the session starts on the switched-to account.
    PushClient second;
    // The current account belongs to the session and not to the channel, so a channel opened later
    // starts there.
    ASSERT_EQ(second.open(server_->port(), browser.cookie_header()), 101u);
    const auto accounts = second.until("ACCOUNTS");
    ASSERT_TRUE(accounts);
    EXPECT_EQ(accounts->at("body")["currentAccount"]["id"], kSecondPaperAccount);
}

TEST_F(DxTradeSim, ShortLocateNegotiation) {
    Browser browser(server_->port());
    PushClient push;
    connect(browser, push);
    const auto issue = fmt::format("/api/shortlocate/issue?accountId={}&symbol=TSLA&quantity=300", kPaperAccount);

    // Takes the first entry of the next message of that type. If none comes in time, the result is
    // a null value, which matches no expected state.
    auto state_of = [&](const char* type) {
        const auto m = push.until(type);
        return m ? m->at("body")[0] : Json();
    };
    const auto issued = browser.request("POST", issue);
    ASSERT_EQ(issued.status, 200u) << issued.body;
    const auto first = issued.json()["orderId"].get<int64_t>();
    // The inquiry is pushed as soon as it is issued; the offer needs the market step that follows.
    EXPECT_EQ(state_of("SHORT_LOCATE_ORDER")["state"], "PRICE_INQUIRED");
    server_->step_market();
    const auto offer = state_of("SHORT_LOCATE_ORDER");
    EXPECT_EQ(offer["state"], "LOCATE_OFFER_RECEIVED");
    EXPECT_EQ(offer["offerQuantity"], 300);
    // In spite of its name, expiresIn is a point in time on the server's clock and not a span.
    EXPECT_GT(offer["expiresIn"].get<int64_t>(), now_.load());

    EXPECT_EQ(browser.request("POST", fmt::format("/api/shortlocate/accept?accountId={}&shortLocateOrderId={}",
                                                  kPaperAccount, first))
                  .status,
              200u);
    // Pushed on acceptance, with no market step in between.
    EXPECT_EQ(state_of("SHORT_LOCATE_ORDER")["state"], "LOCATE_OFFER_ACCEPTED");

    const auto second = browser.request("POST", issue).json()["orderId"].get<int64_t>();
    // Brings the offer for the second locate. Pushes of type SHORT_LOCATE_ORDER that are still
    // unread do not matter, since the next wait is for another type.
    server_->step_market();
    // Declining names the locate locateId, while accepting uses shortLocateOrderId.
    const auto decline = fmt::format("/api/shortlocate/decline?accountId={}&locateId={}", kPaperAccount, second);
    EXPECT_EQ(browser.request("POST", decline).status, 200u);
    const auto declined = push.until("SHORT_LOCATE_STATUS");
    ASSERT_TRUE(declined);
    // The status message carries the id as text, whereas issuing returned it as a number.
    EXPECT_EQ(declined->at("body")["id"], std::to_string(second));
    EXPECT_EQ(declined->at("body")["status"], "DECLINED");
    EXPECT_EQ(browser.request("POST", decline).status, 409u);
}

TEST_F(DxTradeSim, LocatesOfHardToBorrowSymbolsAreRejected) {
    DxTradeServerOptions options;
    options.hard_to_borrow = {"GME"};
    // Replaces the server from SetUp(), so the browser is created after it with the new port.
    start(options);
    Browser browser(server_->port());
    PushClient push;
    connect(browser, push);
    ASSERT_EQ(browser.request("POST", fmt::format("/api/shortlocate/issue?accountId={}&symbol=GME&quantity=10", kPaperAccount))
                  .status,
              200u);
    // Takes the inquiry off the channel first. Issuing succeeds with 200 even for such a symbol;
    // the rejection comes by push after the next step.
    ASSERT_TRUE(push.until("SHORT_LOCATE_ORDER"));
    server_->step_market();
    const auto rejected = push.until("SHORT_LOCATE_ORDER");
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->at("body")[0]["state"], "REJECTED");
    EXPECT_EQ(rejected->at("body")[0]["rejectReason"], "No shares available to borrow");
}

TEST_F(DxTradeSim, RequestsItCannotServeGetErrorAnswers) {
    Browser browser(server_->port());
    ASSERT_EQ(browser.login("demo", "demo").status, 200u);
    const std::string account = kPaperAccount;
    struct Case {
        const char* method;
        std::string target;
        std::string body;
        unsigned status;
    };
    // A known path with the wrong method gives 405, an unknown path 404. Requests that contradict
    // themselves are 400: a BUY with -5, AAPL paired with the instrument id 1002, or a range from
    // 10 to 5. A price of 10.001 is off the tick grid. Well-formed requests that name something
    // the server does not have, such as NOPE or order 42, are 404.
    const Case cases[] = {
        {"GET", "/api/nothing", "", 404},
        {"GET", "/api/orders/single", "", 405},
        {"POST", "/api/orders/single", "{not json", 400},
        {"POST", "/api/orders/single", order_body("BUY", "LIMIT", 1, std::nullopt), 400},
        {"POST", "/api/orders/single", order_body("BUY", "STOP", 1, 10.0), 400},
        {"POST", "/api/orders/single", order_body("BUY", "LIMIT", 1, 10.001), 400},
        {"POST", "/api/orders/single", order_body("BUY", "MARKET", 1, std::nullopt, "NOPE"), 404},
        {"POST", "/api/orders/single",
         R"({"accountId":"default:DX1001","orderSide":"BUY","orderType":"MARKET","quantity":-5,"legs":[{"symbol":"AAPL"}]})", 400},
        {"POST", "/api/orders/single",
         R"({"accountId":"default:DX1001","orderSide":"BUY","orderType":"MARKET","quantity":5,"legs":[{"symbol":"AAPL","instrumentId":1002}]})", 400},
        {"POST", "/api/orders/single", R"({"accountId":"default:DX1001","orderSide":"BUY","orderType":"MARKET","quantity":5})", 400},
        {"POST", "/api/orders/single",
         R"({"accountId":"default:NOPE","orderSide":"BUY","orderType":"MARKET","quantity":5,"legs":[{"symbol":"AAPL"}]})", 404},
        {"DELETE", "/api/orders/cancel?accountId=" + account + "&orderChainId=abc", "", 400},
        {"DELETE", "/api/orders/cancel?accountId=" + account + "&orderChainId=42", "", 404},
        {"DELETE", "/api/orders/cancel?orderChainId=500001", "", 400},
        {"POST", "/api/orders/historyToOrders?from=10", "", 400},
        {"POST", "/api/orders/historyToOrders?from=10&to=5", "", 400},
        {"POST", "/api/positions/close", "[]", 400},
        {"POST", "/api/positions/close", R"({"positionKey":{"positionCode":"999"}})", 404},
        {"GET", "/api/instruments/info?symbol=NOPE&timezoneOffset=-300&withExDividends=true", "", 404},
        {"GET", "/api/instruments/info", "", 400},
        {"PUT", "/api/marketdata", R"({"symbolsToAdd":"AAPL"})", 400},
        {"PUT", "/api/instruments/subscribeInstrumentSymbols", R"({"instruments":[1]})", 400},
        {"POST", "/api/shortlocate/issue?accountId=" + account + "&symbol=AAPL&quantity=many", "", 400},
        {"POST", "/api/shortlocate/accept?accountId=" + account + "&shortLocateOrderId=7", "", 404},
        {"POST", "/api/accounts/switch", "", 400},
    };
    for (const auto& c : cases) {
        const auto reply = browser.request(c.method, c.target, c.body);
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target << " " << c.body << " -> " << reply.body;
        // Whatever went wrong, the answer must be JSON with a description.
        if (reply.status >= 400) {
            EXPECT_TRUE(reply.json().contains("description")) << reply.body;
        }
    }

    // These go out as raw bytes because Browser can only build well-formed requests.
    EXPECT_TRUE(testing::raw_exchange(server_->port(), "NONSENSE\r\n\r\n").starts_with("HTTP/1.1 400"));
    // Announces a huge body and sends none. The server must answer from the header alone; if it
    // waited for the body, the exchange would end at the deadline with nothing received.
    EXPECT_TRUE(testing::raw_exchange(server_->port(), "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n")
                    .starts_with("HTTP/1.1 400"));
    // The server goes on serving.
    EXPECT_EQ(browser.request("GET", "/api/suggest?text=aa").json()["suggests"][0]["name"], "AAPL");
}

TEST_F(DxTradeSim, EndpointsServeReferenceData) {
    Browser browser(server_->port());
    PushClient push;
    connect(browser, push);

    // The text matches the description "Microsoft Corp.", not the symbol, and without regard to
    // case.
    const auto suggest = browser.request("GET", "/api/suggest?text=micro").json();
    ASSERT_EQ(suggest["suggests"].size(), 1u);
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(suggest["suggests"][0], (Json{{"id", 1002}, {"name", "MSFT"}, {"description", "Microsoft Corp."}, {"type", "STOCK"}}));

    const auto info = browser.request("GET", "/api/instruments/info?symbol=SPY&timezoneOffset=-300&withExDividends=true");
    ASSERT_EQ(info.status, 200u);
    EXPECT_EQ(info.json()["type"], "ETF");
    EXPECT_EQ(info.json()["precision"], 2);

    // An unknown symbol in a list is left out silently and the call succeeds, whereas asking for
    // one by name gives 404.
    EXPECT_EQ(browser.request("PUT", "/api/instruments/subscribeInstrumentSymbols", R"({"instruments":["NVDA","NOPE"]})").status, 200u);
    const auto instruments = push.until("INSTRUMENTS");
    ASSERT_TRUE(instruments);
    ASSERT_EQ(instruments->at("body").size(), 1u);
    EXPECT_EQ(instruments->at("body")[0]["symbol"], "NVDA");

    // The HTTP answer only confirms the request; the orders arrive on the push channel. The seeded
    // orders were created at now_, so this range holds all three.
    EXPECT_EQ(browser.request("POST", fmt::format("/api/orders/historyToOrders?from={}&to={}", now_ - 1000, now_ + 1000)).status, 200u);
    const auto history = push.until("ORDERS");
    ASSERT_TRUE(history);
    EXPECT_EQ(history->at("body").size(), 3u);
    // Starting 1 ms later leaves them all out, and an empty list is still pushed.
    EXPECT_EQ(browser.request("POST", fmt::format("/api/orders/historyToOrders?from={}&to={}", now_ + 1, now_ + 1000)).status, 200u);
    EXPECT_TRUE(push.until("ORDERS")->at("body").empty());
}

TEST_F(DxTradeSim, ForcedAnswersStandInForTheRealOnes) {
    Browser browser(server_->port());
    ASSERT_EQ(browser.login("demo", "demo").status, 200u);
    // Replaces the answer for this path with the given status and body, word for word, until the
    // forced answers are cleared.
    server_->force_answer("/api/prospectiveMetrics/orders/single", 500, R"({"errorCode":"X"})");
    const auto forced = browser.request("POST", "/api/prospectiveMetrics/orders/single", order_body("BUY", "MARKET", 1, std::nullopt));
    EXPECT_EQ(forced.status, 500u);
    EXPECT_EQ(forced.body, R"({"errorCode":"X"})");
    server_->clear_forced_answers();
    EXPECT_EQ(browser.request("POST", "/api/prospectiveMetrics/orders/single", order_body("BUY", "MARKET", 1, std::nullopt)).status, 200u);
}

TEST_F(DxTradeSim, StoppingClosesPushChannelsAndReturns) {
    Browser browser(server_->port());
    PushClient push;
    connect(browser, push);
    // The client reads while the server stops, as a client's read thread would.
    std::optional<std::string> after_stop;
    std::thread reader([&] { after_stop = push.next(); });
    // Whether the reader is already waiting or only about to read, it must come back without a
    // frame and find the channel closed.
    server_->stop();
    // Joining comes before the checks, since the thread writes after_stop and the client's state.
    reader.join();
    EXPECT_FALSE(after_stop);
    EXPECT_TRUE(push.closed());
    server_->stop();  // twice is fine
    // Status 0 means that no answer came: nothing serves the port any more.
    EXPECT_EQ(Browser(server_->port()).request("GET", "/").status, 0u);
}

TEST_F(DxTradeSim, FaultModeRefusesOrStallsRequestsUnlessQuiet) {
    struct Case {
        double refuse_share, stall_share;
        unsigned status;
        FaultCounts counts;
    };
    // Shares of 1.0 and 0.0 leave nothing to chance: either each request is refused or each is
    // stalled, so a single request gives a count of exactly 1.
    for (const Case& c : {Case{1.0, 0.0, 503u, {1, 0, 0, 0}}, Case{0.0, 1.0, 200u, {0, 1, 0, 0}}}) {
        DxTradeServerOptions options;
        options.faults.enabled = true;
        options.faults.refuse_share = c.refuse_share;
        options.faults.stall_share = c.stall_share;
        // Well under the client's five seconds, so a stalled request is late but still ends with
        // 200.
        options.faults.stall = std::chrono::milliseconds(100);
        start(options);
        EXPECT_EQ(Browser(server_->port()).request("GET", "/").status, c.status);
        const auto counts = server_->fault_counts();
        EXPECT_EQ(counts.refused, c.counts.refused);
        EXPECT_EQ(counts.stalled, c.counts.stalled);
        // Quiet, the plan lets every request through.
        server_->set_quiet(true);
        EXPECT_EQ(Browser(server_->port()).request("GET", "/").status, 200u);
        // Still the one fault from before: the quiet request was neither touched nor counted.
        EXPECT_EQ(server_->fault_counts().refused + server_->fault_counts().stalled, 1);
    }
}

TEST_F(DxTradeSim, FaultModeEndsPushChannels) {
    DxTradeServerOptions options;
    options.faults.enabled = true;
    // With both shares at 0 the login and the upgrade go through, so the one fault left to see is
    // the end of the channel.
    options.faults.refuse_share = 0;
    options.faults.stall_share = 0;
    // Equal bounds fix the gap at one second instead of leaving it to chance.
    options.faults.drop_gap_min = options.faults.drop_gap_max = std::chrono::seconds(1);
    start(options);
    Browser browser(server_->port());
    PushClient push;
    connect(browser, push);
    // Waits for a type that is never sent, which keeps the client reading. It returns as soon as
    // the channel ends, so the 30 seconds are an upper limit and not the usual duration.
    EXPECT_FALSE(push.until("NO_SUCH_MESSAGE", std::chrono::seconds(30)));
    EXPECT_TRUE(push.closed());
    const auto counts = server_->fault_counts();
    // The channel may end in either of two ways, and the test does not depend on which one is
    // chosen.
    EXPECT_GE(counts.push_closed + counts.push_dropped, 1);
}

TEST_F(DxTradeSim, RecordKeepsEveryOrderPushedInItsNewestVersion) {
    DxTradeServerOptions options;
    // Shared between the test and the server: start() copies the options, but both copies point to
    // the same record.
    options.record = std::make_shared<OrderRecord>();
    start(options);
    Browser browser(server_->port());
    PushClient push;
    connect(browser, push);
    EXPECT_EQ(options.record->size(), 3u);  // the day's orders, pushed as the channel opened

    const double bid = server_->market().with([](Book& b) { return b.quote("AAPL")->bid; });
    const double limit = std::round((bid - 5.0) * 100) / 100;
    const auto placed = browser.request("POST", "/api/orders/single", order_body("BUY", "LIMIT", 10, limit));
    ASSERT_EQ(placed.status, 200u) << placed.body;
    const int64_t id = placed.json()["orderId"];
    server_->market().with([&](Book& b) { return b.set_mid("AAPL", limit - 1.0, now_); });
    server_->step_market();
    ASSERT_TRUE(push.until("ORDERS"));
    // A line holds the account, the id and the version, separated by tabs. Placing made version 1
    // and the fill version 2, so the 2 shows that the newer state was kept.
    EXPECT_NE(options.record->lines().find(fmt::format("order\t{}\t{}\t2\n", kPaperAccount, id)), std::string::npos)
        << options.record->lines();

    server_->push_order_day(50);
    // The three seeded orders, the one placed here and the fifty of the pushed day. The placed
    // order counts once although it has had two versions.
    EXPECT_EQ(options.record->size(), 3u + 1u + 50u);
}

// Needs no fixture, as it starts its own two servers. The suite has a different name because
// GoogleTest does not let TEST and TEST_F share one.
TEST(DxTradeSimStart, APortInUseIsReportedNotFatal) {
    DxTradeServer first;
    ASSERT_TRUE(first.start(0));
    DxTradeServer second;
    // The first server still holds the port, so start() must return false and leave the reason in
    // last_error().
    EXPECT_FALSE(second.start(first.port()));
    EXPECT_NE(second.last_error().find("Cannot listen"), std::string::npos);
}

}  // namespace
}  // namespace tavrik::sim
