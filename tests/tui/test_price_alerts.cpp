// Price alerts: the rules from values (the side an alert is set on, when a
// last fires it, the refusals, the marks), then the popup's keys and the
// loop firing it once, with the configuration saved to the throwaway HOME.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "tests/tui/scripted_broker.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/quote_requests.h"
#include "tui/model/price_alerts.h"

namespace tavrik::test {
namespace {

using tui::App;
using namespace std::chrono_literals;

// The rule tests pass plain values to the side, due, creation and wording functions, so no App is
// needed. The fixture tests then drive a whole App: keys create or delete alerts in
// app.config.alerts, and process_turn compares the waiting ones with the lasts in
// app.state.quotes. The fired flag on the alert ties both halves together: once set and saved, it
// keeps the alert quiet through later turns and new session state. A test therefore places the
// last first, then presses a key or runs a turn, and only then reads messages, bells, flashes or
// the saved file.
constexpr AlertSide kAbove = AlertSide::Above;
constexpr AlertSide kBelow = AlertSide::Below;

// The comparison is strict on both sides: 105.0 against a last of 101.2 is Above, 98.0 is Below.
// Equality, a missing last and NaN give an empty optional, so a caller must check before using the
// side.
TEST(PriceAlertRules, TheSideIsWhereThePriceIsFromTheLast) {
    const struct {
        double price;
        std::optional<double> last;
        std::optional<AlertSide> side;
    } cases[] = {
        {105.0, 101.2, kAbove},
        {98.0, 101.2, kBelow},
        {101.2, 101.2, std::nullopt},          // at the last: it would fire at once
        {105.0, std::nullopt, std::nullopt},   // no last yet: no side to take
        {1.08506, 1.08505, kAbove},            // a fifth decimal is a side
        {105.0, NAN, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.price);
        EXPECT_EQ(tui::alert_side(c.price, c.last), c.side);
    }
}

// Firing includes the price itself and needs no earlier last. A jump from below 105 straight to
// 112.4 is due from the current value alone, so a gap between two updates can't lose the alert.
TEST(PriceAlertRules, TheLastFiresItAtOrThroughThePriceFromItsSide) {
    const PriceAlert above{"AAPL", 105.0, kAbove, false};
    const PriceAlert below{"AAPL", 98.0, kBelow, false};
    // The touch at 105.0 - 1e-12 must count while 104.99 must not, so the comparison needs a small
    // tolerance: wider than rounding noise, much narrower than a cent.
    const struct {
        const char* what;
        PriceAlert alert;
        std::optional<double> last;
        bool due;
    } cases[] = {
        {"still below an alert above", above, 104.99, false},
        {"crossing up from below", above, 105.01, true},
        {"an exact touch from below", above, 105.0, true},
        {"a touch read from text a bit under", above, 105.0 - 1e-12, true},
        {"a gap through it", above, 112.4, true},
        {"still above an alert below", below, 98.01, false},
        {"crossing down from above", below, 97.99, true},
        {"an exact touch from above", below, 98.0, true},
        {"a gap down through it", below, 80.0, true},
        {"no last yet", above, std::nullopt, false},
        {"fired already: never again", PriceAlert{"AAPL", 105.0, kAbove, true}, 106.0, false},
        {"fired already, below", PriceAlert{"AAPL", 98.0, kBelow, true}, 97.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tui::alert_due(c.alert, c.last), c.due);
    }
}

// The result holds positions in the given vector, in its order. They go stale when alerts are
// inserted or erased before they are used.
TEST(PriceAlertRules, DueAlertsAreTheWaitingOnesWhoseSymbolsLastReachedThem) {
    const std::vector<PriceAlert> alerts{
        {"AAPL", 105.0, kAbove, false}, {"AAPL", 98.0, kBelow, false}, {"MSFT", 400.0, kAbove, true},
        {"MSFT", 390.0, kBelow, false}, {"NVDA", 900.0, kAbove, false},
    };
    std::unordered_map<std::string, PriceQuote> quotes;
    // A last of 105.2 is through the alert above 105 (index 0) but nowhere near the one below 98
    // (index 1), so just one of the two AAPL alerts is due.
    quotes["AAPL"] = quote("AAPL", 105.1, 105.3, 105.2);
    quotes["MSFT"] = quote("MSFT", 405.0, 405.2, 405.1);  // its alert above fired before
    quotes["NVDA"] = quote("NVDA", 950.0, 951.0);           // bid and ask only: no last, no fire
    EXPECT_EQ(tui::due_alerts(alerts, quotes), (std::vector<size_t>{0}));
    // At 389 the alert below 390 (index 3) becomes due. Index 0 is reported again because
    // due_alerts marks nothing itself; setting the fired flag is left to its caller.
    quotes["MSFT"].last = 389.0;
    EXPECT_EQ(tui::due_alerts(alerts, quotes), (std::vector<size_t>{0, 3}));
    // A symbol without an entry in the map is treated like one without a last: its alert keeps
    // waiting.
    EXPECT_TRUE(tui::due_alerts(alerts, {}).empty());
}

TEST(PriceAlertRules, ANewAlertTakesItsSideOrSaysWhyNot) {
    // One waiting and one fired alert on the same symbol show that only a waiting one blocks a
    // duplicate.
    const std::vector<PriceAlert> kept{{"AAPL", 105.0, kAbove, false}, {"AAPL", 98.0, kBelow, true}};
    const struct {
        std::optional<double> price;
        std::optional<double> last;
        // Holds either the finished alert, with its side chosen and fired false, or the sentence
        // that tells the user why there is none.
        std::variant<PriceAlert, std::string> made;
    } cases[] = {
        {110.0, 101.2, PriceAlert{"AAPL", 110.0, kAbove, false}},
        {99.5, 101.2, PriceAlert{"AAPL", 99.5, kBelow, false}},
        {std::nullopt, 101.2, std::string("Alert price must be a number above 0")},
        {0.0, 101.2, std::string("Alert price must be a number above 0")},
        {-3.0, 101.2, std::string("Alert price must be a number above 0")},
        {110.0, std::nullopt, std::string("No last price for AAPL yet — an alert's side is set from it")},
        {101.2, 101.2, std::string("AAPL last is 101.20 — set the alert above or below it")},
        {105.0, 101.2, std::string("Alert AAPL ≥ 105.00 is already set")},
        // The one at 98 fired: the same alert may be set again.
        {98.0, 101.2, PriceAlert{"AAPL", 98.0, kBelow, false}},
    };
    for (const auto& c : cases) {
        // A missing price has no number to print, so the trace shows -1 for it.
        SCOPED_TRACE(c.price.value_or(-1));
        // Comparing the variants also compares which alternative they hold, so a refusal can't
        // pass for an alert.
        EXPECT_EQ(tui::new_alert("AAPL", c.price, c.last, kept), c.made);
    }
}

TEST(PriceAlertRules, MarksAndWords) {
    // Two decimals are the minimum, not a rounding: 0.1 is padded to 0.10, while 1.08505 keeps its
    // five so that the text still names the exact trigger price.
    EXPECT_EQ(tui::alert_price_text(105.0), "105.00");
    EXPECT_EQ(tui::alert_price_text(1.08505), "1.08505");
    EXPECT_EQ(tui::alert_price_text(0.1), "0.10");
    EXPECT_EQ(tui::alert_mark({"AAPL", 105.0, kAbove, false}), "≥105.00");
    EXPECT_EQ(tui::alert_mark({"AAPL", 98.5, kBelow, false}), "≤98.50");
    // With a last of 101, the AAPL alerts lie 9, 2 and 0.5 away. The closest one has fired, so it
    // would lead the marks if fired alerts were not skipped.
    const std::vector<PriceAlert> alerts{{"AAPL", 110.0, kAbove, false},
                                         {"MSFT", 1.0, kAbove, false},
                                         {"AAPL", 99.0, kBelow, false},
                                         {"AAPL", 100.5, kAbove, true}};
    // Waiting ones only, the nearest to the last first.
    EXPECT_EQ(tui::watch_alert_marks(alerts, "AAPL", 101.0).all, "≤99.00 ≥110.00");
    // The short form keeps the nearest mark and counts the other waiting ones, here the single one
    // at 110.
    EXPECT_EQ(tui::watch_alert_marks(alerts, "AAPL", 101.0).nearest, "≤99.00 +1");
    // Without a last there is no distance to sort by, so the marks stay in the order of the list.
    EXPECT_EQ(tui::watch_alert_marks(alerts, "AAPL", std::nullopt).all, "≥110.00 ≤99.00");
    EXPECT_EQ(tui::watch_alert_marks(alerts, "MSFT", 1.0).all, "≥1.00");
    EXPECT_EQ(tui::watch_alert_marks(alerts, "MSFT", 1.0).nearest, "") << "one mark has no shorter form";
    EXPECT_EQ(tui::watch_alert_marks(alerts, "NVDA", 1.0).all, "");
    // AAPL has two waiting alerts but is named once, in order of first appearance.
    EXPECT_EQ(tui::armed_alert_symbols(alerts), (std::vector<std::string>{"AAPL", "MSFT"}));
    // Unlike the marks, this includes the fired alert at index 3, since the popup lists fired
    // alerts too.
    EXPECT_EQ(tui::alerts_of(alerts, "AAPL"), (std::vector<size_t>{0, 2, 3}));
    EXPECT_EQ(tui::alert_fired_text({"AAPL", 105.0, kAbove, false}, 105.02), "Alert AAPL ≥ 105.00: last 105.02");
    EXPECT_EQ(tui::alert_set_text({"AAPL", 98.0, kBelow, false}, 101.2), "Alert set: AAPL ≤ 98.00 (last 101.20)");
}

// An App on XYZ with its last at 100, a clock that the test moves, and the
// configuration saved to a private HOME.
class PriceAlerts : public ::testing::Test {
protected:
    void SetUp() override {
        // The app reads the fixture's now through this lambda, so adding to now moves the app's
        // time without sleeping.
        app.clock = [this] { return now; };
        app.screen.active_symbol = "XYZ";
        app.state.quotes["XYZ"] = quote("XYZ", 99.9, 100.1, 100.0);
    }
    // Reads the file back from disk, so a change that reached only app.config is caught.
    std::vector<PriceAlert> saved_alerts() {
        const auto saved = load_config(*default_config_path());
        // The error is read only if the check fails, as the streamed text isn't evaluated
        // otherwise. The check doesn't stop the helper, hence the empty list returned below.
        EXPECT_TRUE(saved) << saved.error().display();
        return saved ? saved->alerts : std::vector<PriceAlert>{};
    }
    size_t alert_messages() const {
        size_t count = 0;
        for (const auto& entry : app.messages.entries()) count += entry.kind == tui::MessageKind::Alert;
        return count;
    }
    // Bid and ask stay as they were; alerts look at the last alone.
    void last(double price) { app.state.quotes["XYZ"].last = price; }

    // Declared before app so that the private HOME exists when the App is built and is still there
    // when it is destroyed.
    TempHome home;
    std::chrono::system_clock::time_point now{std::chrono::seconds(1'714'570'000)};
    App app{test_config()};
};

TEST_F(PriceAlerts, ASetsAnAlertAboveTheLastWatchesItsSymbolAndSavesIt) {
    tui::handle_key(app, ch('A'));
    ASSERT_EQ(app.screen.mode, tui::Mode::PriceAlert);
    type(app, "10x5.5");  // a letter is no part of a price
    EXPECT_EQ(app.price_alerts.form.price, "105.5");
    tui::handle_key(app, key(ui::KeyCode::Enter));
    EXPECT_EQ(app.screen.mode, tui::Mode::Normal);
    const std::vector<PriceAlert> expected{{"XYZ", 105.5, kAbove, false}};
    EXPECT_EQ(app.config.alerts, expected);
    EXPECT_EQ(app.status_message(), "Alert set: XYZ ≥ 105.50 (last 100.00) — XYZ joins the watchlist");
    EXPECT_EQ(app.config.watchlist.symbols, std::vector<std::string>{"XYZ"});
    // Enter itself writes the file; no turn of the loop or orderly exit is needed to keep the
    // alert.
    EXPECT_EQ(saved_alerts(), expected);
    struct stat info {};
    ASSERT_EQ(::stat(default_config_path()->c_str(), &info), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner and
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PriceAlerts, ARefusalStaysInThePopup) {
    // A missing last doesn't keep the popup from opening; the refusal comes only on Enter, when
    // the side has to be chosen.
    app.state.quotes["XYZ"].last.reset();
    tui::handle_key(app, ch('A'));
    type(app, "105");
    tui::handle_key(app, key(ui::KeyCode::Enter));
    EXPECT_EQ(app.screen.mode, tui::Mode::PriceAlert);
    EXPECT_EQ(app.price_alerts.form.message, "No last price for XYZ yet — an alert's side is set from it");
    ASSERT_FALSE(app.messages.entries().empty());
    EXPECT_EQ(app.messages.entries().back().text, app.price_alerts.form.message) << "the log keeps the refusal";
    EXPECT_EQ(app.messages.entries().back().kind, tui::MessageKind::Refusal);
    EXPECT_TRUE(app.status_message().empty()) << "the popup says it, not the footer";
    EXPECT_TRUE(app.config.alerts.empty());
    tui::handle_key(app, key(ui::KeyCode::Esc));
    // With no symbol there is nothing to set an alert on, so no popup opens and the footer carries
    // the message instead.
    app.screen.active_symbol.reset();
    tui::handle_key(app, ch('A'));
    EXPECT_EQ(app.screen.mode, tui::Mode::Normal);
    EXPECT_EQ(app.status_message(), "No active symbol — navigate to a position or order first");
}

TEST_F(PriceAlerts, AOnASymbolWithAlertsListsThemAndDDeletesTheSelectedOne) {
    // The MSFT alert sits between the two on XYZ, so the second row of the popup is index 2 of the
    // configuration. Deleting by row number would remove the wrong alert.
    app.config.alerts = {{"XYZ", 110.0, kAbove, false}, {"MSFT", 1.0, kAbove, false}, {"XYZ", 90.0, kBelow, true}};
    tui::handle_key(app, ch('A'));
    ui::Buffer buf(ui::Rect{0, 0, 120, 40});
    tui::render(buf, app);
    const std::vector<std::string> rows = popup_rows(buf, " Price Alert ");
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "  Alerts on XYZ (2)"), rows.end()) << ::testing::PrintToString(rows);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "  ≥110.00       waiting"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "  ≤90.00        fired"), rows.end());

    tui::handle_key(app, key(ui::KeyCode::Down));  // the fired one
    tui::handle_key(app, ch('d'));
    EXPECT_EQ(app.config.alerts, (std::vector<PriceAlert>{{"XYZ", 110.0, kAbove, false}, {"MSFT", 1.0, kAbove, false}}));
    EXPECT_EQ(app.price_alerts.form.message, "Alert removed: XYZ ≤ 90.00");
    EXPECT_EQ(app.screen.mode, tui::Mode::PriceAlert);
    tui::handle_key(app, key(ui::KeyCode::Delete));  // the selection moved up to the one left
    EXPECT_EQ(app.config.alerts, (std::vector<PriceAlert>{{"MSFT", 1.0, kAbove, false}}));
    EXPECT_EQ(saved_alerts(), app.config.alerts);
    tui::handle_key(app, ch('d'));  // none left: nothing happens
    EXPECT_EQ(app.config.alerts.size(), 1u);
}

TEST_F(PriceAlerts, TheLoopFiresItOnceAndAReconnectDoesNotFireItAgain) {
    app.config.tui.alerts = AlertMode::Both;
    app.config.watchlist.symbols = {"XYZ"};
    app.config.alerts = {{"XYZ", 101.0, kAbove, false}};
    // At 100 the alert above 101 isn't due, so this turn proves that merely having it in the
    // configuration rings nothing.
    tui::process_turn(app);
    EXPECT_EQ(alert_messages(), 0u);

    last(101.05);
    tui::process_turn(app);
    EXPECT_EQ(app.status_message(), "Alert XYZ ≥ 101.00: last 101.05");
    EXPECT_EQ(alert_messages(), 1u);
    EXPECT_EQ(app.screen.bells_due, 1);
    EXPECT_TRUE(app.config.alerts[0].fired);
    EXPECT_TRUE(saved_alerts()[0].fired) << "a restart does not fire it again";
    // Stops here if no flash began, since the check at the end that it is gone would then prove
    // nothing.
    ASSERT_TRUE(app.price_alerts.flashes.count("XYZ"));

    // Still above, and again after a new session's state with a fresh last.
    app.screen.bells_due = 0;
    last(102.0);
    tui::process_turn(app);
    // Replacing the state drops the quotes but not the alerts, which live in app.config with their
    // fired flag. The new last of 103.1 would otherwise fire the alert at 101 again.
    app.state = AppState{};
    app.state.quotes["XYZ"] = quote("XYZ", 103.0, 103.2, 103.1);
    tui::process_turn(app);
    EXPECT_EQ(alert_messages(), 1u);
    EXPECT_EQ(app.screen.bells_due, 0);

    // The flash ends after its time; the row is drawn plainly again.
    now += 3s;
    // Moving the clock alone removes nothing; the expired flash is dropped by a turn.
    tui::process_turn(app);
    EXPECT_TRUE(app.price_alerts.flashes.empty());
}

TEST_F(PriceAlerts, TheAlertsSettingDecidesTheBellAndTheFlashNotTheWords) {
    const struct {
        AlertMode mode;
        int bells;
        bool flash;
    } cases[] = {{AlertMode::Bell, 1, false}, {AlertMode::Flash, 0, true}, {AlertMode::Both, 1, true},
                 {AlertMode::Off, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(tavrik::to_config_string(c.mode));
        app.config.tui.alerts = c.mode;
        // Two alerts through at once ring one bell.
        app.config.alerts = {{"XYZ", 101.0, kAbove, false}, {"XYZ", 101.5, kAbove, false}};
        app.screen.bells_due = 0;
        app.price_alerts.flashes.clear();
        // A turn at 100, under both prices, leaves the alerts waiting, so what is counted below
        // comes from the move to 102.
        last(100.0);
        tui::process_turn(app);
        last(102.0);
        tui::process_turn(app);
        EXPECT_EQ(app.screen.bells_due, c.bells);
        EXPECT_EQ(app.price_alerts.flashes.count("XYZ") == 1, c.flash);
        // Both alerts fire in the same turn and the footer keeps the later one in the list,
        // whatever the mode.
        EXPECT_EQ(app.status_message(), "Alert XYZ ≥ 101.50: last 102.00");
    }
}

// An alert fires from its symbol's last: a waiting one's quote is asked for
// even when its symbol left the watchlist; a fired one's is not.
TEST_F(PriceAlerts, AWaitingAlertsSymbolIsQuotedOffTheWatchlistToo) {
    app.session.handle = std::make_shared<ScriptedHandle>();
    app.config.watchlist.symbols = {"MSFT"};
    app.config.alerts = {{"NVDA", 900.0, kAbove, false}, {"TSLA", 100.0, kBelow, true}, {"MSFT", 1.0, kBelow, false}};
    tui::request_quotes(app);
    // The active symbol comes first, then the watchlist, then symbols with waiting alerts. MSFT is
    // in both of the last two but is asked for once; TSLA's alert has fired and adds nothing.
    EXPECT_EQ(app.market.subscribed, (std::vector<std::string>{"XYZ", "MSFT", "NVDA"}));
    app.session.handle.reset();
}

}  // namespace
}  // namespace tavrik::test
