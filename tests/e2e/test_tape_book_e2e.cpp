// tavrik-tui against tavrik-sim's TWS gateway, in tmux: t puts AAPL's time &
// sales in place of the orders table and its prints keep coming, newest on
// top; l puts its level 2 ladder beside it and the levels move; l again
// closes the ladder and t brings the orders table back. On DXtrade the tape
// comes from the session's TRADE messages, and l says there is no level 2.

#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/sim_process.h"
#include "tests/support/tmux_session.h"

namespace tavrik::testing {
namespace {

// What both brokers' runs read off the screen.
class PanesOnScreen : public Tmux {
protected:
    void connect_and_select_aapl() {
        start();
        ASSERT_TRUE(wait_text(" c:connect  Esc:config  q:quit"));
        keys({"c"});
        ASSERT_TRUE(wait_text(" CONNECTED "));
        ASSERT_TRUE(wait_text("AAPL"));
        ASSERT_TRUE(select_aapl()) << screen();
    }
    void TearDown() override {
        Tmux::TearDown();
        sim.stop();
    }

    static std::string active_symbol(const std::string& screen) {
        std::smatch match;
        const std::string line = screen_line(screen, 5);
        return std::regex_search(line, match, std::regex("^  ([A-Z]+)  ")) ? match[1].str() : "";
    }
    bool select_aapl() {
        for (int row = 0; row < 4 && active_symbol(screen()) != "AAPL"; ++row) {
            const std::string before = active_symbol(screen());
            keys({"Down"});
            wait_for("the selection to move", [&](const std::string& s) { return active_symbol(s) != before; });
        }
        return active_symbol(screen()) == "AAPL";
    }
    // The parts of the screen's lines that `pattern` finds, top first.
    static std::vector<std::string> matches(const std::string& screen, const std::regex& pattern) {
        std::vector<std::string> out;
        std::istringstream in(screen);
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            if (std::regex_search(line, match, pattern)) out.push_back(match[0].str());
        }
        return out;
    }
    // The tape's print lines ("│14:03:07    189.20    100  NASDAQ").
    static std::vector<std::string> prints(const std::string& screen) {
        static const std::regex row("│([0-9]{2}:[0-9]{2}:[0-9]{2}) +[▲▼ ]?[0-9]+\\.[0-9]+ +[0-9]+  [A-Z]*");
        return matches(screen, row);
    }
    // The ladder's level lines (price, size, venue, bar).
    static std::vector<std::string> levels(const std::string& screen) {
        static const std::regex row("│ +[0-9]+\\.[0-9]+ +[0-9.kM]+ [A-Z]* *█+");
        return matches(screen, row);
    }

    // AAPL's prints on the tape, and newer ones coming on top.
    void prints_keep_coming() {
        std::vector<std::string> first;
        ASSERT_TRUE(wait_for("AAPL's prints", [&](const std::string& s) { return !(first = prints(s)).empty(); }));
        ASSERT_TRUE(wait_for("a newer print on top", [&](const std::string& s) {
            const std::vector<std::string> now = prints(s);
            return !now.empty() && now.size() >= first.size() && now.front() != first.front();
        }));
    }

    SimProcess sim;
};

class TapeBookEndToEnd : public PanesOnScreen {
protected:
    void SetUp() override {
        Tmux::SetUp();
        ASSERT_TRUE(sim.start({"--port", "0", "--tws-port", "0"}, {"dxtrade", "tws"}, (home / "sim.log").string()))
            << sim.error();
        write_config("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"" + sim.address("dxtrade") +
                     "\"\ngateway_address = \"" + sim.address("tws") + "\"\n");
    }
};

class DxTradeTapeEndToEnd : public PanesOnScreen {
protected:
    void SetUp() override {
        Tmux::SetUp();
        ASSERT_TRUE(sim.start({"--port", "0"}, {"dxtrade"}, (home / "sim.log").string())) << sim.error();
        write_config("[broker]\nbase_url = \"" + sim.address("dxtrade") +
                     "\"\nusername = \"demo\"\npassword = \"demo\"\n");
    }
};

TEST_F(TapeBookEndToEnd, TheTapeAndTheLadderOfAaplShowPrintsAndLevelsMoving) {
    ASSERT_NO_FATAL_FAILURE(connect_and_select_aapl());
    keys({"t"});
    ASSERT_TRUE(wait_text("Time & sales AAPL"));
    ASSERT_NO_FATAL_FAILURE(prints_keep_coming());

    keys({"l"});
    ASSERT_TRUE(wait_text("Level 2 AAPL"));
    std::vector<std::string> book;
    ASSERT_TRUE(wait_for("AAPL's book", [&](const std::string& s) {
        book = levels(s);
        return book.size() >= 4 && s.find("── spread") != std::string::npos;
    }));
    ASSERT_TRUE(wait_for("the levels to move", [&](const std::string& s) {
        const std::vector<std::string> now = levels(s);
        return !now.empty() && now != book;
    }));
    // The tape goes on beside the ladder.
    EXPECT_FALSE(prints(screen()).empty()) << screen();

    keys({"l"});
    ASSERT_TRUE(wait_gone("Level 2 AAPL"));
    keys({"t"});
    ASSERT_TRUE(wait_gone("Time & sales AAPL"));
    EXPECT_TRUE(wait_text("┌ Orders"));
    keys({"q"});
    EXPECT_TRUE(wait_text("tavrik exited with 0"));
}

TEST_F(DxTradeTapeEndToEnd, TheTapeOfAaplComesFromItsTradesAndThereIsNoLevel2) {
    ASSERT_NO_FATAL_FAILURE(connect_and_select_aapl());
    keys({"t"});
    ASSERT_TRUE(wait_text("Time & sales AAPL"));
    ASSERT_NO_FATAL_FAILURE(prints_keep_coming());
    keys({"l"});
    ASSERT_TRUE(wait_text("Level 2 AAPL"));
    // Said in the pane and in the footer.
    ASSERT_TRUE(wait_for("the pane and the footer to say why", [](const std::string& s) {
        const size_t first = s.find("Level 2 needs an IBKR connection");
        return first != std::string::npos && s.find("Level 2 needs an IBKR connection", first + 1) != std::string::npos;
    }));
    EXPECT_FALSE(prints(screen()).empty()) << screen();
    keys({"q"});
    EXPECT_TRUE(wait_text("tavrik exited with 0"));
}

}  // namespace
}  // namespace tavrik::testing
