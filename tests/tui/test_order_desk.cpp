// The order desk on its own, against a scripted broker that can hold a
// call: commands run off the caller's thread in the order given, each at
// most once; a newer quote subscription replaces a waiting one; closing
// drops what has not started and lets the one in flight finish; the wait
// for the one in flight is bounded.

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "tests/tui/scripted_broker.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/desk/order_desk.h"
#include "tui/desk/take_answer.h"
#include "tui/run_loop.h"

namespace tavrik::test {
namespace {

using namespace std::chrono_literals;
using tui::Answer;
using tui::Command;
using tui::OrderDesk;

tui::PlaceOrder buy_aapl() { return {{"AAPL", "BUY", 1, "LIMIT", 189.20, "DAY"}, tui::OrderOrigin::Hotkey, "A1"}; }

StopOrder stop_aapl() {
    StopOrder stop;
    stop.symbol = "AAPL";
    stop.side = "SELL";
    stop.quantity = 1;
    stop.stop_price = 9.5;
    return stop;
}

class OrderDeskTest : public ::testing::Test {
protected:
    void SetUp() override { desk.open(handle); }

    // Takes answers until `count` have come (or a deadline passed).
    std::vector<Answer> answers(size_t count) {
        // May return fewer answers than asked for when the deadline passes, or more, since a batch
        // is taken whole. A test that indexes the result therefore asserts its size first.
        std::vector<Answer> out;
        ::tavrik::testing::eventually([&] {
            for (Answer& a : desk.take_answers()) out.push_back(std::move(a));
            return out.size() >= count;
        });
        return out;
    }

    // Declared before the desk, so it is destroyed after it.
    std::shared_ptr<ScriptedHandle> handle = std::make_shared<ScriptedHandle>();
    OrderDesk desk;
};

TEST_F(OrderDeskTest, CommandsRunInOrderOnTheDesksThreadEachOnce) {
    handle->hold("place_order");
    ASSERT_TRUE(desk.submit(buy_aapl()));
    ASSERT_TRUE(desk.submit(tui::ClosePosition{"pos-1", "XYZ", "A1"}));
    ASSERT_TRUE(desk.submit(tui::CancelOrder{"A1", "77"}));
    ASSERT_TRUE(handle->wait_held());

    // The caller was not held; the footer's words say what is on its way.
    EXPECT_EQ(desk.sending(), "Buy AAPL ×1 @ 189.20");
    EXPECT_EQ(desk.waiting_behind(), 2u);
    EXPECT_EQ(desk.in_flight(), "Buy AAPL ×1 @ 189.20");
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"place_order AAPL BUY 1 LIMIT 189.20 DAY"});

    handle->release();
    const std::vector<Answer> got = answers(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].text, "Buy AAPL ×1 @ 189.20 — order ORD-1");
    EXPECT_EQ(got[1].text, "Closing XYZ");
    EXPECT_EQ(got[2].text, "Cancelling 77");
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"place_order AAPL BUY 1 LIMIT 189.20 DAY",
                                                         "close_position 'pos-1' XYZ", "cancel_order 'A1' 77"}));
    for (std::thread::id caller : handle->callers()) EXPECT_NE(caller, std::this_thread::get_id());
    EXPECT_TRUE(desk.unanswered().empty());
    EXPECT_FALSE(desk.sending());
}

// MSFT, NVDA and TSLA must never reach the broker. AMD is submitted after the cancel and is also
// sent after it, so the replacement joins the end of the queue and does not inherit the old place.
TEST_F(OrderDeskTest, ANewerQuoteSubscriptionReplacesOneStillWaiting) {
    handle->hold("place_order");
    desk.submit(buy_aapl());
    ASSERT_TRUE(handle->wait_held());
    for (const char* symbol : {"MSFT", "NVDA", "TSLA"}) desk.submit(tui::SubscribeQuotes{{symbol}});
    desk.submit(tui::CancelOrder{"A1", "77"});
    desk.submit(tui::SubscribeQuotes{{"AMD"}});
    // Subscriptions are quiet: the footer counts only the cancel behind the order.
    EXPECT_EQ(desk.waiting_behind(), 1u);

    handle->release();
    // Three is the number of calls expected at the broker: the order, the cancel and the one
    // subscription left.
    answers(3);
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"place_order AAPL BUY 1 LIMIT 189.20 DAY",
                                                         "cancel_order 'A1' 77", "subscribe_quotes AMD"}));
    EXPECT_TRUE(desk.unanswered().empty());
}

// Typing asks again before the broker answered: only the newest search
// waits, the trade between keeps its place, and the answer carries what the
// broker found — or its words when the search failed.
TEST_F(OrderDeskTest, ANewerSymbolSearchReplacesOneStillWaitingAndItsAnswerCarriesTheSuggestions) {
    handle->hold("place_order");
    desk.submit(buy_aapl());
    ASSERT_TRUE(handle->wait_held());
    desk.submit(tui::SearchSymbols{1, "A"});
    desk.submit(tui::CancelOrder{"A1", "77"});
    desk.submit(tui::SearchSymbols{2, "AA"});
    desk.submit(tui::SearchSymbols{3, "AAP"});
    EXPECT_EQ(desk.waiting_behind(), 1u) << "a search is quiet in the footer";
    handle->search_result = std::vector<SymbolSuggest>{{"1001", "AAPL", "Apple Inc.", "STOCK"}};

    handle->release();
    const std::vector<Answer> got = answers(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"place_order AAPL BUY 1 LIMIT 189.20 DAY",
                                                         "cancel_order 'A1' 77", "search_symbol AAP"}));
    EXPECT_EQ(got[2].command, Command(tui::SearchSymbols{3, "AAP"}));
    EXPECT_TRUE(got[2].accepted);
    EXPECT_EQ(got[2].suggestions, handle->search_result.value());
    for (std::thread::id caller : handle->callers()) EXPECT_NE(caller, std::this_thread::get_id());

    handle->search_result = Error::broker("Symbol search failed: TWS error 366");
    desk.submit(tui::SearchSymbols{4, "ZZ"});
    const std::vector<Answer> failed = answers(1);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_FALSE(failed[0].accepted);
    EXPECT_FALSE(failed[0].outcome_unknown) << "a search is no trade";
    EXPECT_EQ(failed[0].text, "Symbol search failed: TWS error 366");
}

// Only the latest change of an order waits; another order's change keeps
// its place, and so does what lies between.
TEST_F(OrderDeskTest, ANewerChangeOfAnOrderReplacesOneStillWaiting) {
    // Only the order id and the price vary, so two changes with the same id concern the same
    // order.
    const auto move = [](std::string id, double price) {
        return tui::ModifyOrder{{"A1", std::move(id), "XYZ", "BUY", "DAY", 10, price}, tui::ChangeOrigin::Step, 2};
    };
    handle->hold("place_order");
    desk.submit(buy_aapl());
    ASSERT_TRUE(handle->wait_held());
    desk.submit(move("7", 188.51));
    desk.submit(move("8", 50.05));
    desk.submit(tui::CancelOrder{"A1", "77"});
    // Removes the waiting change to 188.51 and goes to the back of the queue: the broker sees
    // order 8, then the cancel, then order 7 at 188.52.
    desk.submit(move("7", 188.52));
    EXPECT_EQ(desk.pending_change("A1", "7")->limit_price, 188.52);
    // The change of order 8, the cancel and the second change of order 7. The replaced one no
    // longer counts.
    EXPECT_EQ(desk.waiting_behind(), 3u);

    handle->release();
    answers(4);
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"place_order AAPL BUY 1 LIMIT 189.20 DAY",
                                                         "modify_order 'A1' 8 XYZ BUY 10 50.05 DAY",
                                                         "cancel_order 'A1' 77",
                                                         "modify_order 'A1' 7 XYZ BUY 10 188.52 DAY"}));
    // Once the change has been sent and answered, nothing is pending for that order.
    EXPECT_FALSE(desk.pending_change("A1", "7"));
}

// Keys pressed before the desk has run a switch were decided on the old
// account: sent after it, they would trade on the new one. Each is refused
// with words and nothing of them reaches the broker; what is decided on the
// new account goes.
TEST(OrderDeskAccount, TradesQueuedBehindASwitchAreNotSentOnTheNewAccount) {
    auto handle = std::make_shared<ScriptedHandle>();
    OrderDesk desk;
    desk.open(handle, "A1");
    handle->hold("switch_account");
    ASSERT_TRUE(desk.submit(tui::SwitchAccount{"A2", {1, 2}}));
    ASSERT_TRUE(handle->wait_held());
    OrderChange change{"A1", "77", "AAPL", "BUY", "DAY", 1, 10.01};
    const std::vector<Command> decided_on_a1 = {
        buy_aapl(),
        tui::CancelOrder{"A1", "77"},
        tui::ClosePosition{"pos-1", "XYZ", "A1"},
        tui::ModifyOrder{change, tui::ChangeOrigin::Step, 2},
        tui::PlaceBracket{{"AAPL", "BUY", 1, 10, 9, std::nullopt, "DAY"}, 2, "A1"},
        tui::PlaceStop{stop_aapl(), tui::StopOrigin::Protect, 2, "A1", {"66"}},
    };
    for (const Command& command : decided_on_a1) ASSERT_TRUE(desk.submit(command));
    tui::CancelOrder on_a2{"A2", "88"};
    ASSERT_TRUE(desk.submit(on_a2));
    handle->release();

    std::vector<Answer> got;
    ASSERT_TRUE(::tavrik::testing::eventually([&] {
        for (Answer& a : desk.take_answers()) got.push_back(std::move(a));
        return got.size() == decided_on_a1.size() + 2;
    }));
    EXPECT_TRUE(got[0].accepted);
    for (size_t i = 1; i <= decided_on_a1.size(); ++i) {
        SCOPED_TRACE(tui::describe(got[i].command));
        EXPECT_FALSE(got[i].accepted);
        EXPECT_EQ(got[i].text, "Not sent: the account changed to A2 after the key press");
    }
    EXPECT_TRUE(got.back().accepted);
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"switch_account A2", "request_order_history 1 2",
                                                         "cancel_order 'A2' 88"}));
}

// A stop that replaces the symbol's others cancels them first, in the same
// command; when one cannot be cancelled it may still fire, so no second stop
// is placed beside it.
TEST_F(OrderDeskTest, AReplacingStopIsPlacedOnlyOnceTheOldOnesAreCancelled) {
    StopOrder trail = stop_aapl();
    trail.quantity = 100;
    trail.kind = StopOrder::Kind::Trail;
    trail.stop_price.reset();
    trail.trail_percent = 1.5;
    const tui::PlaceStop replacing{trail, tui::StopOrigin::Protect, 2, "A1", {"66", "67"}};
    ASSERT_TRUE(desk.submit(replacing));
    std::vector<Answer> got = answers(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].accepted);
    EXPECT_EQ(got[0].placed_id, "STP-1");
    EXPECT_EQ(got[0].text, "Trail Sell AAPL ×100 by 1.5 % — order STP-1");
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"cancel_order 'A1' 66", "cancel_order 'A1' 67",
                                                         "place_stop AAPL SELL 100 TRAIL percent 1.50 GTC"}));

    handle->clear_calls();
    handle->cancel_result = Error::broker("Order 66 refused: already filled");
    ASSERT_TRUE(desk.submit(replacing));
    got = answers(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].accepted);
    EXPECT_EQ(got[0].text,
              "Stop not placed: order 66 could not be cancelled first: Order 66 refused: already filled");
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"cancel_order 'A1' 66"});
}

// A switch the broker refused leaves the session where it was: what was
// decided there still goes.
TEST(OrderDeskAccount, ARefusedSwitchKeepsTheAccountItWasOn) {
    auto handle = std::make_shared<ScriptedHandle>();
    handle->switch_result = Error::http("HTTP 403");
    OrderDesk desk;
    desk.open(handle, "A1");
    ASSERT_TRUE(desk.submit(tui::SwitchAccount{"A2", {1, 2}}));
    ASSERT_TRUE(desk.submit(tui::CancelOrder{"A1", "77"}));
    std::vector<Answer> got;
    ASSERT_TRUE(::tavrik::testing::eventually([&] {
        for (Answer& a : desk.take_answers()) got.push_back(std::move(a));
        return got.size() == 2;
    }));
    EXPECT_FALSE(got[0].accepted);
    EXPECT_TRUE(got[1].accepted);
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"switch_account A2", "cancel_order 'A1' 77"}));
}

// A cancel decided from a screen that still lists the replaced order as
// working (a panic pressed as the replacement was placed) cancels the
// order that works now, not the old id the platform calls already cancelled.
TEST(OrderDeskReplacement, ACancelOfAReplacedOrderCancelsItsSuccessor) {
    auto handle = std::make_shared<ScriptedHandle>();
    handle->change_replaces_order_value = true;
    OrderDesk desk;
    desk.open(handle, "A1");
    handle->modify_result = std::string("R-1");
    ASSERT_TRUE(desk.submit(tui::ModifyOrder{{"A1", "o-7", "XYZ", "BUY", "DAY", 10, 188.51}, tui::ChangeOrigin::Step, 2}));
    std::vector<Answer> got;
    ASSERT_TRUE(::tavrik::testing::eventually([&] {
        for (Answer& a : desk.take_answers()) got.push_back(std::move(a));
        return got.size() == 1;
    }));
    ASSERT_TRUE(desk.submit(tui::CancelOrder{"A1", "o-7"}));
    ASSERT_TRUE(::tavrik::testing::eventually([&] {
        for (Answer& a : desk.take_answers()) got.push_back(std::move(a));
        return got.size() == 2;
    }));
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"modify_order 'A1' o-7 XYZ BUY 10 188.51 DAY",
                                                         "cancel_order 'A1' R-1"}));
    EXPECT_EQ(std::get<tui::CancelOrder>(got[1].command).order_id, "R-1");
}

TEST_F(OrderDeskTest, ClosingDropsWhatHasNotStartedAndLetsTheOneInFlightFinish) {
    handle->hold("place_order");
    desk.submit(buy_aapl());
    ASSERT_TRUE(handle->wait_held());
    desk.submit(tui::ClosePosition{"pos-1", "XYZ", "A1"});
    desk.submit(tui::SubscribeQuotes{{"MSFT"}});
    desk.submit(tui::CancelOrder{"A1", "77"});

    std::vector<std::string> dropped;
    EXPECT_EQ(desk.close(&dropped), 2u);  // the subscription is no request of the trader's
    EXPECT_EQ(dropped, (std::vector<std::string>{"Close XYZ", "Cancel 77"}));
    EXPECT_FALSE(desk.submit(buy_aapl()));

    handle->release();
    const std::vector<Answer> got = answers(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "Buy AAPL ×1 @ 189.20 — order ORD-1");
    EXPECT_FALSE(got[0].current_session);
    // Then the worker disconnects the session and ends; nothing else is sent.
    EXPECT_TRUE(::tavrik::testing::eventually([&] { return handle->calls().size() == 2; }));
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"place_order AAPL BUY 1 LIMIT 189.20 DAY", "disconnect"}));
}

TEST_F(OrderDeskTest, TheWaitForTheRequestInFlightIsBounded) {
    handle->hold("place_order");
    desk.submit(buy_aapl());
    ASSERT_TRUE(handle->wait_held());
    desk.close();
    // The call is still held, so the wait has to give up after 50 ms, return false and leave the
    // request listed as in flight.
    EXPECT_FALSE(desk.wait_in_flight(50ms));
    EXPECT_EQ(desk.in_flight(), "Buy AAPL ×1 @ 189.20");
    handle->release();
    // With the hold gone the call can finish; 5 s is a generous limit for a slow machine.
    EXPECT_TRUE(desk.wait_in_flight(5s));
    EXPECT_FALSE(desk.in_flight());
}

TEST_F(OrderDeskTest, ALostAnswerIsNeverSentAgainAndAReadOfTheOrdersFollows) {
    handle->place_result = Error::answer_lost("connection closed before the answer");
    desk.submit(tui::PlaceOrder{{"AAPL", "SELL", 2, "LIMIT", 10.5, "DAY"}, tui::OrderOrigin::Form, "A1"});
    std::vector<Answer> got = answers(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].accepted);
    EXPECT_TRUE(got[0].outcome_unknown);
    EXPECT_EQ(got[0].text,
              "Sell AAPL: no answer from the platform — the order may have been placed; check the orders table");
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"place_order AAPL SELL 2 LIMIT 10.50 DAY"});

    // What the loop queues next: the orders as the broker now has them.
    handle->clear_calls();
    desk.submit(tui::ReadOrders{"A1", {10, 20}});
    got = answers(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].text.empty());
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"get_orders", "request_order_history 10 20"}));
    ASSERT_EQ(got[0].reads.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<events::Orders>(got[0].reads[0]));
}

}  // namespace
}  // namespace tavrik::test

namespace tavrik::test {
namespace {

// The desk as the screen uses it: a session on XYZ with a scripted broker
// that holds every order.
class DeskOnScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.session.handle = handle;
        app.session.broker_name = "dxtrade";
        app.session.desk.open(handle);
        app.state = state_with_accounts({account("A1")});
        app.state.positions = {position("XYZ", 100, "pos-1")};
        app.state.quotes["XYZ"] = quote("XYZ", 189.10, 189.20);
        app.select_row(tui::Focus::Positions, 0);
        tui::process_turn(app);
        EXPECT_TRUE(settle(app));
        handle->clear_calls();
        handle->hold("place_order");
    }
    void TearDown() override { handle->release(); }
    std::string footer() { return rstrip(screen(app, 200, 24).back()); }

    TempHome home;
    tui::App app{test_config()};
    std::shared_ptr<ScriptedHandle> handle = std::make_shared<ScriptedHandle>();
};

TEST_F(DeskOnScreenTest, DisconnectDropsWhatWaitsAndTheOneInFlightStillAnswers) {
    tui::handle_key(app, ch('!'));
    ASSERT_TRUE(handle->wait_held());
    tui::handle_key(app, ch('x'));
    tui::handle_key(app, ch('!'));
    EXPECT_NE(footer().find("Sending Buy XYZ ×1 @ 189.20… (2 more waiting)"), std::string::npos) << footer();

    tui::handle_key(app, ch('d'));
    EXPECT_EQ(app.status_message(), "2 requests not sent: disconnected");
    EXPECT_NE(footer().find("Sending Buy XYZ ×1 @ 189.20…"), std::string::npos) << footer();

    handle->release();
    EXPECT_TRUE(settle(app));
    EXPECT_EQ(app.status_message(), "Buy XYZ ×1 @ 189.20 — order ORD-1");
    EXPECT_TRUE(::tavrik::testing::eventually([&] { return handle->calls().size() == 2; }));
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"place_order XYZ BUY 1 LIMIT 189.20 DAY", "disconnect"}));
}

// Keys from a list, then none; every frame kept as text.
class KeyListTerminal : public ui::Terminal {
public:
    std::deque<ui::KeyEvent> keys;
    std::vector<std::vector<std::string>> frames;

    Result<ui::Rect> size() override { return ui::Rect{0, 0, 200, 24}; }
    Status draw(const ui::Buffer& frame) override {
        frames.push_back(frame.lines());
        return {};
    }
    // Ignores the timeout: when the list is empty it reports "no key" at once, so a test never
    // waits here.
    Result<std::optional<ui::KeyEvent>> poll_key(int) override {
        if (keys.empty()) return std::optional<ui::KeyEvent>();
        ui::KeyEvent next = keys.front();
        keys.pop_front();
        return std::optional<ui::KeyEvent>(next);
    }
};

TEST_F(DeskOnScreenTest, QuitWaitsBoundedlyAndNamesTheRequestWhoseOutcomeIsUnknown) {
    KeyListTerminal terminal;
    terminal.keys = {ch('!'), ch('x'), ch('q')};
    ASSERT_TRUE(tui::run_tui(app, terminal));
    EXPECT_EQ(app.session.exit_notes,
              (std::vector<std::string>{
                  "tavrik: 1 request not sent (quit before it started): Close XYZ",
                  "tavrik: the outcome of \"Buy XYZ ×1 @ 189.20\" is unknown: no answer came within 2 s of quitting; "
                  "check the orders at the broker"}));
    ASSERT_FALSE(terminal.frames.empty());
    EXPECT_NE(rstrip(terminal.frames.back().back()).find("Quitting: waiting up to 2 s for the answer to Buy XYZ ×1 @ 189.20…"),
              std::string::npos)
        << terminal.frames.back().back();
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"place_order XYZ BUY 1 LIMIT 189.20 DAY"});
}

// A quote request has no name to wait on and no outcome to report: quitting
// while one is at the broker says it waits for the broker, and leaves no note.
TEST_F(DeskOnScreenTest, QuitDuringAQuoteRequestWaitsForTheBrokerUnnamed) {
    handle->hold("subscribe_quotes");
    tui::submit(app, tui::SubscribeQuotes{{"XYZ", "ABC"}});
    ASSERT_TRUE(handle->wait_held());
    KeyListTerminal terminal;
    terminal.keys = {ch('q')};
    ASSERT_TRUE(tui::run_tui(app, terminal));
    ASSERT_FALSE(terminal.frames.empty());
    EXPECT_NE(rstrip(terminal.frames.back().back()).find("Quitting: waiting up to 2 s for the broker's answer…"),
              std::string::npos)
        << terminal.frames.back().back();
    EXPECT_TRUE(app.session.exit_notes.empty()) << app.session.exit_notes.front();
}

TEST_F(DeskOnScreenTest, QuitAfterTheAnswerCameLeavesNothingToSay) {
    handle->hold("");
    KeyListTerminal terminal;
    terminal.keys = {ch('!')};
    ui::Buffer frame;
    ASSERT_TRUE(tui::run_turn(app, terminal, frame));
    EXPECT_TRUE(settle(app));
    terminal.keys = {ch('q')};
    ASSERT_TRUE(tui::run_tui(app, terminal));
    EXPECT_TRUE(app.session.exit_notes.empty());
}

}  // namespace
}  // namespace tavrik::test
