// The symbol search as the trader types, through the whole path on both
// back-ends: the order form's keys, the order desk and the real adapter
// against tavrik-sim (its DXtrade platform, its TWS gateway). What the
// platform received is read from its own request log.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/eventually.h"
#include "tests/support/private_keyring.h"
#include "tests/tui/ibkr_sim_app.h"
#include "tests/tui/sim_app.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/forms/order_entry.h"
#include "tui/model/symbol_search.h"
#include "tui/run_loop.h"

namespace tavrik::test {
namespace {

using namespace std::chrono_literals;
using Listing = tui::SymbolSearch::Status;

enum class Backend { DxTrade, Ibkr };

class SymbolSearchAgainstSim : public ::testing::TestWithParam<Backend> {
protected:
    // The platform holds its answer to each search back this long.
    void start(std::chrono::milliseconds answer_delay = 0ms) {
        if (GetParam() == Backend::DxTrade) start_dxtrade(answer_delay);
        else start_ibkr(answer_delay);
    }

    void start_dxtrade(std::chrono::milliseconds answer_delay) {
        if (!::tavrik::testing::clear_private_keyring()) GTEST_SKIP() << "no private key ring available";
        sim::DxTradeServerOptions options;
        options.quote_interval = 0ms;
        options.seed_activity = false;
        options.suggest_answer_delay = answer_delay;
        dxtrade = std::make_unique<sim::DxTradeServer>(options);
        ASSERT_TRUE(dxtrade->start(0)) << dxtrade->last_error();
        const Status connected = connect_app_to_sim(app, *dxtrade);
        ASSERT_TRUE(connected.ok()) << connected.error().display();
    }

    void start_ibkr(std::chrono::milliseconds answer_delay) {
        sim::TwsGatewayOptions options;
        options.step_interval = 0ms;
        options.quote_interval = 0ms;
        options.symbol_search_delay = answer_delay;
        tws = std::make_unique<sim::TwsGateway>(options);
        ASSERT_TRUE(tws->start(0)) << tws->last_error();
        const Status connected = connect_app_to_gateway(app, *tws);
        ASSERT_TRUE(connected.ok()) << connected.error().display();
    }

    void TearDown() override {
        close_app_session(app);
        if (dxtrade) dxtrade->stop();
        if (tws) tws->stop();
    }

    // The order form open on an empty Symbol field.
    void open_form() {
        tui::handle_key(app, ch('b'));
        ASSERT_EQ(app.screen.mode, tui::Mode::OrderEntry);
        app.screen.order_entry.symbol.clear();
        app.screen.order_entry.focused_field = tui::OrderEntry::kSymbol;
    }

    // The search texts as the platform received them: DXtrade's request
    // targets, TWS's pattern fields.
    std::vector<std::string> searches_received() const {
        std::vector<std::string> out;
        if (dxtrade) {
            for (const auto& r : dxtrade->requests())
                if (r.path() == "/api/suggest") out.push_back(r.target);
        } else {
            for (const std::string& r : tws->requests()) {
                if (r.rfind("81|", 0) != 0) continue;
                // "81|<id>|<pattern>|"
                const size_t from = r.find('|', 3) + 1;
                out.push_back(r.substr(from, r.size() - from - 1));
            }
        }
        return out;
    }

    std::vector<std::string> listed_symbols() const {
        std::vector<std::string> out;
        for (const SymbolSuggest& s : app.symbol_search.suggestions) out.push_back(s.symbol.value_or(""));
        return out;
    }

    bool lists(const std::string& symbol) const {
        const std::vector<std::string> listed = listed_symbols();
        return std::find(listed.begin(), listed.end(), symbol) != listed.end();
    }

    std::string screen_text(uint16_t width, uint16_t height) {
        std::string text;
        for (const std::string& row : screen(app, width, height)) text += row + "\n";
        return text;
    }

    TempHome home;
    tui::App app{test_config()};
    std::unique_ptr<sim::DxTradeServer> dxtrade;
    std::unique_ptr<sim::TwsGateway> tws;
};

TEST_P(SymbolSearchAgainstSim, TypingAAListsAaplAndTheChoiceIsTheFormsSymbolWithItsQuoteAsked) {
    start();
    open_form();
    type(app, "aa");
    ASSERT_TRUE(turn_until(app, [&] { return app.symbol_search.status == Listing::Listed; }))
        << screen_text(120, 40);
    EXPECT_TRUE(lists("AAPL"));
    EXPECT_NE(screen_text(120, 40).find("AAPL  Apple Inc."), std::string::npos) << screen_text(120, 40);

    const std::vector<std::string> listed = listed_symbols();
    const size_t aapl = size_t(std::find(listed.begin(), listed.end(), "AAPL") - listed.begin());
    for (size_t i = 0; i <= aapl; ++i) tui::handle_key(app, key(ui::KeyCode::Down));
    tui::handle_key(app, key(ui::KeyCode::Enter));
    EXPECT_EQ(app.screen.mode, tui::Mode::OrderEntry) << "Enter took the choice; it sent nothing";
    EXPECT_EQ(app.screen.order_entry.symbol, "AAPL");
    EXPECT_EQ(app.screen.order_entry.focused_field, tui::OrderEntry::kQuantity);
    EXPECT_FALSE(tui::search_open(app.symbol_search));
    ASSERT_FALSE(app.market.subscribed.empty());
    EXPECT_EQ(app.market.subscribed.front(), "AAPL") << "the chosen symbol's quote is asked at once";
    EXPECT_TRUE(turn_until(app, [&] { return app.state.quotes.count("AAPL") > 0; })) << "and comes";
}

// The platform answers each search late: "A" is still on its way when "AM"
// is asked. Its rows must never reach the list, which shows AM's.
TEST_P(SymbolSearchAgainstSim, ALateAnswerToAnOlderQueryIsDropped) {
    start(300ms);
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1714560000));
    app.clock = [&] { return now; };
    open_form();
    type(app, "a");
    tui::process_turn(app);
    // In flight (a search still waiting in line would be replaced, never sent).
    ASSERT_TRUE(::tavrik::testing::eventually([&] { return searches_received().size() == 1; }));
    now += tui::kSearchGap;
    type(app, "m");
    tui::process_turn(app);
    ASSERT_EQ(app.symbol_search.awaited_seq, 2u);

    bool older_shown = false;
    ASSERT_TRUE(turn_until(app, [&] {
        older_shown = older_shown || lists("AAPL");
        return app.symbol_search.status == Listing::Listed;
    }, 10s));
    EXPECT_FALSE(older_shown) << "the answer to \"A\" came after \"AM\" was asked";
    EXPECT_EQ(app.symbol_search.awaited_query, "AM");
    EXPECT_TRUE(lists("AMZN"));
    EXPECT_FALSE(lists("AAPL"));
    const std::vector<std::string> received = searches_received();
    ASSERT_EQ(received.size(), 2u) << "both were asked: " << ::testing::PrintToString(received);
    EXPECT_EQ(received[0], dxtrade ? "/api/suggest?text=A" : "A");
    EXPECT_EQ(received[1], dxtrade ? "/api/suggest?text=AM" : "AM");
}

// "&P 500" is part of SPY's description. Unencoded, the platform would read
// an empty text (and list everything) with a stray parameter beside it.
TEST_P(SymbolSearchAgainstSim, AQueryWithASpaceAndAnAmpersandReachesThePlatformWhole) {
    start();
    open_form();
    type(app, "&p 500");
    ASSERT_TRUE(turn_until(app, [&] {
        return app.symbol_search.status == Listing::Listed && app.symbol_search.awaited_query == "&P 500";
    })) << screen_text(120, 40);
    EXPECT_EQ(listed_symbols(), std::vector<std::string>{"SPY"});
    const std::vector<std::string> received = searches_received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), dxtrade ? "/api/suggest?text=%26P%20500" : "&P 500");
}

// A search the platform does not answer in time says so in one line, and
// typing goes on. The adapter gives it up soon after, long before the
// platform's answer: the order desk, which trades wait in line on, is free.
TEST_P(SymbolSearchAgainstSim, NoAnswerWithinTwoSecondsIsSaidAndTheDeskIsNotHeldBehindIt) {
    start(30s);
    open_form();
    type(app, "ms");
    ASSERT_TRUE(turn_until(app, [&] { return app.symbol_search.status != Listing::Waiting; }, 5s));
    EXPECT_EQ(app.symbol_search.status, Listing::NoAnswer) << app.symbol_search.failure;
    EXPECT_NE(screen_text(120, 40).find("No answer to the symbol search within 2 s"), std::string::npos)
        << screen_text(120, 40);
    type(app, "f");
    EXPECT_EQ(app.screen.order_entry.symbol, "MSF");
    tui::close_search(app.symbol_search);
    EXPECT_TRUE(turn_until(app, [&] { return app.session.desk.unanswered().empty(); }, 10s))
        << "the search still holds the desk";
}

INSTANTIATE_TEST_SUITE_P(Backends, SymbolSearchAgainstSim, ::testing::Values(Backend::DxTrade, Backend::Ibkr),
                         [](const auto& info) { return info.param == Backend::DxTrade ? "DxTrade" : "Ibkr"; });

}  // namespace
}  // namespace tavrik::test
