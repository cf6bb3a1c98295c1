// The platform restarted under a running tavrik-tui, in tmux: the screen
// says it reconnects, comes back on the account the trader was on without a
// key press, and lists the restarted platform's orders — not the order the
// trader placed on the platform before it went.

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
    ASSERT_TRUE(wait_match("Connection lost — reconnecting in \\d+ s \\(attempt \\d+; c now, d to stop\\)"));
    ASSERT_TRUE(wait_text(" RECONNECTING"));
    // It comes back on the same port with its first book (the buy is gone).
    ASSERT_TRUE(start_sim(port)) << sim.error();
    ASSERT_TRUE(wait_text(" CONNECTED "));
    ASSERT_TRUE(wait_text(" DX1002  PAPER  (3 accounts — a:switch)"));
    ASSERT_TRUE(wait_text(" Orders (1) "));
    ASSERT_TRUE(wait_match("SPY +BUY +MARKET +10\\.0 +-- +\\d+\\.\\d\\d +FILLED"));
    EXPECT_FALSE(std::regex_search(screen(), std::regex("SPY +BUY +LIMIT +1\\.0 "))) << screen();
}

}  // namespace
}  // namespace tavrik::testing
