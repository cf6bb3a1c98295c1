// A trading key against a DXtrade platform that reads the request and closes
// the connection without answering: the request reaches the platform once,
// the footer says the outcome is unknown, and the orders are read afresh.

#ifdef TAVRIK_HAVE_DXTRADE

#include <gtest/gtest.h>

#include "core/dxtrade/handle.h"
#include "tests/dxtrade/peer.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/keys/normal_key.h"
#include "tui/run_loop.h"

namespace tavrik::test {
namespace {

using testpeer::Peer;
using testpeer::RawResponse;

// The handle is built directly on the peer's address with ready-made session values, so no login
// request is needed. The peer then answers the reads and stalls the three trading paths. `home`
// and `peer` are declared before `app`, so they exist before it is built and are destroyed after
// it.
class LostAnswerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both of these are answered, which leaves the trading requests as the ones whose outcome
        // is unknown.
        peer.on("POST", "/api/prospectiveMetrics/orders/single", [](auto&) { return RawResponse{200, {}, "{}"}; });
        peer.on("POST", "/api/orders/historyToOrders", [](auto&) { return RawResponse{200, {}, ""}; });
        for (const auto& [method, path] : kStalled) peer.on(method, path, [](auto&) { return RawResponse::no_answer(); });
        app.session.handle = std::make_shared<dxtrade::DxTradeHandle>(peer.base_url(), "csrf", "tracking",
                                                              std::make_unique<dxtrade::HttpClient>(),
                                                              dxtrade::CookieJar{}, std::string("A1"), false);
        app.session.broker_name = "dxtrade";
        app.state = state_with_accounts({account("A1")});
        app.state.positions = {position("AAPL", 10, "pos-1")};
        app.state.quotes["AAPL"] = quote("AAPL", 189.10, 189.20);
        app.screen.active_symbol = "AAPL";
        // Gives the orders table a row to cancel; its id and symbol come back in the expected
        // "Cancel 77 AAPL".
        app.orders.session_orders["77"] = order("77", "AAPL");
    }

    // The footer is the screen's last row. The longest expected sentence runs past 100 characters,
    // so 80 columns could not hold it whole.
    std::string footer() { return rstrip(screen(app, 160, 24).back()); }

    static constexpr std::pair<const char*, const char*> kStalled[] = {
        {"POST", "/api/orders/single"}, {"POST", "/api/positions/close"}, {"DELETE", "/api/orders/cancel"}};
    TempHome home;
    Peer peer;
    tui::App app{test_config()};
};

TEST_F(LostAnswerTest, EachKeyPressReachesThePlatformOnceAndTheScreenSaysTheOutcomeIsUnknown) {
    const struct {
        tui::Focus focus;
        ui::KeyEvent key;
        const char* path;
        const char* status;
    } cases[] = {
        {tui::Focus::Positions, ch('!'), "/api/orders/single",
         "Buy AAPL: no answer from the platform — the order may have been placed; check the orders table"},
        {tui::Focus::Positions, ch('x'), "/api/positions/close",
         "Close AAPL: no answer from the platform — the position may have been closed; check the orders table"},
        {tui::Focus::Orders, ch('x'), "/api/orders/cancel",
         "Cancel 77 AAPL: no answer from the platform — the order may have been cancelled; check the orders table"},
    };
    // The peer's request list grows over the whole loop, so each case expects exactly one more
    // reread than the case before it.
    size_t rereads = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        app.screen.focus = c.focus;
        app.select_row(tui::Focus::Positions, 0);
        app.select_row(tui::Focus::Orders, 0);
        ::testing::internal::CaptureStderr();
        tui::handle_key(app, c.key);
        EXPECT_TRUE(settle(app));
        ::testing::internal::GetCapturedStderr();
        // Each path belongs to one case, so the total is also this key's count. A second request
        // could be a second order, as the first may have been carried out.
        EXPECT_EQ(peer.requests_to(c.path).size(), 1u);
        EXPECT_EQ(peer.requests_to("/api/orders/historyToOrders").size(), ++rereads);
        EXPECT_NE(footer().find(c.status), std::string::npos) << footer();
    }
}

}  // namespace
}  // namespace tavrik::test

#endif  // TAVRIK_HAVE_DXTRADE
