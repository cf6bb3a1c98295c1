// The watchlist and the chart against tavrik-sim's DXtrade platform, at the
// smallest screen (80×24) and a large one (160×45): five symbols ticking,
// each changed against its previous close, Enter makes a row's symbol
// active, g draws its chart with the working order's limit marked, and no
// figure is cut.

#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "tests/e2e/sim_process.h"
#include "tests/support/tmux_session.h"

namespace tavrik::testing {
namespace {

class WatchlistEndToEnd : public Tmux, public ::testing::WithParamInterface<std::pair<int, int>> {
protected:
    void SetUp() override {
        Tmux::SetUp();
        ASSERT_TRUE(sim.start({"--port", "0", "--quote-interval-ms", "100"}, {"dxtrade"}, (home / "sim.log").string()))
            << sim.error();
    }

    // The price cells of a watchlist row: "SYMBOL  bid  ask …".
    std::string watch_row(const std::string& s, const std::string& symbol) {
        std::smatch m;
        const std::regex re("│ *" + symbol + " +(\\d+\\.\\d\\d +\\d+\\.\\d\\d)");
        return std::regex_search(s, m, re) ? m[1].str() : "";
    }

    // No cell of a table (between the quote line and the footer) holds a cut
    // figure: digits before an ellipsis, or a number without its decimals.
    static std::string cut_figure(const std::string& s, int height) {
        static const std::regex cut(R"((\d+\.(?=[ │])|\d…))");
        std::istringstream in(s);
        std::string line;
        for (int row = 0; std::getline(in, line); ++row) {
            if (row < 6 || row >= height - 1) continue;
            std::smatch m;
            if (std::regex_search(line, m, cut)) return line;
        }
        return "";
    }

    SimProcess sim;
};

TEST_P(WatchlistEndToEnd, FiveSymbolsTickEnterActivatesAndTheChartMarksTheOrder) {
    const auto [width, height] = GetParam();
    write_config(fmt::format("[broker]\nbase_url = \"{}\"\nusername = \"demo\"\npassword = \"demo\"\n"
                             "[watchlist]\nsymbols = [\"AAPL\", \"MSFT\", \"NVDA\", \"TSLA\", \"SPY\"]\n",
                             sim.address("dxtrade")));
    start();
    run_program({"/usr/bin/tmux", "-S", socket, "resize-window", "-t", "0", "-x", std::to_string(width), "-y",
                 std::to_string(height)});
    ASSERT_TRUE(wait_text(" DISCONNECTED "));
    keys({"c"});
    ASSERT_TRUE(wait_text(" CONNECTED "));
    ASSERT_TRUE(wait_text(" Watchlist (5) "));

    // Every symbol gets its quotes, and they move.
    std::string first;
    ASSERT_TRUE(wait_for("five quoted rows", [&](const std::string& s) {
        for (const char* symbol : {"AAPL", "MSFT", "NVDA", "TSLA", "SPY"}) {
            if (watch_row(s, symbol).empty()) return false;
        }
        first = s;
        return true;
    }));
    ASSERT_TRUE(wait_for("a watchlist row that ticked", [&](const std::string& s) {
        for (const char* symbol : {"AAPL", "MSFT", "NVDA", "TSLA", "SPY"}) {
            if (!watch_row(s, symbol).empty() && watch_row(s, symbol) != watch_row(first, symbol)) return true;
        }
        return false;
    }));
    EXPECT_EQ(cut_figure(screen(), height), "") << screen();

    // The platform's summaries give each symbol its previous close: every
    // change is against it, and the title names no "since".
    ASSERT_TRUE(wait_for("five changes against the previous close", [&](const std::string& s) {
        for (const char* symbol : {"AAPL", "MSFT", "NVDA", "TSLA", "SPY"}) {
            // Bid, ask, last (or --), then the change.
            const std::regex row(std::string("│ *") + symbol + R"( +\d+\.\d\d +\d+\.\d\d +\S+ +\S*\d%)");
            if (!std::regex_search(s, row)) return false;
        }
        return s.find("since") == std::string::npos;
    }));

    // Tab twice reaches the watchlist; the third row is NVDA.
    keys({"Tab", "Tab", "j", "j", "Enter"});
    ASSERT_TRUE(wait_for("NVDA active", [](const std::string& s) {
        return std::regex_search(screen_line(s, 5), std::regex("^  NVDA  "));
    }));

    // Its chart, with the working buy at 800.00 marked.
    keys({"g"});
    ASSERT_TRUE(wait_text(" Chart NVDA "));
    ASSERT_TRUE(wait_text("L 800.00"));
    EXPECT_EQ(cut_figure(screen(), height), "") << screen();
    EXPECT_EQ(screen().find(" Orders ("), std::string::npos) << screen();
    const std::string footer = screen_line(screen(), size_t(height - 1));
    EXPECT_NE(footer.find("?:help"), std::string::npos) << footer;
    EXPECT_NE(footer.find("q:quit"), std::string::npos) << footer;
    keys({"g"});
    ASSERT_TRUE(wait_text(" Orders ("));
    keys({"q"});
    ASSERT_TRUE(wait_text("tavrik exited with 0"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, WatchlistEndToEnd,
                         ::testing::Values(std::pair<int, int>{80, 24}, std::pair<int, int>{160, 45}),
                         [](const auto& info) { return fmt::format("{}x{}", info.param.first, info.param.second); });

}  // namespace
}  // namespace tavrik::testing
