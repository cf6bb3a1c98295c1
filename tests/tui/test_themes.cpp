// Themes: the main screen drawn in each palette, read back cell by cell, and
// how the theme is chosen (configuration, unknown names, no colour).

#include <gtest/gtest.h>

#include <set>

#include "tests/tui/scripted_broker.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/view/palette.h"

namespace tavrik::test {
namespace {

using tui::App;
using tui::Theme;
using ui::Color;

// The busy session with the selection in the orders table and a status
// message: figures of both signs, long and short positions, working and done
// orders with a realised gain and loss.
class ThemedScreen : public ::testing::Test {
protected:
    // The session is filled before row 0 is selected, so the selection has an order to rest on.
    // The message goes in last and takes its time from the app's own clock.
    void SetUp() override {
        busy_session(app);
        app.screen.focus = tui::Focus::Orders;
        app.select_row(tui::Focus::Orders, 0);
        app.messages.answer("Refreshed", app.clock());
    }

    // Writes the theme into the shared app and leaves it there, so several draws in one test show
    // the same state and differ in palette alone. The fixed 160 by 30 area matters: tests below
    // read single cells and row numbers.
    ui::Buffer draw(Theme theme) {
        app.screen.theme = theme;
        ui::Buffer buf(ui::Rect{0, 0, 160, 30});
        tui::render(buf, app);
        return buf;
    }

    // Every style that some cell of the screen carries.
    static std::vector<ui::Style> styles(const ui::Buffer& buf) {
        // A linear search keeps each distinct style once, in the order first met. It needs nothing
        // of Style but ==, and a screen carries few enough styles for that.
        std::vector<ui::Style> out;
        for (uint16_t y = 0; y < buf.area().height; ++y) {
            for (uint16_t x = 0; x < buf.area().width; ++x) {
                const ui::Style& s = buf.at(x, y).style;
                if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
            }
        }
        return out;
    }

    // True if one cell has the colour as its foreground or as its background, so a false result
    // rules out both.
    static bool uses(const ui::Buffer& buf, Color color) {
        for (const ui::Style& s : styles(buf)) {
            if (s.fg == color || s.bg == color) return true;
        }
        return false;
    }

    // Members are built in this order and destroyed in reverse, so the temporary home exists
    // before the App is built and outlives it.
    TempHome home;
    App app{test_config()};
};

TEST_F(ThemedScreen, EveryThemeDrawsTheSameText) {
    // Dark serves as the reference text. Colorblind is left out because it puts ▲ and ▼ before
    // figures, so its text differs by design.
    const std::vector<std::string> dark = draw(Theme::Dark).lines();
    for (const Theme theme : {Theme::Light, Theme::Mono}) EXPECT_EQ(draw(theme).lines(), dark);
}

TEST_F(ThemedScreen, DarkIsTheDefault) {
    const ui::Buffer chosen = draw(Theme::Dark);
    // A second App that no draw() has touched: the fixture's own theme was just overwritten, so it
    // could not show the default.
    App plain{test_config()};
    EXPECT_EQ(plain.screen.theme, Theme::Dark);
    EXPECT_TRUE(uses(chosen, Color::Green));
    EXPECT_TRUE(uses(chosen, Color::Red));
}

TEST_F(ThemedScreen, MonoHasNoColourAtAll) {
    const ui::Buffer buf = draw(Theme::Mono);
    // Collected over all styles: each attribute has to turn up somewhere on the screen, not all
    // three in one cell.
    bool reverse = false, bold = false, underline = false;
    for (const ui::Style& s : styles(buf)) {
        EXPECT_EQ(s.fg, Color::Reset);
        EXPECT_EQ(s.bg, Color::Reset);
        reverse = reverse || s.reverse;
        bold = bold || s.bold;
        underline = underline || s.underline;
    }
    EXPECT_TRUE(reverse && bold && underline);
    // What colour told apart, attributes tell apart.
    const std::vector<std::string> rows = buf.lines();
    const auto selected = std::find_if(rows.begin(), rows.end(),
                                       [](const std::string& row) { return row.find("pending") != std::string::npos; });
    // Has to stop the test when no row matches, because the row index and *selected below need a
    // real element.
    ASSERT_NE(selected, rows.end());
    const uint16_t y = uint16_t(selected - rows.begin());  // the selected order row, newest first
    EXPECT_TRUE(buf.at(1, y).style.reverse) << *selected;
    EXPECT_NE(buf.at(0, 0).style, ui::Style{});  // the broker chip
}

TEST_F(ThemedScreen, LightKeepsLightColoursOffTheBackground) {
    const ui::Buffer buf = draw(Theme::Light);
    const std::set<Color> unreadable = {Color::White, Color::Yellow, Color::Gray, Color::Cyan,
                                        Color::LightYellow, Color::LightCyan, Color::LightGreen};
    for (const ui::Style& s : styles(buf)) {
        // Light colours are refused just where the cell leaves the background to the terminal. On
        // a background the palette sets itself, such as a filled chip, they may still be used.
        if (s.bg == Color::Reset) {
            EXPECT_EQ(unreadable.count(s.fg), 0u) << "colour " << int(s.fg) << " on white";
        }
    }
    EXPECT_EQ(buf.at(2, 5).style.fg, Color::Black);  // the active symbol on the quote line
}

TEST_F(ThemedScreen, ColorblindTellsSidesApartWithoutRedAndGreenAndMarksResults) {
    const ui::Buffer buf = draw(Theme::Colorblind);
    EXPECT_FALSE(uses(buf, Color::Red));
    EXPECT_FALSE(uses(buf, Color::Green));
    const std::vector<std::string> rows = buf.lines();
    // Figures and realised results carry a mark; bid and ask differ in colour.
    EXPECT_NE(rows[2].find("▼-12.30"), std::string::npos) << rows[2];
    EXPECT_NE(rows[3].find("▲30.00"), std::string::npos) << rows[3];
    // The rows are joined so that the search does not depend on which table row an order lands in.
    // The newline keeps a match from running across two rows.
    std::string orders;
    for (const std::string& row : rows) orders += row + "\n";
    EXPECT_NE(orders.find("▲+30.00"), std::string::npos) << orders;
    EXPECT_NE(orders.find("▼-40.00"), std::string::npos) << orders;
    const tui::Palette& pal = tui::palette_for(Theme::Colorblind);
    // Asked of the palette directly, since the drawn screen shows that marks and colours exist but
    // not which pair they belong to.
    EXPECT_NE(pal.positive.fg, pal.negative.fg);
    EXPECT_NE(pal.gain.fg, pal.loss.fg);
}

// Both tables keep a selection, but the keys act on the focused one: the
// other table's selected row is drawn dimmer, and in mono without reverse
// video.
TEST_F(ThemedScreen, TheUnfocusedTablesSelectionIsDimmer) {
    for (const Theme theme : {Theme::Dark, Theme::Light, Theme::Mono, Theme::Colorblind}) {
        SCOPED_TRACE(std::string(tui::theme_name(theme)));
        const ui::Buffer buf = draw(theme);
        const std::vector<std::string> rows = buf.lines();
        // Returns the first row holding both texts. Two are needed because XYZ stands in both
        // tables: "pending" picks the order and "100.0" the position. A miss is recorded with
        // ADD_FAILURE, since a fatal assertion cannot be used in a function that returns a value,
        // and row 0 is then compared.
        const auto row_of = [&](std::string_view a, std::string_view b) {
            for (size_t y = 0; y < rows.size(); ++y) {
                if (rows[y].find(a) != std::string::npos && rows[y].find(b) != std::string::npos) return uint16_t(y);
            }
            ADD_FAILURE() << "no row with " << a << " and " << b;
            return uint16_t(0);
        };
        const ui::Style focused = buf.at(1, row_of("XYZ", "pending")).style;  // the selected order
        const ui::Style unfocused = buf.at(1, row_of("XYZ", "100.0")).style;  // the selected position
        const tui::Palette& pal = tui::palette_for(theme);
        EXPECT_EQ(focused.bg, pal.selected_row.bg);
        EXPECT_EQ(focused.reverse, pal.selected_row.reverse);
        EXPECT_NE(unfocused, focused);
        EXPECT_FALSE(unfocused.reverse);
        // Mono leaves every background at Reset, so there the two selections cannot differ by
        // background and the underline has to tell them apart.
        if (theme != Theme::Mono) EXPECT_NE(unfocused.bg, focused.bg);
        else EXPECT_TRUE(unfocused.underline);
    }
}

// Names match exactly, case included, so "Light" falls back to dark with a note. Missing colour
// outranks the configured name: "light" without colour gives mono, and no note, since the name
// itself was valid.
TEST(ThemeChoice, ConfiguredUnknownAndColourless) {
    const struct {
        std::optional<std::string> configured;
        bool colour;
        Theme theme;
        std::optional<std::string> note;
    } cases[] = {
        {std::nullopt, true, Theme::Dark, std::nullopt},
        {"dark", true, Theme::Dark, std::nullopt},
        {"light", true, Theme::Light, std::nullopt},
        {"mono", true, Theme::Mono, std::nullopt},
        {"colorblind", true, Theme::Colorblind, std::nullopt},
        {"Light", true, Theme::Dark, "Unknown theme \"Light\" — using dark"},
        {"default", true, Theme::Dark, "Unknown theme \"default\" — using dark"},
        {"light", false, Theme::Mono, std::nullopt},
        {std::nullopt, false, Theme::Mono, std::nullopt},
    };
    for (const auto& c : cases) {
        const tui::ThemeChoice choice = tui::choose_theme(c.configured, c.colour);
        EXPECT_EQ(choice.theme, c.theme) << c.configured.value_or("(none)");
        EXPECT_EQ(choice.note, c.note);
    }
}

TEST(ThemeChoice, AnUnknownNameIsNotedInTheFooterOnce) {
    TempHome home;
    Config config = test_config();
    config.theme = "neon";
    App app{config};
    EXPECT_EQ(app.screen.theme, Theme::Dark);
    // rfind with position 0 finds a match at the very start or nothing, so this checks that the
    // bottom row begins with the note.
    EXPECT_EQ(rstrip(screen(app, 120, 24).back()).rfind(" Unknown theme \"neon\" — using dark ", 0), 0u);
    app.messages.answer("Not connected", app.clock());  // the next message replaces it for good
    EXPECT_EQ(rstrip(screen(app, 120, 24).back()).find("neon"), std::string::npos);
}

// A terminal without colour: run_tui draws in mono whatever was configured.
class ColourlessTerminal : public ui::Terminal {
public:
    // Keeps a copy of each frame drawn, so the test can count them and read their cells after the
    // loop has ended.
    std::vector<ui::Buffer> frames;
    Result<ui::Rect> size() override { return ui::Rect{0, 0, 100, 24}; }
    Status draw(const ui::Buffer& frame) override {
        frames.push_back(frame);
        return {};
    }
    // Answers q at once on every call, whatever the timeout, so run_tui quits after its first
    // frame.
    Result<std::optional<ui::KeyEvent>> poll_key(int) override { return std::optional<ui::KeyEvent>(ch('q')); }
    bool supports_color() const override { return false; }
};

TEST(ThemeChoice, ATerminalWithoutColourGetsMono) {
    TempHome home;
    Config config = test_config();
    config.theme = "light";
    App app{config};
    ColourlessTerminal terminal;
    // The app was built with "light", so mono can come from nothing but run_tui asking the
    // terminal about colour.
    ASSERT_TRUE(tui::run_tui(app, terminal));
    // Fatal on a mismatch, because frames[0] is read below.
    ASSERT_EQ(terminal.frames.size(), 1u);
    EXPECT_EQ(app.screen.theme, Theme::Mono);
    const ui::Buffer& frame = terminal.frames[0];
    for (uint16_t y = 0; y < frame.area().height; ++y) {
        for (uint16_t x = 0; x < frame.area().width; ++x) {
            EXPECT_EQ(frame.at(x, y).style.fg, Color::Reset);
            EXPECT_EQ(frame.at(x, y).style.bg, Color::Reset);
        }
    }
}

}  // namespace
}  // namespace tavrik::test
