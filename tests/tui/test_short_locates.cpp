// Short locates ("L"): how a locate reads and counts down, which locate "a"
// and "d" may act on, what a typed quantity may ask (pure rules,
// table-tested); then the whole negotiation through the window, the order
// desk and the real DXtrade adapter against tavrik-sim's locate book, on
// one injected clock: issue → quoted → accepted, declined, an expired offer
// refused before anything is sent, a refused issue with the platform's
// reason, the selected locate (never the first) answered; and IBKR's word.

#include <gtest/gtest.h>

#include <atomic>
#include <regex>

#include "sim/dxtrade/server.h"
#include "tests/support/private_keyring.h"
#include "tests/tui/scripted_broker.h"
#include "tests/tui/sim_app.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/model/short_locates.h"
#include "tui/run_loop.h"

namespace tavrik::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// The simulator fixture below starts its clock at this same instant, counted there in
// milliseconds.
const Clock::time_point kNow{std::chrono::seconds(1'714'570'000)};  // 2024-05-01T13:26:40Z

// Id, symbol and quantity are fixed so that the tables can spell out whole expected texts; only
// the status and the offer vary. Without a second argument the locate carries no offer at all.
ShortLocateRequest locate(ShortLocateStatus status, std::optional<ShortLocateQuote> quote = std::nullopt) {
    ShortLocateRequest l;
    l.id = "6001";
    l.symbol = "TSLA";
    l.requestedQuantity = 100;
    l.status = status;
    l.quote = std::move(quote);
    return l;
}

// Rows are joined with a newline, so a search in the result can match only within one row of the
// 120×40 screen.
std::string screen_text(tui::App& app) {
    std::string text;
    for (const std::string& row : screen(app, 120, 40)) text += row + "\n";
    return text;
}

// The total is the quantity times the price, 100 × 0.03 = 3.00; the rows that change one of these
// change the total with it.
const ShortLocateQuote kOffer{"2024-05-01T13:27:38Z", 100, 0.03, 3.00};  // 58 s after kNow

// The remaining time is rounded up: 57.2 s into a 58 s offer, 0.8 s are left and read as "1 s",
// while at exactly 58 s it reads "expired" though the status is still Quoted. The offered quantity
// appears only where it differs from the one asked for (80 against 100), and a price keeps its
// further decimals (0.0826). An expiry that is empty, names 30 February or lacks the T and Z gives
// no countdown, but the offer still shows. In the other statuses the offer is left out.
TEST(ShortLocateRules, ALocateReadsWithItsOfferAndTheTimeLeft) {
    ShortLocateQuote fewer = kOffer;
    fewer.quantity = 80;
    fewer.total = 2.40;
    ShortLocateQuote fine = kOffer;
    fine.price = 0.0826;
    fine.total = 8.26;
    struct Case {
        ShortLocateRequest locate;
        Clock::time_point now;
        std::string text;
    } cases[] = {
        {locate(ShortLocateStatus::Quoted, kOffer), kNow,
         "Locate 6001 TSLA ×100: offer 0.03/share, 3.00 total, expires in 58 s"},
        {locate(ShortLocateStatus::Quoted, kOffer), kNow + 57200ms,
         "Locate 6001 TSLA ×100: offer 0.03/share, 3.00 total, expires in 1 s"},
        {locate(ShortLocateStatus::Quoted, kOffer), kNow + 58s,
         "Locate 6001 TSLA ×100: offer 0.03/share, 3.00 total, expired"},
        {locate(ShortLocateStatus::Quoted, fewer), kNow,
         "Locate 6001 TSLA ×100: offer ×80 0.03/share, 2.40 total, expires in 58 s"},
        {locate(ShortLocateStatus::Quoted, fine), kNow,
         "Locate 6001 TSLA ×100: offer 0.0826/share, 8.26 total, expires in 58 s"},
        {locate(ShortLocateStatus::Quoted, ShortLocateQuote{"", 100, 0.03, 3.0}), kNow,
         "Locate 6001 TSLA ×100: offer 0.03/share, 3.00 total"},
        {locate(ShortLocateStatus::Quoted, ShortLocateQuote{"2024-02-30T13:27:38Z", 100, 0.03, 3.0}), kNow,
         "Locate 6001 TSLA ×100: offer 0.03/share, 3.00 total"},
        {locate(ShortLocateStatus::Quoted, ShortLocateQuote{"2024-05-01 13:27:38", 100, 0.03, 3.0}), kNow,
         "Locate 6001 TSLA ×100: offer 0.03/share, 3.00 total"},
        {locate(ShortLocateStatus::Pending), kNow, "Locate 6001 TSLA ×100: pending"},
        {locate(ShortLocateStatus::Accepted, kOffer), kNow, "Locate 6001 TSLA ×100: accepted"},
        {locate(ShortLocateStatus::Declined, kOffer), kNow, "Locate 6001 TSLA ×100: declined"},
        {locate(ShortLocateStatus::Expired, kOffer), kNow, "Locate 6001 TSLA ×100: expired"},
        {locate(ShortLocateStatus::Failed), kNow, "Locate 6001 TSLA ×100: refused by the platform"},
    };
    for (const Case& c : cases) EXPECT_EQ(tui::locate_text(c.locate, c.now), c.text);
}

// An empty optional means the key may act; otherwise it holds the message for the user. Expiry
// blocks only the accept: at kNow + 58 s, the very end of the offer, it is refused while the
// decline still goes through. A locate that is not Quoted refuses both, naming its status.
TEST(ShortLocateRules, OnlyALiveOfferOfTheSelectedLocateCanBeAccepted) {
    const ShortLocateRequest quoted = locate(ShortLocateStatus::Quoted, kOffer);
    const ShortLocateRequest pending = locate(ShortLocateStatus::Pending);
    const ShortLocateRequest accepted = locate(ShortLocateStatus::Accepted, kOffer);
    struct Case {
        const ShortLocateRequest* selected;
        Clock::time_point now;
        std::optional<std::string> accept, decline;
    } cases[] = {
        {nullptr, kNow, "Select a locate first (↑/↓)", "Select a locate first (↑/↓)"},
        {&quoted, kNow, std::nullopt, std::nullopt},
        {&quoted, kNow + 58s, "Locate 6001's offer has expired: it cannot be accepted", std::nullopt},
        {&pending, kNow, "Locate 6001 is Pending: no offer to accept", "Locate 6001 is Pending: no offer to decline"},
        {&accepted, kNow, "Locate 6001 is Accepted: no offer to accept", "Locate 6001 is Accepted: no offer to decline"},
    };
    for (const Case& c : cases) {
        // The first case has no locate, so the label for a failed check must not read through the
        // null pointer.
        const std::string name = c.selected ? to_string(c.selected->status) : "none";
        // Accepting depends on the time and takes the clock; declining is judged on the locate
        // alone.
        EXPECT_EQ(tui::why_not_accept(c.selected, c.now), c.accept) << name;
        EXPECT_EQ(tui::why_not_decline(c.selected), c.decline) << name;
    }
}

// Leading zeros are read as decimal, so "007" is 7. Each refusal gives zero shares and the same
// message, for an empty field as for a sign, a fraction or ten digits, one more than the window's
// field holds.
TEST(ShortLocateRules, AQuantityIsAWholeNumberOfSharesAboveZero) {
    const std::string refused = "Type a whole number of shares to locate";
    const std::pair<std::string, tui::LocateQuantity> cases[] = {
        {"100", {100, ""}}, {"007", {7, ""}},       {"", {0, refused}},  {"0", {0, refused}},
        {"1.5", {0, refused}}, {"-5", {0, refused}}, {"1234567890", {0, refused}},
    };
    for (const auto& [typed, wanted] : cases) {
        const tui::LocateQuantity got = tui::locate_quantity(typed);
        EXPECT_EQ(got.shares, wanted.shares) << typed;
        EXPECT_EQ(got.problem, wanted.problem) << typed;
    }
}

// The key is answered with a message alone: the window stays closed and the broker handle receives
// no call.
TEST(ShortLocateWindow, OnIbkrSaysTheBrokerLocatesItself) {
    TempHome home;
    tui::App app{test_config()};
    auto handle = std::make_shared<ScriptedHandle>();
    handle->name = "ibkr";
    app.session.handle = handle;
    app.session.broker_name = "ibkr";
    app.screen.active_symbol = "TSLA";
    tui::handle_key(app, ch('L'));
    EXPECT_EQ(app.screen.mode, tui::Mode::Normal);
    EXPECT_EQ(app.status_message(), "Short locates are a DXtrade service; IBKR locates shares itself");
    EXPECT_TRUE(handle->calls().empty());
}

// The window's keys on a scripted session: the field takes digits only, and
// with offers listed but none selected, "a" and "d" send nothing.
TEST(ShortLocateWindow, TakesDigitsAndAnswersOnlyASelectedLocate) {
    // Declared before the App, the home is destroyed after it.
    TempHome home;
    tui::App app{test_config()};
    busy_session(app);
    // The cast is unchecked: it holds only while busy_session installs a ScriptedHandle.
    auto handle = std::static_pointer_cast<ScriptedHandle>(app.session.handle);
    // With the clock held at kNow the offer has 58 s left throughout; by the real time it would be
    // long expired and "a" would be refused.
    app.clock = [] { return kNow; };
    // This locate is for TSLA while the window opens on XYZ, which lets the calls below show where
    // each takes its data from.
    app.state.shortLocates = {locate(ShortLocateStatus::Quoted, kOffer)};
    tui::handle_key(app, ch('L'));
    ASSERT_EQ(app.screen.mode, tui::Mode::Locates);
    EXPECT_EQ(app.locate_window.symbol, "XYZ");
    // The letter and the point are dropped, leaving "120". Backspace then makes it "12", and of
    // the ten zeros typed only seven fit into nine digits.
    type(app, "1x2.0");
    EXPECT_EQ(app.locate_window.quantity, "120");
    tui::handle_key(app, key(ui::KeyCode::Backspace));
    type(app, "0000000000");
    EXPECT_EQ(app.locate_window.quantity, "120000000") << "nine digits at most";

    for (char32_t answer : {U'a', U'd'}) {
        tui::handle_key(app, ch(answer));
        EXPECT_EQ(app.status_message(), "Select a locate first (↑/↓)");
    }
    // A turn runs before the calls are read, so that work left for the loop by the two keys would
    // show. The search for "locate" matches the accept and request calls alike.
    tui::process_turn(app);
    for (const std::string& call : handle->calls()) EXPECT_EQ(call.find("locate"), std::string::npos) << call;

    // Selected, its offer is accepted by its id; Enter asks for the typed quantity.
    tui::handle_key(app, key(ui::KeyCode::Down));
    tui::handle_key(app, ch('a'));
    tui::handle_key(app, key(ui::KeyCode::Enter));
    // Both keys were pressed without waiting in between, so the calls are read only once the desk
    // has no answer outstanding.
    ASSERT_TRUE(turn_until(app, [&] { return app.session.desk.unanswered().empty(); }));
    std::vector<std::string> locate_calls;
    for (const std::string& call : handle->calls()) {
        if (call.find("locate") != std::string::npos) locate_calls.push_back(call);
    }
    // The accept names the selected locate by id alone; the request takes the window's symbol and
    // the typed quantity, not the TSLA of the selected locate. The accept comes first, as its key
    // did.
    EXPECT_EQ(locate_calls, (std::vector<std::string>{"accept_short_locate 6001", "request_short_locate XYZ 120000000"}));
    tui::handle_key(app, key(ui::KeyCode::Esc));
    EXPECT_EQ(app.screen.mode, tui::Mode::Normal);
}

// The window against tavrik-sim's locate book; the platform and the screen
// read one clock, which only the test moves.
class LocatesAgainstSim : public ::testing::Test {
protected:
    // The key ring is checked before anything starts, so a skipped test has no server. The
    // platform's clock and the screen's both derive from now_ms, the screen's less screen_lag_ms:
    // with both raised by 31,000 the platform is 31 s on while the screen still reads the starting
    // time.
    void SetUp() override {
        if (!::tavrik::testing::clear_private_keyring()) GTEST_SKIP() << "no private key ring available";
        sim::DxTradeServerOptions options = still_market();
        options.hard_to_borrow = {"GME"};
        options.clock = [this] { return now_ms.load(); };
        server = std::make_unique<sim::DxTradeServer>(options);
        ASSERT_TRUE(server->start(0)) << server->last_error();
        const Status connected = connect_app_to_sim(app, *server);
        ASSERT_TRUE(connected.ok()) << connected.error().display();
        app.clock = [this] { return Clock::time_point(std::chrono::milliseconds(now_ms.load() - screen_lag_ms.load())); };
        app.screen.active_symbol = "TSLA";
    }

    // The client side is taken down before the server it talks to. This also runs after a skipped
    // SetUp, when the server pointer is still null.
    void TearDown() override {
        app.session.desk.close();
        app.session.event_rx.reset();
        app.session.handle.reset();
        if (server) server->stop();
    }

    // The window is opened only if it is not open yet, and the field is emptied first because it
    // may hold an earlier quantity. A failed assertion in here leaves only this helper, not the
    // calling test.
    void ask(const std::string& quantity) {
        if (app.screen.mode != tui::Mode::Locates) tui::handle_key(app, ch('L'));
        ASSERT_EQ(app.screen.mode, tui::Mode::Locates) << app.status_message();
        while (!app.locate_window.quantity.empty()) tui::handle_key(app, key(ui::KeyCode::Backspace));
        type(app, quantity);
        tui::handle_key(app, key(ui::KeyCode::Enter));
    }

    // Null when nothing is selected. The list changes as the platform's pushes are taken in, so
    // the tests copy the id and ask again after a turn rather than keep the pointer.
    const ShortLocateRequest* selected() const {
        return app.locate_window.selected ? tui::find_locate(app.state.shortLocates, *app.locate_window.selected)
                                          : nullptr;
    }

    // The selection is looked up afresh on each check. The injected clock stands still during the
    // wait, so no offer ages meanwhile.
    bool selected_is(ShortLocateStatus status) {
        return turn_until(app, [&] { return selected() && selected()->status == status; }, 10s);
    }

    // The offer of the selected locate, once the platform's next step made it.
    void wait_for_offer() {
        // The locate must be in the platform's book before the market steps; a step taken earlier
        // would have nothing to quote.
        ASSERT_TRUE(selected_is(ShortLocateStatus::Pending)) << app.status_message();
        server->step_market();
        ASSERT_TRUE(selected_is(ShortLocateStatus::Quoted)) << app.status_message();
    }

    // The issue of a locate counts here too, so a test that has asked once starts from one
    // request.
    std::vector<std::string> locate_requests() const {
        std::vector<std::string> out;
        for (const auto& r : server->requests()) {
            if (r.path().starts_with("/api/shortlocate/")) out.push_back(r.method + " " + r.target);
        }
        return out;
    }

    // The whole log is searched, since a message may already have been replaced in the status line
    // by a newer one.
    bool logged(const std::string& text) const {
        for (const tui::LoggedMessage& m : app.messages.entries()) {
            if (m.text == text) return true;
        }
        return false;
    }

    // Atomic because the server may read the clock from a thread other than the test's. Declared
    // before the server and the app, both values outlive the clock functions that read them.
    std::atomic<int64_t> now_ms{1'714'570'000'000};
    std::atomic<int64_t> screen_lag_ms{0};  // how far the screen's clock is behind the platform's
    TempHome home;
    std::unique_ptr<sim::DxTradeServer> server;
    tui::App app{test_config()};
};

TEST_F(LocatesAgainstSim, IssueQuotedAcceptAccepted) {
    ask("100");
    wait_for_offer();
    const std::string id = selected()->id;
    // Price and total are the simulator's to choose, so only their form is checked. The 30 s is
    // exact because the clock has not moved since the offer was made.
    const std::regex offer("Locate " + id + " TSLA ×100: offer [0-9.]+/share, [0-9.]+ total, expires in 30 s");
    EXPECT_TRUE(std::regex_match(app.status_message(), offer)) << app.status_message();
    EXPECT_TRUE(logged("Locate " + id + " TSLA ×100: pending"));

    // The window counts down by the clock.
    now_ms += 12'000;
    // No push is needed for the new text: 30 s less the 12 s just added leaves 18 s.
    tui::process_turn(app);
    EXPECT_NE(screen_text(app).find("18 s"), std::string::npos) << screen_text(app);

    tui::handle_key(app, ch('a'));
    ASSERT_TRUE(selected_is(ShortLocateStatus::Accepted)) << app.status_message();
    EXPECT_EQ(app.status_message(), "Locate " + id + " TSLA ×100: accepted");
    EXPECT_NE(screen_text(app).find("Accepted"), std::string::npos);
    const std::vector<std::string> requests = locate_requests();
    // The first request is the issue, the second the accept.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].find("/api/shortlocate/accept?"), std::string::npos);
    EXPECT_NE(requests[1].find("shortLocateOrderId=" + id), std::string::npos) << requests[1];
}

TEST_F(LocatesAgainstSim, DeclineDeclinesTheOffer) {
    ask("100");
    wait_for_offer();
    const std::string id = selected()->id;
    tui::handle_key(app, ch('d'));
    ASSERT_TRUE(selected_is(ShortLocateStatus::Declined)) << app.status_message();
    EXPECT_TRUE(logged("Locate " + id + " TSLA ×100: declined"));
    EXPECT_NE(locate_requests().back().find("/api/shortlocate/decline?"), std::string::npos);
    // The decline passes the id as locateId, where the accept uses shortLocateOrderId.
    EXPECT_NE(locate_requests().back().find("locateId=" + id), std::string::npos);
}

TEST_F(LocatesAgainstSim, AnExpiredOfferCannotBeAccepted) {
    ask("100");
    wait_for_offer();
    const std::string id = selected()->id;
    now_ms += 31'000;  // past the offer's 30 s; the platform has not said so yet
    tui::process_turn(app);
    // The locate is still Quoted in the list, as the platform has not stepped; the refusal comes
    // from comparing the expiry with the screen's clock.
    tui::handle_key(app, ch('a'));
    EXPECT_EQ(app.status_message(), "Locate " + id + "'s offer has expired: it cannot be accepted");
    tui::process_turn(app);
    // The one request is the issue.
    EXPECT_EQ(locate_requests().size(), 1u) << "nothing is sent for a lapsed offer";

    server->step_market();  // the platform lapses it too
    ASSERT_TRUE(selected_is(ShortLocateStatus::Expired));
    EXPECT_TRUE(logged("Locate " + id + " TSLA ×100: expired"));
}

// The screen's clock behind the platform's: the offer still counts down on
// screen, the platform refuses the accept with its reason and lapses it.
TEST_F(LocatesAgainstSim, AnOfferThePlatformHasLapsedIsRefusedWithItsReason) {
    ask("100");
    wait_for_offer();
    const std::string id = selected()->id;
    // Lag and clock rise by the same amount, so the screen still sees 30 s left, its own check
    // passes and the accept really goes out.
    screen_lag_ms = 31'000;
    now_ms += 31'000;
    tui::handle_key(app, ch('a'));
    ASSERT_TRUE(selected_is(ShortLocateStatus::Expired)) << app.status_message();
    // The new status and the answer to the accept are awaited separately; the message checked next
    // belongs to the answer.
    ASSERT_TRUE(turn_until(app, [&] { return app.session.desk.unanswered().empty(); }));
    EXPECT_EQ(app.status_message(),
              "Accept locate " + id + " TSLA: Refused: Locate " + id + " has no open offer (HTTP 409)");
    EXPECT_TRUE(logged("Locate " + id + " TSLA ×100: expired"));
}

TEST_F(LocatesAgainstSim, ARefusedIssueSaysThePlatformsReason) {
    app.screen.active_symbol = "AAPLX";
    ask("100");
    // An unknown symbol is refused in the direct answer and never enters the list, so there is no
    // selected locate to wait for.
    ASSERT_TRUE(turn_until(app, [&] { return app.session.desk.unanswered().empty(); }, 10s));
    EXPECT_EQ(app.status_message(), "Locate AAPLX ×100: Refused: Unknown instrument AAPLX (HTTP 404)");
    EXPECT_TRUE(app.state.shortLocates.empty());

    // A locate the provider cannot fill is refused by a later push.
    app.screen.active_symbol = "GME";
    // Closing the window makes ask open it again, now on GME, which the fixture lists as hard to
    // borrow: the issue is taken as pending and fails at the next step.
    tui::handle_key(app, key(ui::KeyCode::Esc));
    ask("100");
    ASSERT_TRUE(selected_is(ShortLocateStatus::Pending));
    server->step_market();
    ASSERT_TRUE(selected_is(ShortLocateStatus::Failed));
    EXPECT_EQ(app.status_message(), "Locate " + selected()->id + " GME ×100: refused by the platform");
}

TEST_F(LocatesAgainstSim, TheSelectedLocateIsAnsweredNeverTheFirst) {
    ask("100");
    ASSERT_TRUE(selected_is(ShortLocateStatus::Pending));
    const std::string older = selected()->id;
    ask("50");
    // A new request moves the selection to itself, so a changed id shows that the second locate
    // has arrived.
    ASSERT_TRUE(turn_until(app, [&] { return selected() && selected()->id != older; }, 10s));
    const std::string newer = selected()->id;
    server->step_market();
    // Both must hold an open offer before the key is pressed; with only one quoted, answering the
    // wrong locate could go unnoticed.
    ASSERT_TRUE(turn_until(app, [&] {
        return std::all_of(app.state.shortLocates.begin(), app.state.shortLocates.end(),
                           [](const ShortLocateRequest& l) { return l.status == ShortLocateStatus::Quoted; });
    }, 10s));

    tui::handle_key(app, key(ui::KeyCode::Down));  // newest first: down from the newer is the older
    ASSERT_EQ(app.locate_window.selected, older);
    tui::handle_key(app, ch('a'));
    ASSERT_TRUE(selected_is(ShortLocateStatus::Accepted));
    // The newer offer must be untouched, and the request must carry the older id.
    EXPECT_EQ(tui::find_locate(app.state.shortLocates, newer)->status, ShortLocateStatus::Quoted);
    EXPECT_NE(locate_requests().back().find("shortLocateOrderId=" + older), std::string::npos);
}

}  // namespace
}  // namespace tavrik::test
