// The main screen rendered into a buffer and read back as text and styles.

#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

#include <date/date.h>

#include "tavrik/version.h"
#include "tests/tui/scripted_broker.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/forms/popup.h"
#include "tui/view/bands.h"
#include "tui/view/format.h"
#include "tui/view/palette.h"

namespace tavrik::test {
namespace {

using tui::App;
using ui::Color;

// The words of a screen row, box lines removed.
std::vector<std::string> words(std::string line) {
    // The horizontal line is not in this list, so a row holding a box's title keeps it; such rows
    // are looked up with row_with instead of being split into words.
    for (const char* border : {"│", "┌", "┐", "└", "┘"}) {
        // Each of these glyphs takes three bytes in UTF-8, hence the 3. A space goes in its place,
        // so a border that touches a word cannot glue two cells together. The search starts again
        // from the front and ends because the space never matches.
        for (size_t at = line.find(border); at != std::string::npos; at = line.find(border)) line.replace(at, 3, " ");
    }
    // Splitting at white space drops the gaps between columns, so the result says nothing about
    // alignment, which column_of and end_of check. A blank cell leaves no word at all, and a title
    // such as "Open P&L" counts as two.
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// Index of the first row containing `text`, or -1.
int row_with(const std::vector<std::string>& rows, std::string_view text) {
    // The topmost match wins, so the text must not occur higher up on the screen: a bare "XYZ"
    // would find the quote line before the positions. That is why callers look for a box's title
    // or for a price that stands in one row.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].find(text) != std::string::npos) return int(i);
    }
    return -1;
}

// Column (in cells) of `text` within row y of the buffer, or -1.
int column_of(const ui::Buffer& buf, uint16_t y, std::string_view text) {
    // The text is searched in bytes but the answer is a cell, and a box line or an arrow is one
    // cell of several bytes. In "│XYZ" the X is at byte 3, and columns[3] gives cell 1.
    std::string row;
    std::vector<int> columns;  // byte offset → cell column
    for (uint16_t x = 0; x < buf.area().width; ++x) {
        // One entry goes in for each byte of the symbol, in step with the bytes added to the row,
        // so an offset found in the row is always a valid index here.
        for (size_t i = 0; i < buf.at(x, y).symbol.size(); ++i) columns.push_back(x);
        row += buf.at(x, y).symbol;
    }
    const size_t at = row.find(text);
    return at == std::string::npos ? -1 : columns[at];
}

// Column just after `text` within row y, or -1.
int end_of(const ui::Buffer& buf, uint16_t y, std::string_view text) {
    // The width is counted in cells, not bytes, so the sum is right for text outside ASCII too.
    // Two texts of different length that end in the same column are right-aligned with each other,
    // which is how the figures are held against their titles.
    const int at = column_of(buf, y, text);
    return at < 0 ? -1 : at + int(ui::text_width(text));
}

// Gives the style of the first cell of the first match only. Where a text can occur twice in a
// row, the caller gets the left one.
ui::Style style_at(const ui::Buffer& buf, uint16_t y, std::string_view text) {
    const int x = column_of(buf, y, text);
    // EXPECT and not ASSERT, since googletest's ASSERT macros return without a value and cannot
    // stand in a function that returns one. The check below therefore still has to handle -1,
    // which would turn into column 65535 in the cast.
    EXPECT_GE(x, 0) << "no " << text << " in row " << y << ": " << buf.row_text(y);
    return x < 0 ? ui::Style{} : buf.at(uint16_t(x), y).style;
}

TEST(Format, FiguresAndTheirColours) {
    EXPECT_EQ(tui::fmt(std::nullopt), "--");
    EXPECT_EQ(tui::fmt(12.5), "12.50");
    // The plain figure keeps the minus of a value that rounds to zero; only profit_text, tested
    // below, takes it off.
    EXPECT_EQ(tui::fmt(-0.004), "-0.00");
    // Zero is coloured as a gain. A missing value is gray dashes, while a NaN is a value that is
    // there: it is printed as "nan" and comes out red.
    const struct {
        std::optional<double> value;
        std::string text;
        Color color;
    } cases[] = {
        {std::nullopt, "--", Color::DarkGray}, {0.0, "0.00", Color::Green},   {3.456, "3.46", Color::Green},
        {-1.0, "-1.00", Color::Red},           {std::nan(""), "nan", Color::Red},
    };
    for (const auto& c : cases) {
        const tui::ColoredText out = tui::fmt_colored(c.value);
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(out.color, c.color) << c.text;
    }
}

// A profit that rounds to nothing is neither a gain nor a loss: no sign, no
// arrow (the colourblind theme marks gains and losses with arrows).
TEST(Format, ProfitsThatRoundToZeroCarryNoSignOrMark) {
    // A palette with marks is needed here, as the arrows in the expected texts come from it. The
    // assertion after it ends the test at once if the theme has none.
    const tui::Palette& marked = tui::palette_for(tui::Theme::Colorblind);
    ASSERT_FALSE(marked.gain_mark.empty());
    // The rounded text decides, not the raw value: 0.004 prints as 0.00 and gets no mark, while
    // 0.005 prints as 0.01 and gets one. The plus flag adds a sign to gains only; a loss has its
    // minus either way, as -3.2 shows.
    const struct {
        double value;
        bool plus;
        std::string text;
    } cases[] = {
        {0.0, true, "0.00"},       {-0.0, true, "0.00"},      {-0.004, true, "0.00"},
        {0.004, false, "0.00"},    {12.5, true, "▲+12.50"},   {12.5, false, "▲12.50"},
        {-3.2, true, "▼-3.20"},    {-0.005, true, "▼-0.01"},  {0.005, true, "▲+0.01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tui::profit_text(c.value, marked, c.plus), c.text) << c.value;
    }
    // Negative zero compares equal to zero yet would be printed with a minus, so a plain "less
    // than zero" test would not catch it. It has to come out bare in the dark theme as well.
    EXPECT_EQ(tui::profit_text(-0.0, tui::palette_for(tui::Theme::Dark), true), "0.00");
}

TEST(Render, StartScreenBeforeAnyConnect) {
    TempHome home;
    // The zone has to be set before the drawing, because the title of the time column names it:
    // the orders' titles below end in "UTC". The variable belongs to the whole process, so it is
    // taken away again further down.
    setenv("TZ", "UTC", 1);
    App app(test_config());
    ui::Buffer buf(ui::Rect{0, 0, 160, 30});
    tui::render(buf, app);
    const std::vector<std::string> rows = buf.lines();

    EXPECT_PRED2(starts_with, rows[0], " dxTrade   press c to connect   DISCONNECTED ");
    EXPECT_EQ(style_at(buf, 0, "dxTrade"), (ui::Style{Color::Black, Color::Cyan, true}));
    EXPECT_EQ(style_at(buf, 0, "DISCONNECTED"), (ui::Style{Color::White, Color::Red, true}));

    EXPECT_EQ(words(rows[2]), (std::vector<std::string>{"Equity", "--", "BP", "--", "Open", "P&L", "--"}));
    EXPECT_EQ(words(rows[3]), (std::vector<std::string>{"Day", "RPL", "--", "Day", "P&L", "--", "Margin", "--"}));
    EXPECT_EQ(rstrip(rows[5]),
              "  navigate to a position or order — that symbol becomes active for hotkeys│  "
              "S-!:buy×1  S-@:buy×2  M-1:sell×1  M-2:sell×2  S-C:½close  S-X:close  S-P:panic");

    // The dash straight after the count shows that the title ends there. At the start the
    // positions have the focus, so their title carries the Tab hint and the orders' title does
    // not.
    const int positions = row_with(rows, "┌ Positions (0) — Tab:switch ─");
    const int orders = row_with(rows, "┌ Orders (0) ─");
    ASSERT_GE(positions, 0);
    ASSERT_GT(orders, positions);
    EXPECT_EQ(words(rows[positions + 1]),
              (std::vector<std::string>{"Symbol", "Qty", "Open", "P&L", "Cost", "Cost", "Basis"}));
    EXPECT_EQ(words(rows[orders + 1]), (std::vector<std::string>{"Symbol", "Side", "Type", "Qty", "Limit", "Fill",
                                                                 "P&L", "Status", "Time", "UTC"}));
    unsetenv("TZ");
    // The border colour tells the focus as well: cyan around the box that has it, gray around the
    // other.
    EXPECT_EQ(style_at(buf, uint16_t(positions), "┌"), (ui::Style{Color::Cyan, Color::Reset, false}));
    EXPECT_EQ(style_at(buf, uint16_t(orders), "┌"), (ui::Style{Color::Gray, Color::Reset, false}));

    const std::string footer = rstrip(rows.back());
    // rfind with position 0 can match only at the very start, so comparing its result with 0 is a
    // prefix test. The same form is used for rows throughout these tests.
    EXPECT_EQ(footer.rfind(" c:connect  Esc:config  q:quit", 0), 0u) << footer;
    const std::string version = fmt::format("v{} ({})", TAVRIK_VERSION, TAVRIK_COMMIT);
    // The trailing blanks are already stripped, so the version must be the last thing in the row.
    // A footer shorter than the version would make the subtraction wrap around, and substr would
    // throw, which fails the test too.
    EXPECT_EQ(footer.substr(footer.size() - version.size()), version);
}

TEST(Render, HeaderNamesTheConfiguredBrokerAndTheConnectionState) {
    TempHome home;
    Config config = test_config();
    config.broker.broker_type = BrokerType::Ibkr;
    App app(config);
    EXPECT_PRED2(starts_with, screen(app, 120, 24)[0], " IBKR   press c to connect   DISCONNECTED ");

    // No handle is set yet, so the header still shows the configured broker and the key to press;
    // only the state badge and the footer change.
    app.session.connecting = true;
    EXPECT_PRED2(starts_with, screen(app, 120, 24)[0], " IBKR   press c to connect   CONNECTING… ");
    EXPECT_EQ(rstrip(screen(app, 120, 24).back()).rfind(" connecting…  q:quit", 0), 0u);

    app.session.connecting = false;
    // Having a handle is what makes the session count as connected here; no broker is contacted.
    // From then on the header takes the session's own name, "ibkr", in place of the label "IBKR"
    // made from the configuration.
    app.session.handle = std::make_shared<ScriptedHandle>();
    app.session.broker_name = "ibkr";
    app.state = state_with_accounts({account("U1", false)});
    EXPECT_PRED2(starts_with, screen(app, 120, 24)[0], " ibkr   U1  LIVE   CONNECTED ");
    // Real money is never drawn like paper.
    ui::Buffer buf(ui::Rect{0, 0, 120, 24});
    tui::render(buf, app);
    // White on red is also how the DISCONNECTED badge is drawn on the start screen, so a live
    // account stands out as a warning does.
    EXPECT_EQ(style_at(buf, 0, "LIVE"), (ui::Style{Color::White, Color::Red, true}));
    app.state = state_with_accounts({account("U2", true)});
    // A fresh buffer, so that nothing left from the frame with LIVE can be read as part of this
    // one.
    buf = ui::Buffer(ui::Rect{0, 0, 120, 24});
    tui::render(buf, app);
    EXPECT_EQ(style_at(buf, 0, "PAPER").bg, Color::Reset);
}

TEST(Render, StatusMessageLeadsTheFooter) {
    TempHome home;
    App app(test_config());
    // The message is stamped with the app's own clock, so that it is new when the frame is drawn
    // right after it.
    app.messages.answer("Disconnected", app.clock());
    ui::Buffer buf(ui::Rect{0, 0, 120, 24});
    tui::render(buf, app);
    EXPECT_EQ(buf.row_text(23).rfind(" Disconnected   c:connect  Esc:config  q:quit", 0), 0u) << buf.row_text(23);
    EXPECT_EQ(style_at(buf, 23, "Disconnected"), (ui::Style{Color::White, Color::DarkGray, false}));
}

// The busy session of the fixtures: its realised P&L is booked at the
// average cost, as the brokers book it. Times are shown in the local zone,
// UTC here unless a test says otherwise.
class ConnectedScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the session is filled and drawn. Tests that need another zone overwrite it in
        // their body, before they call draw.
        setenv("TZ", "UTC", 1);
        busy_session(app);
    }
    // googletest calls this even when an ASSERT has ended the test's body early, so a zone set by
    // one test does not reach the next.
    void TearDown() override { unsetenv("TZ"); }

    // Every call draws the app's present state into a new buffer of the same size. The header,
    // account and quote lines therefore keep their row numbers from one test to the next, and a
    // test can change the app and compare two frames.
    ui::Buffer draw() {
        ui::Buffer buf(ui::Rect{0, 0, 160, 30});
        tui::render(buf, app);
        return buf;
    }

    TempHome home;
    App app{test_config()};
};

TEST_F(ConnectedScreen, HeaderFiguresAndQuote) {
    const ui::Buffer buf = draw();
    const std::vector<std::string> rows = buf.lines();
    EXPECT_PRED2(starts_with, rows[0], " dxtrade   ACC-1  PAPER  (2 accounts — a:switch)   CONNECTED ");
    EXPECT_EQ(style_at(buf, 0, "CONNECTED"), (ui::Style{Color::Black, Color::Green, true}));
    EXPECT_EQ(words(rows[2]),
              (std::vector<std::string>{"Equity", "10000.00", "BP", "20000.50", "Open", "P&L", "-12.30"}));
    // The day's P&L: no broker figure for it, so realised (30.00) plus open;
    // ABC has no quote, so the open part is the broker's (-12.30).
    EXPECT_EQ(words(rows[3]),
              (std::vector<std::string>{"Day", "RPL", "30.00", "Day", "P&L", "17.70", "Margin", "500.00"}));
    // Only the figures that are profits take a gain or loss colour; equity, a plain amount, stays
    // white even though it is positive.
    EXPECT_EQ(style_at(buf, 2, "-12.30"), (ui::Style{Color::Red, Color::Reset, true}));
    EXPECT_EQ(style_at(buf, 3, "30.00"), (ui::Style{Color::Green, Color::Reset, true}));
    EXPECT_EQ(style_at(buf, 2, "10000.00"), (ui::Style{Color::White, Color::Reset, true}));

    EXPECT_EQ(rows[5].rfind("  XYZ  Bid 189.10  Ask 189.20  Last 189.15  │  S-!:buy×1", 0), 0u) << rows[5];
    EXPECT_EQ(style_at(buf, 5, "189.10"), (ui::Style{Color::Green, Color::Reset, true}));
    EXPECT_EQ(style_at(buf, 5, "189.20"), (ui::Style{Color::Red, Color::Reset, true}));
    EXPECT_EQ(style_at(buf, 5, "189.15"), (ui::Style{Color::White, Color::Reset, false}));
    EXPECT_EQ(rstrip(rows.back()).rfind(" ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  a:accounts  "
                                        "r:refresh  ?:help  Esc:config  q:quit",
                                        0),
              0u);

    // Taking the quotes away does not change the active symbol: XYZ stays named, and only its
    // figures give way to "no quote".
    app.state.quotes.clear();
    EXPECT_EQ(draw().row_text(5).rfind("  XYZ  no quote  │", 0), 0u);
}

// The connect went on before the platform sent all of the account: the
// header says so until the last of it has come.
TEST_F(ConnectedScreen, HeaderSaysSyncingUntilTheAccountIsWhole) {
    // Each flag is a part of the account still to come. Two are set, so the first event below must
    // leave the label in place and the second must remove it.
    app.state.awaited = {false, true, true};
    EXPECT_NE(draw().row_text(0).find("CONNECTED  syncing…"), std::string::npos) << draw().row_text(0);
    // The event brings back the positions the state already has. What is shown does not depend on
    // the contents, only on the part having arrived.
    app.state.apply(events::Positions{"", app.state.positions});
    EXPECT_NE(draw().row_text(0).find(" syncing…"), std::string::npos);
    app.state.apply(events::Orders{"", app.state.orders});
    EXPECT_EQ(draw().row_text(0).find("syncing"), std::string::npos) << draw().row_text(0);
}

TEST_F(ConnectedScreen, QuoteThatIsNotLiveSaysSo) {
    struct Case {
        std::optional<std::string> feed;
        const char* line;
    };
    // No feed named and "live" look the same; any other text is shown as it is. The separator
    // closes each expected line, so that a word between the last price and the bar would be
    // noticed in the two live cases.
    for (const Case& c : {Case{std::nullopt, "  XYZ  Bid 189.10  Ask 189.20  Last 189.15  │"},
                          Case{"live", "  XYZ  Bid 189.10  Ask 189.20  Last 189.15  │"},
                          Case{"delayed", "  XYZ  Bid 189.10  Ask 189.20  Last 189.15  delayed  │"},
                          Case{"delayed frozen", "  XYZ  Bid 189.10  Ask 189.20  Last 189.15  delayed frozen  │"}}) {
        app.state.quotes["XYZ"].feed = c.feed;
        const ui::Buffer buf = draw();
        EXPECT_EQ(buf.row_text(5).rfind(c.line, 0), 0u) << buf.row_text(5);
        if (c.feed && *c.feed != "live") {
            EXPECT_EQ(style_at(buf, 5, c.feed->c_str()), (ui::Style{Color::Gray, Color::Reset, false}));
        }
    }
}

TEST_F(ConnectedScreen, PositionsRows) {
    const ui::Buffer buf = draw();
    const std::vector<std::string> rows = buf.lines();
    // The title is the anchor for the rows below it: the column titles stand one row down and the
    // first position two rows down.
    const int title = row_with(rows, "┌ Positions (2) — Tab:switch ");
    ASSERT_GE(title, 0);
    const uint16_t xyz = uint16_t(title + 2), abc = uint16_t(title + 3);
    EXPECT_EQ(words(rows[title + 1]),
              (std::vector<std::string>{"Symbol", "Qty", "Open", "P&L", "Cost", "Cost", "Basis"}));
    // Open P&L from the live quote: 100 × (189.15 − 10.00); ABC has no quote.
    EXPECT_EQ(words(rows[xyz]), (std::vector<std::string>{"XYZ", "100.0", "+17915.00", "1000.00", "10.00", "x:close"}));
    EXPECT_EQ(words(rows[abc]), (std::vector<std::string>{"ABC", "-25.0", "--", "--", "--", "x:close"}));
    // Figures stand right-aligned under their headers, the symbol left.
    const uint16_t header = uint16_t(title + 1);
    EXPECT_EQ(column_of(buf, xyz, "XYZ"), column_of(buf, header, "Symbol"));
    EXPECT_EQ(end_of(buf, xyz, "100.0"), end_of(buf, header, "Qty"));
    EXPECT_EQ(end_of(buf, abc, "-25.0"), end_of(buf, header, "Qty"));
    EXPECT_EQ(end_of(buf, xyz, "+17915.00"), end_of(buf, header, "P&L"));
    // "Cost" occurs twice among the titles, and the search takes the left one. That is the total,
    // 100 × 10.00 = 1000.00; the price for one share stands under "Cost Basis".
    EXPECT_EQ(end_of(buf, xyz, "1000.00"), end_of(buf, header, "Cost"));
    // ABC shows dashes in three columns. The leftmost of them is the open P&L, so that is the one
    // compared with its title.
    EXPECT_EQ(end_of(buf, abc, "--"), end_of(buf, header, "P&L"));
    // The selected row is white on blue; the other row shows its own colours.
    EXPECT_EQ(style_at(buf, xyz, "XYZ"), (ui::Style{Color::White, Color::Blue, true}));
    EXPECT_EQ(style_at(buf, abc, "ABC"), (ui::Style{Color::White, Color::Reset, true}));
    EXPECT_EQ(style_at(buf, abc, "-25.0"), (ui::Style{Color::Red, Color::Reset, true}));

    // Without the focus the hints go and the active symbol is cyan.
    app.screen.focus = tui::Focus::Orders;
    // An empty table state has no selected row, so the white on blue goes. The cyan that then
    // shows on XYZ comes from the active symbol, which is kept apart from the selection.
    app.screen.positions_table = {};
    const ui::Buffer unfocused = draw();
    EXPECT_EQ(words(unfocused.row_text(xyz)), (std::vector<std::string>{"XYZ", "100.0", "+17915.00", "1000.00", "10.00"}));
    EXPECT_EQ(style_at(unfocused, xyz, "XYZ"), (ui::Style{Color::Cyan, Color::Reset, true}));
    EXPECT_GE(row_with(unfocused.lines(), "┌ Positions (2) ─"), 0);
}

// The header says LOCKED once the day's P&L is at or below −max_daily_loss;
// the account box shows the broker's day figure where it gives one.
TEST_F(ConnectedScreen, DailyLossLimitLocksTheHeader) {
    // The limit is a positive amount and the day's figure is compared with its negative. No limit
    // and a limit of 0 both mean no lock, whatever the loss. With 500, a day of -499.99 is still
    // open and exactly -500.00 locks.
    const struct {
        std::optional<double> limit;
        double day;
        bool locked;
    } cases[] = {
        {std::nullopt, -1000.0, false}, {0.0, -1000.0, false}, {500.0, -499.99, false},
        {500.0, -500.0, true},          {500.0, -812.5, true},
    };
    for (const auto& c : cases) {
        app.config.account.max_daily_loss = c.limit;
        // With the broker's own day figure present, it is used as it is, in place of realised plus
        // open as in HeaderFiguresAndQuote.
        app.state.metrics->dayNetPl = c.day;
        const ui::Buffer buf = draw();
        const std::string header = buf.row_text(0);
        EXPECT_EQ(header.find(" LOCKED ") != std::string::npos, c.locked) << c.day << ": " << header;
        if (c.locked) {
            // LOCKED shares the palette's badge for a lost connection, so the comparison goes
            // through the palette and not through fixed colours.
            EXPECT_EQ(style_at(buf, 0, "LOCKED"), app.palette().badge_disconnected);
        }
        // Word 5 is the figure after "Day RPL", its value, and "Day P&L": the words of this row
        // are counted from zero.
        EXPECT_EQ(words(buf.row_text(3))[5], ::fmt::format("{:.2f}", c.day)) << buf.row_text(3);
    }
}

// A fill or a reject reverses the order's row for 2 s, or rings the bell,
// or both, as `alerts` says; the day's orders read at connect do neither.
TEST_F(ConnectedScreen, FillAndRejectAlerts) {
    // Stands in for the terminal in run_turn: it has a fixed size, throws the frames away, never
    // has a key waiting, and counts the bells. What is on the screen is read through draw instead.
    struct BellTerminal : ui::Terminal {
        int bells = 0;
        Result<ui::Rect> size() override { return ui::Rect{0, 0, 160, 30}; }
        Status draw(const ui::Buffer&) override { return {}; }
        Result<std::optional<ui::KeyEvent>> poll_key(int) override { return std::optional<ui::KeyEvent>(); }
        void bell() override { ++bells; }
    };
    // Noon is also the time of the new fill and of the reject, so both are fresh at this clock.
    // The history fill is four hours older, which is why it must stay quiet.
    const auto t0 = date::sys_days{date::year{2024} / 5 / 1} + std::chrono::hours(12);
    std::chrono::system_clock::time_point now = t0;
    Order filled = order("o4", "XYZ", "BUY", "FILLED", "2024-05-01T12:00:00Z", 5, 188.5);
    filled.filledQuantity = 5;
    filled.averagePrice = 188.5;
    Order rejected = order("o9", "XYZ", "SELL", "REJECTED", "2024-05-01T12:00:00Z", 7, 190.25);
    const Order history = fill("o0", "BUY", "OPENING", 1, 9.50, "2024-05-01T08:00:00Z");
    // Finds an order's row by its price, since rows move as orders come in, and reads the style at
    // that price. A missing row is recorded as a failure and counts as not reversed.
    const auto reversed = [&](const char* limit) {
        const ui::Buffer buf = draw();
        const int row = row_with(buf.lines(), limit);
        EXPECT_GE(row, 0) << limit;
        return row >= 0 && style_at(buf, uint16_t(row), limit).reverse;
    };
    // Each mode is paired with whether it rings and whether it flashes, so every expectation in
    // the loop follows from these two values.
    for (const auto& [mode, bell, flash] : std::vector<std::tuple<AlertMode, bool, bool>>{
             {AlertMode::Flash, false, true},
             {AlertMode::Bell, true, false},
             {AlertMode::Both, true, true},
             {AlertMode::Off, false, false}}) {
        SCOPED_TRACE(to_config_string(mode));
        // The passes share one app, so orders, log and clock are put back to the start each time.
        // An order already known as filled would be no news in the next pass.
        app.orders.session_orders.clear();
        busy_session(app);
        app.clock = [&] { return now; };
        app.config.tui.alerts = mode;
        app.messages = tui::MessageLog{};
        now = t0;
        // The order is known as working before the report comes, so the reject is a change the app
        // can see and not merely a first sighting.
        app.orders.session_orders.upsert(Text("o9"), order("o9", "XYZ", "SELL", "WORKING", "2024-05-01T11:59:00Z", 7, 190.25));
        BellTerminal terminal;
        ui::Buffer frame;

        // All three reports come in one event, so that the fill and the reject together are due a
        // single bell.
        app.take_orders(events::Orders{"A1", {filled, rejected, history}});
        ASSERT_TRUE(tui::run_turn(app, terminal, frame));
        // A second turn with nothing new: the count must still be one afterwards, so a bell that
        // is due has to be used up when it rings.
        ASSERT_TRUE(tui::run_turn(app, terminal, frame));
        EXPECT_EQ(terminal.bells, bell ? 1 : 0) << "one bell for what came together";
        // The log keeps the fill's words when it alerted, and the reject's always.
        std::vector<std::string> alerts, rejections;
        for (const tui::LoggedMessage& m : app.messages.entries()) {
            if (m.kind == tui::MessageKind::Alert) alerts.push_back(m.text);
            if (m.kind == tui::MessageKind::Rejection) rejections.push_back(m.text);
        }
        EXPECT_EQ(alerts, mode == AlertMode::Off ? std::vector<std::string>{}
                                                 : std::vector<std::string>{"Order o4 XYZ filled ×5 @ 188.50"});
        // Written in all four modes, including Off, unlike the fill's line above it. The order
        // carries no reason, and the text says so.
        EXPECT_EQ(rejections, std::vector<std::string>{"Order o9 XYZ rejected: no reason given"});
        EXPECT_EQ(reversed("188.50"), flash);
        EXPECT_EQ(reversed("190.25"), flash);
        EXPECT_FALSE(reversed("9.50")) << "history does not flash";

        // The edges of the two seconds: at 1999 ms the row is still reversed, at exactly 2000 ms
        // it is not. The turn in between is needed, as it also removes the spent entries, which
        // the last check of the pass looks at.
        now = t0 + std::chrono::milliseconds(1999);
        tui::process_turn(app);
        EXPECT_EQ(reversed("188.50"), flash);
        now = t0 + std::chrono::seconds(2);
        tui::process_turn(app);
        EXPECT_FALSE(reversed("188.50"));
        EXPECT_TRUE(app.screen.flashes.empty());
    }
}

// A pushed rejection says why, naming the order and its symbol: in the
// footer (over the answer to the key that placed it), in the log and, while
// it is open, in the order form, whose message flashes as the row does.
TEST_F(ConnectedScreen, ARejectionSaysWhyWhereTheTraderLooks) {
    const auto t0 = date::sys_days{date::year{2024} / 5 / 1} + std::chrono::hours(12);
    app.clock = [&] { return t0; };
    app.config.tui.alerts = AlertMode::Both;
    // The middle case differs from the first only in the closed form, and the last only in the
    // missing reason, so a failure points at one of the two.
    const struct {
        const char* what;
        bool form_open;
        std::optional<std::string> reason;
        std::string said;
    } cases[] = {
        {"with the form open", true, "Insufficient funds", "Order 500006 MSFT rejected: Insufficient funds"},
        {"on the main screen", false, "Insufficient funds", "Order 500006 MSFT rejected: Insufficient funds"},
        {"without a reason", true, std::nullopt, "Order 500006 MSFT rejected: no reason given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app.messages = tui::MessageLog{};
        app.screen.flashes.clear();
        app.screen.bells_due = 0;
        // The form opened in an earlier pass has to go first; otherwise the case on the main
        // screen would run with it still open.
        tui::close_popup(app);
        if (c.form_open) {
            tui::handle_key(app, ch('b'));
            ASSERT_EQ(app.screen.mode, tui::Mode::OrderEntry);
        }
        // The order is in the list as working, with an earlier time, before the rejected copy made
        // below arrives. The status is then what changes.
        Order placed = order("500006", "MSFT", "BUY", "WORKING", "2024-05-01T11:59:59Z", 100000, 414.84);
        placed.orderId = "500006";
        app.orders.session_orders.upsert(Text("500006"), placed);
        const std::string answer = "Buy MSFT ×100000 @ 414.84 — order 500006";
        // This is the answer to the key that placed the order, a second older than the clock. It
        // goes through the log like any other message, so it is the first of the two entries
        // counted at the end of the pass.
        app.messages.answer(answer, t0 - std::chrono::seconds(1));
        // Set even when the form is closed. In that case the text must still be there afterwards,
        // which shows that a rejection writes into the form only while it is open.
        app.screen.order_entry.message = answer;

        Order rejected = placed;
        rejected.status = "REJECTED";
        rejected.transactionTime = "2024-05-01T12:00:00Z";
        if (c.reason) rejected.rejectReason = *c.reason;
        app.take_orders(events::Orders{"A1", {rejected}});
        tui::process_turn(app);

        EXPECT_EQ(app.status_message(), c.said) << "a rejection replaces the answer of its key";
        ASSERT_FALSE(app.messages.entries().empty());
        EXPECT_EQ(app.messages.entries().back().text, c.said);
        EXPECT_EQ(app.messages.entries().back().kind, tui::MessageKind::Rejection);
        EXPECT_EQ(app.screen.bells_due, 1) << "the bell rings in front of the form too";
        EXPECT_EQ(app.screen.order_entry.message, c.form_open ? c.said : answer);
        if (c.form_open) {
            const ui::Buffer buf = draw();
            // The footer says "rejected:" too, but it is the last row of the screen, so the first
            // match from the top is the form's message.
            const int row = row_with(buf.lines(), "rejected:");
            ASSERT_GE(row, 0);
            EXPECT_TRUE(style_at(buf, uint16_t(row), "rejected:").reverse) << "the form's message flashes";
        }
        // The same report again says nothing new.
        app.take_orders(events::Orders{"A1", {rejected}});
        tui::process_turn(app);
        // Two entries are the placement's answer and one rejection. A third would mean that the
        // repeated report had been taken for news.
        EXPECT_EQ(app.messages.entries().size(), 2u);
    }
}

// The platform's report that it rejected the order can come before the
// answer to its placement: the answer does not put "placed" back.
TEST_F(ConnectedScreen, ARejectionReportedBeforeThePlacementsAnswerStays) {
    const auto t0 = date::sys_days{date::year{2024} / 5 / 1} + std::chrono::hours(12);
    app.clock = [&] { return t0; };
    // The cast is not checked at run time, so it relies on the busy session having put a
    // ScriptedHandle into the app.
    auto* broker = static_cast<ScriptedHandle*>(app.session.handle.get());
    // The scripted broker answers the placement with this id. It is the id of the order already
    // reported rejected, which is what lets the answer be matched with the earlier report.
    broker->place_result = std::string("500006");
    const std::string said = "Order 500006 MSFT rejected: Insufficient funds";
    // In the first pass the footer still shows the rejection when the answer comes; in the second
    // another message has taken its place. Either way the rejection must be what the footer says
    // at the end.
    for (const bool footer_moved_on : {false, true}) {
        SCOPED_TRACE(footer_moved_on ? "the footer said something else since" : "right after the report");
        app.messages = tui::MessageLog{};
        app.orders.session_orders.clear();
        Order rejected = order("500006", "MSFT", "BUY", "REJECTED", "2024-05-01T12:00:00Z", 100000, 414.84);
        rejected.rejectReason = "Insufficient funds";
        app.take_orders(events::Orders{"A1", {rejected}});
        tui::process_turn(app);
        ASSERT_EQ(app.status_message(), said);
        if (footer_moved_on) app.messages.answer("Refreshed", t0);

        // The placement only goes to the desk here. Its answer is taken in by settle on the next
        // line, so the status is not worth reading before that.
        ASSERT_TRUE(tui::submit(app, tui::PlaceOrder{{"MSFT", "BUY", 100000, "LIMIT", 414.84, "DAY"}, tui::OrderOrigin::Hotkey, "A1"}));
        ASSERT_TRUE(settle(app));
        EXPECT_EQ(app.status_message(), said);
        EXPECT_EQ(app.messages.entries().back().kind, tui::MessageKind::Rejection);
        // Without another word in between, the log holds just the rejection, and the answer adds
        // nothing. Otherwise it holds the rejection, "Refreshed", and the rejection again, which
        // makes three.
        EXPECT_EQ(app.messages.entries().size(), footer_moved_on ? 3u : 1u) << "said once, or again after another word";
    }
}

// IBKR's per-order P&L is TWS's own (its commission reports); the average
// cost stands in only where TWS gave none. Neither changes nor goes blank
// when the positions are reported after the fill, nor when a later report of
// the order (a refresh) lacks the broker's figure.
TEST_F(ConnectedScreen, IbkrOrdersShowTheBrokersRealisedProfitAndKeepIt) {
    app.session.broker_name = "ibkr";
    app.orders.session_orders.clear();
    // The last two arguments are separate on purpose: whether the broker spoke about the order's
    // profit, and the figure it gave. "Spoke, but gave none" is a case of its own, used for the
    // short sale.
    const auto ibkr_fill = [](std::string id, std::string side, double quantity, double price, std::string time,
                              std::string symbol, bool by_broker, std::optional<double> realised) {
        Order o = fill(std::move(id), std::move(side), "", quantity, price, std::move(time), std::move(symbol));
        o.legs.reset();  // TWS names no position effect
        o.realisedByBroker = by_broker;
        o.realisedPnl = realised;
        return o;
    };
    // 300 AAPL held from before the session, closed, with no word of TWS on
    // it; a short of 2 MSFT covered, which TWS booked at +8.23 (the average
    // cost says +4.80), the short sale at nothing.
    const Order close = ibkr_fill("71", "SELL", 300, 190.0, "2024-05-01T10:00:00Z", "AAPL", false, std::nullopt);
    // The broker's word without a figure leaves the P&L cell blank; the average cost is not asked
    // in its place.
    const Order sale = ibkr_fill("72", "SELL", 2, 418.0, "2024-05-01T10:01:00Z", "MSFT", true, std::nullopt);
    // By average cost the cover would earn 2 × (418.00 − 415.60) = 4.80, so +8.23 on the screen
    // can only be the broker's figure.
    Order cover = ibkr_fill("73", "BUY", 2, 415.6, "2024-05-01T10:02:00Z", "MSFT", true, 8.23);
    for (const Order& o : {close, sale, cover}) app.orders.session_orders[o.orderChainId.str()] = o;
    Position aapl = position("AAPL", 300);  // not yet reported closed
    // The cost is the total for the position, not a price. It gives an average of 180.00, so the
    // sale at 190.00 earns 300 × 10.00 = 3000.00.
    aapl.cost = 300 * 180.0;
    app.state.positions = {aapl};

    // Draws anew on each call and returns the words of the three order rows, which begin two below
    // the title. Comparing whole rows also catches a figure that has gone blank, as the row then
    // has one word less.
    const auto pnl_cells = [&] {
        const std::vector<std::string> rows = draw().lines();
        const int title = row_with(rows, "Orders (3)");
        std::vector<std::vector<std::string>> cells;
        for (int row = title + 2; row < title + 5; ++row) cells.push_back(words(rows[size_t(row)]));
        return cells;
    };
    using Words = std::vector<std::string>;
    // Newest first. The middle row is one word shorter than the others because its P&L cell is
    // blank, not dashed.
    const std::vector<Words> expected = {
        Words{"MSFT", "BUY", "LIMIT", "2.0", "--", "415.60", "+8.23", "FILLED", "10:02:00"},
        Words{"MSFT", "SELL", "LIMIT", "2.0", "--", "418.00", "FILLED", "10:01:00"},
        Words{"AAPL", "SELL", "LIMIT", "300.0", "--", "190.00", "+3000.00", "FILLED", "10:00:00"},
    };
    EXPECT_EQ(pnl_cells(), expected);

    // The positions now say flat, and a refresh lists the cover without TWS's figure.
    app.state.positions.clear();
    // The entry in the list is overwritten without flag or figure. Working it out afresh would
    // give +4.80, so the unchanged +8.23 has to come from what the app remembered of the earlier
    // figure.
    cover.realisedByBroker = false;
    cover.realisedPnl.reset();
    app.orders.session_orders[cover.orderChainId.str()] = cover;
    EXPECT_EQ(pnl_cells(), expected);
}

TEST_F(ConnectedScreen, OrdersNewestFirstWithRealisedPnl) {
    app.screen.focus = tui::Focus::Orders;
    const ui::Buffer buf = draw();
    const std::vector<std::string> rows = buf.lines();
    const int title = row_with(rows, "┌ Orders (4) — Tab:switch ");
    ASSERT_GE(title, 0);
    using Words = std::vector<std::string>;
    EXPECT_EQ(words(rows[title + 1]),
              (Words{"Symbol", "Side", "Type", "Qty", "Limit", "Fill", "P&L", "Status", "Time", "UTC"}));
    // The order's time is the word "pending" and no timestamp; it is shown as it stands and sorts
    // above every real time. Having no fill, the order shows dashes for the price and a blank for
    // the P&L, and the selected row adds its key hint.
    EXPECT_EQ(words(rows[title + 2]), (Words{"XYZ", "BUY", "LIMIT", "5.0", "188.50", "--", "WORKING", "pending", "x:cancel"}));
    // The 100 were bought at 10.00. Selling 40 at 9.00 gives 40 × −1.00 = −40.00, and in the row
    // below 60 at 10.50 gives 60 × 0.50 = +30.00. The opening buy realises nothing, so its cell is
    // blank.
    EXPECT_EQ(words(rows[title + 3]), (Words{"XYZ", "SELL", "LIMIT", "40.0", "--", "9.00", "-40.00", "FILLED", "11:00:00"}));
    EXPECT_EQ(words(rows[title + 4]), (Words{"XYZ", "SELL", "LIMIT", "60.0", "--", "10.50", "+30.00", "FILLED", "10:00:00"}));
    EXPECT_EQ(words(rows[title + 5]), (Words{"XYZ", "BUY", "LIMIT", "100.0", "--", "10.00", "FILLED", "09:00:00"}));
    // Figures right-aligned under their headers, words left.
    const uint16_t header = uint16_t(title + 1);
    // The figures are taken from different rows, because the working order has no fill price and
    // the filled ones show no limit.
    EXPECT_EQ(end_of(buf, uint16_t(title + 5), "100.0"), end_of(buf, header, "Qty"));
    EXPECT_EQ(end_of(buf, uint16_t(title + 2), "188.50"), end_of(buf, header, "Limit"));
    EXPECT_EQ(end_of(buf, uint16_t(title + 4), "10.50"), end_of(buf, header, "Fill"));
    EXPECT_EQ(end_of(buf, uint16_t(title + 4), "+30.00"), end_of(buf, header, "P&L"));
    EXPECT_EQ(column_of(buf, uint16_t(title + 2), "WORKING"), column_of(buf, header, "Status"));

    const uint16_t working = uint16_t(title + 2), loss = uint16_t(title + 3), gain = uint16_t(title + 4);
    EXPECT_EQ(style_at(buf, working, "BUY"), (ui::Style{Color::Green, Color::Reset, true}));
    EXPECT_EQ(style_at(buf, working, "WORKING"), (ui::Style{Color::Cyan, Color::Reset, false}));
    // On a filled order the side and the status are gray, while the P&L keeps its gain or loss
    // colour.
    EXPECT_EQ(style_at(buf, loss, "SELL"), (ui::Style{Color::Gray, Color::Reset, false}));
    EXPECT_EQ(style_at(buf, loss, "FILLED"), (ui::Style{Color::Gray, Color::Reset, false}));
    EXPECT_EQ(style_at(buf, loss, "-40.00").fg, Color::Red);
    EXPECT_EQ(style_at(buf, gain, "+30.00").fg, Color::Green);
}

// A bracket's stop and target are drawn as branches of their entry, and
// the stop's price is its stop price.
TEST_F(ConnectedScreen, BracketChildrenHangUnderTheirEntryWithTheStopPrice) {
    // Puts an order straight into the session's list and returns a reference to the stored entry,
    // so that a caller can set the fields a test order lacks. Here that is always done before the
    // next order is added. A parent is set only when one is named.
    const auto add = [&](std::string id, std::string side, std::string status, std::optional<double> limit,
                         std::string parent = {}) -> Order& {
        Order o = order(id, "XYZ", std::move(side), std::move(status), "2024-05-01T11:30:00Z", 5, limit);
        if (!parent.empty()) o.parentOrderId = std::move(parent);
        return app.orders.session_orders[id] = std::move(o);
    };
    add("b1", "BUY", "WORKING", 187.5);
    add("b2", "SELL", "PENDING", 189.5, "b1");
    Order& stop = add("b3", "SELL", "PENDING", std::nullopt, "b1");
    // The stop has no limit price, so the Limit column has nothing to show but the stop price set
    // here.
    stop.type = "STOP";
    stop.stopPrice = 186.5;
    add("c1", "SELL", "WORKING", std::nullopt, "gone").stopPrice = 150.25;  // its entry is not listed

    const ui::Buffer buf = draw();
    const std::vector<std::string> rows = buf.lines();
    // Eight are the four orders of the busy session and the four added above.
    const int title = row_with(rows, "┌ Orders (8)");
    ASSERT_GE(title, 0);
    using Words = std::vector<std::string>;
    // "pending" sorts first, then the 11:30 orders: c1 stands alone.
    const int entry = row_with(rows, "187.50");
    ASSERT_GT(entry, title);
    EXPECT_EQ(words(rows[entry]), (Words{"XYZ", "BUY", "LIMIT", "5.0", "187.50", "--", "WORKING", "11:30:00"}));
    // The children at equal times: the later id (the stop) first.
    EXPECT_PRED2(starts_with, rows[entry + 1], "│└ XYZ ");
    // The words of a branch are the same as those of any other order: its marker is cut out with
    // the borders. Only the check of the row's start tells a child from an entry.
    EXPECT_EQ(words(rows[entry + 1]), (Words{"XYZ", "SELL", "STOP", "5.0", "186.50", "--", "PENDING", "11:30:00"}));
    EXPECT_PRED2(starts_with, rows[entry + 2], "│└ XYZ ");
    EXPECT_EQ(words(rows[entry + 2]), (Words{"XYZ", "SELL", "LIMIT", "5.0", "189.50", "--", "PENDING", "11:30:00"}));
    const uint16_t header = uint16_t(title + 1);
    EXPECT_EQ(end_of(buf, uint16_t(entry + 1), "186.50"), end_of(buf, header, "Limit"));
    // Looked up by its stop price, which shows in the Limit column even though the order is not of
    // type STOP.
    const int orphan = row_with(rows, "150.25");
    ASSERT_GT(orphan, title);
    EXPECT_PRED2(starts_with, rows[orphan], "│XYZ ") << "a child without its entry is no branch";
    EXPECT_PRED2(starts_with, rows[entry], "│XYZ ");
}

TEST_F(ConnectedScreen, RealisedPnlFollowsTheFillTimesNotTheTableOrder) {
    // The buy of 100 at 11.00 now comes between the two sells: the 100 held
    // at the start (at 7.50, as the 100 held now at 10.00 says) lose 60 at
    // 10.50 (+180), then the buy lifts the average to 10.00 for the sell of
    // 40 at 9.00 (-40).
    Order& bought = app.orders.session_orders["o1"];
    // The buy moves from 09:00 to 10:30, after the sell of 60 at 10:00 and before the sell of 40
    // at 11:00. In the table, which runs newest first, it now stands between them.
    bought.transactionTime = "2024-05-01T10:30:00Z";
    // After the first sell 40 are left at 7.50, worth 300. With 100 at 11.00, worth 1100, that
    // makes 1400 for 140, an average of 10.00.
    bought.averagePrice = 11.0;
    app.screen.focus = tui::Focus::Orders;
    const std::vector<std::string> rows = draw().lines();
    const int title = row_with(rows, "┌ Orders (4)");
    // Below the titles come the pending order, the 11:00 sell at title + 3, the buy, and the 10:00
    // sell at title + 5. Going through the rows from the top down would give other figures.
    EXPECT_NE(rows[title + 3].find("-40.00"), std::string::npos) << rows[title + 3];
    EXPECT_NE(rows[title + 5].find("+180.00"), std::string::npos) << rows[title + 5];
}

TEST_F(ConnectedScreen, OrderTimesAreShownInTheLocalZone) {
    // Replaces the UTC of SetUp for this test only; the orders' own times are still given in UTC.
    setenv("TZ", "America/New_York", 1);
    const std::vector<std::string> rows = draw().lines();
    const int title = row_with(rows, "┌ Orders (4)");
    EXPECT_NE(rows[title + 3].find("07:00:00"), std::string::npos) << "11:00 UTC is 07:00 in New York in May";
    EXPECT_EQ(rows[title + 3].find("11:00:00"), std::string::npos) << rows[title + 3];
}

// The time column says which zone its times are in, as the journal's times
// carry their offset: the zone's name at the screen's clock.
TEST_F(ConnectedScreen, TheTimeColumnNamesItsZone) {
    // New York appears in May and in January, so the name has to follow the clock's date and not
    // only the zone: EDT in summer, EST in winter.
    const struct {
        const char* tz;
        const char* now;
        const char* title;
    } cases[] = {
        {"America/New_York", "2024-05-01T12:00:00Z", "Time EDT"},
        {"America/New_York", "2024-01-15T12:00:00Z", "Time EST"},
        {"Europe/Berlin", "2024-05-01T12:00:00Z", "Time CEST"},
        {"UTC", "2024-05-01T12:00:00Z", "Time UTC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        setenv("TZ", c.tz, 1);
        std::istringstream in(c.now);
        date::sys_seconds now;
        in >> date::parse("%FT%TZ", now);
        // The time is captured by value, since the variable ends with the pass while the clock
        // stays in the app.
        app.clock = [now] { return std::chrono::system_clock::time_point(now); };
        const std::vector<std::string> rows = draw().lines();
        const int title = row_with(rows, "┌ Orders (4)");
        ASSERT_GE(title, 0);
        EXPECT_NE(rows[title + 1].find(c.title), std::string::npos) << rows[title + 1];
    }
}

TEST_F(ConnectedScreen, LongOrderListScrollsToTheSelection) {
    // The ids n000 to n299 lie one second apart, from 10:00:00 to 10:04:59. Entry 51, for example,
    // gets 10:00:51, so each row can be found by its time.
    for (int i = 0; i < 300; ++i) {
        const std::string id = fmt::format("n{:03}", i);
        app.orders.session_orders[id] = order(id, "AAPL", "BUY", "WORKING", fmt::format("2024-05-01T10:{:02}:{:02}Z", i / 60, i % 60));
    }
    app.screen.focus = tui::Focus::Orders;
    app.select_row(tui::Focus::Orders, 250);
    const ui::Buffer buf = draw();
    const int title = row_with(buf.lines(), "┌ Orders (304)");
    ASSERT_GE(title, 0);
    // Newest first: "pending", 11:00:00, then n299 (10:04:59) downwards, so
    // row 250 is n051.
    const int selected = row_with(buf.lines(), "10:00:51");
    ASSERT_GT(selected, title);
    // Cell 0 is the box's border, so the background of the selection is read one cell further in.
    EXPECT_EQ(buf.at(1, uint16_t(selected)).style.bg, Color::Blue);
    // Thirty screen lines cannot hold row 250 from the top of the list, so an offset of zero would
    // mean that the selection was out of view.
    EXPECT_GT(app.screen.orders_table.offset, 0u);
}

TEST(Render, LegendSpellsKeysAndLabels) {
    // The quantity loses its fraction towards zero: 2.9 shows as 2 and -1.5 as -1. A buy without
    // one shows ×1. In "Alt+-" the last sign is the key itself and not a separator, which gives
    // "M--".
    const struct {
        std::string key;
        std::string action;
        std::optional<double> quantity;
        std::string shown;
    } cases[] = {
        {"Shift+!", "limit_buy", 1.0, "S-!:buy×1"},        {"Alt+2", "limit_sell", 2.9, "M-2:sell×2"},
        {"Ctrl+Shift+K", "close_half", {}, "C-S-K:½close"}, {"x", "close_position", {}, "x:close"},
        {"F1", "flatten", {}, "F1:flatten"},                {"Shift+1", "limit_buy", {}, "S-1:buy×1"},
        {"Alt+-", "limit_sell", -1.5, "M--:sell×-1"},
    };
    for (const auto& c : cases) {
        HotkeyBinding binding{c.key, c.action, c.quantity, std::nullopt};
        EXPECT_EQ(tui::legend_key(c.key) + ":" + tui::legend_label(binding), c.shown);
    }
}

// Each popup at its size and place, centred in the screen.
TEST(Render, PopupFramesAtTheirSizes) {
    TempHome home;
    App app(test_config());
    app.state = state_with_accounts({account("A1"), account("A2")});
    // The places follow from centring. An order form 86 wide in 120 columns starts at (120 − 86) /
    // 2 = 17, and 8 high in 30 rows at (30 − 8) / 2 = 11. In 80 columns it narrows to 76, while
    // the other two popups keep their size.
    const struct {
        tui::Mode mode;
        uint16_t width, height;
        uint16_t x, y, w, h;
        std::string title;
    } cases[] = {
        {tui::Mode::OrderEntry, 120, 30, 17, 11, 86, 8, "┌ Order Entry ─"},
        {tui::Mode::OrderEntry, 80, 24, 2, 8, 76, 8, "┌ Order Entry ─"},
        {tui::Mode::AccountSwitcher, 120, 30, 35, 12, 50, 6, "┌ Switch Account ─"},
        {tui::Mode::AccountSwitcher, 80, 24, 15, 9, 50, 6, "┌ Switch Account ─"},
        {tui::Mode::ConfigEditor, 120, 30, 27, 5, 66, 20, "┌ Configuration ─"},
        {tui::Mode::ConfigEditor, 80, 24, 7, 2, 66, 20, "┌ Configuration ─"},
    };
    for (const auto& c : cases) {
        // The mode is set directly and not by a key, so only the drawing is under test. The next
        // pass replaces it, and no popup has to be closed.
        app.screen.mode = c.mode;
        ui::Buffer buf(ui::Rect{0, 0, c.width, c.height});
        tui::render(buf, app);
        SCOPED_TRACE(c.title + " in " + std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(column_of(buf, c.y, c.title), c.x) << buf.row_text(c.y);
        // The last cell inside a frame is start + size − 1: 17 + 86 − 1 = 102 for the first case.
        // With the title at the left edge, the three corners fix both width and height.
        EXPECT_EQ(buf.at(uint16_t(c.x + c.w - 1), c.y).symbol, "┐");
        EXPECT_EQ(buf.at(c.x, uint16_t(c.y + c.h - 1)).symbol, "└");
        EXPECT_EQ(buf.at(uint16_t(c.x + c.w - 1), uint16_t(c.y + c.h - 1)).symbol, "┘");
        EXPECT_EQ(buf.at(c.x, c.y).style.fg, Color::Cyan);
    }
}

TEST(Render, TinyTerminalsDrawWhatFits) {
    TempHome home;
    App app(test_config());
    app.session.handle = std::make_shared<ScriptedHandle>();
    app.session.broker_name = "dxtrade";
    app.state = state_with_accounts({account("A1"), account("A2")});
    app.state.positions = {position("XYZ", 1)};
    app.orders.session_orders["o1"] = order("o1");
    // Both tables get a selected row, so that the code that keeps a selection in view also runs
    // when there is little or no room for rows.
    app.select_row(tui::Focus::Positions, 0);
    app.select_row(tui::Focus::Orders, 0);
    for (const tui::Mode mode :
         {tui::Mode::Normal, tui::Mode::OrderEntry, tui::Mode::AccountSwitcher, tui::Mode::ConfigEditor}) {
        app.screen.mode = mode;
        // The sizes include no cells at all, a single one, and screens that are short in one
        // direction only, each with every mode and with data to draw.
        for (const auto& [w, h] : {std::pair{0, 0}, {1, 1}, {10, 3}, {3, 10}, {80, 5}, {4, 40}}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            const std::vector<std::string> rows = screen(app, uint16_t(w), uint16_t(h));
            // The frame has to keep the terminal's height whatever was left out; for 0x0 that
            // means no rows at all.
            EXPECT_EQ(rows.size(), size_t(h));
        }
    }
    // The loop ended in the configuration editor. Back on the main screen, a terminal of 10 by 3
    // shows a message about the terminal in its first row instead of the header.
    app.screen.mode = tui::Mode::Normal;
    EXPECT_NE(screen(app, 10, 3)[0].find("terminal"), std::string::npos);
}

}  // namespace
}  // namespace tavrik::test
