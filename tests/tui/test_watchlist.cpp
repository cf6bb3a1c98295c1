// The watchlist and the chart: their rules (wanted quotes, the list's
// changes, percent change, buckets), the table and chart as drawn, and their
// keys, with the configuration saved to the throwaway HOME.

#include <gtest/gtest.h>

#include <algorithm>

#include <date/tz.h>

#include "tests/tui/scripted_broker.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/keys/view_keys.h"
#include "tui/model/chart_buckets.h"
#include "tui/model/watchlist.h"
#include "tui/price_history.h"

namespace tavrik::test {
namespace {

using tui::App;
using tui::Focus;

TEST(WatchlistRules, WantedQuotesPutTheTradedSymbolFirstAndEachOnce) {
    const std::vector<std::string> list{"AAPL", "MSFT", "AAPL", ""};
    EXPECT_EQ(tui::wanted_quotes(std::string("MSFT"), {}, list), (std::vector<std::string>{"MSFT", "AAPL"}));
    EXPECT_EQ(tui::wanted_quotes(std::nullopt, {}, list), (std::vector<std::string>{"AAPL", "MSFT"}));
    EXPECT_TRUE(tui::wanted_quotes(std::nullopt, {}, {}).empty());
    // Held positions come right after the symbol traded: each has an open P&L.
    EXPECT_EQ(tui::wanted_quotes(std::string("MSFT"), {"NVDA", "MSFT", "AAPL"}, list),
              (std::vector<std::string>{"MSFT", "NVDA", "AAPL"}));

    std::vector<std::string> symbols{"AAPL"};
    EXPECT_FALSE(tui::add_watch_symbol(symbols, "AAPL"));
    EXPECT_FALSE(tui::add_watch_symbol(symbols, ""));
    EXPECT_TRUE(tui::add_watch_symbol(symbols, "TSLA"));
    EXPECT_FALSE(tui::remove_watch_row(symbols, 2));
    EXPECT_TRUE(tui::remove_watch_row(symbols, 0));
    EXPECT_EQ(symbols, std::vector<std::string>{"TSLA"});

    EXPECT_NEAR(*tui::change_percent(200.0, 202.5), 1.25, 1e-9);
    EXPECT_NEAR(*tui::change_percent(-50.0, -40.0), 20.0, 1e-9);
    EXPECT_FALSE(tui::change_percent(0.0, 1.0));
    EXPECT_FALSE(tui::change_percent(std::nullopt, 1.0));
}

TEST(PriceHistoryRules, OnePointASecondFirstPriceKeptAndBackFillGoesBefore) {
    tui::PriceHistory history;
    history.record(quote("AAPL", 10.0, 10.2), 1'000);           // mid 10.1
    history.record(quote("AAPL", 10.0, 10.2, 10.15), 1'500);    // same second: replaces
    history.record(quote("AAPL", std::nullopt, std::nullopt), 2'000);  // no price: ignored
    history.record(quote("AAPL", 1.0, 2.0, 11.0), 3'000);
    ASSERT_EQ(history.points("AAPL").size(), 2u);
    EXPECT_DOUBLE_EQ(history.points("AAPL")[0].price, 10.15);
    EXPECT_DOUBLE_EQ(*history.first("AAPL"), 10.1);
    history.prepend("AAPL", {{0, 9.0}, {500, 9.5}, {2'000, 99.0}});  // the last overlaps: dropped
    ASSERT_EQ(history.points("AAPL").size(), 4u);
    EXPECT_DOUBLE_EQ(history.points("AAPL")[0].price, 9.0);
    EXPECT_DOUBLE_EQ(*history.first("AAPL"), 10.1);
    EXPECT_TRUE(history.points("MSFT").empty());
}

// The change's base: the previous close where it is a price, else the first
// price of the session with its time.
TEST(WatchlistRules, TheChangeIsAgainstThePreviousCloseElseSinceTheFirstPrice) {
    const struct {
        const char* name;
        std::optional<double> previous_close, first_price;
        std::optional<double> base;
        std::optional<int64_t> since_ms;
    } cases[] = {
        {"previous close wins", 187.6, 189.0, 187.6, std::nullopt},
        {"previous close alone", 187.6, std::nullopt, 187.6, std::nullopt},
        {"no close: the first price", std::nullopt, 189.0, 189.0, int64_t{5'000}},
        {"a close of 0 is none", 0.0, 189.0, 189.0, int64_t{5'000}},
        {"a negative close is none", -1.0, 189.0, 189.0, int64_t{5'000}},
        {"neither", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto base = tui::change_base(c.previous_close, c.first_price, 5'000);
        ASSERT_EQ(base.has_value(), c.base.has_value()) << c.name;
        if (!base) continue;
        EXPECT_DOUBLE_EQ(base->price, *c.base) << c.name;
        EXPECT_EQ(base->since_ms, c.since_ms) << c.name;
    }
}

// What the title says of the bases, read in UTC; 09:31:10 and 09:31:50 are
// one minute, 09:45 another.
TEST(WatchlistRules, TheNoteNamesTheTimeOfAFirstPrice) {
    constexpr int64_t k0931 = 1'704'187'870'000;  // 2024-01-02 09:31:10 UTC
    constexpr int64_t k0931b = k0931 + 40'000;
    constexpr int64_t k0945 = k0931 + 14 * 60'000;
    const date::time_zone* utc = date::locate_zone("UTC");
    const struct {
        const char* name;
        std::vector<std::optional<int64_t>> bases;
        const char* note;
        bool star;
    } cases[] = {
        {"nothing shown", {}, "", false},
        {"all against the previous close", {std::nullopt, std::nullopt}, "", false},
        {"all since one minute", {k0931, k0931b}, "Chg since 09:31", false},
        {"mixed", {std::nullopt, k0931}, "*since 09:31", true},
        {"minutes differ: the earliest, marked", {k0945, k0931}, "*since 09:31…", true},
    };
    for (const auto& c : cases) {
        const tui::ChangeNote note = tui::change_note(c.bases, utc);
        EXPECT_EQ(note.note, c.note) << c.name;
        EXPECT_EQ(note.star_cells, c.star) << c.name;
    }
    EXPECT_EQ(tui::change_note({k0931}, date::locate_zone("America/New_York")).note, "Chg since 04:31");
    EXPECT_EQ(tui::change_note({k0931}, nullptr).note, "Chg since 09:31Z") << "no zone: UTC, marked";
}

// The first price of the session and the chart's points stay across a
// reconnect to the same source; another source starts them afresh. A
// back-fill after the reconnect fills the outage, never beside own points.
TEST(PriceHistoryRules, ASessionOfTheSameSourceKeepsTheFirstPriceAndFillsTheOutage) {
    tui::PriceHistory history;
    history.start_session("dxtrade A1");
    history.record(quote("AAPL", std::nullopt, std::nullopt, 10.0), 60'000);
    history.record(quote("AAPL", std::nullopt, std::nullopt, 10.5), 120'000);
    history.start_session("dxtrade A1");  // reconnected 10 minutes later
    history.record(quote("AAPL", std::nullopt, std::nullopt, 11.0), 720'000);
    ASSERT_EQ(history.first_point("AAPL")->time_ms, 60'000);
    EXPECT_DOUBLE_EQ(history.first_point("AAPL")->price, 10.0);
    ASSERT_EQ(history.points("AAPL").size(), 3u);

    history.prepend("AAPL", {{0, 9.0}, {60'000, 99.0}, {300'000, 10.7}, {600'000, 10.9}, {720'000, 99.0}});
    std::vector<int64_t> times;
    for (const tui::PricePoint& point : history.points("AAPL")) times.push_back(point.time_ms);
    EXPECT_EQ(times, (std::vector<int64_t>{0, 60'000, 120'000, 300'000, 600'000, 720'000}));
    EXPECT_DOUBLE_EQ(history.points("AAPL")[1].price, 10.0) << "an own point is never replaced";
    EXPECT_DOUBLE_EQ(history.first("AAPL").value(), 10.0);

    history.start_session("dxtrade A2");
    EXPECT_FALSE(history.first_point("AAPL"));
    EXPECT_TRUE(history.points("AAPL").empty());
}

// A symbol ticking every second all day keeps the whole day, thinned, in a
// bounded series: the latest price is the one last recorded, the first
// point is still from the first minute, and the times stay in order.
TEST(PriceHistoryRules, ADayOfTicksIsThinnedNotCutAndStaysBounded) {
    tui::PriceHistory history;
    constexpr int64_t kDay = 86'400;
    for (int64_t second = 0; second < kDay; ++second) {
        history.record(quote("AAPL", std::nullopt, std::nullopt, 100.0 + double(second % 1000) / 100), second * 1000);
    }
    const std::vector<tui::PricePoint>& points = history.points("AAPL");
    EXPECT_LT(points.size(), tui::PriceHistory::kMaxPoints);
    EXPECT_GT(points.size(), tui::PriceHistory::kMaxPoints / 4);
    EXPECT_LT(points.front().time_ms, 60'000) << "the morning is thinned, not dropped";
    EXPECT_EQ(points.back().time_ms, (kDay - 1) * 1000);
    EXPECT_DOUBLE_EQ(points.back().price, 100.0 + double((kDay - 1) % 1000) / 100);
    EXPECT_TRUE(std::is_sorted(points.begin(), points.end(),
                               [](const tui::PricePoint& a, const tui::PricePoint& b) { return a.time_ms < b.time_ms; }));
    EXPECT_DOUBLE_EQ(*history.first("AAPL"), 100.0);

    // A day of one-minute bars put before a long session fits too.
    std::vector<tui::PricePoint> bars;
    for (int64_t minute = 0; minute < 1440; ++minute) bars.push_back({-kDay * 1000 + minute * 60'000, 50.0});
    history.prepend("AAPL", bars);
    EXPECT_LT(history.points("AAPL").size(), tui::PriceHistory::kMaxPoints);
    EXPECT_LT(history.points("AAPL").front().time_ms, -kDay * 1000 + 300'000) << "the bars' first minutes are kept";
    EXPECT_EQ(history.points("AAPL").back().time_ms, (kDay - 1) * 1000);
}

TEST(ChartRules, BucketsOfARoundIntervalCarryTheLastPrice) {
    std::vector<tui::PricePoint> points{{0, 10}, {1'000, 11}, {9'000, 12}, {59'000, 8}};
    const auto series = tui::bucket_prices(points, 30);
    ASSERT_TRUE(series);
    EXPECT_EQ(series->interval_ms, 2'000);  // 59 s in at most 30 buckets
    ASSERT_EQ(series->prices.size(), 30u);
    EXPECT_DOUBLE_EQ(series->prices[0], 11);   // 0 and 1 s share a bucket: the later wins
    EXPECT_DOUBLE_EQ(series->prices[3], 11);   // no price: the one before carried
    EXPECT_DOUBLE_EQ(series->prices[4], 12);
    EXPECT_DOUBLE_EQ(series->prices[29], 8);
    EXPECT_DOUBLE_EQ(series->low, 8);
    EXPECT_DOUBLE_EQ(series->high, 12);
    EXPECT_FALSE(tui::bucket_prices({}, 30));
    EXPECT_EQ(tui::bucket_prices({{5'000, 1}}, 30)->prices.size(), 1u);
    EXPECT_EQ(tui::scale_position(12, 8, 12, 10), 0);
    EXPECT_EQ(tui::scale_position(8, 8, 12, 10), 9);
    EXPECT_EQ(tui::scale_position(100, 8, 12, 10), 0);
}

// Braille patterns are U+2800–U+28FF: E2 A0 80 to E2 A3 BF in UTF-8.
bool has_braille(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (uint8_t(text[i]) == 0xE2 && uint8_t(text[i + 1]) >= 0xA0 && uint8_t(text[i + 1]) <= 0xA3) return true;
    }
    return false;
}

class Watchlist : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);  // times in the local zone: UTC unless a test says otherwise
        busy_session(app);
        handle = std::static_pointer_cast<ScriptedHandle>(app.session.handle);
        app.config.watchlist.symbols = {"XYZ", "MSFT", "ZZZZ"};
        app.state.quotes["MSFT"] = quote("MSFT", 415.10, 415.30, 415.20);
        app.market.prices.record(quote("MSFT", 400.0, 400.0), 1'000);
        app.market.prices.record(quote("XYZ", 190.0, 190.0), 1'000);
        app.market.unknown_symbols.insert("ZZZZ");
    }

    void TearDown() override { unsetenv("TZ"); }

    std::string text(uint16_t width = 120, uint16_t height = 30) {
        std::string all;
        for (const std::string& row : screen(app, width, height)) all += row + "\n";
        return all;
    }

    TempHome home;
    App app{test_config()};
    std::shared_ptr<ScriptedHandle> handle;
};

// Reproduced: 30 s of prices filled the last tenth of a 200-column chart.
// Few buckets are stretched over the width; many end at the right edge.
TEST(ChartRules, FewBucketsAreStretchedOverTheWholePlot) {
    const struct {
        int64_t x, columns;
        size_t buckets;
        std::optional<size_t> drawn;
    } cases[] = {
        {0, 100, 10, 0},  {9, 100, 10, 0},   {10, 100, 10, 1},  {99, 100, 10, 9},
        {99, 100, 100, 99}, {0, 100, 100, 0}, {-1, 100, 10, std::nullopt}, {100, 100, 10, std::nullopt},
        {5, 100, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tui::bucket_at(c.x, c.columns, c.buckets), c.drawn) << c.x << " of " << c.columns << ", " << c.buckets;
    }
}

TEST_F(Watchlist, RowsShowQuotesChangeAndPositionAndSayWhatIsUnknown) {
    for (const auto& [w, h] : std::vector<std::pair<uint16_t, uint16_t>>{{80, 24}, {120, 30}, {200, 60}}) {
        const std::string shown = text(w, h);
        EXPECT_NE(shown.find("Watchlist (3)"), std::string::npos) << shown;
        EXPECT_NE(shown.find("415.10"), std::string::npos) << shown;
        EXPECT_NE(shown.find("unknown symbol"), std::string::npos) << shown;
    }
    const std::string wide = text(200, 40);
    EXPECT_NE(wide.find("▲+3.80%"), std::string::npos) << wide;  // 400 → 415.20
    EXPECT_NE(wide.find("▼-0.45%"), std::string::npos) << wide;  // 190 → 189.15
    EXPECT_NE(wide.find("100.0"), std::string::npos);              // the XYZ position
}

// The change is against the previous close where the broker gave one, and
// says nothing more; since the first price, the title names its time, and
// beside changes against a close those since a first price are starred.
TEST_F(Watchlist, TheChangeSaysWhatItIsMeasuredFrom) {
    const auto title_row = [](const std::string& shown) {
        const size_t at = shown.find("Watchlist (3)");
        return at == std::string::npos ? std::string() : shown.substr(at, shown.find('\n', at) - at);
    };
    const auto sizes = std::vector<std::pair<uint16_t, uint16_t>>{{80, 24}, {200, 60}};

    // No previous close: both since their first price (00:00 UTC).
    for (const auto& [w, h] : sizes) {
        const std::string shown = text(w, h);
        EXPECT_NE(title_row(shown).find("· Chg since 00:00"), std::string::npos) << shown;
        EXPECT_NE(shown.find("▲+3.80%"), std::string::npos) << shown;  // 400 → 415.20
        EXPECT_EQ(shown.find("%*"), std::string::npos) << shown;
    }
    setenv("TZ", "America/New_York", 1);
    EXPECT_NE(title_row(text()).find("Chg since 19:00"), std::string::npos) << text();  // the evening before
    setenv("TZ", "UTC", 1);

    // MSFT's previous close: its change is against it; XYZ's is starred.
    app.state.quotes["MSFT"].previousClose = 410.0;
    for (const auto& [w, h] : sizes) {
        const std::string shown = text(w, h);
        EXPECT_NE(shown.find("▲+1.27% "), std::string::npos) << shown;  // 410 → 415.20
        EXPECT_NE(shown.find("▼-0.45%*"), std::string::npos) << shown;  // 190 → 189.15
        EXPECT_NE(title_row(shown).find("· *since 00:00"), std::string::npos) << shown;
    }

    // Both have one: no word of since, no star.
    app.state.quotes["XYZ"].previousClose = 188.0;
    for (const auto& [w, h] : sizes) {
        const std::string shown = text(w, h);
        EXPECT_NE(shown.find("▲+0.61%"), std::string::npos) << shown;  // 188 → 189.15
        EXPECT_EQ(shown.find("since"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("%*"), std::string::npos) << shown;
    }
}

TEST_F(Watchlist, TabCyclesEnterActivatesWAddsAndDeleteRemovesSavingTheFile) {
    app.screen.focus = Focus::Orders;
    app.select_row(Focus::Orders, 0);  // an order selected before: its symbol does not win over Enter
    tui::handle_key(app, key(ui::KeyCode::Tab));
    EXPECT_EQ(app.screen.focus, Focus::Watchlist);
    EXPECT_EQ(app.selected_row(Focus::Watchlist), 0u);
    tui::handle_key(app, key(ui::KeyCode::Down));
    handle->clear_calls();
    tui::handle_key(app, key(ui::KeyCode::Enter));
    EXPECT_EQ(app.screen.active_symbol, "MSFT");
    EXPECT_TRUE(settle(app));
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"subscribe_quotes MSFT,XYZ,ABC,ZZZZ"});
    tui::process_turn(app);  // the watchlist row does not move the active symbol back
    EXPECT_EQ(app.screen.active_symbol, "MSFT");

    tui::handle_key(app, key(ui::KeyCode::Delete));
    EXPECT_EQ(app.config.watchlist.symbols, (std::vector<std::string>{"XYZ", "ZZZZ"}));
    const auto saved = load_config(*default_config_path());
    ASSERT_TRUE(saved) << saved.error().display();
    EXPECT_EQ(saved->watchlist.symbols, (std::vector<std::string>{"XYZ", "ZZZZ"}));
    // The row that took the removed one's place is selected, by its symbol.
    EXPECT_EQ(app.screen.selection(Focus::Watchlist).symbol, "ZZZZ");

    tui::handle_key(app, ch('w'));  // MSFT is still active
    EXPECT_EQ(load_config(*default_config_path())->watchlist.symbols, (std::vector<std::string>{"XYZ", "ZZZZ", "MSFT"}));
    tui::handle_key(app, ch('w'));
    EXPECT_NE(app.status_message().find("already"), std::string::npos) << app.status_message();
    EXPECT_EQ(app.selected_row(Focus::Watchlist), 1u);  // still ZZZZ

    tui::handle_key(app, key(ui::KeyCode::Tab));
    EXPECT_EQ(app.screen.focus, Focus::Positions);
}

// A configuration file others could read is written 0600, and the footer says
// so beside the change; the next save has nothing more to say.
TEST_F(Watchlist, SavingAFileOthersCouldReadNarrowsItAndSaysSo) {
    const std::filesystem::path path = *default_config_path();
    ASSERT_TRUE(app.config.save(path.string()));
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    app.screen.focus = Focus::Watchlist;
    app.select_row(Focus::Watchlist, 0);
    tui::handle_key(app, key(ui::KeyCode::Delete));
    EXPECT_NE(app.status_message().find(path.string() + " was mode 0644, open to other users: it is now 0600"),
              std::string::npos)
        << app.status_message();
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    tui::handle_key(app, key(ui::KeyCode::Delete));
    EXPECT_EQ(app.status_message().find("mode"), std::string::npos) << app.status_message();
}

TEST_F(Watchlist, ChartReplacesTheOrdersTableWithMarkersAndTimes) {
    app.market.prices.clear();
    for (int i = 0; i < 120; ++i) {
        app.market.prices.record(quote("XYZ", std::nullopt, std::nullopt, 189.0 + (i % 20) * 0.05), 1'700'000'000'000 + i * 1000);
    }
    tui::handle_key(app, ch('g'));
    ASSERT_TRUE(app.screen.show_chart);
    for (const auto& [w, h] : std::vector<std::pair<uint16_t, uint16_t>>{{80, 24}, {160, 45}, {200, 60}}) {
        const std::string shown = text(w, h);
        EXPECT_EQ(shown.find("Orders ("), std::string::npos) << shown;
        EXPECT_NE(shown.find("Chart XYZ"), std::string::npos) << shown;
        EXPECT_NE(shown.find("L 188.50"), std::string::npos) << shown;  // the working order's limit
        EXPECT_NE(shown.find("C 10.00"), std::string::npos) << shown;  // the cost basis
        EXPECT_NE(shown.find("B 189.10"), std::string::npos) << shown;
        EXPECT_NE(shown.find("22:15:"), std::string::npos) << shown;  // bucket times (UTC here)
        EXPECT_NE(shown.find("22:13:2"), std::string::npos) << shown;
        EXPECT_TRUE(has_braille(shown)) << shown;
    }
    // In the local zone, like the orders' times: 22:15 UTC is 17:15 in New York.
    setenv("TZ", "America/New_York", 1);
    const std::string local = text(160, 45);
    setenv("TZ", "UTC", 1);
    EXPECT_NE(local.find("17:15:"), std::string::npos) << local;
    EXPECT_EQ(local.find("22:15:"), std::string::npos) << local;

    app.screen.theme = tui::Theme::Mono;  // blocks only
    const std::string mono = text(160, 45);
    EXPECT_FALSE(has_braille(mono)) << mono;
    EXPECT_NE(mono.find("▁"), std::string::npos) << mono;  // the price near the bottom of the scale
    tui::handle_key(app, ch('g'));
    EXPECT_NE(text().find("Orders ("), std::string::npos);
}

}  // namespace
}  // namespace tavrik::test
