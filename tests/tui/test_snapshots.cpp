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
    app.prices.record(quote("AAPL", 191.0, 191.0), k0931);
    app.prices.record(quote("MSFT", 400.0, 400.0), k0931);
    app.unknown_symbols.insert("NOPE");
}

// Two minutes of a price that climbs and falls back, for the chart.
void chart_screen(App& app) {
    main_screen(app);
    for (int i = 0; i < 240; ++i) {
        const double step = i < 120 ? i : 240 - i;
        app.prices.record(quote("XYZ", std::nullopt, std::nullopt, 188.80 + step * 0.005), 1'700'000'000'000 + i * 500);
    }
    tui::handle_key(app, ch('g'));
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
    app.order_entry.symbol = "AA";
    app.order_entry.focused_field = tui::OrderEntry::kSymbol;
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
             for (const Order* o : {&entry, &target, &stop}) app.session_orders[o->orderId.str()] = *o;
             app.focus = tui::Focus::Orders;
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
             app.focus = tui::Focus::Watchlist;
             app.select_row(tui::Focus::Watchlist, 4);
         }},
        {"chart", chart_screen},
        {"chart_blocks",
         [](App& app) {
             chart_screen(app);
             app.config.tui.chart_style = "blocks";
         }},
        {"disconnected", [](App&) {}},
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
        app.theme = theme;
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
