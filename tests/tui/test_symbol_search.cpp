// The symbol search's rules (when the broker is asked, which answer counts,
// when the wait is "no answer", what ↑/↓ choose) as tables, then the keys of
// the order form's Symbol field and of the / prompt on a scripted broker.

#include <gtest/gtest.h>

#include <chrono>

#include "tests/tui/scripted_broker.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/forms/order_entry.h"
#include "tui/model/symbol_search.h"

namespace tavrik::test {
namespace {

using namespace std::chrono_literals;
using tui::SymbolSearch;
using Listing = SymbolSearch::Status;

const SymbolSearch::TimePoint t0{std::chrono::seconds(1714560000)};

SymbolSuggest suggest(std::string symbol, std::string description = "") {
    return SymbolSuggest{std::nullopt, std::move(symbol), std::move(description), std::string("STOCK")};
}

// Typing as it comes, each turn's request (or none): at most one per 250 ms,
// always the text as it is when it goes, never a text asked already.
TEST(SymbolSearchRules, TheBrokerIsAskedAtMostOncePerGapWithTheTextAsItIsThen) {
    struct Step {
        int at_ms;
        const char* typed;     // null: nothing typed, a turn only
        const char* expected;  // null: no request this turn
    };
    const Step steps[] = {
        {0, "A", "A"},        // the first letter goes at once
        {100, "AA", nullptr}, // within the gap: held
        {200, nullptr, nullptr},
        {250, nullptr, "AA"},  // the gap is over: the text as it is now
        {260, "AAP", nullptr},
        {400, nullptr, nullptr},
        {500, nullptr, "AAP"},
        {600, nullptr, nullptr},  // asked already: nothing more
        {900, "AAPL", "AAPL"},    // after a pause it goes at once again
        {950, "AAP", nullptr},    // back to a text asked before: asked again, in its turn
        {1150, nullptr, "AAP"},
    };
    SymbolSearch search;
    uint64_t last_seq = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at_ms);
        if (step.typed) tui::search_typed(search, step.typed);
        const std::optional<tui::SearchRequest> request = tui::search_due(search, t0 + std::chrono::milliseconds(step.at_ms));
        if (!step.expected) {
            EXPECT_FALSE(request) << request->query;
            continue;
        }
        ASSERT_TRUE(request);
        EXPECT_EQ(request->query, step.expected);
        EXPECT_GT(request->seq, last_seq) << "each request has a newer number";
        last_seq = request->seq;
        EXPECT_EQ(search.awaited_seq, request->seq);
    }
}

// Only the newest request's answer reaches the list, and only while the list
// is open; at most eight rows.
TEST(SymbolSearchRules, TheNewestRequestsAnswerWinsAndAnOlderOneIsDropped) {
    SymbolSearch search;
    tui::search_typed(search, "A");
    const uint64_t first = tui::search_due(search, t0)->seq;
    tui::search_typed(search, "AM");
    const uint64_t second = tui::search_due(search, t0 + 300ms)->seq;

    EXPECT_FALSE(tui::take_suggestions(search, first, {suggest("AAPL")})) << "late and older";
    EXPECT_TRUE(search.suggestions.empty());
    EXPECT_EQ(search.status, Listing::Waiting);
    EXPECT_FALSE(tui::take_search_failure(search, first, "gone"));
    EXPECT_EQ(search.status, Listing::Waiting);

    std::vector<SymbolSuggest> many;
    for (int i = 0; i < 12; ++i) many.push_back(suggest("AM" + std::to_string(i)));
    EXPECT_TRUE(tui::take_suggestions(search, second, many));
    EXPECT_EQ(search.status, Listing::Listed);
    ASSERT_EQ(search.suggestions.size(), tui::kSuggestionRows);
    EXPECT_EQ(search.suggestions.back().symbol, "AM7");
    EXPECT_FALSE(tui::search_status_line(search)) << "the rows say it all";

    // Closed (Esc), an answer still on its way is dropped when it comes.
    tui::search_typed(search, "AMZ");
    const uint64_t third = tui::search_due(search, t0 + 600ms)->seq;
    tui::close_search(search);
    EXPECT_FALSE(tui::take_suggestions(search, third, {suggest("AMZN")}));
    EXPECT_FALSE(tui::search_open(search));
    EXPECT_EQ(search.typed, "AMZ") << "what was typed stays";
}

TEST(SymbolSearchRules, WhatTheListSaysBesidesItsRows) {
    struct Case {
        const char* name;
        std::optional<std::vector<SymbolSuggest>> found;  // absent: the failure below
        const char* failure;
        Listing status;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {"rows", std::vector<SymbolSuggest>{suggest("MSFT")}, "", Listing::Listed, std::nullopt},
        {"no match", std::vector<SymbolSuggest>{}, "", Listing::NoMatch, "No symbol matches \"MS\""},
        {"the broker's own words", std::nullopt, "Symbol search failed: TWS error 366", Listing::Failed,
         "Symbol search failed: TWS error 366"},
        {"an HTTP failure named as a search's", std::nullopt, "HTTP 503 Service Unavailable", Listing::Failed,
         "Symbol search failed: HTTP 503 Service Unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SymbolSearch search;
        tui::search_typed(search, "MS");
        const uint64_t seq = tui::search_due(search, t0)->seq;
        EXPECT_EQ(tui::search_status_line(search), "Searching…");
        if (c.found) tui::take_suggestions(search, seq, *c.found);
        else tui::take_search_failure(search, seq, c.failure);
        EXPECT_EQ(search.status, c.status);
        EXPECT_EQ(tui::search_status_line(search), c.line);
        EXPECT_FALSE(tui::search_wake(search)) << "nothing pending";
    }
}

// No answer in 2 s says so; typing goes on, and the answer still counts if
// it comes (the broker's own time-out after that says nothing new).
TEST(SymbolSearchRules, NoAnswerWithinTwoSecondsIsSaidAndALateAnswerStillCounts) {
    SymbolSearch search;
    tui::search_typed(search, "MS");
    const uint64_t seq = tui::search_due(search, t0)->seq;
    EXPECT_EQ(tui::search_wake(search), t0 + tui::kSearchAnswerWait);
    EXPECT_FALSE(tui::search_due(search, t0 + 1999ms));
    EXPECT_EQ(search.status, Listing::Waiting);
    EXPECT_FALSE(tui::search_due(search, t0 + 2000ms));
    EXPECT_EQ(search.status, Listing::NoAnswer);
    EXPECT_EQ(tui::search_status_line(search), "No answer to the symbol search within 2 s");
    EXPECT_TRUE(tui::take_search_failure(search, seq, "Symbol search failed: no answer within 2500 ms"));
    EXPECT_EQ(search.status, Listing::NoAnswer);
    EXPECT_TRUE(tui::take_suggestions(search, seq, {suggest("MSFT")}));
    EXPECT_EQ(search.status, Listing::Listed);

    // A text typed while a request is out waits for its own answer, with
    // the older rows on screen meanwhile.
    tui::search_typed(search, "MSF");
    EXPECT_EQ(tui::search_wake(search), t0 + tui::kSearchGap) << "due since the gap after the last request";
    const uint64_t newer = tui::search_due(search, t0 + 2100ms)->seq;
    tui::search_typed(search, "MSFT");
    EXPECT_TRUE(tui::take_suggestions(search, newer, {suggest("MSFT")}));
    EXPECT_EQ(search.status, Listing::Waiting) << "MSFT is not asked yet";
    EXPECT_EQ(tui::search_wake(search), t0 + 2100ms + tui::kSearchGap);
}

TEST(SymbolSearchRules, UpAndDownChooseARowAndWrap) {
    struct Case {
        std::vector<bool> downs;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{true}, "AAPL"},
        {{false}, "AAL"},
        {{true, true}, "AA"},
        {{true, true, true}, "AAL"},
        {{true, false}, "AAL"},
        {{false, false, false, false}, "AAL"},
    };
    for (const Case& c : cases) {
        SymbolSearch search;
        tui::search_typed(search, "AA");
        tui::take_suggestions(search, tui::search_due(search, t0)->seq, {suggest("AAPL"), suggest("AA"), suggest("AAL")});
        for (bool down : c.downs) tui::move_choice(search, down);
        EXPECT_EQ(tui::chosen_symbol(search), c.chosen) << ::testing::PrintToString(c.downs);
    }
    SymbolSearch empty;
    tui::search_typed(empty, "ZZ");
    tui::take_suggestions(empty, tui::search_due(empty, t0)->seq, {});
    tui::move_choice(empty, true);
    EXPECT_FALSE(empty.choice);
    EXPECT_FALSE(tui::chosen_symbol(empty));
}

// ---- the keys, on a scripted broker ----

class SymbolSearchKeys : public ::testing::Test {
protected:
    void SetUp() override {
        handle = std::make_shared<ScriptedHandle>();
        handle->search_result = std::vector<SymbolSuggest>{suggest("MSFT", "Microsoft Corp."), suggest("MSTR")};
        app.session.handle = handle;
        app.state = state_with_accounts({account("A1")});
        app.state.positions = {position("XYZ", 10)};
        app.clock = [&] { return now; };
    }

    // A turn, the desk's answers in, another turn.
    void answered() {
        tui::process_turn(app);
        ASSERT_TRUE(settle(app));
        tui::process_turn(app);
    }

    std::vector<std::string> searches() const {
        std::vector<std::string> out;
        for (const std::string& call : handle->calls())
            if (call.rfind("search_symbol ", 0) == 0) out.push_back(call);
        return out;
    }

    SymbolSearch::TimePoint now = t0;
    TempHome home;
    tui::App app{test_config()};
    std::shared_ptr<ScriptedHandle> handle;
};

TEST_F(SymbolSearchKeys, TheOrderFormTakesAChosenSuggestionAndAsksItsQuoteAtOnce) {
    tui::handle_key(app, ch('b'));
    app.screen.order_entry.symbol.clear();
    app.screen.order_entry.focused_field = tui::OrderEntry::kSymbol;
    type(app, "ms");
    answered();
    EXPECT_EQ(searches(), std::vector<std::string>{"search_symbol MS"});
    ASSERT_EQ(app.symbol_search.status, Listing::Listed);

    // Enter without a choice is the form's own: it sends (here: refused, no quantity).
    tui::handle_key(app, key(ui::KeyCode::Enter));
    EXPECT_EQ(app.screen.order_entry.message, "Enter valid quantity");
    EXPECT_TRUE(tui::search_open(app.symbol_search));

    handle->clear_calls();
    tui::handle_key(app, key(ui::KeyCode::Down));
    tui::handle_key(app, key(ui::KeyCode::Tab));
    EXPECT_EQ(app.screen.order_entry.symbol, "MSFT");
    EXPECT_EQ(app.screen.order_entry.focused_field, tui::OrderEntry::kQuantity);
    EXPECT_FALSE(tui::search_open(app.symbol_search));
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"subscribe_quotes MSFT,XYZ"});

    // Esc closes the list and keeps what was typed; the next Esc the form.
    app.screen.order_entry.focused_field = tui::OrderEntry::kSymbol;
    type(app, "x");
    EXPECT_TRUE(tui::search_open(app.symbol_search));
    tui::handle_key(app, key(ui::KeyCode::Esc));
    EXPECT_EQ(app.screen.mode, tui::Mode::OrderEntry);
    EXPECT_EQ(app.screen.order_entry.symbol, "MSFTX");
    EXPECT_FALSE(tui::search_open(app.symbol_search));
    tui::handle_key(app, key(ui::KeyCode::Esc));
    EXPECT_EQ(app.screen.mode, tui::Mode::Normal);
}

TEST_F(SymbolSearchKeys, ThePromptMakesTheChosenOrTheTypedSymbolActive) {
    app.select_row(tui::Focus::Positions, 0);
    tui::process_turn(app);
    ASSERT_EQ(app.screen.active_symbol, "XYZ");

    tui::handle_key(app, ch('/'));
    ASSERT_EQ(app.screen.mode, tui::Mode::SymbolPrompt);
    type(app, "ms");
    answered();
    tui::handle_key(app, key(ui::KeyCode::Up));
    handle->clear_calls();
    tui::handle_key(app, key(ui::KeyCode::Enter));
    EXPECT_EQ(app.screen.mode, tui::Mode::Normal);
    EXPECT_EQ(app.screen.active_symbol, "MSTR");
    EXPECT_EQ(app.status_message(), "Active symbol: MSTR");
    tui::process_turn(app);
    EXPECT_EQ(app.screen.active_symbol, "MSTR") << "the selected row does not take it back";
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"subscribe_quotes MSTR,XYZ"});

    // Without a choice Enter takes what was typed; Esc closes the list, then the prompt.
    tui::handle_key(app, ch('/'));
    type(app, "nvda");
    tui::handle_key(app, key(ui::KeyCode::Enter));
    EXPECT_EQ(app.screen.active_symbol, "NVDA");
    tui::handle_key(app, ch('/'));
    type(app, "t");
    tui::handle_key(app, key(ui::KeyCode::Esc));
    EXPECT_EQ(app.screen.mode, tui::Mode::SymbolPrompt);
    tui::handle_key(app, key(ui::KeyCode::Esc));
    EXPECT_EQ(app.screen.mode, tui::Mode::Normal);
    EXPECT_EQ(app.screen.active_symbol, "NVDA");
}

// At the smallest screen the list's words fit inside its box: a long
// failure is cut with "…", never past the border.
TEST_F(SymbolSearchKeys, AFailureFitsInOneLineOfTheListAt80x24) {
    handle->search_result = Error::broker("Symbol search failed: TWS error 366: No scanner subscription found for "
                                          "this request, the request was rejected");
    tui::handle_key(app, ch('b'));
    app.screen.order_entry.symbol.clear();
    app.screen.order_entry.focused_field = tui::OrderEntry::kSymbol;
    type(app, "ms");
    answered();
    ASSERT_EQ(app.symbol_search.status, Listing::Failed);
    const std::vector<std::string> rows = screen(app, 80, 24);
    size_t lines_with_failure = 0;
    for (const std::string& row : rows) {
        if (row.find("Symbol search failed: TWS error 366") == std::string::npos) continue;
        ++lines_with_failure;
        EXPECT_NE(row.find("…│"), std::string::npos) << row;
    }
    EXPECT_EQ(lines_with_failure, 1u);
}

}  // namespace
}  // namespace tavrik::test
