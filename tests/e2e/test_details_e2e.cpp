// An instrument's details and a short locate from the keyboard: tavrik-tui
// in tmux against tavrik-sim's DXtrade platform, whose market moves so its
// locate book makes offers. "i" on MSFT shows its tick; "L", 100, Enter
// asks for a locate, the offer comes and counts down, "a" accepts it.

#include <fmt/format.h>

#include "tests/e2e/sim_process.h"
#include "tests/support/tmux_session.h"

namespace tavrik::testing {
namespace {

class DetailsEndToEnd : public Tmux {
protected:
    void SetUp() override {
        Tmux::SetUp();
        ASSERT_TRUE(sim.start({"--port", "0", "--quote-interval-ms", "200"}, {"dxtrade"}, (home / "sim.log").string()))
            << sim.error();
    }

    SimProcess sim;
};

TEST_F(DetailsEndToEnd, DetailsShowTheTickAndALocateIsAcceptedFromItsOffer) {
    write_config(fmt::format("[broker]\nbase_url = \"{}\"\nusername = \"demo\"\npassword = \"demo\"\n",
                             sim.address("dxtrade")));
    start();
    keys({"c"});
    ASSERT_TRUE(wait_text(" CONNECTED "));
    ASSERT_TRUE(wait_text(" Positions (2) — Tab:switch "));
    // The second position is MSFT's: the active symbol.
    keys({"j", "j"});
    ASSERT_TRUE(wait_text("  MSFT  Bid "));

    keys({"i"});
    ASSERT_TRUE(wait_text(" Instrument "));
    ASSERT_TRUE(wait_text("Symbol    MSFT"));
    ASSERT_TRUE(wait_text("Tick      0.01 (2 decimals)"));
    ASSERT_TRUE(wait_text("Exchange  NASDAQ"));
    keys({"Escape"});
    ASSERT_TRUE(wait_gone(" Instrument "));

    keys({"L"});
    ASSERT_TRUE(wait_text(" Short locates "));
    keys({"1", "0", "0", "Enter"});
    ASSERT_TRUE(wait_text(" MSFT ×100: offer "));  // the footer's word of the offer
    ASSERT_TRUE(wait_text(" Quoted "));
    keys({"a"});
    ASSERT_TRUE(wait_text(" Accepted "));
    ASSERT_TRUE(wait_text(" MSFT ×100: accepted"));
    keys({"Escape"});
    ASSERT_TRUE(wait_gone(" Short locates "));
    keys({"q"});
    ASSERT_TRUE(wait_text("tavrik exited with 0"));
}

}  // namespace
}  // namespace tavrik::testing
