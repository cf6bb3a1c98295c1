// Connecting the real program to tavrik-sim from the keyboard, in tmux: a
// slow platform (positions late, a switch never announced) still gives a
// session on the configured account within the connect's bounds, the header
// says "syncing…" until the late positions came, and then lists them; the
// order log goes where XDG_DATA_HOME says.

#include <filesystem>

#include <fmt/format.h>

#include "tests/e2e/sim_process.h"
#include "tests/support/tmux_session.h"

namespace tavrik::testing {
namespace {

class ConnectEndToEnd : public Tmux {
protected:
    void start_sim(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--port", "0", "--quote-interval-ms", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim.start(args, {"dxtrade"}, (home / "sim.log").string())) << sim.error();
    }
    void write_broker(const std::string& account_table = "") {
        write_config(fmt::format("[broker]\nbase_url = \"{}\"\nusername = \"demo\"\npassword = \"demo\"\n{}",
                                 sim.address("dxtrade"), account_table));
    }

    SimProcess sim;
};

// Every bound is reached once: the first channel's positions (3 s), the
// unannounced switch (2 s), the second channel's positions (3 s); the
// positions come 5 s after that channel opened, as an event.
TEST_F(ConnectEndToEnd, ASlowPlatformSaysSyncingUntilItsLatePositionsCame) {
    start_sim({"--late-positions-ms", "5000", "--no-account-switched"});
    write_broker("[account]\nid = \"default:DX1002\"\n");
    start();
    ASSERT_TRUE(wait_text(" DISCONNECTED "));
    keys({"c"});
    ASSERT_TRUE(wait_text(" CONNECTED  syncing…"));
    EXPECT_NE(screen().find(" DX1002  PAPER "), std::string::npos) << screen();
    // A hotkey before the positions are known trades nothing.
    keys({"Tab", "j", "!"});
    ASSERT_TRUE(wait_text("Syncing — positions and orders not known yet"));
    ASSERT_TRUE(wait_text(" Positions (1) "));
    ASSERT_TRUE(wait_gone("syncing…"));
    EXPECT_NE(screen().find("SPY"), std::string::npos) << screen();
}

TEST_F(ConnectEndToEnd, TheOrderLogGoesUnderXdgDataHome) {
    start_sim({});
    write_broker();
    const std::filesystem::path data = home / "xdg-data";
    start({}, {"XDG_DATA_HOME=" + data.string()});
    ASSERT_TRUE(wait_text(" DISCONNECTED "));
    keys({"c"});
    ASSERT_TRUE(wait_text(" CONNECTED "));
    ASSERT_TRUE(wait_text(" Orders (3) "));
    ASSERT_TRUE(wait_for("the order log under XDG_DATA_HOME",
                         [&](const std::string&) { return std::filesystem::exists(data / "tavrik/orders.db"); }));
    EXPECT_FALSE(std::filesystem::exists(home / ".local/share/tavrik/orders.db"));
}

}  // namespace
}  // namespace tavrik::testing
