// A price alert above the last on IBKR, in tmux, against tavrik-sim's TWS
// gateway run in the test's process: the walk moves AAPL, and the test puts
// its price through the alert (set_price), back under it and through it
// again, then drops the connection. The alert fires once — one footer line,
// one line in the log — and is saved fired; its watchlist mark goes.

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <regex>
#include <string>

#include "sim/tws/gateway.h"
#include "tests/support/tmux_session.h"

namespace tavrik::testing {
namespace {

class PriceAlertEndToEnd : public Tmux {
protected:
    void SetUp() override {
        Tmux::SetUp();
        sim::TwsGatewayOptions options;
        options.seed_activity = true;  // DU111 holds AAPL
        options.step_interval = std::chrono::milliseconds(200);
        options.quote_interval = std::chrono::milliseconds(100);
        gateway.emplace(std::move(options));
        ASSERT_TRUE(gateway->start(0)) << gateway->last_error();
        write_config(fmt::format("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"http://127.0.0.1:9\"\n"
                                 "gateway_address = \"{}\"\n\n[tui]\nalerts = \"both\"\n",
                                 gateway->address()));
    }
    void TearDown() override {
        Tmux::TearDown();
        gateway.reset();
    }

    // The active symbol's last on the quote line; absent without one.
    static std::optional<double> quoted_last(const std::string& screen, const std::string& symbol) {
        std::smatch m;
        const std::string line = screen_line(screen, 5);
        if (!std::regex_search(line, m, std::regex("^  " + symbol + "  .*Last ([0-9]+\\.[0-9]+)"))) return std::nullopt;
        return std::stod(m[1].str());
    }
    static std::string active_symbol(const std::string& screen) {
        std::smatch m;
        const std::string line = screen_line(screen, 5);
        return std::regex_search(line, m, std::regex("^  ([A-Z]+)  ")) ? m[1].str() : "";
    }
    // How often the alert was said: the debug log keeps every message.
    size_t fired_lines(const std::string& words) {
        const std::string log = read_file(home / "debug.log");
        size_t count = 0;
        for (size_t at = log.find("alert: " + words); at != std::string::npos; at = log.find("alert: " + words, at + 1))
            ++count;
        return count;
    }

    std::optional<sim::TwsGateway> gateway;
};

TEST_F(PriceAlertEndToEnd, AnAlertAboveTheLastFiresOnceThroughCrossingsAndAReconnect) {
    start({"--debug-log", (home / "debug.log").string()});
    ASSERT_TRUE(wait_text(" c:connect  Esc:config  q:quit"));
    keys({"c"});
    ASSERT_TRUE(wait_text(" CONNECTED "));
    ASSERT_TRUE(wait_text(" DU111 "));
    // The positions' first row is active once listed; Down until it is AAPL.
    for (int row = 0; row < 4 && active_symbol(screen()) != "AAPL"; ++row) {
        const std::string before = active_symbol(screen());
        keys({"Down"});
        (void)eventually([&] { return active_symbol(screen()) != before; }, std::chrono::milliseconds(2000),
                         std::chrono::milliseconds(50));
    }
    ASSERT_EQ(active_symbol(screen()), "AAPL") << screen();
    std::optional<double> last;
    ASSERT_TRUE(wait_for("AAPL's last", [&](const std::string& s) { return (last = quoted_last(s, "AAPL")).has_value(); }));

    // Two dollars above the last: the walk (a few cents a step) does not get
    // there while the test sets it up; the test takes the price there.
    const double alert = std::round((*last + 2.0) * 100) / 100;
    const std::string price = fmt::format("{:.2f}", alert);
    keys({"A"});
    ASSERT_TRUE(wait_text(" Price Alert "));
    ASSERT_TRUE(wait_text("No alerts on AAPL"));
    for (char c : price) keys({std::string(1, c)});
    ASSERT_TRUE(wait_text("fires at " + price + " or higher"));
    keys({"Enter"});
    ASSERT_TRUE(wait_text("Alert set: AAPL ≥ " + price));
    ASSERT_TRUE(wait_text(" Watchlist (1) "));
    ASSERT_TRUE(wait_text("≥" + price));  // the watchlist row's mark
    EXPECT_NE(read_file(config_path()).find("[[alerts]]\nsymbol = \"AAPL\"\nprice = " + price), std::string::npos);

    // Through it: one footer line, in the log once.
    ASSERT_TRUE(gateway->set_price("AAPL", alert + 0.50));
    const std::string fired = "Alert AAPL ≥ " + price + ": last ";
    ASSERT_TRUE(wait_text(fired));
    ASSERT_TRUE(wait_gone("≥" + price + " "));  // the mark goes with the waiting alert
    EXPECT_EQ(fired_lines(fired), 1u);
    EXPECT_NE(read_file(config_path()).find("side = \"above\"\nfired = true"), std::string::npos)
        << read_file(config_path());

    // Under it and through it again: no second alert.
    ASSERT_TRUE(gateway->set_price("AAPL", alert - 1.00));
    ASSERT_TRUE(wait_for("the last back under the alert", [&](const std::string& s) {
        const auto now = quoted_last(s, "AAPL");
        return now && *now < alert;
    }));
    ASSERT_TRUE(gateway->set_price("AAPL", alert + 0.50));
    ASSERT_TRUE(wait_for("the last through it again", [&](const std::string& s) {
        const auto now = quoted_last(s, "AAPL");
        return now && *now > alert;
    }));

    // A dropped connection, reconnected by itself, with the last above it.
    gateway->drop_connections();
    ASSERT_TRUE(wait_text(" RECONNECTING"));
    ASSERT_TRUE(wait_text(" CONNECTED "));
    ASSERT_TRUE(wait_for("AAPL quoted again above the alert", [&](const std::string& s) {
        const auto now = quoted_last(s, "AAPL");
        return now && *now > alert && s.find(" RECONNECTING") == std::string::npos;
    }));
    keys({"m"});
    ASSERT_TRUE(wait_text(" Messages "));
    EXPECT_EQ(fired_lines(fired), 1u) << read_file(home / "debug.log");

    keys({"Escape"});  // alone: Escape and a key at once read as Alt+key
    ASSERT_TRUE(wait_gone(" Messages "));
    keys({"A"});
    ASSERT_TRUE(wait_text("Alerts on AAPL (1)"));
    ASSERT_TRUE(wait_for("the alert listed as fired", [&](const std::string& s) {
        return std::regex_search(s, std::regex("≥" + price + " +fired"));
    }));
    keys({"Escape"});
    ASSERT_TRUE(wait_gone(" Price Alert "));
    keys({"q"});
    ASSERT_TRUE(wait_text("tavrik exited with 0"));
}

}  // namespace
}  // namespace tavrik::testing
