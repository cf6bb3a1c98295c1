// Quotes that go quiet: their age on the quote line, counted from the
// moment each update arrived (on a clock the test moves), and hotkeys that
// refuse to price an order from an old one.

#include <gtest/gtest.h>

#include "tests/tui/scripted_broker.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/keys/normal_key.h"
#include "tui/run_loop.h"

namespace tavrik::test {
namespace {

using tui::App;
using namespace std::chrono_literals;

// A session on XYZ (long 10) whose quote updates arrive over its event
// stream; the app's clock stands still until the test moves it.
class QuoteAgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.clock = [this] { return now; };
        // The app connects through the scripted connector, so a session must be pushed to it
        // before c is pressed.
        app.connector = connector.connector();
        app.config.hotkeys = {{"!", "limit_buy", 1.0, std::nullopt},
                              {"C", "close_half", std::nullopt, std::nullopt},
                              {"X", "close_position", std::nullopt, std::nullopt}};
        AppState state = state_with_accounts({account("A1")});
        state.positions = {position("XYZ", 10, "pos-1")};
        session = scripted_session(std::move(state));
        // Only the session itself moves to the connector. Its events and handle stay in the
        // fixture, which uses them to send updates and to read the calls made.
        connector.push(std::move(session.session));
        tui::handle_key(app, ch('c'));
        EXPECT_TRUE(settle(app));
        // Connecting finishes over several turns; selecting a row before that would find no
        // positions.
        ASSERT_TRUE(turn_until(app, [&] { return !app.session.connecting; }));
        app.select_row(tui::Focus::Positions, 0);
        // The quote comes as an event instead of being part of the starting state, so its age
        // counts from the current now.
        session.events->send(events::PriceUpdate{quote("XYZ", 189.10, 189.20, 189.15)});
        tui::process_turn(app);
        EXPECT_TRUE(settle(app));
        ASSERT_EQ(app.screen.active_symbol, "XYZ");
        // Drops the calls made while connecting and selecting, so that the tests count only what
        // their own keys cause.
        session.handle->clear_calls();
    }

    // Picks the quote line out of a drawn screen by its fixed row, without the padding to the full
    // width.
    std::string quote_line() { return rstrip(screen(app, 160, 30)[5]); }

    std::chrono::system_clock::time_point now{std::chrono::seconds(1714560000)};
    TempHome home;
    App app{test_config()};
    ScriptedConnector connector;
    ScriptedSession session;
};

TEST_F(QuoteAgeTest, QuoteLineShowsTheAgeOfAQuietQuote) {
    const std::string fresh = "  XYZ  Bid 189.10  Ask 189.20  Last 189.15  │  !:buy×1  C:½close  X:close";
    EXPECT_EQ(quote_line(), fresh);
    now += 5s;  // a few seconds of quiet are normal
    EXPECT_EQ(quote_line(), fresh);
    // The steps add up: 5 s and 7 s make the 12 s shown. Drawing the line in between did not
    // restart the count.
    now += 7s;
    EXPECT_EQ(quote_line(), "  XYZ  Bid 189.10  Ask 189.20  Last 189.15  · 12 s old  │  !:buy×1  C:½close  X:close");

    // An update of any one price makes the quote fresh again.
    session.events->send(events::PriceUpdate{PriceQuote{"XYZ", std::nullopt, std::nullopt, 189.16, std::nullopt}});
    tui::process_turn(app);
    EXPECT_TRUE(settle(app));
    // The update carried only a last, so bid and ask keep their earlier values while the age of
    // the whole quote starts over.
    EXPECT_EQ(quote_line(), "  XYZ  Bid 189.10  Ask 189.20  Last 189.16  │  !:buy×1  C:½close  X:close");
}

// Reproduced by the previous close: a summary or close tick is no quote. It
// neither makes a quiet quote fresh nor adds a point to the chart.
TEST_F(QuoteAgeTest, APreviousCloseAloneIsNoQuoteArriving) {
    now += 12s;
    // All prices are left empty, so the previous close or the feed name set below is the only
    // thing each update brings.
    PriceQuote close{"XYZ", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    close.previousClose = 187.60;
    PriceQuote label{"XYZ", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    label.feed = "live";
    session.events->send(events::PriceUpdate{close});
    session.events->send(events::PriceUpdate{label});
    tui::process_turn(app);
    EXPECT_EQ(quote_line(), "  XYZ  Bid 189.10  Ask 189.20  Last 189.15  · 12 s old  │  !:buy×1  C:½close  X:close");
    // The previous close is still stored, although the update leaves the age alone.
    EXPECT_EQ(app.state.quotes.at("XYZ").previousClose, 187.60);
    // The one point is from the quote sent in SetUp.
    EXPECT_EQ(app.market.prices.points("XYZ").size(), 1u);
}

TEST_F(QuoteAgeTest, OrderFormShowsTheAgeToo) {
    tui::handle_key(app, ch('b'));
    EXPECT_TRUE(settle(app));
    ASSERT_EQ(app.screen.mode, tui::Mode::OrderEntry);
    // Finds the popup's title row and takes the row beneath it, so the check doesn't depend on
    // where the form is placed.
    const auto form_quote = [&] {
        const std::vector<std::string> rows = screen(app, 160, 30);
        const auto it = std::find_if(rows.begin(), rows.end(),
                                     [](const std::string& row) { return row.find("┌ Order Entry") != std::string::npos; });
        return it + 1 == rows.end() ? std::string() : *(it + 1);
    };
    EXPECT_EQ(form_quote().find("s old"), std::string::npos) << form_quote();
    now += 20s;
    EXPECT_NE(form_quote().find("Last 189.15  · 20 s old"), std::string::npos) << form_quote();
}

TEST_F(QuoteAgeTest, PriceHotkeysRefuseAnOldQuoteAndTakeAFreshOne) {
    const struct {
        std::chrono::seconds quiet;
        // Empty means the built-in limit, which differs from 0: empty refuses at 11 s, 0 accepts
        // even 3600 s.
        std::optional<uint64_t> limit;
        bool sent;
    } cases[] = {
        {10s, std::nullopt, true},  // the default limit is 10 s: exactly 10 s old still goes
        {11s, std::nullopt, false},
        {11s, 30, true},
        {31s, 30, false},
        {3600s, 0, true},  // 0 turns the check off
    };
    for (const auto& c : cases) {
        app.config.account.max_quote_age_s = c.limit;
        for (const char32_t hotkey : {U'!', U'C'}) {
            SCOPED_TRACE(fmt::format("{} s quiet, limit {}, key {}", c.quiet.count(), c.limit.value_or(10),
                                     char(hotkey)));
            // A new quote before each key starts the age at zero. The clock only moves forward, so
            // without it the waits of earlier cases would add up and the later ones would be
            // refused.
            session.events->send(events::PriceUpdate{quote("XYZ", 189.10, 189.20, 189.15)});
            tui::process_turn(app);
            EXPECT_TRUE(settle(app));
            now += c.quiet;
            // Cleared after the quote has settled and just before the key, so one call means that
            // the hotkey sent its order.
            session.handle->clear_calls();
            tui::handle_key(app, ch(hotkey));
            EXPECT_TRUE(settle(app));
            EXPECT_EQ(session.handle->calls().size(), c.sent ? 1u : 0u) << app.status_message();
            if (!c.sent) {
                EXPECT_EQ(app.status_message(), fmt::format("Quote for XYZ is {} s old — press r or wait for a fresh one",
                                                          c.quiet.count()));
            }
        }
    }
}

TEST_F(QuoteAgeTest, CloseTakesNoPriceFromTheQuoteAndRefreshAsksForItAgain) {
    now += 60s;
    // The close goes out by position id without a price, so a quote 60 s old, far past the default
    // limit, doesn't hold it back.
    tui::handle_key(app, ch('X'));
    EXPECT_TRUE(settle(app));
    EXPECT_EQ(session.handle->calls(), std::vector<std::string>{"close_position 'pos-1' XYZ"});

    session.handle->clear_calls();
    tui::handle_key(app, ch('r'));
    EXPECT_TRUE(settle(app));
    const std::vector<std::string> calls = session.handle->calls();
    ASSERT_FALSE(calls.empty());
    // Refresh may make other calls first; the check asks only that it ends by subscribing to the
    // quote again.
    EXPECT_EQ(calls.back(), "subscribe_quotes XYZ");
}

TEST_F(QuoteAgeTest, QuotesOfANewSessionCountFromItsArrival) {
    now += 60s;
    tui::handle_key(app, ch('d'));
    EXPECT_TRUE(settle(app));
    AppState state = state_with_accounts({account("A1")});
    state.positions = {position("XYZ", 10, "pos-1")};
    // This quote is part of the new session's starting state and has no update event of its own,
    // so its age has to be counted from the connection.
    state.quotes["XYZ"] = quote("XYZ", 189.10, 189.20, 189.15);
    ScriptedSession second = scripted_session(std::move(state));
    connector.push(std::move(second.session));
    tui::handle_key(app, ch('c'));
    EXPECT_TRUE(settle(app));
    ASSERT_TRUE(turn_until(app, [&] { return !app.session.connecting; }));
    app.select_row(tui::Focus::Positions, 0);
    tui::process_turn(app);
    EXPECT_TRUE(settle(app));
    tui::handle_key(app, ch('!'));
    EXPECT_TRUE(settle(app));
    // The order goes out at the ask of 189.20: the 60 s that passed before the reconnect don't
    // count against the new quote.
    EXPECT_EQ(app.status_message(), "Buy XYZ ×1 @ 189.20 — order ORD-1");
    // One second over the default limit of 10 s, counted from the new session's arrival, so the
    // same key is now refused.
    now += 11s;
    tui::handle_key(app, ch('!'));
    EXPECT_TRUE(settle(app));
    EXPECT_EQ(app.status_message(), "Quote for XYZ is 11 s old — press r or wait for a fresh one");
}

}  // namespace
}  // namespace tavrik::test
