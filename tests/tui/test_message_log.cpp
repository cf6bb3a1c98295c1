// The message log and the footer's line: an answer to a key press holds the
// footer for 5 s against background notices, which go to the log and are
// counted beside it; every message is kept, the newest 1,000.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/temp_home.h"
#include "tui/debug_log.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/message_log.h"
#include "tui/run_loop.h"

namespace tavrik::test {
namespace {

using namespace std::chrono_literals;
using tui::MessageKind;
using tui::MessageLog;

// 480,000 hours are exactly 20,000 days, so this is a midnight in UTC. The log is handed its time
// with each message, so 5 s passes here without waiting.
const std::chrono::system_clock::time_point t0{std::chrono::hours(480'000)};

// Names the MessageLog call a step makes, apart from the kind its message carries: a connection
// change, for example, arrives through `notice` with the kind Connection.
enum class Way { Answer, Progress, Notice, Outcome, LogOnly };

// One message of a scripted sequence; `at` counts from t0, not from the step before.
struct Step {
    std::chrono::milliseconds at;
    Way way;
    std::string text;
    // Holds for steps of every way that name no kind, so "Switched to A2" goes through `notice` as
    // an Answer. The `notice` helper in the table test sets Notice itself.
    MessageKind kind = MessageKind::Answer;
};

// `outcome` takes no kind, so a step's kind has no effect there.
void apply(MessageLog& log, const Step& step) {
    const auto now = t0 + step.at;
    switch (step.way) {
        case Way::Answer: log.answer(step.text, now, step.kind); break;
        case Way::Progress: log.progress(step.text, now, step.kind); break;
        case Way::Notice: log.notice(step.text, now, step.kind); break;
        case Way::Outcome: log.outcome(step.text, now); break;
        case Way::LogOnly: log.log(step.text, now, step.kind); break;
    }
}

// Each case plays its steps into a fresh log and looks only at the end state. An answer at 0 s
// still holds against a notice at 4,999 ms, which is counted as +1. At 5,000 ms the notice takes
// the footer and nothing is counted.
TEST(MessageLog, WhatTheFooterShows) {
    const Step answer{0ms, Way::Answer, "Buy AAPL ×1 @ 188.87 — order 1000"};
    const Step refusal{0ms, Way::Answer, "No position selected", MessageKind::Refusal};
    const Step rejection{0ms, Way::Answer, "Order 500006 MSFT rejected: Insufficient funds", MessageKind::Rejection};
    const auto notice = [](std::chrono::milliseconds at, std::string text = "No price history from TWS for AAPL") {
        return Step{at, Way::Notice, std::move(text), MessageKind::Notice};
    };
    // `unseen` is the number the log keeps and `counted` the text drawn from it, which is empty
    // for zero. In the clock case the answer comes at 10 s and the notice at 5 s: the elapsed time
    // is negative, and the answer must hold just as if no time had passed.
    const struct {
        const char* what;
        std::vector<Step> steps;
        std::string footer;
        size_t unseen;
        std::string counted;  // what the footer puts beside it
    } cases[] = {
        {"a notice right after a hotkey's answer leaves the answer", {answer, notice(1s)}, answer.text, 1, "+1 (m)"},
        {"three of them are counted",
         {answer, notice(1s, "a"), notice(2s, "b"), notice(3s, "c")}, answer.text, 3, "+3 (m)"},
        {"just under 5 s the answer still holds", {answer, notice(4999ms)}, answer.text, 1, "+1 (m)"},
        {"at 5 s a notice replaces it", {answer, notice(5s)}, "No price history from TWS for AAPL", 0, ""},
        {"a refusal older than 5 s is replaced", {refusal, notice(6s)}, "No price history from TWS for AAPL", 0, ""},
        {"a refusal younger holds", {refusal, notice(2s)}, refusal.text, 1, "+1 (m)"},
        {"a rejection holds too", {rejection, notice(1s)}, rejection.text, 1, "+1 (m)"},
        {"notices do not hold against each other", {notice(0s, "first"), notice(1s, "second")}, "second", 0, ""},
        {"a new answer replaces an answer and its count",
         {answer, notice(1s), Step{2s, Way::Answer, "Refreshed"}}, "Refreshed", 0, ""},
        {"what is under way gives way to its outcome",
         {Step{0ms, Way::Progress, "Switching to A2"}, Step{1s, Way::Notice, "Switched to A2"}}, "Switched to A2", 0, ""},
        {"an outcome reported later then holds the footer as an answer",
         {Step{0ms, Way::Progress, "Cancelling 77 AAPL"}, Step{1s, Way::Outcome, "Order 77 AAPL cancelled"},
          notice(2s)},
         "Order 77 AAPL cancelled", 1, "+1 (m)"},
        {"an outcome waits behind another key's fresh answer",
         {answer, Step{1s, Way::Outcome, "Order 77 AAPL cancelled"}, notice(7s, "later")}, "later", 0, ""},
        {"a connection change arriving within 5 s of an answer waits",
         {answer, Step{1s, Way::Notice, "Connection lost — press c to reconnect", MessageKind::Connection}}, answer.text,
         1, "+1 (m)"},
        {"a clock that went back counts no time: the answer holds", {Step{10s, Way::Answer, "Refreshed"}, notice(5s)},
         "Refreshed", 1, "+1 (m)"},
        {"what is logged only leaves the footer alone",
         {answer, Step{1s, Way::LogOnly, "Order refused: price", MessageKind::Refusal}}, answer.text, 0, ""},
        {"an empty text says nothing", {answer, notice(1s, "")}, answer.text, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MessageLog log;
        // Counts the messages the log should hold. Held-back notices and log-only ones count as
        // well; an empty text does not, as it must leave no entry.
        size_t said = 0;
        for (const Step& step : c.steps) {
            apply(log, step);
            if (!step.text.empty()) ++said;
        }
        // `footer` is asked without a time: an answer past its 5 s stays until a later message
        // replaces it, it does not vanish by itself.
        EXPECT_EQ(log.footer(), c.footer);
        EXPECT_EQ(log.unseen(), c.unseen);
        EXPECT_EQ(tui::unseen_text(log.unseen()), c.counted);
        EXPECT_EQ(log.entries().size(), said) << "the log holds every message";
    }
}

// A reconnect's countdown rewrites the footer every second: its later
// seconds stay out of the log, and like a notice it leaves an answer alone.
TEST(MessageLog, ACountdownTicksOnTheFooterWithoutFillingTheLog) {
    // The notice does not hold the footer, so the ticks at 1 s and 2 s rewrite it. The answer at 2
    // s holds until 7 s: the tick at 3 s is dropped, the one at 8 s shows. The two entries at the
    // end are the first notice and the answer.
    MessageLog log;
    log.notice("Connection lost — reconnecting in 4 s", t0, MessageKind::Connection);
    log.tick("Connection lost — reconnecting in 3 s", t0 + 1s);
    log.tick("Connection lost — reconnecting in 2 s", t0 + 2s);
    EXPECT_EQ(log.footer(), "Connection lost — reconnecting in 2 s");
    EXPECT_EQ(log.entries().size(), 1u);
    log.answer("Not connected", t0 + 2s, MessageKind::Refusal);
    log.tick("Connection lost — reconnecting in 1 s", t0 + 3s);
    EXPECT_EQ(log.footer(), "Not connected");
    log.tick("Connection lost — reconnecting in 1 s", t0 + 8s);
    EXPECT_EQ(log.footer(), "Connection lost — reconnecting in 1 s");
    EXPECT_EQ(log.entries().size(), 2u);
}

// Both notices fall within the answer's 5 s and so stay off the footer, yet they are logged in
// order with their own times.
TEST(MessageLog, KeepsEachMessageWithItsTimeAndKindOldestFirst) {
    MessageLog log;
    log.answer("Buy AAPL ×1 @ 188.87 — order 1000", t0, MessageKind::Answer);
    log.notice("No price history from TWS for AAPL", t0 + 1s);
    log.notice("Connection lost — press c to reconnect", t0 + 2s, MessageKind::Connection);
    const std::vector<tui::LoggedMessage> expected = {
        {t0, MessageKind::Answer, "Buy AAPL ×1 @ 188.87 — order 1000"},
        {t0 + 1s, MessageKind::Notice, "No price history from TWS for AAPL"},
        {t0 + 2s, MessageKind::Connection, "Connection lost — press c to reconnect"},
    };
    EXPECT_EQ(std::vector<tui::LoggedMessage>(log.entries().begin(), log.entries().end()), expected);
    // The answer is only 2 s old in the log's time; clearing removes it all the same, without
    // waiting for its hold to end.
    log.clear_footer();
    EXPECT_EQ(log.footer(), "");
    EXPECT_EQ(log.entries().size(), 3u) << "clearing the footer keeps the log";
}

// The debug log is opened before the first message, and the file is read while `log` is still
// alive, so each line has to be in the file by the time its call returns.
TEST(MessageLog, WritesEachMessageToTheDebugLog) {
    const ::tavrik::testing::TempDir dir;
    const auto file = dir.path() / "debug.log";
    tui::init_debug_log(file.string());
    MessageLog log;
    log.answer("Buy AAPL ×1 @ 188.87 — order 1000", t0);
    log.notice("No price history from TWS for AAPL", t0 + 1s);  // held back from the footer, not from the file
    log.log("Order refused: price", t0 + 2s, MessageKind::Refusal);
    std::ifstream in(file);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The kind stands in front of the text, and the newline in the searched string shows that
    // nothing follows the message on its line.
    EXPECT_NE(written.find("answer: Buy AAPL ×1 @ 188.87 — order 1000\n"), std::string::npos) << written;
    EXPECT_NE(written.find("notice: No price history from TWS for AAPL\n"), std::string::npos) << written;
    EXPECT_NE(written.find("refusal: Order refused: price\n"), std::string::npos) << written;
}

// With 1,005 notices and room for 1,000, the five oldest, 0 to 4, are dropped, which leaves 5 at
// the front and 1004 at the back.
TEST(MessageLog, KeepsTheNewestThousand) {
    MessageLog log;
    for (int i = 0; i < 1005; ++i) log.notice("notice " + std::to_string(i), t0 + std::chrono::seconds(i));
    ASSERT_EQ(log.entries().size(), tui::kMessageLogSize);
    EXPECT_EQ(log.entries().front().text, "notice 5");
    EXPECT_EQ(log.entries().back().text, "notice 1004");
}

// Times are drawn in the local zone: UTC here.
class MessageLogPopup : public ::testing::TestWithParam<std::pair<uint16_t, uint16_t>> {
protected:
    void SetUp() override { setenv("TZ", "UTC", 1); }
    void TearDown() override { unsetenv("TZ"); }

    // Draws the whole screen at the given size and picks out the popup by its title, so the popup
    // has to be opened with a key first.
    std::vector<std::string> popup(uint16_t width, uint16_t height) {
        ui::Buffer buf(ui::Rect{0, 0, width, height});
        tui::render(buf, app);
        return popup_rows(buf, " Messages ");
    }

    TempHome home;
    tui::App app{test_config()};
};

// Runs once per size of the suite below: the order, the columns and the full text must hold on a
// narrow screen as well as on a wide one.
TEST_P(MessageLogPopup, ShowsEveryMessageNewestFirstWithItsWholeText) {
    const auto [width, height] = GetParam();
    fill_message_log(app.messages);
    tui::handle_key(app, ch('m'));
    ASSERT_EQ(app.screen.mode, tui::Mode::MessageLog);
    const std::vector<std::string> rows = popup(width, height);
    ASSERT_FALSE(rows.empty());

    // Newest first, each with its time and kind.
    const std::vector<std::string> firsts = {
        " 13:26:53  refusal     No position selected",
        " 13:26:52  rejection   Order 500006 MSFT rejected: Insufficient funds",
    };
    EXPECT_EQ(rows[0], firsts[0]);
    EXPECT_EQ(rows[1], firsts[1]);
    // Gives the first row that holds the text, or -1 if none does; the index is an int so that it
    // can be negative.
    const auto row_of = [&](std::string_view text) {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].find(text) != std::string::npos) return int(i);
        }
        return -1;
    };
    // The chain also proves that the rows exist. The 13:26:52 row was checked above, and a later
    // time that was missing would give -1, which is not greater than the row before it.
    EXPECT_LT(row_of("13:26:52"), row_of("13:26:49"));
    EXPECT_LT(row_of("13:26:49"), row_of("13:26:46"));
    EXPECT_LT(row_of("13:26:46"), row_of("13:26:45"));
    EXPECT_LT(row_of("13:26:45"), row_of("13:26:40"));

    // The long reason: nothing cut, its lines read back as the whole text.
    const int first = row_of("13:26:49  connection  ");
    // The long message takes the rows from `first` up to, but not including, the next older entry,
    // the one of 13:26:46.
    const int next = row_of("13:26:46");
    ASSERT_GE(first, 0);
    ASSERT_GT(next, first + 1) << "wrapped over several lines";
    // Wrapping changes where spaces stand, so both texts are compared without them; a lost or
    // doubled word would still show.
    const auto without_spaces = [](std::string text) {
        std::erase(text, ' ');
        return text;
    };
    std::string joined;
    // The first row is read from the capitalised "Connection" on, which skips the time and the
    // lower-case kind column; the later rows are taken whole.
    for (int i = first; i < next; ++i) joined += rows[size_t(i)].substr(i == first ? rows[size_t(i)].find("Connection") : 0);
    EXPECT_EQ(without_spaces(joined), without_spaces(kLongReason));
    for (const std::string& row : rows) EXPECT_EQ(row.find("…"), std::string::npos) << row;
}

// The name function yields suffixes such as 80x24, since GoogleTest accepts no spaces or
// punctuation like a comma in a test name.
INSTANTIATE_TEST_SUITE_P(Sizes, MessageLogPopup,
                         ::testing::Values(std::pair<uint16_t, uint16_t>{80, 24}, std::pair<uint16_t, uint16_t>{200, 60}),
                         [](const auto& info) { return fmt::format("{}x{}", info.param.first, info.param.second); });

// A plain TEST_F on the parameterized fixture: it runs once and must not call GetParam, so it
// passes the size itself.
TEST_F(MessageLogPopup, ScrollsToTheOldestAndClosesWithEscOrM) {
    const std::chrono::system_clock::time_point at{std::chrono::seconds(1'714'570'000)};
    // Forty one-line notices cannot fit in 24 rows, so there is something to scroll.
    for (int i = 0; i < 40; ++i) app.messages.notice(fmt::format("notice {}", i), at + std::chrono::seconds(i));
    tui::handle_key(app, ch('m'));
    std::vector<std::string> rows = popup(80, 24);
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows.front().find("notice 39"), std::string::npos) << rows.front();
    EXPECT_NE(rows.back().find("scroll"), std::string::npos) << rows.back();
    tui::handle_key(app, key(ui::KeyCode::End));
    rows = popup(80, 24);
    ASSERT_GE(rows.size(), 2u);
    // The popup's last row holds the scroll hint, so the oldest message is on the row above it.
    EXPECT_NE(rows[rows.size() - 2].find("notice 0"), std::string::npos) << "the oldest on the last line";
    tui::handle_key(app, ch('j'));
    EXPECT_EQ(app.screen.mode, tui::Mode::MessageLog) << "other keys leave it open";
    tui::handle_key(app, ch('m'));
    EXPECT_EQ(app.screen.mode, tui::Mode::Normal);
    // The popup was just closed with m, so it is opened again to try Esc.
    tui::handle_key(app, ch('m'));
    tui::handle_key(app, key(ui::KeyCode::Esc));
    EXPECT_EQ(app.screen.mode, tui::Mode::Normal);
}

// The times are fixed and long past when the screen is drawn; the answer still shows because
// drawing does not end its hold, only a later message does.
TEST_F(MessageLogPopup, TheFooterCountsTheNoticesHeldBehindTheAnswer) {
    const std::chrono::system_clock::time_point at{std::chrono::seconds(1'714'570'000)};
    app.messages.answer("Buy AAPL ×1 @ 188.87 — order 1000", at);
    app.messages.notice("No price history from TWS for AAPL", at + 1s);
    for (const uint16_t width : {80, 200}) {
        const std::string footer = screen(app, width, 24).back();
        EXPECT_NE(footer.find(" Buy AAPL ×1 @ 188.87 — order 1000 +1 (m) "), std::string::npos) << footer;
    }
    // With little room the answer is cut, the count stays.
    app.messages.answer(kLongReason, at + 2s, MessageKind::Refusal);
    // The long answer replaced the first one and its count of one, so these two notices make +2,
    // not +3.
    app.messages.notice("a", at + 3s);
    app.messages.notice("b", at + 4s);
    const std::string footer = screen(app, 80, 24).back();
    // The ellipsis right before the count shows that the cut falls on the answer, while the count
    // and the key hints keep their room.
    EXPECT_NE(footer.find("… +2 (m)"), std::string::npos) << footer;
    EXPECT_NE(footer.find("q:quit"), std::string::npos) << footer;
}

}  // namespace
}  // namespace tavrik::test
