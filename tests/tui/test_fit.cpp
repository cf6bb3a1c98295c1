// A screen that fits: at every size from 80×24 up no figure is cut, words
// that must be cut say so, the footer keeps its way out, the legend says what
// it left out, popups keep their text inside, and a smaller terminal gets a
// clear sentence instead of a broken screen.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "tavrik/version.h"
#include "tests/tui/scripted_broker.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/forms/popup.h"
#include "tui/model/column_fit.h"
#include "tui/view/format.h"
#include "tui/widgets/widgets.h"

namespace tavrik::test {
namespace {

using tui::App;
using tui::ColumnFit;
using tui::ColumnNeed;

std::vector<uint16_t> widths(const std::vector<ColumnFit>& fits) {
    std::vector<uint16_t> out;
    for (const ColumnFit& fit : fits) out.push_back(fit.shown ? fit.width : 0);
    return out;
}

TEST(ColumnFit, ColumnsGoByRankThenFiguresShortenThenWordsAreCut) {
    // Symbol (cuttable to 4), Qty (figure, short form 5), Time (rank 2), hint (rank 1).
    const std::vector<ColumnNeed> needs{{8, 0, 0, true, 4}, {9, 5, 0, false, 0}, {8, 0, 2, false, 0}, {8, 0, 1, false, 0}};
    const struct {
        uint16_t width;
        std::vector<uint16_t> expected;
    } cases[] = {
        {36, {8, 9, 8, 8}},  // all fit: 33 + 3 gaps
        {35, {8, 9, 8, 0}},  // the hint goes first
        {27, {8, 9, 8, 0}},
        {26, {8, 9, 0, 0}},  // then the time
        {18, {8, 9, 0, 0}},
        {17, {8, 5, 0, 0}},  // then the figure's short form
        {12, {6, 5, 0, 0}},  // then the symbol is cut, never below 4
        {10, {4, 5, 0, 0}},
        {9, {4, 0, 0, 0}},  // far too small: the last columns go
    };
    for (const auto& c : cases) {
        EXPECT_EQ(widths(tui::fit_columns(needs, c.width, 1, 0)), c.expected) << "width " << c.width;
    }
    EXPECT_TRUE(tui::fit_columns(needs, 17, 1, 0)[1].compact);
    EXPECT_FALSE(tui::fit_columns(needs, 18, 1, 0)[1].compact);
    // Room left over is spread, a few columns each at most.
    EXPECT_EQ(widths(tui::fit_columns(needs, 40)), (std::vector<uint16_t>{9, 10, 9, 9}));
    EXPECT_EQ(widths(tui::fit_columns(needs, 200)), (std::vector<uint16_t>{14, 15, 14, 14}));
}

TEST(ColumnFit, ShortFiguresAndEllipses) {
    EXPECT_EQ(tui::short_figure(999.5), "999.50");
    EXPECT_EQ(tui::short_figure(12345.6), "12.3k");
    EXPECT_EQ(tui::short_figure(-20000.5), "-20.0k");
    EXPECT_EQ(tui::short_figure(2500000), "2.5M");
    EXPECT_EQ(tui::short_figure(3e9), "3.0B");
    EXPECT_EQ(ui::ellipsize("LIMIT", 5), "LIMIT");
    EXPECT_EQ(ui::ellipsize("MARKET", 5), "MARK…");
    EXPECT_EQ(ui::wrap_words("empty or 0 = no limit", 10), (std::vector<std::string>{"empty or 0", "= no limit"}));

    ui::Buffer buf(ui::Rect{0, 0, 8, 1});
    ui::render_line(buf, 0, 0, 8, ui::Line("Disconnected"));
    EXPECT_EQ(buf.row_text(0), "Disconn…");
}

// A session whose figures are large: a cut one would read as another number.
void large_figures(App& app) {
    busy_session(app);
    Position big = position("BIGCO", 10000);
    big.cost = 1234567.89;
    big.costBasis = 123.45;
    app.state.positions.push_back(big);
    app.orders.session_orders["o5"] = order("o5", "BIGCO", "SELL", "WORKING", "2024-05-01T12:34:56Z", 10000, 12345.67);
    Order market = order("o6", "MSFT", "BUY", "CANCELLED", "2024-05-01T12:35:00Z", 250, std::nullopt);
    market.type = "MARKET";
    app.orders.session_orders["o6"] = market;
    // A stop under the working entry o5: drawn as a branch, with its stop price.
    Order stop = order("o7", "BIGCO", "BUY", "PENDING", "2024-05-01T12:34:56Z", 10000, std::nullopt);
    stop.type = "STOP";
    stop.stopPrice = 12987.65;
    stop.parentOrderId = "o5";
    app.orders.session_orders["o7"] = stop;
}

// Every figure and time the screen may show for large_figures, whole or in
// short form.
std::set<std::string> whole_figures() {
    std::set<std::string> out;
    for (double v : {100.0, -25.0, 10000.0, 60.0, 40.0, 5.0, 250.0}) {
        out.insert(fmt::format("{:.1f}", v));
        out.insert(tui::short_figure(v));
    }
    for (double v : {1000.0, 1234567.89, 123.45, 10.0, 10.50, 9.00, 188.5, 12345.67, 12987.65, 189.10, 189.20, 189.15,
                     10000.0, 20000.5, 500.0, 30.0, -12.3}) {
        out.insert(tui::fmt(v));
        out.insert(tui::short_figure(v));
    }
    for (const char* v : {"+30.00", "-40.00", "+30.0", "-40.0", "09:00:00", "10:00:00", "11:00:00", "12:34:56",
                          "12:35:00", "+30.00", "-12.30", "+30.00", "+17915.00"}) {
        out.insert(v);
    }
    out.insert("+" + tui::short_figure(17915.0));  // XYZ's open P&L
    return out;
}

std::vector<std::string> tokens(std::string line) {
    for (const char* border : {"│", "┌", "┐", "└", "┘", "─"}) {
        for (size_t at = line.find(border); at != std::string::npos; at = line.find(border)) line.replace(at, 3, " ");
    }
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

TEST(ScreenFit, NoTableCellHoldsACutNumber) {
    TempHome home;
    App app{test_config()};
    large_figures(app);
    app.screen.focus = tui::Focus::Orders;
    app.select_row(tui::Focus::Orders, 0);
    const std::set<std::string> allowed = whole_figures();
    const std::regex numeric(R"(^[-+]?[0-9].*)");
    for (uint16_t height : {24, 40, 60}) {
        for (uint16_t width = 80; width <= 200; width += 3) {
            const std::vector<std::string> rows = screen(app, width, height);
            // Tables: from the positions box to the footer.
            for (size_t y = 6; y + 1 < rows.size(); ++y) {
                for (const std::string& token : tokens(rows[y])) {
                    if (!std::regex_match(token, numeric)) continue;
                    EXPECT_TRUE(allowed.count(token)) << "cut figure " << token << " at " << width << "×" << height
                                                     << " in row " << y << ":\n" << rows[y];
                }
            }
        }
    }
}

TEST(ScreenFit, NarrowScreensLeaveColumnsOutAndShortenFigures) {
    TempHome home;
    App app{test_config()};
    large_figures(app);
    const std::vector<std::string> narrow = screen(app, 80, 24);
    const std::vector<std::string> wide = screen(app, 200, 24);
    const auto has = [](const std::vector<std::string>& rows, std::string_view text) {
        for (const std::string& row : rows) {
            if (row.find(text) != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(has(wide, "1234567.89"));
    EXPECT_TRUE(has(wide, "Cost Basis"));
    EXPECT_TRUE(has(wide, "12:34:56"));
    EXPECT_TRUE(has(wide, "MARKET"));
    // A column that is shown is whole: never "MARK" or "100." or "LIMI".
    for (const std::string& row : narrow) {
        for (const char* cut : {"MARK ", "LIMI ", "100. ", "1234 "}) EXPECT_EQ(row.find(cut), std::string::npos) << row;
    }
}

TEST(ScreenFit, FooterKeepsHelpAndQuitAndTheVersionYieldsFirst) {
    TempHome home;
    App app{test_config()};
    busy_session(app);
    const std::string version = fmt::format("v{}", TAVRIK_VERSION);
    const std::string wide = screen(app, 200, 24).back();
    EXPECT_NE(wide.find(version), std::string::npos) << wide;
    for (const std::string& status :
         {std::string(), std::string("Refreshed"), std::string(150, 'x'), std::string("Cancel error: ") + std::string(90, 'e')}) {
        app.messages.answer(status, app.clock());
        for (uint16_t width : {80, 100, 120}) {
            const std::string footer = screen(app, width, 24).back();
            EXPECT_NE(footer.find("?:help"), std::string::npos) << footer;
            EXPECT_NE(footer.find("q:quit"), std::string::npos) << footer;
            if (status.size() > 100) {
                EXPECT_EQ(footer.find(version), std::string::npos) << footer;
                EXPECT_NE(footer.find("…"), std::string::npos) << footer;
            }
        }
    }
}

TEST(ScreenFit, LegendShowsWholeEntriesAndCountsTheRest) {
    TempHome home;
    App app{test_config()};
    busy_session(app);
    app.config.hotkeys = default_hotkeys();
    const std::string narrow = rstrip(screen(app, 80, 24)[5]);
    EXPECT_NE(narrow.find("S-!:buy×1"), std::string::npos) << narrow;
    EXPECT_NE(narrow.find(" more (?)"), std::string::npos) << narrow;
    EXPECT_EQ(narrow.find("S-X:close"), std::string::npos) << narrow;
    const std::string wide = rstrip(screen(app, 160, 24)[5]);
    EXPECT_NE(wide.find("S-X:close"), std::string::npos) << wide;
    EXPECT_EQ(wide.find("more (?)"), std::string::npos) << wide;

    // With no active symbol the hint leaves no room at 80 columns: no
    // separator is left hanging after it.
    app.screen.active_symbol.reset();
    const std::string hint = rstrip(screen(app, 80, 24)[5]);
    EXPECT_NE(hint.find("navigate to a position or order"), std::string::npos) << hint;
    EXPECT_EQ(hint.find("│"), std::string::npos) << hint;
    EXPECT_NE(rstrip(screen(app, 120, 24)[5]).find("hotkeys│  S-!:buy×1"), std::string::npos);
}

TEST(ScreenFit, SmallerThan80x24SaysSoAndComesBackWhenItGrows) {
    TempHome home;
    App app{test_config()};
    busy_session(app);
    const auto text = [](const std::vector<std::string>& rows) {
        std::string all;
        for (const std::string& row : rows) all += row + "\n";
        return all;
    };
    for (const auto& [w, h] : std::vector<std::pair<uint16_t, uint16_t>>{{79, 24}, {80, 23}, {40, 10}, {20, 5}}) {
        const std::string shown = text(screen(app, w, h));
        EXPECT_NE(shown.find("80×24"), std::string::npos) << w << "×" << h << "\n" << shown;
        EXPECT_EQ(shown.find("Positions"), std::string::npos) << shown;
    }
    EXPECT_NE(text(screen(app, 79, 24)).find("terminal too small (needs 80×24)"), std::string::npos);
    const std::string grown = text(screen(app, 80, 24));
    EXPECT_EQ(grown.find("too small"), std::string::npos) << grown;
    EXPECT_NE(grown.find("Positions"), std::string::npos) << grown;
}

// The rows inside the popup's frame, found by its title on the top border.
std::vector<std::string> popup_inside(const ui::Buffer& buf, std::string_view title) {
    for (uint16_t y = 0; y < buf.area().height; ++y) {
        const std::string row = buf.row_text(y);
        const size_t at = row.find(std::string("┌") + std::string(title));
        if (at == std::string::npos) continue;
        // The corner whose border carries the title (a table's may come first).
        uint16_t left = 0;
        const auto titled = [&](uint16_t x) {
            std::string after;
            for (uint16_t i = uint16_t(x + 1); i < buf.area().width && after.size() < title.size(); ++i) after += buf.at(i, y).symbol;
            return buf.at(x, y).symbol == "┌" && after.rfind(title, 0) == 0;
        };
        while (left < buf.area().width && !titled(left)) ++left;
        uint16_t right = uint16_t(left + 1);
        while (right < buf.area().width && buf.at(right, y).symbol != "┐") ++right;
        std::vector<std::string> rows;
        for (uint16_t r = uint16_t(y + 1); r < buf.area().height && buf.at(left, r).symbol != "└"; ++r) {
            std::string text;
            for (uint16_t x = uint16_t(left + 1); x < right; ++x) text += buf.at(x, r).symbol;
            rows.push_back(text);
        }
        return rows;
    }
    return {};
}

TEST(ScreenFit, PopupTextStaysInsideItsBorder) {
    TempHome home;
    App app{test_config()};
    busy_session(app);
    app.config.hotkeys = default_hotkeys();
    app.config.hotkeys.push_back({"Shift+B", "limit_buy", 100.0, 0.05});  // a screen key: a long note
    const struct {
        ui::KeyEvent key;
        const char* title;
    } popups[] = {{ch('b'), " Order Entry "}, {ch('a'), " Switch Account "}, {key(ui::KeyCode::Esc), " Configuration "},
                  {ch('?'), " Help "}};
    for (const auto& popup : popups) {
        for (const auto& [w, h] : std::vector<std::pair<uint16_t, uint16_t>>{{80, 24}, {120, 40}, {200, 60}}) {
            tui::close_popup(app);
            tui::handle_key(app, popup.key);
            ASSERT_NE(app.screen.mode, tui::Mode::Normal) << popup.title;
            if (app.screen.mode == tui::Mode::ConfigEditor) {
                app.screen.config_editor.url = "https://a-rather-long-host-name.example.com/platform/login";
                app.screen.config_editor.focused_field = 2;
                app.screen.config_editor.message = "Save error: config error: Failed to write /home/trader/.config/tavrik/config.toml: Permission denied";
            }
            if (app.screen.mode == tui::Mode::OrderEntry) {
                app.screen.order_entry.message = "Order refused: the quantity 100000 is above the configured maximum of 5000 shares per order";
            }
            ui::Buffer buf(ui::Rect{0, 0, w, h});
            tui::render(buf, app);
            const std::vector<std::string> inside = popup_inside(buf, popup.title);
            ASSERT_FALSE(inside.empty()) << popup.title << " at " << w << "×" << h;
            for (const std::string& row : inside) {
                // One blank cell of margin before the right border, and no
                // text cut at it.
                EXPECT_TRUE(row.size() > 0 && row.back() == ' ') << popup.title << " at " << w << "×" << h << ": [" << row << "]";
            }
        }
    }
}

}  // namespace
}  // namespace tavrik::test
