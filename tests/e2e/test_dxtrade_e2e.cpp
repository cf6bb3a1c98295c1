// A trading session from the keyboard: tavrik-tui in tmux against
// tavrik-sim's DXtrade platform, from connect to quit, over plain HTTP and
// again over HTTPS and WSS with the simulator's CA in ca_file (the
// certificate and host name verified as on a real platform). The market stands
// still, so a buy at the ask always fills and a sell above the bid always
// rests; what the screen shows is checked against the platform's answers and
// the order log on disk.

#include <sqlite3.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "tests/e2e/sim_process.h"
#include "tests/support/eventually.h"
#include "tests/support/tmux_session.h"

namespace tavrik::testing {
namespace {

constexpr size_t kQuoteLineRow = 5;  // header, four lines of account box, then the quote line

// Rows of a query on the order log, every value as text ("" for NULL).
// The logger writes on its own thread, so callers poll.
std::vector<std::vector<std::string>> query(const std::filesystem::path& db_path, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                std::vector<std::string> row;
                for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                    const auto* text = sqlite3_column_text(stmt, i);
                    row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
                }
                rows.push_back(std::move(row));
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

// The parameter: whether the platform speaks TLS.
class DxTradeEndToEnd : public Tmux, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        Tmux::SetUp();
        // SIGUSR2 pushes three new orders of the current account (the
        // newest of the day), as another trader's or platform's would arrive.
        std::vector<std::string> args = {"--port", "0", "--quote-interval-ms", "0", "--burst-orders", "3", "-v"};
        std::vector<std::string> announced = {"dxtrade"};
        if (GetParam()) {
            args.push_back("--tls");
            announced.push_back("ca");
        }
        ASSERT_TRUE(sim.start(args, announced, (home / "sim.log").string())) << sim.error();
    }

    // [broker] with the platform's URL (and its CA over TLS) and the login.
    std::string broker_table() const {
        std::string table = fmt::format("[broker]\nbase_url = \"{}\"\n", sim.address("dxtrade"));
        if (GetParam()) table += fmt::format("ca_file = \"{}\"\n", sim.address("ca"));
        return table + "username = \"demo\"\npassword = \"demo\"\n";
    }

    std::filesystem::path db_path() const { return home / ".local/share/tavrik/orders.db"; }

    bool wait_match(const std::string& pattern) {
        const std::regex re(pattern);
        return wait_for("/" + pattern + "/", [&](const std::string& s) { return std::regex_search(s, re); });
    }
    // The first group of `pattern` on the current screen; empty when absent.
    std::string capture(const std::string& pattern) {
        std::smatch m;
        const std::string s = screen();
        return std::regex_search(s, m, std::regex(pattern)) ? m[1].str() : "";
    }

    // Waits until the quote line names `symbol` with a bid and an ask;
    // gives them as shown (two decimals).
    bool wait_quote(const std::string& symbol, std::string& bid, std::string& ask) {
        const std::regex re("^  " + symbol + "  Bid (\\d+\\.\\d\\d)  Ask (\\d+\\.\\d\\d)  ");
        return wait_for("a quote of " + symbol + " on the quote line", [&](const std::string& s) {
            std::smatch m;
            const std::string line = screen_line(s, kQuoteLineRow);
            if (!std::regex_search(line, m, re)) return false;
            bid = m[1].str();
            ask = m[2].str();
            return true;
        });
    }

    // Polls the order log until `sql` gives at least one row.
    std::vector<std::vector<std::string>> wait_rows(const std::string& sql) {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            auto rows = query(db_path(), sql);
            if (!rows.empty()) return rows;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "no row in " << db_path() << " for: " << sql;
        return {};
    }

    SimProcess sim;
};

TEST_P(DxTradeEndToEnd, TradingSessionFromConnectToQuit) {
    ASSERT_EQ(sim.address("dxtrade").rfind(GetParam() ? "https://" : "http://", 0), 0u) << sim.address("dxtrade");
    // The login goes into the file in clear; start-up moves it into the key ring.
    write_config(broker_table());
    start();
    ASSERT_TRUE(wait_text(" DISCONNECTED "));
    EXPECT_EQ(read_file(config_path()).find("password"), std::string::npos) << read_file(config_path());

    // Connect: the paper account, its figures, positions and the day's orders.
    keys({"c"});
    ASSERT_TRUE(wait_text(" CONNECTED "));
    ASSERT_TRUE(wait_text("Connected to dxtrade"));
    ASSERT_TRUE(wait_text(" DX1001  PAPER  (3 accounts — a:switch)"));
    ASSERT_TRUE(wait_match("Equity \\d+\\.\\d\\d     BP \\d+\\.\\d\\d     Open P&L -?\\d+\\.\\d\\d"));
    ASSERT_TRUE(wait_match("Day RPL 0\\.00     Day P&L -?\\d+\\.\\d\\d     Margin \\d+\\.\\d\\d"));
    ASSERT_TRUE(wait_text(" Positions (2) — Tab:switch "));
    // Open P&L ("--" until a quote of the symbol came), then the cost.
    ASSERT_TRUE(wait_match("AAPL +100\\.0 +(--|[-+]\\d+\\.\\d\\d) +\\d+\\.\\d\\d"));
    ASSERT_TRUE(wait_match("MSFT +-20\\.0 +(--|[-+]\\d+\\.\\d\\d) +-\\d+\\.\\d\\d"));
    ASSERT_TRUE(wait_text(" Orders (3) "));
    ASSERT_TRUE(wait_match("NVDA +BUY +LIMIT +10\\.0 +800\\.00 +-- +WORKING"));

    // Selecting a position makes its symbol active and brings its quote (the
    // first Down selects the first row, the second the next).
    keys({"j", "j"});
    std::string bid, ask;
    ASSERT_TRUE(wait_quote("MSFT", bid, ask));

    // The buy hotkey pays the ask; the platform fills it.
    keys({"!"});
    ASSERT_TRUE(wait_text(" Buy MSFT ×1 @ " + ask + " — order "));
    const std::string buy_id = capture(R"(Buy MSFT ×1 @ [\d.]+ — order (\d+))");
    ASSERT_FALSE(buy_id.empty()) << screen();
    // A buy against the short of 20 closes one share: its P&L shows at once.
    ASSERT_TRUE(wait_match("MSFT +BUY +LIMIT +1\\.0 +" + ask + " +" + ask + " +[+-]\\d+\\.\\d\\d +FILLED"));
    ASSERT_TRUE(wait_match("MSFT +-19\\.0 "));
    ASSERT_TRUE(wait_text(" Orders (4) "));
    {
        const auto rows = wait_rows(
            "SELECT account_id, order_chain_id, instrument, side, order_type, quantity, filled_quantity, "
            "final_status, tif, limit_price, average_price FROM orders WHERE order_id = '" + buy_id +
            "' AND status = 'FILLED'");
        ASSERT_EQ(rows.size(), 1u);
        const std::vector<std::string> expected = {"default:DX1001", buy_id, "MSFT", "BUY", "LIMIT",
                                                   "1.0",            "1.0",  "1",    "DAY"};
        EXPECT_EQ(std::vector<std::string>(rows[0].begin(), rows[0].begin() + 9), expected);
        EXPECT_NEAR(std::stod(rows[0][9]), std::stod(ask), 1e-6) << "limit price";
        EXPECT_NEAR(std::stod(rows[0][10]), std::stod(ask), 1e-6) << "average price";
    }

    // The sell hotkey asks 0.05 over the bid: the order rests.
    keys({"k"});
    ASSERT_TRUE(wait_quote("AAPL", bid, ask));
    const std::string above_bid = fmt::format("{:.2f}", std::stod(bid) + 0.05);
    keys({"M-1"});
    ASSERT_TRUE(wait_text(" Sell AAPL ×1 @ " + above_bid + " — order "));
    const std::string sell_id = capture(R"(Sell AAPL ×1 @ [\d.]+ — order (\d+))");
    ASSERT_FALSE(sell_id.empty()) << screen();
    ASSERT_TRUE(wait_match("AAPL +SELL +LIMIT +1\\.0 +" + above_bid + " +-- +WORKING"));

    // Cancel it from the orders table. The two new orders are the newest;
    // within one second of each other their order is not fixed.
    keys({"Tab"});
    ASSERT_TRUE(wait_text(" Orders (5) — Tab:switch "));
    if (screen_line(screen(), kQuoteLineRow).rfind("  AAPL  ", 0) != 0) {
        keys({"j"});
        ASSERT_TRUE(wait_quote("AAPL", bid, ask));
    }
    keys({"x"});
    // The footer goes on to the platform's confirmation.
    ASSERT_TRUE(wait_match(" (Cancelling " + sell_id + " [A-Z]+|Order " + sell_id + " [A-Z]+ cancelled) "));
    ASSERT_TRUE(wait_match("AAPL +SELL +LIMIT +1\\.0 +" + above_bid + " +-- +CANCELLED"));
    EXPECT_EQ(wait_rows("SELECT status FROM orders WHERE order_id = '" + sell_id + "' AND final_status = 1"),
              std::vector<std::vector<std::string>>{{"CANCELLED"}});

    // Close the short: a closing buy whose realised P&L shows on its row.
    keys({"Tab"});
    ASSERT_TRUE(wait_text(" Positions (2) — Tab:switch "));
    keys({"j"});
    ASSERT_TRUE(wait_quote("MSFT", bid, ask));
    keys({"x"});
    // Once closed, the position is gone and nothing is selected.
    ASSERT_TRUE(wait_match(" (Closing MSFT|Position MSFT is gone — nothing selected) "));
    ASSERT_TRUE(wait_text(" Positions (1) — Tab:switch "));
    ASSERT_TRUE(wait_match("MSFT +BUY +MARKET +19\\.0 +-- +" + ask + " +[+-]\\d+\\.\\d\\d +FILLED"));
    EXPECT_EQ(screen().find("-19.0 "), std::string::npos);

    // The account switcher: the live account is refused, the second paper
    // account is taken with its own positions and orders.
    keys({"a"});
    ASSERT_TRUE(wait_text(" Switch Account "));
    for (const char* line : {"● default:DX1001 · DX1001 · PAPER", "  default:DX1002 · DX1002 · PAPER",
                             "  default:DX2001 · DX2001 · LIVE"}) {
        EXPECT_NE(screen().find(line), std::string::npos) << line;
    }
    keys({"j", "j", "Enter"});
    ASSERT_TRUE(wait_text(" Blocked: default:DX2001 is a live account (enable allow_live to trade live) "));
    EXPECT_NE(screen().find(" Switch Account "), std::string::npos) << "the switcher stays open";
    keys({"k", "Enter"});
    ASSERT_TRUE(wait_match(" (Switching|Switched) to default:DX1002 "));
    ASSERT_TRUE(wait_gone(" Switch Account "));
    ASSERT_TRUE(wait_text(" DX1002  PAPER  (3 accounts — a:switch)"));
    ASSERT_TRUE(wait_match("SPY +10\\.0 "));
    ASSERT_TRUE(wait_match("SPY +BUY +MARKET +10\\.0 +-- +\\d+\\.\\d\\d +FILLED"));
    ASSERT_TRUE(wait_text(" Orders (1) "));
    // No row of the first account's is left (the quote line may still show
    // MSFT, the symbol last selected).
    EXPECT_EQ(screen().find("│MSFT "), std::string::npos) << "the first account's orders are gone";

    // Disconnect, then quit with the terminal given back.
    keys({"d"});
    ASSERT_TRUE(wait_text(" Disconnected "));
    ASSERT_TRUE(wait_text("  press c to connect   DISCONNECTED "));
    ASSERT_TRUE(wait_text(" Positions (0) — Tab:switch "));
    keys({"q"});
    ASSERT_TRUE(wait_text("tavrik exited with 0"));
    EXPECT_EQ(pane_format("#{alternate_on}"), "0");
    EXPECT_EQ(pane_format("#{cursor_flag}"), "1");
}

// The keys act on the order the trader selected, not on the row it was on:
// three new orders arrive above the selected one, and "x" still cancels it
// and a hotkey still trades its symbol.
TEST_P(DxTradeEndToEnd, TheSelectionStaysOnItsOrderWhenNewOrdersArriveAbove) {
    // The selection does not depend on the transport: the plain run is enough.
    if (GetParam()) GTEST_SKIP() << "covered by the plain run";
    // The simulator's own orders are placed as it starts; the pushed ones
    // are dated up to three seconds before the push.
    const auto sim_started = std::chrono::system_clock::now();
    write_config(broker_table());
    start();
    keys({"c"});
    ASSERT_TRUE(wait_text(" Orders (3) "));
    const std::string nvda_working = "NVDA +BUY +LIMIT +10\\.0 +800\\.00 +-- +WORKING";
    ASSERT_TRUE(wait_match(nvda_working));

    // Select NVDA's working order; its symbol becomes the active one.
    keys({"Tab"});
    ASSERT_TRUE(wait_text(" Orders (3) — Tab:switch "));
    std::string bid, ask;
    for (int i = 0; i < 3 && screen_line(screen(), kQuoteLineRow).rfind("  NVDA  ", 0) != 0; ++i) {
        const std::string before = screen_line(screen(), kQuoteLineRow).substr(0, 8);
        keys({"j"});
        wait_for("the quote line to move on", [&](const std::string& s) {
            return screen_line(s, kQuoteLineRow).substr(0, 8) != before;
        });
    }
    ASSERT_TRUE(wait_quote("NVDA", bid, ask));

    // Three new orders arrive at the top of the newest-first table.
    std::this_thread::sleep_until(sim_started + std::chrono::seconds(4));
    ASSERT_EQ(::kill(sim.pid(), SIGUSR2), 0);
    ASSERT_TRUE(wait_text(" Orders (6) — Tab:switch "));
    {
        const std::string s = screen();
        // The order rows above NVDA's: the three pushed ones first, newest
        // first (300, 200 and 100 shares).
        std::istringstream lines(s);
        std::vector<std::string> above;
        bool in_table = false, header = false;
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" Orders (6) ") != std::string::npos) {
                in_table = true;
            } else if (in_table && !header) {
                header = true;
            } else if (in_table) {
                if (std::regex_search(line, std::regex("NVDA +BUY +LIMIT +10\\.0 +800\\.00"))) break;
                above.push_back(line);
            }
        }
        ASSERT_GE(above.size(), 3u) << s;
        EXPECT_TRUE(std::regex_search(above[0], std::regex("NVDA +BUY +LIMIT +300\\.0 "))) << s;
        EXPECT_TRUE(std::regex_search(above[1], std::regex("MSFT +SELL +LIMIT +200\\.0 "))) << s;
        EXPECT_TRUE(std::regex_search(above[2], std::regex("AAPL +BUY +LIMIT +100\\.0 "))) << s;
        EXPECT_EQ(screen_line(s, kQuoteLineRow).rfind("  NVDA  ", 0), 0u) << s;
    }

    // "x" cancels NVDA's order, not the new order now on its old row.
    keys({"x"});
    ASSERT_TRUE(wait_match(" (Cancelling \\d+ [A-Z]+|Order \\d+ [A-Z]+ cancelled) "));
    ASSERT_TRUE(wait_match("NVDA +BUY +LIMIT +10\\.0 +800\\.00 +-- +CANCELLED"));
    // Only that one: the new orders are all still working.
    const std::string after_cancel = screen();
    const std::regex cancelled("CANCELLED");
    EXPECT_EQ(std::distance(std::sregex_iterator(after_cancel.begin(), after_cancel.end(), cancelled),
                            std::sregex_iterator()),
              1)
        << after_cancel;

    // The buy hotkey trades NVDA.
    ASSERT_TRUE(wait_quote("NVDA", bid, ask));
    keys({"!"});
    ASSERT_TRUE(wait_text(" Buy NVDA ×1 @ " + ask + " — order "));
    ASSERT_TRUE(wait_match("NVDA +BUY +LIMIT +1\\.0 +" + ask + " +" + ask + "( +[+-]\\d+\\.\\d\\d)? +FILLED"));
}

// Reproduced: "a j Enter x" in one burst sent DELETE …accountId=default:DX1001…
// while the screen said DX1002. The x of the burst waits for the switch and
// sends nothing; no row of the first account is left to cancel after it.
TEST_P(DxTradeEndToEnd, AKeyPressedDuringASwitchSendsNothing) {
    if (GetParam()) GTEST_SKIP() << "covered by the plain run";
    const std::filesystem::path debug_log = home / "debug.log";
    write_config(broker_table() + fmt::format("[tui]\ndebug_log = \"{}\"\n", debug_log.string()));
    start();
    keys({"c"});
    ASSERT_TRUE(wait_text(" Orders (3) "));
    ASSERT_TRUE(wait_match("NVDA +BUY +LIMIT +10\\.0 +800\\.00 +-- +WORKING"));
    keys({"Tab"});
    ASSERT_TRUE(wait_text(" Orders (3) — Tab:switch "));
    for (int i = 0; i < 3 && screen_line(screen(), kQuoteLineRow).rfind("  NVDA  ", 0) != 0; ++i) {
        const std::string before = screen_line(screen(), kQuoteLineRow).substr(0, 8);
        keys({"j"});
        wait_for("the quote line to move on", [&](const std::string& s) {
            return screen_line(s, kQuoteLineRow).substr(0, 8) != before;
        });
    }
    ASSERT_EQ(screen_line(screen(), kQuoteLineRow).rfind("  NVDA  ", 0), 0u) << screen();

    keys({"a", "j", "Enter", "x"});
    ASSERT_TRUE(wait_text(" DX1002  PAPER  (3 accounts — a:switch)"));
    ASSERT_TRUE(wait_match("SPY +BUY +MARKET +10\\.0 +-- +\\d+\\.\\d\\d +FILLED"));
    EXPECT_EQ(screen().find("NVDA +BUY"), std::string::npos);
    // The footer said why the x sent nothing (the broker's "Switched to"
    // follows it at once, so the debug log keeps the word).
    std::string log;
    ASSERT_TRUE(::tavrik::testing::eventually([&] {
        std::ifstream in(debug_log);
        log.assign(std::istreambuf_iterator<char>(in), {});
        return log.find("key not sent: Switching to default:DX1002 — wait") != std::string::npos;
    })) << log;
    // Nothing was cancelled on either account.
    keys({"q"});
    ASSERT_TRUE(wait_text("tavrik exited with 0"));
    std::ifstream in(home / "sim.log");
    const std::string requests((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(requests.find("/api/accounts/switch"), std::string::npos) << requests;
    EXPECT_EQ(requests.find("DELETE"), std::string::npos) << requests;
}

INSTANTIATE_TEST_SUITE_P(Transport, DxTradeEndToEnd, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tls" : "Plain"; });

}  // namespace
}  // namespace tavrik::testing
