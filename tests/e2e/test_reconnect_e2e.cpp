// The platform (DXtrade) or the TWS gateway restarted under a running
// tavrik-tui, in tmux: the screen says it reconnects, comes back on the
// account the trader was on without a key press, and lists the restarted
// platform's orders — not the order the trader placed before it went.

#include <regex>

#include <fmt/format.h>

#include "tests/e2e/sim_process.h"
#include "tests/support/tmux_session.h"

namespace tavrik::testing {
namespace {

class ReconnectEndToEnd : public Tmux {
protected:
    bool start_sim(const std::string& port) {
        return sim.start({"--port", port, "--quote-interval-ms", "0"}, {"dxtrade"}, (home / "sim.log").string());
    }
    bool start_gateway(const std::string& tws_port) {
        return sim.start({"--port", "0", "--tws-port", tws_port, "--quote-interval-ms", "0"}, {"dxtrade", "tws"},
                         (home / "sim.log").string());
    }
    // The count in the orders table's title; -1 when it is not on screen.
    int orders_listed() {
        std::smatch m;
        const std::string s = screen();
        return std::regex_search(s, m, std::regex(" Orders \\((\\d+)\\) ")) ? std::stoi(m[1].str()) : -1;
    }
    // The program says it lost the connection and counts down to its next try.
    bool wait_countdown() {
        return wait_match("Connection lost — reconnecting in \\d+ s \\(attempt \\d+; c now, d to stop\\)") &&
               wait_text(" RECONNECTING");
    }
    bool wait_match(const std::string& pattern) {
        const std::regex re(pattern);
        return wait_for("/" + pattern + "/", [&](const std::string& s) { return std::regex_search(s, re); });
    }

    SimProcess sim;
};

TEST_F(ReconnectEndToEnd, APlatformRestartedUnderTheSessionIsReconnectedOnTheSameAccount) {
    ASSERT_TRUE(start_sim("0")) << sim.error();
    const std::string url = sim.address("dxtrade");
    const std::string port = url.substr(url.rfind(':') + 1);
    write_config(fmt::format("[broker]\nbase_url = \"{}\"\nusername = \"demo\"\npassword = \"demo\"\n", url));
    start();
    ASSERT_TRUE(wait_text(" DISCONNECTED "));
    keys({"c"});
    ASSERT_TRUE(wait_text(" CONNECTED "));
    ASSERT_TRUE(wait_text(" DX1001  PAPER  (3 accounts — a:switch)"));

    // To the second account, where the platform holds one filled SPY order;
    // a buy there makes two.
    keys({"a"});
    ASSERT_TRUE(wait_text(" Switch Account "));
    keys({"j", "Enter"});
    ASSERT_TRUE(wait_text(" DX1002  PAPER  (3 accounts — a:switch)"));
    ASSERT_TRUE(wait_match("SPY +BUY +MARKET +10\\.0 +-- +\\d+\\.\\d\\d +FILLED"));
    ASSERT_TRUE(wait_text(" Orders (1) "));
    keys({"j"});
    ASSERT_TRUE(wait_match("\\n  SPY  Bid \\d+\\.\\d\\d  Ask \\d+\\.\\d\\d"));
    keys({"!"});
    ASSERT_TRUE(wait_text(" Orders (2) "));
    ASSERT_TRUE(wait_match("SPY +BUY +LIMIT +1\\.0 "));

    // The platform goes; the screen counts down to its next attempt.
    sim.stop();
    ASSERT_TRUE(wait_countdown());
    // It comes back on the same port with its first book (the buy is gone).
    ASSERT_TRUE(start_sim(port)) << sim.error();
    ASSERT_TRUE(wait_text(" CONNECTED "));
    ASSERT_TRUE(wait_text(" DX1002  PAPER  (3 accounts — a:switch)"));
    ASSERT_TRUE(wait_text(" Orders (1) "));
    ASSERT_TRUE(wait_match("SPY +BUY +MARKET +10\\.0 +-- +\\d+\\.\\d\\d +FILLED"));
    EXPECT_FALSE(std::regex_search(screen(), std::regex("SPY +BUY +LIMIT +1\\.0 "))) << screen();
}

TEST_F(ReconnectEndToEnd, AGatewayRestartedUnderTheSessionIsReconnected) {
    ASSERT_TRUE(start_gateway("0")) << sim.error();
    const std::string address = sim.address("tws");
    const std::string tws_port = address.substr(address.rfind(':') + 1);
    write_config(fmt::format("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"{}\"\ngateway_address = \"{}\"\n",
                             sim.address("dxtrade"), address));
    start();
    ASSERT_TRUE(wait_text(" DISCONNECTED "));
    keys({"c"});
    ASSERT_TRUE(wait_text(" CONNECTED "));
    ASSERT_TRUE(wait_text(" DU111 "));
    ASSERT_TRUE(wait_match("│NVDA [^\\n]*WORKING"));
    ASSERT_TRUE(wait_for("the orders listed", [&](const std::string&) { return orders_listed() > 0; }));
    const int platform_orders = orders_listed();

    // A hotkey buy of the selected position's symbol adds one.
    keys({"j"});
    ASSERT_TRUE(wait_match("\\n  [A-Z]+  Bid [0-9.]+  Ask [0-9.]+"));
    keys({"!"});
    ASSERT_TRUE(wait_for("the hotkey order listed", [&](const std::string&) {
        return orders_listed() == platform_orders + 1;
    }));

    sim.stop();
    ASSERT_TRUE(wait_countdown());
    ASSERT_TRUE(start_gateway(tws_port)) << sim.error();
    ASSERT_TRUE(wait_text(" CONNECTED "));
    ASSERT_TRUE(wait_text(" DU111 "));
    ASSERT_TRUE(wait_match("│NVDA [^\\n]*WORKING"));
    ASSERT_TRUE(wait_for("the restarted gateway's orders", [&](const std::string&) {
        return orders_listed() == platform_orders;
    }));
}

}  // namespace
}  // namespace tavrik::testing
