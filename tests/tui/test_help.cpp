// The help overlay: built from the key map in force (the configured
// hotkeys, not the defaults), scrolled when taller than the screen, and
// inert apart from its own keys.

#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/tui/scripted_broker.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/keys/normal_key.h"

namespace tavrik::test {
namespace {

using tui::App;
using tui::Mode;
using ui::KeyCode;

// Draws the whole app into a fresh buffer of the given size and keeps just the popup titled Help,
// so the tables behind it can't disturb a comparison. The frame is left out: a 24-row screen gives
// 22 rows.
std::vector<std::string> help_rows(App& app, uint16_t width, uint16_t height) {
    ui::Buffer buf(ui::Rect{0, 0, width, height});
    tui::render(buf, app);
    return popup_rows(buf, " Help ");
}

// Every test starts from a session that could really trade: an account, a held position, a quote
// and an active symbol. Without them a key that leaked through the overlay might do nothing for
// want of data, and an empty call list would prove little.
class HelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        handle = std::make_shared<ScriptedHandle>();
        // The session and the fixture share one handle, so whatever the app asks of its broker can
        // be read back through handle->calls().
        app.session.handle = handle;
        app.state = state_with_accounts({account("A1")});
        app.state.positions = {position("XYZ", 10)};
        app.state.quotes["XYZ"] = quote("XYZ", 1.0, 2.0);
        app.screen.active_symbol = "XYZ";
        // The six bindings cover the outcomes the help has to tell apart: Alt+7 and Shift+Z fire,
        // F9 is not understood, and Ctrl+Up, Shift+? and Alt+b lose to a screen key. The first
        // test spells out a row for each, in this order, so the two lists change together.
        app.config.hotkeys = {
            {"Alt+7", "limit_buy", 25.0, -0.1},
            {"F9", "limit_sell", std::nullopt, 0.02},
            {"Ctrl+Up", "close_half", std::nullopt, std::nullopt},
            {"Shift+?", "limit_buy", 3.0, std::nullopt},
            {"Shift+Z", "close_position", std::nullopt, std::nullopt},
            {"Alt+b", "limit_buy", std::nullopt, std::nullopt},
        };
    }

    // Returns what handle_key says about quitting. It settles the app first, so that work a key
    // has set off is done before the caller looks at the broker's calls.
    bool press(ui::KeyEvent k) {
        const bool quit = tui::handle_key(app, k);
        EXPECT_TRUE(settle(app));
        return quit;
    }

    // Members are built in the order they are declared and destroyed in reverse, so the temporary
    // home is in place before App is constructed and outlives it.
    TempHome home;
    App app{test_config()};
    std::shared_ptr<ScriptedHandle> handle;
};

TEST_F(HelpTest, ListsScreenKeysFormKeysAndTheConfiguredHotkeys) {
    EXPECT_NE(rstrip(screen(app, 120, 50).back()).find("r:refresh  ?:help  Esc:config"), std::string::npos);
    press(ch('?'));
    ASSERT_EQ(app.screen.mode, Mode::Help);
    // The help has 54 lines and the closing hint, 55 rows in all. A screen of 64 rows shows them
    // at once, so no scroll hint appears in the last row.
    const std::vector<std::string> rows = help_rows(app, 120, 64);
    // In the hotkey rows a limit order without a quantity reads qty 1, a positive offset carries
    // its plus sign, an offset that isn't set is left out, and the close actions show neither.
    const std::vector<std::string> expected = {
        " Main screen",
        "  ↑ k             select the row above",
        "  ↓ j             select the row below",
        "  Tab             switch between positions, orders and the watchlist",
        "  Esc             configuration editor",
        "  a               switch account",
        "  b               order form to buy",
        "  s               order form to sell",
        "  c               connect",
        "  d               disconnect",
        "  q               quit",
        "  r               refresh positions, orders and the quote",
        "  x               close the selected position / cancel the selected order",
        "  +               move the selected order's price (or stop) one tick up",
        "  -               move the selected order's price (or stop) one tick down",
        "  e               change the selected working order's price and quantity",
        "  Enter           watchlist: make the row's symbol active",
        "  w               add the active symbol to the watchlist",
        "  A               price alert on the active symbol: set, list, remove",
        "  Delete          watchlist: remove the selected row",
        "  /               symbol search: ↑↓ choose, Enter makes the symbol active",
        "  g               price chart of the active symbol (again: orders)",
        "  t               time & sales of the active symbol (again: orders)",
        "  l               level 2 ladder of the active symbol (again: closed)",
        "  i               details of the active symbol: tick, lot, hours, shorting",
        "  L               short locates of the active symbol (DXtrade): ask, accept, decline",
        "  m               message log: every answer, notice and alert, newest first",
        "  ?               this help",
        "",
        " Order form",
        "  Tab Shift+Tab   next / previous field",
        "  ↑ ↓ Enter Tab   Symbol: choose a suggestion and take it",
        "  ← → Space       toggle side, type and time in force",
        "  Type            also STOP, STOP LIMIT, TRAIL, TRAIL LIMIT (IBKR)",
        "  Trail           an amount, or a percent such as 1.5%",
        "  Backspace       delete the last character",
        "  Enter           send the order (the form stays open)",
        "  Esc             close the suggestions, else the form",
        "",
        " Short locates (L, DXtrade)",
        "  0-9 Backspace   the quantity of shares to locate",
        "  Enter           ask the platform to locate them",
        "  ↑ ↓             select a locate",
        "  a               accept the selected locate's offer (before it expires)",
        "  d               decline the selected locate's offer",
        "  Esc             close the window",
        "",
        " Hotkeys (trade the active symbol)",
        "  Alt+7           limit_buy  qty 25  offset -0.1",
        "  F9              limit_sell  qty 1  offset +0.02  (key not understood: never fires)",
        "  Ctrl+Up         close_half  (a screen key comes first: never fires)",
        "  Shift+?         limit_buy  qty 3  (a screen key comes first: never fires)",
        "  Shift+Z         close_position",
        "  Alt+b           limit_buy  qty 1  (a screen key comes first: never fires)",
        " Esc ?:close",
    };
    // The whole list is compared, so a key added, reworded or moved fails here until the expected
    // rows follow.
    EXPECT_EQ(rows, expected);
}

TEST_F(HelpTest, NothingElseHappensWhileItIsOpen) {
    press(ch('?'));
    // On the main screen these keys quit, connect, disconnect, close a position, open the order
    // form or fire a hotkey. One that got past the overlay would show as a quit, a changed mode, a
    // broker call or a lost connection.
    for (const ui::KeyEvent k : {ch('q'), ch('c'), ch('d'), ch('x'), ch('b'), with_alt(ch('7')), ch('Z'),
                                 key(KeyCode::Tab), key(KeyCode::Enter)}) {
        EXPECT_FALSE(press(k)) << ui::describe(k);
        EXPECT_EQ(app.screen.mode, Mode::Help) << ui::describe(k);
    }
    EXPECT_TRUE(handle->calls().empty());
    EXPECT_TRUE(app.status_message().empty());
    EXPECT_TRUE(app.session.connected());

    // Both ways out are tried: Esc first, then the same ? that opened it.
    press(key(KeyCode::Esc));
    EXPECT_EQ(app.screen.mode, Mode::Normal);
    press(ch('?'));
    press(ch('?'));
    EXPECT_EQ(app.screen.mode, Mode::Normal);
    // Back on the main screen the hotkey works again.
    press(with_alt(ch('7')));
    // The limit is 2.00 from the quote less the hotkey's 0.10, hence 1.90. Comparing the full list
    // also shows that the Alt+7 pressed while the help was open was dropped, not held back until
    // it closed.
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"place_order XYZ BUY 25 LIMIT 1.90 DAY"});
}

TEST_F(HelpTest, ScrollsWhenTallerThanTheScreen) {
    press(ch('?'));
    // 24 rows: the frame's 22 inside leave 21 lines and the hint.
    const auto shown = [&] { return help_rows(app, 100, 24); };
    std::vector<std::string> rows = shown();
    ASSERT_EQ(rows.size(), 22u);
    EXPECT_EQ(rows.front(), " Main screen");
    // The last first line: how many lines the help has less the 21 shown,
    // and one (every key a feature adds moves it).
    const std::string hint_start = " ↑↓/jk PgUp/PgDn:scroll (1/";
    ASSERT_TRUE(rows.back().starts_with(hint_start)) << rows.back();
    // What follows the prefix is a number and a closing bracket, and stoi stops at the bracket.
    // With the 54 lines listed above this gives 54 - 21 + 1 = 34.
    const int last = std::stoi(rows.back().substr(hint_start.size()));
    // The steps below go to position 3 and expect it not to be the end, so a shorter help would
    // make them meaningless.
    ASSERT_GT(last, 3);
    const auto hint = [](int at, int of) { return fmt::format(" ↑↓/jk PgUp/PgDn:scroll ({}/{})  Esc ?:close", at, of); };
    EXPECT_EQ(rows.back(), hint(1, last));

    press(key(KeyCode::Down));
    press(ch('j'));
    // Down and j move one line each, from 1 to 3, so the third line of the help is now on top.
    rows = shown();
    EXPECT_EQ(rows.front(), "  ↓ j             select the row below");
    EXPECT_EQ(rows.back(), hint(3, last));

    // Past the end it stops at the last line, and Up leaves from there.
    for (int i = 0; i < 5; ++i) press(key(KeyCode::PageDown));
    rows = shown();
    // Index 20 is the last of the 21 text rows; index 21 holds the hint.
    EXPECT_EQ(rows[20], "  Alt+b           limit_buy  qty 1  (a screen key comes first: never fires)");
    EXPECT_EQ(rows.back(), hint(last, last));
    press(ch('k'));
    // One k is enough to move the view. Had the five page downs left a stored position beyond the
    // end, the first presses of k would only have worked that off.
    EXPECT_EQ(shown().back(), hint(last - 1, last));
    press(key(KeyCode::Home));
    EXPECT_EQ(shown().front(), " Main screen");

    // Opening again starts at the top.
    press(key(KeyCode::End));
    press(key(KeyCode::Esc));
    press(ch('?'));
    EXPECT_EQ(shown().front(), " Main screen");
}

// The words of the manual page's KEYS section, with the roff escapes for
// arrows and minus signs read as the characters they print.
std::set<std::string> manual_key_words() {
    // A file that can't be opened gives an empty text, which then has no KEYS heading and ends as
    // an empty set. The test turns that into a failure of its own.
    std::ifstream in(std::string(TAVRIK_SOURCE_DIR) + "/man/tavrik-tui.1.in");
    std::stringstream whole;
    whole << in.rdbuf();
    std::string text = whole.str();
    // Only the text between the two headings counts, so a key named elsewhere in the page doesn't
    // pass for documented.
    const size_t begin = text.find(".SH KEYS");
    const size_t end = text.find(".SH HOTKEYS");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return {};
    text = text.substr(begin, end - begin);
    const std::pair<std::string_view, std::string_view> escapes[] = {{"\\(ua", "↑"}, {"\\(da", "↓"}, {"\\-", "-"}};
    for (const auto& [escape, shown] : escapes) {
        // The search goes on from the place just replaced. None of the replacements contains its
        // own escape, so the loop comes to an end.
        for (size_t at = text.find(escape); at != std::string::npos; at = text.find(escape, at)) {
            text.replace(at, escape.size(), shown);
        }
    }
    // Quotes and commas become blanks, so a key written in quotes or followed by a comma splits
    // off as the bare word.
    for (char& c : text) {
        if (c == '"' || c == ',') c = ' ';
    }
    std::set<std::string> words;
    std::istringstream split(text);
    for (std::string word; split >> word;) words.insert(word);
    return words;
}

// The manual page keeps up with the main screen: every key the help overlay
// lists is named in its KEYS section.
TEST(KeyHelp, EveryMainScreenKeyIsInTheManualPage) {
    const std::set<std::string> manual = manual_key_words();
    ASSERT_FALSE(manual.empty()) << "no KEYS section in man/tavrik-tui.1.in";
    for (const tui::KeyHelp& help : tui::main_screen_key_help()) {
        std::istringstream keys{std::string(help.keys)};
        // One help row can name several keys, such as "↑ k"; each has to be in the manual as a
        // word of its own.
        for (std::string key; keys >> key;) {
            EXPECT_TRUE(manual.count(key)) << "the manual page does not name the key " << key << " (" << help.what << ")";
        }
    }
}

}  // namespace
}  // namespace tavrik::test
