// The time & sales and level 2 panes: their rules (sides judged at arrival,
// what is followed, why a pane is empty, when a book is stale, how the
// ladder shares its rows), and their keys against a scripted broker — what
// the session is asked to follow as the active symbol moves, as a pane
// closes and after a reconnect, and never from the loop's thread.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/tui/scripted_broker.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/market_panes.h"
#include "tui/model/market_panes.h"

namespace tavrik::test {
namespace {

using tui::App;
using State = events::MarketFeedState::State;
using Feed = events::MarketFeedState::Feed;

events::TapePrint print_at(double price, int64_t second = 0) { return {second * 1000, price, 100, "ARCA"}; }

TEST(MarketPaneRules, APrintKeepsTheSideItTookWhenItArrivedAndTheNewestAreKept) {
    std::deque<tui::SidedPrint> kept;
    tui::keep_prints(kept, {print_at(10.02), print_at(10.00), print_at(10.01)}, 10.00, 10.02, 4);
    // The quote moves up: the earlier prints stay as they were judged.
    tui::keep_prints(kept, {print_at(10.02), print_at(10.05)}, 10.04, 10.06, 4);
    std::vector<PrintSide> sides;
    for (const tui::SidedPrint& p : kept) sides.push_back(p.side);
    EXPECT_EQ(sides, (std::vector<PrintSide>{PrintSide::AtBidOrBelow, PrintSide::Between, PrintSide::AtBidOrBelow,
                                             PrintSide::Between}));
    ASSERT_EQ(kept.size(), 4u);  // the oldest went
    EXPECT_DOUBLE_EQ(kept.front().print.price, 10.00);
    // Without a quote nothing can be told.
    tui::keep_prints(kept, {print_at(10.05)}, std::nullopt, std::nullopt, 4);
    EXPECT_EQ(kept.back().side, PrintSide::Between);
}

TEST(MarketPaneRules, EachPaneFollowsTheActiveSymbolWhileUpAndAStreamTheSessionLacksNever) {
    struct Case {
        tui::PaneSwitches panes;
        std::optional<std::string> active;
        tui::MarketWish wanted;
    };
    const Case cases[] = {
        {{false, false}, "AAPL", {"", ""}},
        {{true, false}, "AAPL", {"AAPL", ""}},
        {{false, true}, "AAPL", {"", "AAPL"}},
        {{true, true}, "AAPL", {"AAPL", "AAPL"}},
        {{true, true}, std::nullopt, {"", ""}},
        {{true, true, true, false}, "AAPL", {"", "AAPL"}},
        {{true, true, false, true}, "AAPL", {"AAPL", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tui::wanted_market(c.panes, c.active), c.wanted) << c.active.value_or("none");
    }
}

TEST(MarketPaneRules, AnEmptyPaneSaysWhy) {
    const events::MarketFeedState waiting{Feed::Tape, "AAPL", State::Waiting, "Time & sales for AAPL starts in 9 s"};
    const events::MarketFeedState refused{Feed::Book, "AAPL", State::Refused, "Level 2 refused: (error 309)"};
    const events::MarketFeedState running{Feed::Tape, "AAPL", State::Running, ""};
    const std::optional<std::string> aapl = "AAPL";
    EXPECT_EQ(tui::empty_tape_text(false, aapl, nullptr), "Not connected: time & sales shows once connected (c)");
    EXPECT_EQ(tui::empty_book_text(true, std::nullopt, nullptr),
              "No active symbol: select a position, an order or a watchlist row for its level 2");
    EXPECT_EQ(tui::empty_tape_text(true, aapl, &waiting), "Time & sales for AAPL starts in 9 s");
    EXPECT_EQ(tui::empty_book_text(true, aapl, &refused), "Level 2 refused: (error 309)");
    EXPECT_EQ(tui::empty_tape_text(true, aapl, &running), "Waiting for the first trade of AAPL");
    EXPECT_EQ(tui::empty_book_text(true, aapl, nullptr), "Waiting for the book of AAPL");
    // Over kept prints, only a stream held back or refused is said.
    EXPECT_EQ(tui::feed_note(&waiting), waiting.text);
    EXPECT_FALSE(tui::feed_note(&running));
    EXPECT_FALSE(tui::feed_note(nullptr));
}

TEST(MarketPaneRules, ABookIsStaleOnlyOnceItHasDisagreedWithTheQuoteForAWhile) {
    using namespace std::chrono_literals;
    const std::chrono::system_clock::time_point t0{std::chrono::seconds(1'700'000'000)};
    std::optional<std::chrono::system_clock::time_point> since;
    tui::note_book_agreement(since, false, t0);
    EXPECT_FALSE(tui::book_stale(since, t0 + 1900ms));  // the two streams arrive apart
    tui::note_book_agreement(since, false, t0 + 1s);   // still since the first
    EXPECT_TRUE(tui::book_stale(since, t0 + 2s));
    tui::note_book_agreement(since, true, t0 + 3s);
    EXPECT_FALSE(tui::book_stale(since, t0 + 10s));
}

TEST(MarketPaneRules, TheLadderSharesItsRowsAndBarsScaleToTheLargestSize) {
    struct Share {
        size_t rows, asks, bids;
        tui::LadderShare share;
    };
    const Share shares[] = {
        {20, 10, 10, {10, 10}}, {7, 10, 10, {3, 4}}, {7, 1, 10, {1, 6}}, {7, 10, 2, {5, 2}},
        {0, 10, 10, {0, 0}},    {30, 4, 3, {4, 3}},  {1, 5, 5, {0, 1}},
    };
    for (const Share& s : shares) {
        EXPECT_EQ(tui::ladder_share(s.rows, s.asks, s.bids), s.share) << s.rows << " " << s.asks << " " << s.bids;
    }
    EXPECT_EQ(tui::bar_cells(1500, 1500, 10), 10u);
    EXPECT_EQ(tui::bar_cells(1, 1500, 10), 1u);  // any size shows
    EXPECT_EQ(tui::bar_cells(750, 1500, 10), 5u);
    EXPECT_EQ(tui::bar_cells(0, 1500, 10), 0u);
    EXPECT_EQ(tui::bar_cells(100, 0, 10), 0u);
    EXPECT_EQ(tui::bar_cells(100, 100, 0), 0u);
}

// A connected screen with XYZ and ABC held, XYZ active; the test pushes the
// stream's events through `events`.
class MarketPanesTest : public ::testing::Test {
protected:
    void SetUp() override { connect(); }

    // `forget`: what the first turn asked is not the test's subject.
    void connect(bool forget = true) {
        auto [tx, rx] = make_channel<BrokerEvent>();
        events.emplace(std::move(tx));
        app.session.event_rx.emplace(std::move(rx));
        handle = std::make_shared<ScriptedHandle>();
        handle->name = "ibkr";
        app.session.handle = handle;
        app.session.broker_name = "ibkr";
        app.state = state_with_accounts({account("A1")});
        app.state.positions = {position("XYZ", 100, "pos-1"), position("ABC", -4, "pos-2")};
        app.state.quotes["XYZ"] = quote("XYZ", 189.10, 189.20, 189.15);
        app.select_row(tui::Focus::Positions, 0);
        tui::process_turn(app);
        ASSERT_TRUE(settle(app));
        if (forget) handle->clear_calls();
    }

    // The market calls the desk made once everything asked is answered.
    std::vector<std::string> market_calls() {
        EXPECT_TRUE(turn_until(app, [&] { return app.session.desk.unanswered().empty(); }));
        std::vector<std::string> out;
        for (const std::string& call : handle->calls()) {
            if (call.starts_with("follow_")) out.push_back(call);
        }
        handle->clear_calls();
        return out;
    }

    void press(char32_t c) { tui::handle_key(app, ch(c)); }

    TempHome home;
    App app{test_config()};
    std::shared_ptr<ScriptedHandle> handle;
    std::optional<EventSender> events;
};

TEST_F(MarketPanesTest, ThePanesFollowTheActiveSymbolAndClosingOneStopsItsStream) {
    press('t');
    EXPECT_EQ(market_calls(), (std::vector<std::string>{"follow_tape XYZ", "follow_book "}));
    press('l');
    EXPECT_EQ(market_calls(), (std::vector<std::string>{"follow_tape XYZ", "follow_book XYZ"}));
    // Another symbol becomes active: both follow it.
    tui::handle_key(app, key(ui::KeyCode::Down));
    EXPECT_EQ(market_calls(), (std::vector<std::string>{"follow_tape ABC", "follow_book ABC"}));
    EXPECT_EQ(app.screen.active_symbol, "ABC");
    // Closing the ladder stops its book; the tape goes on.
    press('l');
    EXPECT_EQ(market_calls(), (std::vector<std::string>{"follow_tape ABC", "follow_book "}));
    press('t');
    EXPECT_EQ(market_calls(), (std::vector<std::string>{"follow_tape ", "follow_book "}));
    // Nothing more is asked while nothing changes.
    tui::process_turn(app);
    EXPECT_TRUE(market_calls().empty());
    // Each call came from the desk's worker, not the loop's thread.
    for (const std::thread::id caller : handle->callers()) EXPECT_NE(caller, std::this_thread::get_id());
}

TEST_F(MarketPanesTest, TheTapeTakesTheOrdersPlaceLikeTheChartAndEitherKeyPutsItsOwnThere) {
    press('t');
    EXPECT_TRUE(app.market_panes.shown.tape_shown);
    press('g');
    EXPECT_TRUE(app.screen.show_chart);
    EXPECT_FALSE(app.market_panes.shown.tape_shown);
    press('t');
    EXPECT_FALSE(app.screen.show_chart);
    // The orders table is not on screen: Tab passes it by.
    tui::handle_key(app, key(ui::KeyCode::Tab));
    EXPECT_NE(app.screen.focus, tui::Focus::Orders);
    press('t');
    EXPECT_FALSE(app.market_panes.shown.tape_shown);
}

TEST_F(MarketPanesTest, PrintsAndStatesFromTheStreamReachThePaneAndTheKeptPrintsSurviveAReconnect) {
    press('t');
    press('l');
    (void)market_calls();
    ASSERT_TRUE(events->send(events::MarketFeedState{Feed::Tape, "XYZ", State::Waiting,
                                                     "Time & sales for XYZ starts in 7 s: TWS takes one request per "
                                                     "symbol every 15 s"}));
    EXPECT_TRUE(turn_until(app, [&] {
        const std::vector<std::string> rows = screen(app, 200, 60);
        return std::any_of(rows.begin(), rows.end(),
                           [](const std::string& row) { return row.find("starts in 7 s") != std::string::npos; });
    }));
    ASSERT_TRUE(events->send(events::Tape{"XYZ", {print_at(189.20, 1), print_at(189.10, 2)}}));
    ASSERT_TRUE(events->send(events::Book{"XYZ", {{189.10, 300, "ARCA"}}, {{189.20, 200, "NSDQ"}}}));
    // A late book of a symbol no longer followed is not drawn.
    ASSERT_TRUE(events->send(events::Book{"ABC", {{50.0, 1, "ARCA"}}, {}}));
    EXPECT_TRUE(turn_until(app, [&] { return app.market_panes.book.has_value(); }));
    EXPECT_TRUE(turn_until(app, [&] { return app.market_panes.prints["XYZ"].size() == 2; }));
    EXPECT_EQ(app.market_panes.book->symbol, "XYZ");
    EXPECT_EQ(app.market_panes.prints["XYZ"].front().side, PrintSide::AtAskOrAbove);
    EXPECT_EQ(app.market_panes.prints["XYZ"].back().side, PrintSide::AtBidOrBelow);

    // The connection goes: the book with it, the prints stay; the next
    // session is asked for both again.
    events.reset();
    EXPECT_TRUE(turn_until(app, [&] { return !app.session.handle; }));
    EXPECT_FALSE(app.market_panes.book);
    EXPECT_TRUE(app.market_panes.tape_states.empty());
    EXPECT_EQ(app.market_panes.prints["XYZ"].size(), 2u);
    app.session.reconnect.reset();  // the test connects by itself
    connect(false);
    EXPECT_EQ(market_calls(), (std::vector<std::string>{"follow_tape XYZ", "follow_book XYZ"}));
    const std::vector<std::string> rows = screen(app, 120, 40);
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [](const std::string& row) { return row.find("189.20") != std::string::npos &&
                                                                row.find("ARCA") != std::string::npos; }));
}

TEST_F(MarketPanesTest, ABackEndWithoutTheStreamsSaysSoOnceInTheFooterAndInThePane) {
    handle->has_market_streams = false;
    press('t');
    EXPECT_EQ(market_calls(), (std::vector<std::string>{"follow_tape XYZ", "follow_book "}));
    EXPECT_EQ(app.status_message(), "Time & sales needs an IBKR connection");
    EXPECT_TRUE(app.market_panes.shown.tape_unsupported);
    press('l');
    EXPECT_EQ(market_calls(), (std::vector<std::string>{"follow_tape ", "follow_book XYZ"}));
    EXPECT_EQ(app.status_message(), "Level 2 needs an IBKR connection");
    tui::process_turn(app);
    EXPECT_TRUE(market_calls().empty());
    // Another active symbol asks neither again.
    tui::handle_key(app, key(ui::KeyCode::Down));
    EXPECT_TRUE(market_calls().empty());
    const std::vector<std::string> rows = screen(app, 120, 40);
    for (const char* why : {"Time & sales needs an IBKR connection", "Level 2 needs an IBKR connection"}) {
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                [&](const std::string& row) { return row.find(why) != std::string::npos; }))
            << why;
    }
}

TEST_F(MarketPanesTest, APaneNeedsAnActiveSymbolToOpen) {
    app.screen.active_symbol.reset();
    app.screen.positions_table = {};
    press('t');
    EXPECT_FALSE(app.market_panes.shown.tape_shown);
    EXPECT_EQ(app.status_message(), "No active symbol — navigate to a position or order first");
}

}  // namespace
}  // namespace tavrik::test
