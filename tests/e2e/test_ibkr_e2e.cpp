// tavrik-tui with broker_type = "ibkr" against tavrik-sim's TWS gateway, in
// tmux: connect, the paper account and its figures, positions and the day's
// working order, an order that fills, the quotes of the selected position, a
// hotkey buy that fills, closing a position with x, a resting order cancelled
// from the orders table, an account switch that the screen follows, a trade
// managed from the keyboard (a bracket, its entry moved a tick, the panic key
// twice), a stop for the whole position placed and then moved by the same
// key, and quit.

#include <fmt/format.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/sim_process.h"
#include "tests/support/tmux_session.h"

namespace tavrik::testing {
namespace {

class IbkrEndToEnd : public Tmux {
protected:
    void SetUp() override {
        Tmux::SetUp();
        ASSERT_TRUE(sim.start({"--port", "0", "--tws-port", "0"}, {"dxtrade", "tws"}, (home / "sim.log").string()))
            << sim.error();
        write_ibkr_config(false);
    }
    void write_ibkr_config(bool allow_live) {
        write_config("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"" + sim.address("dxtrade") +
                     "\"\ngateway_address = \"" + sim.address("tws") + "\"\n\n[account]\nallow_live = " +
                     (allow_live ? "true" : "false") + "\n");
    }
    void connect_and_wait() {
        start();
        ASSERT_TRUE(wait_text(" c:connect  Esc:config  q:quit"));
        keys({"c"});
        ASSERT_TRUE(wait_text(" CONNECTED "));
    }
    void TearDown() override {
        Tmux::TearDown();
        sim.stop();
    }

    // The screen line holding `text`; empty when there is none.
    std::string line_with(const std::string& screen, const std::string& text) {
        std::istringstream in(screen);
        for (std::string line; std::getline(in, line);) {
            if (line.find(text) != std::string::npos) return line;
        }
        return "";
    }
    // An order row of `symbol` in `status` (the positions table above may
    // hold a row of the symbol too, as soon as an order of it fills).
    bool wait_row(const std::string& symbol, const std::string& status) {
        return wait_for(symbol + " row with " + status, [&](const std::string& s) {
            for (const std::string& row : order_rows(s)) {
                if (row.rfind("│" + symbol + " ", 0) == 0 && row.find(status) != std::string::npos) return true;
            }
            return false;
        });
    }
    // The symbol the quote line shows (the selected row's), empty without one.
    std::string active_symbol(const std::string& screen) {
        std::smatch match;
        const std::string line = screen_line(screen, 5);
        return std::regex_search(line, match, std::regex("^  ([A-Z]+)  ")) ? match[1].str() : "";
    }
    // Moves the selection down to the AAPL position and waits for its quote.
    bool select_aapl_and_its_quote() {
        for (int row = 0; row < 4 && active_symbol(screen()) != "AAPL"; ++row) {
            const std::string before = active_symbol(screen());
            keys({"Down"});
            wait_for("the selection to move", [&](const std::string& s) { return active_symbol(s) != before; });
        }
        if (active_symbol(screen()) != "AAPL") {
            ADD_FAILURE() << "AAPL not selected:\n" << screen();
            return false;
        }
        return wait_for("AAPL's quote", [&](const std::string& s) {
            return std::regex_search(screen_line(s, 5), std::regex("^  AAPL  Bid [0-9.]+  Ask [0-9.]+  Last [0-9.]+"));
        });
    }
    void type(const std::string& text) {
        for (char c : text) keys({std::string(1, c)});
    }
    // The order id of the form's "Buy AMZN ×2 at market — order N"; empty without one.
    static std::string sent_order(const std::string& screen) {
        std::smatch match;
        return std::regex_search(screen, match, std::regex("— order ([0-9]+)")) ? match[1].str() : "";
    }
    // The focused price field of the order form, or nullopt when not on screen.
    std::optional<std::string> form_price() {
        std::smatch match;
        const std::string s = screen();
        if (!std::regex_search(s, match, std::regex("Price ([0-9.]*)▌"))) return std::nullopt;
        return match[1].str();
    }
    // Makes the focused price field read "1". The form fills an emptied price
    // with the quote when it has one, so characters are taken off one at a
    // time until only the leading "1" of that price (TSLA trades near 179) or
    // nothing is left.
    bool set_price_to_one() {
        if (!wait_for("the price field", [&](const std::string&) { return form_price().has_value(); })) return false;
        for (int step = 0; step < 30; ++step) {
            const std::optional<std::string> price = form_price();
            if (!price) return false;
            if (*price == "1") return true;
            keys({price->empty() ? "1" : "BSpace"});
            wait_for("the price to change", [&](const std::string&) { return form_price() != price; });
        }
        return false;
    }

    // The rows of the orders table, top to bottom, without their frame.
    static std::vector<std::string> order_rows(const std::string& screen) {
        std::vector<std::string> rows;
        std::istringstream in(screen);
        bool inside = false;
        for (std::string line; std::getline(in, line);) {
            if (line.find("┌ Orders (") != std::string::npos) {
                inside = true;
                std::getline(in, line);  // the column titles
                continue;
            }
            if (!inside) continue;
            if (line.rfind("└", 0) == 0) break;
            if (line.find_first_not_of("│ ") == std::string::npos) continue;
            rows.push_back(line);
        }
        return rows;
    }

    SimProcess sim;
};

TEST_F(IbkrEndToEnd, ConnectTradeCancelQuit) {
    connect_and_wait();

    // The paper account, its figures, its positions and the day's working order.
    ASSERT_TRUE(wait_for("the paper account and its figures", [](const std::string& s) {
        return s.find(" ibkr ") != std::string::npos && s.find(" DU111 ") != std::string::npos &&
               s.find(" PAPER ") != std::string::npos && std::regex_search(s, std::regex("Equity [0-9]"));
    }));
    const std::string connected = screen();
    EXPECT_NE(line_with(connected, "│AAPL ").find("100.0"), std::string::npos) << connected;
    EXPECT_NE(line_with(connected, "│MSFT ").find("-20.0"), std::string::npos) << connected;
    EXPECT_NE(line_with(connected, "│NVDA ").find("WORKING"), std::string::npos) << connected;

    // A market buy fills at once; a buy limit at 1.00 rests. (The form fills
    // the price in from the quote, so the limit is edited down to 1.)
    keys({"b"});
    ASSERT_TRUE(wait_text("type a symbol, then Tab to Qty"));
    type("amzn");
    keys({"Tab"});
    type("2");
    keys({"Tab", "Tab", "Tab", "Space"});  // price, side, type: MARKET
    keys({"Enter"});
    ASSERT_TRUE(wait_text("Buy AMZN ×2 at market — order "));
    const std::string first_sent = sent_order(screen());
    keys({"Tab", "Tab", "BSpace", "BSpace", "BSpace", "BSpace"});  // time in force, symbol
    type("TSLA");
    keys({"Tab", "Tab"});
    ASSERT_TRUE(set_price_to_one());
    keys({"Tab", "Tab", "Left"});  // side, type: back to LIMIT (Space goes on to STOP)
    keys({"Enter"});
    ASSERT_TRUE(wait_for("the second order sent", [&](const std::string& s) {
        return !sent_order(s).empty() && sent_order(s) != first_sent && s.find("TSLA") != std::string::npos;
    }));
    keys({"Escape"});
    ASSERT_TRUE(wait_row("AMZN", "FILLED"));
    ASSERT_TRUE(wait_row("TSLA", "WORKING"));

    // A fresh read shows the new position.
    keys({"r"});
    ASSERT_TRUE(wait_text("Refreshed"));
    ASSERT_TRUE(wait_for("the AMZN position", [&](const std::string& s) {
        return line_with(s, "│AMZN ").find("2.0") != std::string::npos && s.find("Positions (3)") != std::string::npos;
    }));

    // The quotes of the selected position stream in, and a hotkey buys one
    // share at the ask, which fills at once.
    ASSERT_TRUE(select_aapl_and_its_quote());
    const std::string quoted = screen();
    EXPECT_EQ(screen_line(quoted, 5).find("delayed"), std::string::npos) << "the paper account has live data";
    keys({"!"});
    ASSERT_TRUE(wait_for("the hotkey order", [](const std::string& s) {
        return std::regex_search(s, std::regex("Buy AAPL ×1 @ [0-9]+\\.[0-9]{2} — order [0-9]+"));
    }));
    ASSERT_TRUE(wait_for("the hotkey fill", [&](const std::string& s) {
        return s.find(" Orders (4) ") != std::string::npos && s.find("│AAPL ") != std::string::npos &&
               std::regex_search(s, std::regex("│AAPL [^\\n]*BUY[^\\n]*FILLED"));
    }));

    // x closes the whole position (now 101 shares) with a market order.
    keys({"r"});
    ASSERT_TRUE(wait_for("the bought share", [&](const std::string& s) {
        return line_with(s, "│AAPL ").find("101.0") != std::string::npos;
    }));
    keys({"x"});
    // Once closed, the position is gone and nothing is selected.
    ASSERT_TRUE(wait_for("the close", [](const std::string& s) {
        return s.find("Closing AAPL") != std::string::npos ||
               s.find("Position AAPL is gone — nothing selected") != std::string::npos;
    }));
    ASSERT_TRUE(wait_for("the closing fill", [](const std::string& s) {
        return s.find(" Orders (5) ") != std::string::npos &&
               std::regex_search(s, std::regex("│AAPL [^\\n]*SELL[^\\n]*FILLED"));
    }));
    keys({"r"});
    ASSERT_TRUE(wait_for("the position gone", [&](const std::string& s) {
        return s.find("Positions (2)") != std::string::npos;
    }));

    // Cancel the resting order from the orders table.
    keys({"Tab"});
    for (int row = 0; row < 6 && active_symbol(screen()) != "TSLA"; ++row) {
        const std::string before = active_symbol(screen());
        keys({"Down"});
        // The hotkey buy and the close are both AAPL rows, one after the
        // other (newest first): moving between them keeps the symbol.
        (void)eventually([&] { return active_symbol(screen()) != before; }, std::chrono::milliseconds(1000),
                         std::chrono::milliseconds(50));
    }
    ASSERT_EQ(active_symbol(screen()), "TSLA") << screen();
    keys({"x"});
    // TWS's answer to the cancel, not merely that it was asked for.
    ASSERT_TRUE(wait_for("the cancel's outcome", [](const std::string& s) {
        return s.find("Order ") != std::string::npos && s.find(" cancelled") != std::string::npos;
    }));
    ASSERT_TRUE(wait_row("TSLA", "CANCELLED"));
    EXPECT_NE(line_with(screen(), "│NVDA ").find("WORKING"), std::string::npos);

    keys({"q"});
    ASSERT_TRUE(wait_text("tavrik exited with 0"));
    EXPECT_EQ(pane_format("#{alternate_on}"), "0");
}

// U222 holds 5 TSLA and no working order. A bracket buy rests well below the
// market with its stop and target held under it; + moves the entry a tick
// under the same order id; the panic key cancels the three orders on its
// first press and closes the position on its second.
TEST_F(IbkrEndToEnd, BracketMovedThenPanicLeavesTheAccountFlat) {
    write_config("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"" + sim.address("dxtrade") +
                 "\"\ngateway_address = \"" + sim.address("tws") +
                 "\"\n\n[account]\nid = \"U222\"\nallow_live = true\n\n"
                 "[[hotkeys]]\nkey = \"Shift+B\"\naction = \"bracket_buy\"\nquantity = 2.0\n"
                 "price_offset = -20.0\nstop_offset = 1.0\ntarget_offset = 2.0\n\n"
                 "[[hotkeys]]\nkey = \"Shift+P\"\naction = \"panic\"\n");
    connect_and_wait();
    ASSERT_TRUE(wait_for("U222 and its TSLA", [&](const std::string& s) {
        return screen_line(s, 0).find(" U222 ") != std::string::npos &&
               line_with(s, "│TSLA ").find("5.0") != std::string::npos;
    }));
    EXPECT_TRUE(order_rows(screen()).empty()) << screen();
    for (int row = 0; row < 3 && active_symbol(screen()) != "TSLA"; ++row) {
        keys({"Down"});
        (void)eventually([&] { return active_symbol(screen()) == "TSLA"; }, std::chrono::milliseconds(2000),
                         std::chrono::milliseconds(50));
    }
    ASSERT_EQ(active_symbol(screen()), "TSLA") << screen();
    ASSERT_TRUE(wait_for("TSLA's quote", [&](const std::string& s) {
        return std::regex_search(screen_line(s, 5), std::regex("^  TSLA  Bid [0-9.]+  Ask [0-9.]+"));
    }));

    // The bracket: the entry 20.00 under the ask, the stop 1.00 under the
    // entry, the target 2.00 over it.
    keys({"B"});
    std::smatch sent;
    std::string bracket_screen;
    ASSERT_TRUE(wait_for("the bracket's orders", [&](const std::string& s) {
        bracket_screen = s;
        return std::regex_search(bracket_screen, sent,
                                 std::regex("Bracket Buy TSLA ×2 @ ([0-9.]+), stop ([0-9.]+), target ([0-9.]+) — "
                                            "orders ([0-9]+), ([0-9]+), ([0-9]+)"));
    }));
    const double entry = std::stod(sent[1].str());
    const std::string stop = sent[2].str(), target = sent[3].str(), parent = sent[4].str();
    EXPECT_EQ(fmt::format("{:.2f}", entry - 1.0), stop);
    EXPECT_EQ(fmt::format("{:.2f}", entry + 2.0), target);
    // The entry works; its stop and target wait under it until it fills.
    const auto bracket_listed = [&](const std::string& entry_price) {
        return [&, entry_price](const std::string& s) {
            const std::vector<std::string> rows = order_rows(s);
            if (rows.size() != 3) return false;
            const std::regex parent_row("│TSLA +BUY +LIMIT +2\\.0 +" + entry_price + " .*WORKING");
            const std::regex target_row("│└ TSLA +SELL +LIMIT +2\\.0 +" + target + " .*PENDING");
            const std::regex stop_row("│└ TSLA +SELL +STOP +2\\.0 +" + stop + " .*PENDING");
            return std::regex_search(rows[0], parent_row) &&
                   ((std::regex_search(rows[1], target_row) && std::regex_search(rows[2], stop_row)) ||
                    (std::regex_search(rows[1], stop_row) && std::regex_search(rows[2], target_row)));
        };
    };
    ASSERT_TRUE(wait_for("the entry with its stop and target under it", bracket_listed(sent[1].str())));

    // + on the entry (the orders table's first row) moves it one tick under
    // its own id: no new order, the same three rows.
    keys({"Tab"});
    keys({"+"});
    const std::string moved = fmt::format("{:.2f}", entry + 0.01);
    ASSERT_TRUE(wait_text("Order " + parent + " TSLA moved to " + moved + " "));
    ASSERT_TRUE(wait_for("the entry's new price", bracket_listed(moved)));
    EXPECT_EQ(screen().find("now order"), std::string::npos) << screen();

    // The panic key: the first press cancels the three orders and asks for a
    // second, which closes the position.
    keys({"P"});
    ASSERT_TRUE(wait_text("Press Shift+P again within 3 s to close all 1 positions"));
    keys({"P"});
    ASSERT_TRUE(wait_for("the account flat, nothing working", [&](const std::string& s) {
        if (s.find("Positions (0)") == std::string::npos) return false;
        const std::vector<std::string> rows = order_rows(s);
        int cancelled = 0, closed = 0;
        for (const std::string& row : rows) {
            if (row.find("WORKING") != std::string::npos || row.find("PENDING") != std::string::npos) return false;
            if (row.find("CANCELLED") != std::string::npos) ++cancelled;
            if (std::regex_search(row, std::regex("│TSLA +SELL +MARKET +5\\.0 .*FILLED"))) ++closed;
        }
        return rows.size() == 4 && cancelled == 3 && closed == 1;
    }));

    keys({"q"});
    ASSERT_TRUE(wait_text("tavrik exited with 0"));
}

TEST_F(IbkrEndToEnd, AccountSwitchIsShownWithTheNewAccountsFigures) {
    write_ibkr_config(true);
    connect_and_wait();
    ASSERT_TRUE(wait_for("DU111's figures", [](const std::string& s) {
        return s.find(" DU111 ") != std::string::npos && std::regex_search(s, std::regex("Equity [0-9]{5,6}\\."));
    }));

    keys({"a"});
    ASSERT_TRUE(wait_text(" Switch Account "));
    keys({"Down", "Enter"});
    // The footer goes on to the broker's confirmation.
    ASSERT_TRUE(wait_for("the switch", [](const std::string& s) {
        return s.find("Switching to U222") != std::string::npos || s.find("Switched to U222") != std::string::npos;
    }));
    // The header, the figures (about 5,000 where DU111 has about 100,000) and
    // the positions all turn to U222.
    ASSERT_TRUE(wait_for("U222 on screen", [&](const std::string& s) {
        const std::string header = screen_line(s, 0);
        return header.find(" U222 ") != std::string::npos && header.find(" LIVE ") != std::string::npos &&
               std::regex_search(s, std::regex("Equity [0-9]{4}\\.")) &&
               line_with(s, "│TSLA ").find("5.0") != std::string::npos && line_with(s, "│AAPL ").empty();
    }));

    keys({"q"});
    ASSERT_TRUE(wait_text("tavrik exited with 0"));
}

// A notice that arrives right after a hotkey's answer (TWS knows no ZZZZ,
// typed into the order form) leaves the answer on the footer with "+N (m)"
// beside it, and the message log (m) holds both, newest first.
TEST_F(IbkrEndToEnd, ANoticeRightAfterAHotkeysAnswerLeavesTheAnswerAndTheLogHoldsBoth) {
    connect_and_wait();
    ASSERT_TRUE(select_aapl_and_its_quote());

    const std::regex answer("Buy AAPL ×1 @ [0-9]+\\.[0-9]{2} — order [0-9]+");
    keys({"!"});
    ASSERT_TRUE(wait_for("the hotkey's answer", [&](const std::string& s) { return std::regex_search(s, answer); }));
    keys({"b"});
    ASSERT_TRUE(wait_text(" Order Entry "));
    keys({"BTab", "BSpace", "BSpace", "BSpace", "BSpace"});  // the symbol, AAPL, from the selection
    type("ZZZZ");
    // The footer (the screen's last line) keeps the answer and counts what came.
    const std::regex held("Buy AAPL ×1 @ [0-9]+\\.[0-9]{2} — order [0-9]+ \\+[0-9]+ \\(m\\)");
    ASSERT_TRUE(wait_for("the answer held with a count beside it", [&](const std::string& s) {
        const size_t last = s.find_last_not_of('\n');
        const size_t start = s.rfind('\n', last);
        const std::string footer = s.substr(start == std::string::npos ? 0 : start + 1);
        return std::regex_search(footer, held) && footer.find("ZZZZ") == std::string::npos;
    }));

    // The first Esc closes the symbol's suggestions, the second the form.
    keys({"Escape"});
    ASSERT_TRUE(wait_gone("No symbol matches"));
    keys({"Escape"});
    ASSERT_TRUE(wait_gone(" Order Entry "));
    keys({"m"});
    ASSERT_TRUE(wait_text(" Messages "));
    const std::string log = screen();
    const size_t notice = log.find("Quotes for ZZZZ stopped");
    std::smatch placed;
    ASSERT_TRUE(std::regex_search(log, placed, answer)) << log;
    ASSERT_NE(notice, std::string::npos) << log;
    EXPECT_LT(notice, size_t(placed.position(0))) << "newest first:\n" << log;
    EXPECT_NE(log.find(" notice "), std::string::npos) << log;
    EXPECT_NE(log.find(" answer "), std::string::npos) << log;
    keys({"Escape"});
    ASSERT_TRUE(wait_gone(" Messages "));
    keys({"q"});
    ASSERT_TRUE(wait_text("tavrik exited with 0"));
}

}  // namespace
}  // namespace tavrik::testing

namespace tavrik::testing {
namespace {

// The Cost Basis (average price) of the positions row of `symbol`, as shown.
std::optional<double> shown_cost_basis(const std::string& screen, const std::string& symbol) {
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (line.rfind("│" + symbol + " ", 0) != 0) continue;
        if (std::regex_search(line, match, std::regex("│" + symbol + " +[-0-9.]+ +\\S+ +\\S+ +([0-9.]+) "))) {
            return std::stod(match[1].str());
        }
    }
    return std::nullopt;
}

// DU111 holds 100 AAPL. stop_position places one STOP for the whole
// position its offset under the average price; after a buy of 10 more, the
// same key moves that stop (same order id) to the new size and price: one
// stop for the position, never two.
TEST_F(IbkrEndToEnd, StopPositionPlacesOneStopAndMovesItAfterTheNextBuy) {
    write_config("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"" + sim.address("dxtrade") +
                 "\"\ngateway_address = \"" + sim.address("tws") +
                 "\"\n\n[account]\nallow_live = false\n\n"
                 "[[hotkeys]]\nkey = \"Shift+S\"\naction = \"stop_position\"\nstop_offset = 5.0\n\n"
                 "[[hotkeys]]\nkey = \"Shift+!\"\naction = \"limit_buy\"\nquantity = 10.0\n");
    connect_and_wait();
    ASSERT_TRUE(wait_for("the AAPL position", [&](const std::string& s) {
        return line_with(s, "│AAPL ").find("100.0") != std::string::npos;
    }));
    ASSERT_TRUE(select_aapl_and_its_quote());
    const std::optional<double> average = shown_cost_basis(screen(), "AAPL");
    ASSERT_TRUE(average) << screen();

    const auto stop_rows = [&](const std::string& s) {
        std::vector<std::string> stops;
        for (const std::string& row : order_rows(s)) {
            if (std::regex_search(row, std::regex("│AAPL +SELL +STOP "))) stops.push_back(row);
        }
        return stops;
    };
    keys({"S"});
    std::smatch sent;
    std::string placed_screen;  // what `sent` points into
    ASSERT_TRUE(wait_for("the stop placed", [&](const std::string& s) {
        placed_screen = s;
        return std::regex_search(placed_screen, sent, std::regex("Stop Sell AAPL ×100 at ([0-9.]+) — order ([0-9]+)"));
    }));
    const double placed_at = std::stod(sent[1].str());
    const std::string stop_id = sent[2].str();
    EXPECT_NEAR(placed_at, *average - 5.0, 0.011) << screen();
    ASSERT_TRUE(wait_for("one working stop for 100", [&](const std::string& s) {
        const std::vector<std::string> stops = stop_rows(s);
        return stops.size() == 1 && std::regex_search(stops[0], std::regex("100\\.0 +" + sent[1].str() + " .*WORKING"));
    }));

    // Ten more at the ask: the position and its average change.
    keys({"!"});
    ASSERT_TRUE(wait_for("the buy filled", [&](const std::string& s) {
        return std::regex_search(s, std::regex("│AAPL +BUY +LIMIT +10\\.0 [^\\n]*FILLED"));
    }));
    keys({"r"});
    ASSERT_TRUE(wait_for("110 held", [&](const std::string& s) {
        return line_with(s, "│AAPL ").find("110.0") != std::string::npos;
    }));
    const std::optional<double> new_average = shown_cost_basis(screen(), "AAPL");
    ASSERT_TRUE(new_average) << screen();

    // The same key again: the stop moves under its id, nothing is added.
    keys({"S"});
    std::smatch moved;
    std::string moved_screen;
    ASSERT_TRUE(wait_for("the stop moved", [&](const std::string& s) {
        moved_screen = s;
        return std::regex_search(moved_screen, moved,
                                 std::regex("Stop " + stop_id + " AAPL moved to ×110 at ([0-9.]+)"));
    }));
    EXPECT_NEAR(std::stod(moved[1].str()), *new_average - 5.0, 0.011) << screen();
    ASSERT_TRUE(wait_for("still one working stop, now for 110", [&](const std::string& s) {
        const std::vector<std::string> stops = stop_rows(s);
        return stops.size() == 1 && std::regex_search(stops[0], std::regex("110\\.0 +" + moved[1].str() + " .*WORKING"));
    }));
    EXPECT_EQ(screen().find("Stop Sell AAPL ×110"), std::string::npos) << "no second stop placed:\n" << screen();

    keys({"q"});
    ASSERT_TRUE(wait_text("tavrik exited with 0"));
}

}  // namespace
}  // namespace tavrik::testing
