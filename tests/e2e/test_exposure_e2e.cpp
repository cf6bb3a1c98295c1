// Keys judged against a symbol's whole exposure, pressed in bursts as a
// trader presses them, before the platform has answered the first: tavrik-tui
// in tmux against tavrik-sim. On DXtrade the daily loss lock refuses a
// second sell of the whole long and the panic key closes each position
// once however often it is pressed; on IBKR a close cancels its bracket's
// stop first, so the stop cannot fire on a flat account.

#include <fstream>
#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "tests/e2e/sim_process.h"
#include "tests/support/tmux_session.h"

namespace tavrik::testing {
namespace {

constexpr size_t kQuoteLineRow = 5;  // header, four lines of account box, then the quote line

size_t count_of(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    return size_t(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

class ExposureEndToEnd : public Tmux {
protected:
    bool wait_match(const std::string& pattern) {
        const std::regex re(pattern);
        return wait_for("/" + pattern + "/", [&](const std::string& s) { return std::regex_search(s, re); });
    }
    bool wait_quote(const std::string& symbol) {
        const std::regex re("^  " + symbol + "  Bid \\d+\\.\\d\\d  Ask \\d+\\.\\d\\d  ");
        return wait_for("a quote of " + symbol, [&](const std::string& s) {
            return std::regex_search(screen_line(s, kQuoteLineRow), re);
        });
    }
    std::string sim_log() const {
        std::ifstream in(home / "sim.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    SimProcess sim;
};

class DxTradeExposure : public ExposureEndToEnd {
protected:
    void SetUp() override {
        Tmux::SetUp();
        // -v: every request in the log, which is what the panic test counts.
        ASSERT_TRUE(sim.start({"--port", "0", "--quote-interval-ms", "0", "-v"}, {"dxtrade"},
                              (home / "sim.log").string()))
            << sim.error();
    }
    std::string config(const std::string& more) const {
        return fmt::format("[broker]\nbase_url = \"{}\"\nusername = \"demo\"\npassword = \"demo\"\n{}",
                           sim.address("dxtrade"), more);
    }
    // Connected, AAPL (long 100) selected with its quote.
    void connect_on_aapl() {
        start();
        keys({"c"});
        ASSERT_TRUE(wait_text(" Positions (2) — Tab:switch "));
        ASSERT_TRUE(wait_match("AAPL +100\\.0 "));
        keys({"j"});  // nothing selected yet: the first row
        ASSERT_TRUE(wait_quote("AAPL"));
    }
};

// Locked (the smallest limit: the seeded positions' spread is a loss), a
// 100 long, and the 100-share sell hotkey pressed twice in one burst: the
// first reduces the long and goes, the second would make it a short.
TEST_F(DxTradeExposure, ALockedSecondSellOfTheWholeLongIsRefused) {
    write_config(config("[account]\nmax_daily_loss = 0.01\n\n"
                        "[[hotkeys]]\nkey = \"Shift+S\"\naction = \"limit_sell\"\nquantity = 100.0\n"
                        "price_offset = 0.50\n"));
    ASSERT_NO_FATAL_FAILURE(connect_on_aapl());
    ASSERT_TRUE(wait_text(" LOCKED "));
    keys({"S", "S"});
    ASSERT_TRUE(wait_match("AAPL +SELL +LIMIT +100\\.0 +\\d+\\.\\d\\d +-- +WORKING"));
    // Both presses answered: the first one's order and the second's refusal,
    // in whichever order the desk and the keys met under load.
    ASSERT_TRUE(wait_for("the desk to go quiet", [](const std::string& s) { return s.find("Sending") == std::string::npos; }));
    // Working now, the first sell still takes the whole long: a third press is refused too.
    keys({"S"});
    ASSERT_TRUE(wait_text("Daily loss limit \u22120.01 reached: only closing orders"));
    const std::string s = screen();
    EXPECT_NE(s.find(" Orders (4) "), std::string::npos) << s;
    EXPECT_EQ(count_of(s, "AAPL +SELL +LIMIT +100\\.0"), 1u) << s;
    EXPECT_EQ(count_of(sim_log(), "POST /api/orders/single "), 1u) << sim_log();
}

// Panic pressed four times in one burst: the first press cancels, the second
// closes both positions, the third arms again and the fourth finds both
// closes still on their way. One close request per position reaches the
// platform.
TEST_F(DxTradeExposure, PanicPressedFourTimesClosesEachPositionOnce) {
    write_config(config("[[hotkeys]]\nkey = \"Shift+P\"\naction = \"panic\"\n"));
    ASSERT_NO_FATAL_FAILURE(connect_on_aapl());
    ASSERT_TRUE(wait_text(" Orders (3) "));
    keys({"P", "P", "P", "P"});
    ASSERT_TRUE(wait_text(" Positions (0) "));
    // Each panic request answered; nothing more on its way.
    ASSERT_TRUE(wait_for("the desk to go quiet", [](const std::string& s) { return s.find("Sending") == std::string::npos; }));
    const std::string log = sim_log();
    EXPECT_EQ(count_of(log, "POST /api/positions/close "), 2u) << log;
}

class IbkrExposure : public ExposureEndToEnd {
protected:
    void SetUp() override {
        Tmux::SetUp();
        ASSERT_TRUE(sim.start({"--port", "0", "--tws-port", "0"}, {"dxtrade", "tws"}, (home / "sim.log").string()))
            << sim.error();
    }
    void TearDown() override {
        Tmux::TearDown();
        sim.stop();
    }
    std::string active_symbol(const std::string& screen) {
        std::smatch match;
        const std::string line = screen_line(screen, kQuoteLineRow);
        return std::regex_search(line, match, std::regex("^  ([A-Z]+)  ")) ? match[1].str() : "";
    }
};

// U222 holds 5 TSLA. A bracket buy at the ask fills at once and adds 5, its
// stop and target now working under the long 10; Shift+X closes the 10 and
// cancels the stop and target first, so neither is left to sell 5 more on a
// flat account.
TEST_F(IbkrExposure, ACloseCancelsItsBracketsStopAndTargetFirst) {
    write_config("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"" + sim.address("dxtrade") +
                 "\"\ngateway_address = \"" + sim.address("tws") +
                 "\"\n\n[account]\nid = \"U222\"\nallow_live = true\n\n"
                 "[[hotkeys]]\nkey = \"Shift+B\"\naction = \"bracket_buy\"\nquantity = 5.0\n"
                 "price_offset = 0.50\nstop_offset = 8.0\ntarget_offset = 8.0\n\n"
                 "[[hotkeys]]\nkey = \"Shift+X\"\naction = \"close_position\"\n");
    start();
    keys({"c"});
    ASSERT_TRUE(wait_match("│TSLA +5\\.0 "));
    for (int row = 0; row < 3 && active_symbol(screen()) != "TSLA"; ++row) {
        keys({"Down"});
        (void)eventually([&] { return active_symbol(screen()) == "TSLA"; }, std::chrono::milliseconds(2000),
                         std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(wait_quote("TSLA"));

    keys({"B"});
    // The entry fills; its stop and target work under the long of 10.
    ASSERT_TRUE(wait_match("│TSLA +BUY +LIMIT +5\\.0 .*FILLED"));
    ASSERT_TRUE(wait_match("│└ TSLA +SELL +STOP +5\\.0 .*WORKING"));
    ASSERT_TRUE(wait_match("│└ TSLA +SELL +LIMIT +5\\.0 .*WORKING"));
    ASSERT_TRUE(wait_match("│TSLA +10\\.0 "));

    keys({"X"});
    ASSERT_TRUE(wait_for("the account flat, the stop and target cancelled", [](const std::string& s) {
        return s.find("Positions (0)") != std::string::npos &&
               std::regex_search(s, std::regex("│└ TSLA +SELL +STOP +5\\.0 .*CANCELLED")) &&
               std::regex_search(s, std::regex("│└ TSLA +SELL +LIMIT +5\\.0 .*CANCELLED")) &&
               std::regex_search(s, std::regex("│TSLA +SELL +MARKET +10\\.0 .*FILLED"));
    }));
    const std::string s = screen();
    EXPECT_EQ(count_of(s, "WORKING|PENDING"), 0u) << s;
    EXPECT_EQ(count_of(s, "│TSLA +-"), 0u) << "never short: " << s;
    keys({"q"});
    ASSERT_TRUE(wait_text("tavrik exited with 0"));
}

}  // namespace
}  // namespace tavrik::testing
