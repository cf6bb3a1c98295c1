// Every screen at 80×24, 120×40 and 200×60, compared with reviewed
// snapshots: the text once per size (and per theme where a theme changes
// words), and what each theme does to it as a layer of style letters (see
// snapshot.h for how to review and rewrite).

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/private_keyring.h"
#include "tests/tui/scripted_broker.h"
#include "tests/tui/snapshot.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/market_panes.h"
#include "tui/model/symbol_search.h"
#include "tui/view/palette.h"

namespace tavrik::test {
namespace {

using tui::App;
using tui::Theme;

struct Scene {
    const char* name;
    std::function<void(App&)> set_up;
};

void main_screen(App& app) {
    busy_session(app);
    app.config.hotkeys = default_hotkeys();
    app.messages.answer("Refreshed", app.clock());
}

// Five symbols, one unknown; AAPL's change against its previous close, MSFT's
// (which has none) since its first price at 09:31, which the title names.
void watchlist_screen(App& app) {
    main_screen(app);
    app.config.watchlist.symbols = {"XYZ", "AAPL", "MSFT", "BIGCO", "NOPE"};
    app.state.quotes["AAPL"] = quote("AAPL", 189.40, 189.55, 189.50);
    app.state.quotes["AAPL"].previousClose = 190.0;
    app.state.quotes["MSFT"] = quote("MSFT", 415.10, 415.30, 415.20);
    app.state.quotes["BIGCO"] = quote("BIGCO", 12345.60, 12346.10, 12345.90);
    constexpr int64_t k0931 = 1'704'187'860'000;  // 2024-01-02 09:31 UTC
    app.market.prices.record(quote("AAPL", 191.0, 191.0), k0931);
    app.market.prices.record(quote("MSFT", 400.0, 400.0), k0931);
    app.market.unknown_symbols.insert("NOPE");
}

// Two minutes of a price that climbs and falls back, for the chart.
void chart_screen(App& app) {
    main_screen(app);
    for (int i = 0; i < 240; ++i) {
        const double step = i < 120 ? i : 240 - i;
        app.market.prices.record(quote("XYZ", std::nullopt, std::nullopt, 188.80 + step * 0.005), 1'700'000'000'000 + i * 500);
    }
    tui::handle_key(app, ch('g'));
}

// XYZ's tape against its quote 189.10/189.20: prints at the ask, at the bid,
// between, one unreported and one past the limit band, a second apart.
void tape_prints(App& app) {
    events::Tape tape{"XYZ", {}};
    const double prices[] = {189.20, 189.10, 189.15, 189.25, 189.05, 189.20, 189.10, 189.20};
    for (int i = 0; i < 8; ++i) {
        events::TapePrint print{1'714'554'000'000 + i * 1000, prices[i], double(100 * (i + 1)), i % 2 ? "ARCA" : "NASDAQ"};
        if (i == 3) print.flags = events::TapePrint::kUnreported;
        if (i == 4) print.flags = events::TapePrint::kPastLimit;
        tape.prints.push_back(print);
    }
    BrokerEvent event = tape;
    tui::take_market_event(app, event);
}

// XYZ's book: five asks from the quote's 189.20 up, four bids from 189.10 down.
events::Book xyz_book() {
    events::Book book{"XYZ", {}, {}};
    for (int i = 0; i < 5; ++i) book.asks.push_back({189.20 + i * 0.01, double(200 + 300 * i), i % 2 ? "ARCA" : "NSDQ"});
    for (int i = 0; i < 4; ++i) book.bids.push_back({189.10 - i * 0.01, double(1500 - 300 * i), i % 2 ? "EDGX" : "ISLAND"});
    return book;
}

void book_up(App& app, events::Book book) {
    tui::handle_key(app, ch('l'));
    app.market_panes.asked.book = "XYZ";
    BrokerEvent event = std::move(book);
    tui::take_market_event(app, event);
}

// 2024-05-01 13:26:40 UTC, a Wednesday: New York's session is today.
const std::chrono::system_clock::time_point kSceneNow{std::chrono::seconds(1'714'570'000)};

// XYZ as a DXtrade platform describes it, already asked for this session.
void details_screen(App& app) {
    main_screen(app);
    app.clock = [] { return kSceneNow; };
    Instrument xyz;
    xyz.symbol = "XYZ";
    xyz.description = "XYZ Industries Inc.";
    xyz.type = "STOCK";
    xyz.subtype = "COMMON";
    xyz.currency = "USD";
    xyz.precision = 2;
    xyz.priceIncrement = 0.01;
    xyz.quantityIncrement = 1;
    xyz.lotSize = 1;
    xyz.tradingHours = "Mon-Fri 09:30-16:00 America/New_York";
    xyz.additionalFields = std::map<std::string, std::string>{{"exchange", "NASDAQ"}, {"shortable", "true"}};
    app.instrument_details.by_symbol["XYZ"] = {xyz, {}};
    tui::handle_key(app, ch('i'));
}

ShortLocateRequest scene_locate(std::string id, ShortLocateStatus status, int64_t quantity) {
    ShortLocateRequest locate;
    locate.id = std::move(id);
    locate.symbol = "XYZ";
    locate.requestedQuantity = quantity;
    locate.status = status;
    return locate;
}

// Three locates of the session: accepted, quoted with 58 s left (selected),
// and one just asked for; 100 typed for the next.
void locates_screen(App& app) {
    main_screen(app);
    app.clock = [] { return kSceneNow; };
    ShortLocateRequest accepted = scene_locate("6001", ShortLocateStatus::Accepted, 200);
    accepted.quote = ShortLocateQuote{"2024-05-01T13:20:00Z", 200, 0.0378, 7.56};
    ShortLocateRequest quoted = scene_locate("6002", ShortLocateStatus::Quoted, 100);
    quoted.quote = ShortLocateQuote{"2024-05-01T13:27:38Z", 100, 0.03, 3.00};
    app.state.shortLocates = {accepted, quoted, scene_locate("6003", ShortLocateStatus::Pending, 50)};
    app.state.shortLocateDestinations = {"LOCATE1", "ETB"};
    tui::handle_key(app, ch('L'));
    type(app, "100");
    tui::handle_key(app, key(ui::KeyCode::Down));
    tui::handle_key(app, key(ui::KeyCode::Down));
}

SymbolSuggest suggest(std::string symbol, std::string description, std::string type = "STOCK") {
    return SymbolSuggest{std::nullopt, std::move(symbol), std::move(description), std::move(type)};
}

// The broker's answer to `typed`, as the list shows it.
void answered(App& app, std::string_view typed, std::vector<SymbolSuggest> found) {
    tui::search_typed(app.symbol_search, typed);
    const std::optional<tui::SearchRequest> request = tui::search_due(app.symbol_search, app.clock());
    ASSERT_TRUE(request);
    tui::take_suggestions(app.symbol_search, request->seq, std::move(found));
}

// "AA" typed in the order form: eight of the broker's suggestions (one with
// a description too long for the list), the second chosen.
void order_entry_suggestions(App& app) {
    main_screen(app);
    tui::handle_key(app, ch('b'));
    app.screen.order_entry.symbol = "AA";
    app.screen.order_entry.focused_field = tui::OrderEntry::kSymbol;
    answered(app, "AA",
             {suggest("AA", "Alcoa Corp."), suggest("AAPL", "Apple Inc."), suggest("AAL", "American Airlines Group Inc."),
              suggest("AAON", "AAON Inc."), suggest("AAP", "Advance Auto Parts Inc."),
              suggest("AAXJ", "iShares MSCI All Country Asia ex Japan ETF and a description far too long", "ETF"),
              suggest("AAT", "American Assets Trust Inc."), suggest("AAN", "The Aaron's Company Inc.")});
    tui::move_choice(app.symbol_search, true);
    tui::move_choice(app.symbol_search, true);
}

// The / prompt: "MS" answered, "MSF" typed since and awaited.
void symbol_prompt(App& app) {
    main_screen(app);
    tui::handle_key(app, ch('/'));
    app.symbol_search.prompt_text = "MSF";
    answered(app, "MS", {suggest("MSFT", "Microsoft Corp."), suggest("MSTR", "MicroStrategy Inc.")});
    tui::search_typed(app.symbol_search, "MSF");
}

const std::vector<Scene>& scenes() {
    static const std::vector<Scene> all{
        {"main", main_screen},
        {"orders_focused",
         [](App& app) {
             main_screen(app);
             // A bracket: the entry works, its target and stop wait under it.
             const std::string at = "2024-05-01T11:30:00Z";
             Order entry = order("b1", "XYZ", "BUY", "WORKING", at, 5, 187.5);
             Order target = order("b2", "XYZ", "SELL", "PENDING", at, 5, 189.5);
             Order stop = order("b3", "XYZ", "SELL", "PENDING", at, 5, std::nullopt);
             stop.type = "STOP";
             stop.stopPrice = 186.5;
             target.parentOrderId = stop.parentOrderId = "b1";
             for (const Order* o : {&entry, &target, &stop}) app.orders.session_orders[o->orderId.str()] = *o;
             app.screen.focus = tui::Focus::Orders;
             app.select_row(tui::Focus::Orders, 1);
         }},
        {"order_entry",
         [](App& app) {
             main_screen(app);
             tui::handle_key(app, ch('b'));
         }},
        {"account_switcher",
         [](App& app) {
             main_screen(app);
             tui::handle_key(app, ch('a'));
         }},
        {"config_editor",
         [](App& app) {
             main_screen(app);
             // The editor shows the stored login: the scene reads an empty
             // private key ring, never the user's, nor a login another test
             // of this process saved.
             ASSERT_TRUE(::tavrik::testing::clear_private_keyring());
             tui::handle_key(app, key(ui::KeyCode::Esc));
         }},
        {"help",
         [](App& app) {
             main_screen(app);
             tui::handle_key(app, ch('?'));
         }},
        {"message_log",
         [](App& app) {
             main_screen(app);
             app.messages = tui::MessageLog{};
             fill_message_log(app.messages);
             tui::handle_key(app, ch('m'));
         }},
        {"watchlist",
         [](App& app) {
             watchlist_screen(app);
             app.screen.focus = tui::Focus::Watchlist;
             app.select_row(tui::Focus::Watchlist, 4);
         }},
        {"watchlist_alerts",
         [](App& app) {
             // Alerts waiting on AAPL (all listed, the nearest first; where
             // short of room the nearest and a count) and MSFT, whose row
             // flashes as one fires; XYZ's fired one is not listed.
             watchlist_screen(app);
             app.config.alerts = {{"AAPL", 195.0, AlertSide::Above, false},
                                  {"AAPL", 192.0, AlertSide::Above, false},
                                  {"AAPL", 189.25, AlertSide::Below, false},
                                  {"MSFT", 420.0, AlertSide::Above, false},
                                  {"XYZ", 150.0, AlertSide::Below, true}};
             app.price_alerts.flashes["MSFT"] = std::chrono::system_clock::time_point::max();
         }},
        {"price_alert",
         [](App& app) {
             main_screen(app);
             app.config.alerts = {{"XYZ", 190.0, AlertSide::Above, false},
                                  {"MSFT", 420.0, AlertSide::Above, false},
                                  {"XYZ", 188.0, AlertSide::Below, true}};
             tui::handle_key(app, ch('A'));
             type(app, "190.5");
         }},
        {"chart", chart_screen},
        {"chart_blocks",
         [](App& app) {
             chart_screen(app);
             app.config.tui.chart_style = "blocks";
         }},
        {"tape",
         [](App& app) {
             main_screen(app);
             tape_prints(app);
             tui::handle_key(app, ch('t'));
         }},
        {"tape_and_ladder",
         [](App& app) {
             main_screen(app);
             tape_prints(app);
             tui::handle_key(app, ch('t'));
             book_up(app, xyz_book());
         }},
        // The book's best bid is not the quote's since 5 s: stale.
        {"ladder_stale",
         [](App& app) {
             main_screen(app);
             events::Book book = xyz_book();
             book.bids.erase(book.bids.begin());
             book_up(app, book);
             app.market_panes.book_disagrees_since = app.clock() - std::chrono::seconds(5);
         }},
        // Kept prints while TWS's pacing holds the new request back.
        {"tape_waiting",
         [](App& app) {
             main_screen(app);
             tape_prints(app);
             tui::handle_key(app, ch('t'));
             BrokerEvent waiting = events::MarketFeedState{
                 events::MarketFeedState::Feed::Tape, "XYZ", events::MarketFeedState::State::Waiting,
                 "Time & sales for XYZ starts in 12 s: TWS takes one request per symbol every 15 s"};
             tui::take_market_event(app, waiting);
         }},
        // Empty panes say why: the tape refused, the book not there yet.
        {"panes_refused",
         [](App& app) {
             main_screen(app);
             tui::handle_key(app, ch('t'));
             tui::handle_key(app, ch('l'));
             BrokerEvent refused = events::MarketFeedState{
                 events::MarketFeedState::Feed::Tape, "XYZ", events::MarketFeedState::State::Refused,
                 "No time & sales for XYZ: the account has no market data permission for it (TWS error 10189)"};
             tui::take_market_event(app, refused);
         }},
        {"panes_disconnected",
         [](App& app) {
             app.screen.active_symbol = "XYZ";
             tui::handle_key(app, ch('t'));
             tui::handle_key(app, ch('l'));
         }},
        {"instrument_details", details_screen},
        {"short_locates", locates_screen},
        {"disconnected", [](App&) {}},
        // On IBKR: a sell STOP LIMIT, its stop and limit typed.
        {"order_entry_stop",
         [](App& app) {
             main_screen(app);
             app.session.broker_name = "ibkr";
             tui::handle_key(app, ch('s'));
             app.screen.order_entry.focused_field = tui::OrderEntry::kType;
             for (int i = 0; i < 3; ++i) tui::handle_key(app, key(ui::KeyCode::Right));
             app.screen.order_entry.focused_field = tui::OrderEntry::kStop;
             for (char c : std::string("188.50")) tui::handle_key(app, ch(c));
             tui::handle_key(app, key(ui::KeyCode::Tab));
             for (char c : std::string("188.40")) tui::handle_key(app, ch(c));
         }},
        {"order_entry_suggestions", order_entry_suggestions},
        {"symbol_prompt", symbol_prompt},

    };
    return all;
}

// Times (the orders', the chart's) are drawn in the local zone: UTC here.
class Snapshot : public ::testing::TestWithParam<std::tuple<size_t, std::pair<uint16_t, uint16_t>>> {
protected:
    void SetUp() override { setenv("TZ", "UTC", 1); }
    void TearDown() override { unsetenv("TZ"); }
};

TEST_P(Snapshot, MatchesTheReviewedFiles) {
    const Scene& scene = scenes()[std::get<0>(GetParam())];
    const auto [width, height] = std::get<1>(GetParam());
    const std::string base = fmt::format("{}_{}x{}", scene.name, width, height);
    std::string dark_text;
    for (const Theme theme : {Theme::Dark, Theme::Light, Theme::Mono, Theme::Colorblind}) {
        TempHome home;
        App app{test_config()};
        scene.set_up(app);
        app.screen.theme = theme;
        ui::Buffer buf(ui::Rect{0, 0, width, height});
        tui::render(buf, app);
        const std::string name(tui::theme_name(theme));
        // The text once; a theme that also changes words (the colour-blind
        // theme's marks on profits and losses) keeps its own text file.
        const std::string text = text_layer(buf);
        if (theme == Theme::Dark) {
            dark_text = text;
            expect_snapshot(base + ".txt", text);
        } else if (text != dark_text) {
            expect_snapshot(fmt::format("{}.{}.txt", base, name), text);
        }
        expect_snapshot(fmt::format("{}.{}.styles", base, name), style_layer(buf));
    }
}

std::string scene_name(const ::testing::TestParamInfo<Snapshot::ParamType>& info) {
    const auto [w, h] = std::get<1>(info.param);
    return fmt::format("{}_{}x{}", scenes()[std::get<0>(info.param)].name, w, h);
}

INSTANTIATE_TEST_SUITE_P(Screens, Snapshot,
                         ::testing::Combine(::testing::Range(size_t{0}, scenes().size()),
                                            ::testing::Values(std::pair<uint16_t, uint16_t>{80, 24},
                                                              std::pair<uint16_t, uint16_t>{120, 40},
                                                              std::pair<uint16_t, uint16_t>{200, 60})),
                         scene_name);

}  // namespace
}  // namespace tavrik::test
