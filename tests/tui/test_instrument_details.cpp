// An instrument's details ("i"): how its trading hours read in the local
// zone, what the card says and how a record read afresh joins the one the
// session knew (pure rules, table-tested); then the popup through the order
// desk against tavrik-sim on both back-ends — asked once per symbol per
// session, the same record the trade rules round to, and an unknown symbol
// said as such.

#include <gtest/gtest.h>

#include <algorithm>

#include <date/tz.h>

#include "core/ibkr/connect.h"
#include "sim/dxtrade/server.h"
#include "sim/tws/gateway.h"
#include "tests/support/private_keyring.h"
#include "tests/tui/ibkr_sim_app.h"
#include "tests/tui/scripted_broker.h"
#include "tests/tui/sim_app.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/connection.h"
#include "tui/model/instrument_card.h"
#include "tui/model/trade_steps.h"
#include "tui/model/trading_hours.h"
#include "tui/run_loop.h"

namespace tavrik::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// 2024-05-01 13:26:40 UTC, a Wednesday; 2024-05-05 is a Sunday.
const Clock::time_point kWednesday{std::chrono::seconds(1'714'570'000)};
// Four days of 24 hours later, at the same time of day in UTC: 5 May, 13:26:40.
const Clock::time_point kSunday = kWednesday + std::chrono::hours(24 * 4);

// locate_zone throws for a name it doesn't know, so a misspelt zone fails the test instead of
// passing as the null pointer that stands for UTC in the cases.
const date::time_zone* zone(const char* name) { return date::locate_zone(name); }

// Both forms start with a line for today, worked out from the given time. New York is four hours
// behind UTC in May, so 09:30 reads 13:30, and 15:30 in Berlin; in January it is five hours
// behind, and the same opening reads 14:30.
TEST(TradingHours, ReadInTheLocalZoneWithTodaysSessionFirst) {
    // The weekly pattern carries its zone in its own text, while the dated sessions rely on the
    // zone name passed beside them. That is why zone_name is empty in the pattern's cases.
    const std::string week = "Mon-Fri 09:30-16:00 America/New_York";
    const std::string dated = "20240501:0400-20240501:2000; 20240502:0930-20240502:1600";
    struct Case {
        const char* name;
        std::string hours;
        std::string zone_name;
        Clock::time_point now;
        const date::time_zone* local;
        std::vector<std::string> lines;
    } cases[] = {
        {"a weekday of the pattern, in UTC", week, "", kWednesday, nullptr, {"Today  13:30–20:00", week}},
        {"the same session in Berlin", week, "", kWednesday, zone("Europe/Berlin"), {"Today  15:30–22:00", week}},
        {"a day the pattern leaves out", week, "", kSunday, nullptr, {"Today  closed", week}},
        {"TWS's dated sessions in the listing's zone", dated, "US/Eastern", kWednesday, nullptr,
         {"Today  08:00–00:00", "Wed 01 May  08:00–00:00", "Thu 02 May  13:30–20:00"}},
        {"TWS's closed day", "20240501:CLOSED;20240502:0930-20240502:1600", "US/Eastern", kWednesday, nullptr,
         {"Today  closed", "Wed 01 May  closed", "Thu 02 May  13:30–20:00"}},
        {"dated sessions without today", "20250115:0930-20250115:1600", "US/Eastern", kWednesday, nullptr,
         {"Today  not listed", "Wed 15 Jan  14:30–21:00"}},
        {"a form not understood, as given", "24/7", "", kWednesday, nullptr, {"24/7"}},
        {"with the zone it is written in", "weekdays", "US/Eastern", kWednesday, nullptr, {"weekdays", "(US/Eastern)"}},
        {"a zone nobody knows", "Mon-Fri 09:30-16:00 Mars/Olympus", "", kWednesday, nullptr,
         {"Mon-Fri 09:30-16:00 Mars/Olympus"}},
    };
    for (const Case& c : cases) {
        // A pattern is repeated as written under today's line, and dated sessions get a line for
        // each date. Text that can't be read, or whose zone is unknown, comes back unchanged and
        // without a line for today.
        EXPECT_EQ(tui::trading_hours_lines(c.hours, c.zone_name, c.now, c.local), c.lines) << c.name;
    }
}

// The record both brokers' cases start from. It has a tick but no precision, quantity step, lot or
// extra fields, so each test adds just what it is about.
Instrument listed(const char* symbol) {
    Instrument i;
    i.symbol = symbol;
    i.description = "Microsoft Corp.";
    i.type = "Stock";
    i.currency = "USD";
    i.priceIncrement = 0.01;
    return i;
}

// A label that isn't on the card gives a text naming it, so a missing line can't be mistaken for
// an empty value and the failure says which one it was.
std::string card_value(const std::vector<tui::CardLine>& card, const std::string& label) {
    for (const tui::CardLine& line : card) {
        if (line.label == label) return line.value;
    }
    return "(no " + label + ")";
}

TEST(InstrumentCard, SaysWhatEachBrokerGivesAndNothingItDoesNot) {
    Instrument dx = listed("MSFT");
    dx.precision = 2;
    dx.quantityIncrement = 1;
    dx.lotSize = 100;
    dx.additionalFields = std::map<std::string, std::string>{{"exchange", "NASDAQ"}, {"shortable", "false"}};
    // The null zone means UTC, which is why the hours line is looked up under the label "Hours
    // UTC" below.
    const auto dx_card = tui::instrument_card(dx, "dxtrade", kWednesday, nullptr);
    EXPECT_EQ(card_value(dx_card, "Tick"), "0.01 (2 decimals)");
    EXPECT_EQ(card_value(dx_card, "Qty step"), "1, lot 100");
    EXPECT_EQ(card_value(dx_card, "Exchange"), "NASDAQ");
    EXPECT_EQ(card_value(dx_card, "Shorting"), "not shortable: no shares to borrow");
    EXPECT_EQ(card_value(dx_card, "Hours UTC"), "not given");

    Instrument tws = listed("MSFT");
    // Without a tick the card says so and doesn't work one out from the decimals. It still shows
    // two decimals, though this record sets no precision.
    tws.priceIncrement.reset();
    const auto tws_card = tui::instrument_card(tws, "ibkr", kWednesday, nullptr);
    EXPECT_EQ(card_value(tws_card, "Tick"), "not given (2 decimals)");
    EXPECT_EQ(card_value(tws_card, "Qty step"), "not given");
    EXPECT_EQ(card_value(tws_card, "Exchange"), "not given");
    // The shorting line depends on the broker's name: this record has no shortable field, and the
    // answer is still a definite one.
    EXPECT_EQ(card_value(tws_card, "Shorting"), "IBKR locates shares itself");
}

TEST(InstrumentCard, ARecordReadAfreshKeepsWhatTheSessionKnewAndItLacks) {
    Instrument from_feed;  // the IBKR quote feed's: its tick and whole shares
    from_feed.symbol = "MSFT";
    from_feed.priceIncrement = 0.05;
    from_feed.quantityIncrement = 1;
    from_feed.additionalFields = std::map<std::string, std::string>{{"exchange", "NASDAQ"}};
    Instrument fetched = listed("MSFT");
    fetched.additionalFields = std::map<std::string, std::string>{{"timeZoneId", "US/Eastern"}};

    // The order of the arguments matters: the record already known comes first, the fresh one
    // second. The tick of 0.05 therefore gives way to 0.01, while the quantity step of 1 stays
    // because the fresh record has none.
    const Instrument merged = tui::merged_instrument(from_feed, fetched);
    EXPECT_EQ(merged.priceIncrement, 0.01) << "what was read afresh wins";
    EXPECT_EQ(merged.quantityIncrement, 1.0) << "what it lacks is kept";
    EXPECT_EQ(merged.description, "Microsoft Corp.");
    const std::map<std::string, std::string> fields{{"exchange", "NASDAQ"}, {"timeZoneId", "US/Eastern"}};
    // The extra fields are joined key by key. Replacing the map as a whole would lose the
    // exchange, which only the older record has.
    EXPECT_EQ(merged.additionalFields, fields);
}

// A 404 from DXtrade and two different texts from TWS all end in the same words. Other failures
// keep their own text behind the symbol, so an outage doesn't read as a wrong symbol. "Contract
// details failed" stands in front of both kinds, so that prefix alone can't decide.
TEST(InstrumentCard, AnUnknownSymbolIsSaidAsSuchOnEitherBackEnd) {
    struct Case {
        Error error;
        std::string words;
    } cases[] = {
        {http_status_error(404, "http://127.0.0.1/api/instruments/info?symbol=AAPLX",
                           R"({"errorCode":"NOT_FOUND","description":"Unknown instrument AAPLX"})"),
         "AAPLX: no such instrument"},
        {Error::broker("Contract details failed: No security definition has been found for the request"),
         "AAPLX: no such instrument"},
        {Error::broker("No contract found for AAPLX"), "AAPLX: no such instrument"},
        {http_status_error(500, "http://h/x", "oops"), "Details of AAPLX: HTTP 500 from http://h/x: oops"},
        {Error::broker("Contract details failed: not connected"), "Details of AAPLX: Contract details failed: not connected"},
    };
    for (const Case& c : cases) EXPECT_EQ(tui::instrument_failure_text("AAPLX", c.error), c.words) << c.error.display();
}

// The popup's lines on screen, one row of text each.
std::string popup_text(tui::App& app) {
    std::string text;
    for (const std::string& row : screen(app, 120, 40)) text += row + "\n";
    return text;
}

// The ask waits on the order desk, never on the loop: the popup says it is
// asking meanwhile. The answer is filed under the symbol asked, kept for
// the session, and a new session asks again.
TEST(InstrumentDetailsOnTheDesk, AskedOffTheLoopKeptForTheSessionAskedAgainInTheNext) {
    TempHome home;
    tui::App app{test_config()};
    busy_session(app);
    // The cast isn't checked at run time; it relies on busy_session having put a ScriptedHandle
    // into the session.
    auto handle = std::static_pointer_cast<ScriptedHandle>(app.session.handle);
    // The broker's answer is held back, so the state in between, when the popup has asked and
    // knows nothing yet, lasts long enough to be looked at.
    handle->hold("get_instrument_info");
    tui::handle_key(app, ch('i'));
    ASSERT_EQ(app.screen.mode, tui::Mode::Details);
    // Waits until the request has reached the broker. Looked at earlier, the list of callers below
    // might still be empty and its check would pass without testing anything.
    ASSERT_TRUE(handle->wait_held());
    EXPECT_NE(popup_text(app).find("Asking dxtrade for XYZ's details…"), std::string::npos) << popup_text(app);
    // A call made on this thread would mean that the key handler itself waits for the broker and
    // the screen freezes meanwhile.
    for (const std::thread::id caller : handle->callers()) EXPECT_NE(caller, std::this_thread::get_id());

    handle->release();
    // The answer gets into the popup through the loop's turns, so the turns have to keep running
    // until the symbol shows.
    ASSERT_TRUE(turn_until(app, [&] { return popup_text(app).find("Symbol    XYZ") != std::string::npos; }))
        << popup_text(app);
    EXPECT_NE(popup_text(app).find("Tick      not given (2 decimals)"), std::string::npos) << popup_text(app);
    tui::handle_key(app, key(ui::KeyCode::Esc));
    tui::handle_key(app, ch('i'));
    tui::process_turn(app);
    // Closing, opening again and taking another turn has added no second request: the popup was
    // filled from the record kept by symbol.
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"get_instrument_info XYZ"});

    ScriptedSession next = scripted_session(state_with_accounts({account("A1", true)}));
    // What the old session learned must not answer for the new one, so adopting a session empties
    // the store at once, before any further turn.
    tui::adopt_session(app, std::move(next.session));
    EXPECT_TRUE(app.instrument_details.by_symbol.empty()) << "a new session asks again";
}

// The same rules against tavrik-sim, for each back-end: "i" on MSFT shows its
// tick, asks once, and the trade rules read the same record.
class DetailsAgainstSim : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed. The simulated broker belongs to the derived
    // class and would go before the app in this one, so the session has to be closed here, while
    // its broker still exists.
    void TearDown() override { close_app_session(app); }

    // Takes turns and redraws until the words are on screen, for up to ten seconds, since the
    // answer comes from a server and not from a script.
    bool shown(const std::string& words) {
        return turn_until(app, [&] { return popup_text(app).find(words) != std::string::npos; }, 10s);
    }

    // A failed ASSERT here leaves only this helper, not the test that called it; the test goes on
    // to its next check.
    void open_on(const std::string& symbol) {
        app.screen.active_symbol = symbol;
        tui::handle_key(app, ch('i'));
        ASSERT_EQ(app.screen.mode, tui::Mode::Details) << app.status_message();
    }

    TempHome home;
    tui::App app{test_config()};
};

class DxTradeDetailsAgainstSim : public DetailsAgainstSim {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown runs all the same. The
        // server is then still null, hence the check there.
        if (!::tavrik::testing::clear_private_keyring()) GTEST_SKIP() << "no private key ring available";
        server = std::make_unique<sim::DxTradeServer>(still_market());
        ASSERT_TRUE(server->start(0)) << server->last_error();
        const Status connected = connect_app_to_sim(app, *server);
        ASSERT_TRUE(connected.ok()) << connected.error().display();
    }
    void TearDown() override {
        // The session is closed first, while the server can still answer it; only then does the
        // server stop.
        DetailsAgainstSim::TearDown();
        if (server) server->stop();
    }

    // Counts what reached the server by its own log, so a repeated request shows up whatever the
    // app believes it has asked.
    size_t info_requests() const {
        const auto log = server->requests();
        return size_t(std::count_if(log.begin(), log.end(),
                                    [](const sim::LoggedRequest& r) { return r.path() == "/api/instruments/info"; }));
    }

    std::unique_ptr<sim::DxTradeServer> server;
};

TEST_F(DxTradeDetailsAgainstSim, ShowsTheTickAsksOnceAndTheTradeRulesUseTheSameRecord) {
    app.state.instruments.clear();  // nothing pushed yet: the details are the first word of MSFT's tick
    open_on("MSFT");
    ASSERT_TRUE(shown("Tick      0.01 (2 decimals)")) << popup_text(app);
    const std::string text = popup_text(app);
    EXPECT_NE(text.find("Exchange  NASDAQ"), std::string::npos) << text;
    EXPECT_NE(text.find("Shorting  shortable — locate shares first (L)"), std::string::npos) << text;
    // Only the start of the line is checked. No fixed time is passed here, so the rest may depend
    // on when the test runs.
    EXPECT_NE(text.find("Today  "), std::string::npos) << text;
    // The instruments were cleared above, so this tick can only have come in since. The trade
    // rules read it from the app's state, not from the popup's text.
    EXPECT_EQ(tui::trade_steps(app.state, "MSFT").tick, 0.01);

    tui::handle_key(app, key(ui::KeyCode::Esc));
    EXPECT_EQ(app.screen.mode, tui::Mode::Normal);
    open_on("MSFT");
    tui::process_turn(app);
    // Two views of the same rule: nothing is waiting on the desk, and the server has seen one
    // request. A second question only just queued would show in the first check before it could
    // show in the second.
    EXPECT_TRUE(app.session.desk.unanswered().empty()) << "asked once per symbol per session";
    EXPECT_EQ(info_requests(), 1u);
}

// A failure isn't kept as a record is: a symbol that wasn't found goes to the server again when
// the popup is next opened.
TEST_F(DxTradeDetailsAgainstSim, AnUnknownSymbolSaysSoAndIsAskedAgainNextTime) {
    open_on("AAPLX");
    ASSERT_TRUE(shown("AAPLX: no such instrument")) << popup_text(app);
    EXPECT_EQ(app.status_message(), "AAPLX: no such instrument");
    tui::handle_key(app, key(ui::KeyCode::Esc));
    open_on("AAPLX");
    // Waits for the second request and for its answer, so the test doesn't end with a question
    // still open on the desk.
    ASSERT_TRUE(turn_until(app, [&] { return info_requests() == 2 && app.session.desk.unanswered().empty(); }, 10s));
}

// The same popup over the TWS connection. No key ring is needed here, and the base class's
// TearDown is enough: it closes the session before the gateway is destroyed with the fixture.
class IbkrDetailsAgainstSim : public DetailsAgainstSim {
protected:
    void SetUp() override {
        sim::TwsGatewayOptions options;
        options.step_interval = 0ms;
        options.quote_interval = 0ms;
        gateway = std::make_unique<sim::TwsGateway>(options);
        ASSERT_TRUE(gateway->start(0)) << gateway->last_error();
        const Status connected = connect_app_to_gateway(app, *gateway);
        ASSERT_TRUE(connected.ok()) << connected.error().display();
    }

    std::unique_ptr<sim::TwsGateway> gateway;
};

TEST_F(IbkrDetailsAgainstSim, ShowsTheContractDetailsWithTheListingAndItsHours) {
    open_on("MSFT");
    ASSERT_TRUE(shown("Tick      0.01 (2 decimals)")) << popup_text(app);
    const std::string text = popup_text(app);
    EXPECT_NE(text.find("Exchange  NASDAQ"), std::string::npos) << text;
    EXPECT_NE(text.find("Qty step  1"), std::string::npos) << text;
    // The wording comes from the broker in use, where the DXtrade test above expects a hint to
    // locate shares first.
    EXPECT_NE(text.find("Shorting  IBKR locates shares itself"), std::string::npos) << text;
    // The gateway's sessions are dated in January 2025, in US/Eastern.
    EXPECT_NE(text.find("Wed 15 Jan  "), std::string::npos) << text;
    // As with DXtrade, the tick on the card and the one that prices are rounded to have to agree.
    EXPECT_EQ(tui::trade_steps(app.state, "MSFT").tick, 0.01);
}

TEST_F(IbkrDetailsAgainstSim, AnUnknownSymbolSaysSo) {
    open_on("AAPLX");
    // Here the refusal comes from the gateway in TWS's own form, not as an HTTP status, and has to
    // end in the same words.
    ASSERT_TRUE(shown("AAPLX: no such instrument")) << popup_text(app);
}

}  // namespace
}  // namespace tavrik::test
