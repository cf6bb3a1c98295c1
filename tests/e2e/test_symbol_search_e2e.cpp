// The symbol search from the keyboard: tavrik-tui in tmux against
// tavrik-sim's DXtrade platform. In the order form "ms" lists MSFT, Down and
// Enter take it, and the order goes for MSFT; / makes a searched symbol the
// active one, whose quote comes.

#include <regex>

#include <fmt/format.h>

#include "tests/e2e/sim_process.h"
#include "tests/support/tmux_session.h"

namespace tavrik::testing {
namespace {

class SymbolSearchEndToEnd : public Tmux {
protected:
    void SetUp() override {
        Tmux::SetUp();
        ASSERT_TRUE(sim.start({"--port", "0", "--quote-interval-ms", "0"}, {"dxtrade"}, (home / "sim.log").string()))
            << sim.error();
        write_config(fmt::format("[broker]\nbase_url = \"{}\"\nusername = \"demo\"\npassword = \"demo\"\n",
                                 sim.address("dxtrade")));
    }

    bool wait_match(const std::string& pattern) {
        const std::regex re(pattern);
        return wait_for("/" + pattern + "/", [&](const std::string& s) { return std::regex_search(s, re); });
    }

    SimProcess sim;
};

TEST_F(SymbolSearchEndToEnd, TypeMsChooseMsftFromTheListAndSend) {
    start();
    ASSERT_TRUE(wait_text(" DISCONNECTED "));
    keys({"c"});
    ASSERT_TRUE(wait_text(" CONNECTED "));
    ASSERT_TRUE(wait_text(" Positions (2) — Tab:switch "));

    keys({"b"});
    ASSERT_TRUE(wait_text(" Order Entry "));
    ASSERT_TRUE(wait_text("type a symbol, then Tab to Qty"));
    keys({"m", "s"});
    ASSERT_TRUE(wait_match("│ MSFT +Microsoft Corp\\. +STOCK │"));
    keys({"Down", "Enter"});
    ASSERT_TRUE(wait_text("Symbol MSFT "));
    ASSERT_TRUE(wait_gone("Microsoft Corp."));
    // Its quote was asked at once: the untouched price takes the ask.
    ASSERT_TRUE(wait_match("MSFT  Bid \\d+\\.\\d\\d  Ask \\d+\\.\\d\\d"));
    keys({"1"});
    ASSERT_TRUE(wait_match("Price \\d+\\.\\d\\d"));
    keys({"Enter"});
    ASSERT_TRUE(wait_match("Buy MSFT ×1 @ \\d+\\.\\d\\d — order \\d+"));
    keys({"Escape"});
    ASSERT_TRUE(wait_gone(" Order Entry "));
    ASSERT_TRUE(wait_match("MSFT +BUY +LIMIT +1\\.0 "));

    // The / prompt: "nv", the first suggestion, Enter: NVDA is active.
    keys({"/"});
    ASSERT_TRUE(wait_text(" Symbol "));
    keys({"n", "v"});
    ASSERT_TRUE(wait_match("│ NVDA +NVIDIA Corp\\. +STOCK │"));
    keys({"Down", "Enter"});
    ASSERT_TRUE(wait_text("Active symbol: NVDA"));
    ASSERT_TRUE(wait_match("\n  NVDA  Bid \\d+\\.\\d\\d  Ask \\d+\\.\\d\\d"));

    keys({"q"});
    ASSERT_TRUE(wait_text("tavrik exited with 0"));
}

}  // namespace
}  // namespace tavrik::testing
