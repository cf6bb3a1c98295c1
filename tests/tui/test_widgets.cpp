// The widget layer drawn into a Buffer and read back as text.

#include <gtest/gtest.h>

#include "tui/widgets/buffer.h"
#include "tui/widgets/widgets.h"

namespace tavrik::ui {
namespace {

// Draws tables, blocks, paragraphs and lines into small in-memory grids, then compares the rows of
// text, the cell styles and the returned rectangles or end columns with literal values. Helpers
// that only wrap text, measure it or compute rectangles are called directly, with no drawing.
// Grids made here start at column 0, row 0, so the coordinates drawn at are also the ones read
// back. Table tests also pass in a scroll state, which drawing may change, and check it
// afterwards. Each test builds its own grids and tables, so the tests can run in any order.
Buffer blank(uint16_t width, uint16_t height) { return Buffer(Rect{0, 0, width, height}); }

// Wrapping that cuts nothing: words go whole onto lines, and a word wider
// than a line is broken across lines, wide characters never split.
TEST(WrapWhole, KeepsEveryCharacter) {
    // Breaks depend on whole words: "rejected:" (9 columns), a space and "Insufficient" (12) need
    // 22 columns, over the 20 allowed, so a new line starts. A word wider than the line starts on
    // its own line instead of filling the space after "GET". Two wide characters take 4 of 5
    // columns and the fifth stays unused. Empty text still gives one empty line.
    const struct {
        const char* what;
        std::string text;
        uint16_t width;
        std::vector<std::string> lines;
    } cases[] = {
        {"words", "Order 500006 MSFT rejected: Insufficient funds", 20,
         {"Order 500006 MSFT", "rejected:", "Insufficient funds"}},
        {"a word wider than a line", "GET https://127.0.0.1:43681/login", 10,
         {"GET", "https://12", "7.0.0.1:43", "681/login"}},
        {"wide characters stay whole", "価格価格価格", 5, {"価格", "価格", "価格"}},
        {"empty", "", 10, {""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wrap_whole(c.text, c.width), c.lines) << c.what;
        for (const std::string& line : wrap_whole(c.text, c.width)) {
            // Width is counted in terminal columns, not bytes: "価格" is six bytes but four columns.
            EXPECT_LE(text_width(line), c.width) << c.what;
            // An ellipsis marks cut text elsewhere in this layer, so one here would mean
            // characters were lost.
            EXPECT_EQ(line.find("…"), std::string::npos) << c.what;
        }
    }
}

TEST(Block, DrawsSingleLineBorderWithTitleAndReturnsInner) {
    Buffer buf = blank(12, 4);
    const Rect inner = render_block(buf, buf.area(), Block{" Title ", {}, {}});
    EXPECT_EQ(inner, (Rect{1, 1, 10, 2}));
    EXPECT_EQ(buf.lines(), (std::vector<std::string>{
                               "┌ Title ───┐",
                               "│          │",
                               "│          │",
                               "└──────────┘",
                           }));
}

TEST(Block, TitleLongerThanTheBorderIsClippedBetweenTheCorners) {
    Buffer buf = blank(8, 3);
    // Six columns lie between the corners and the title needs 15, so five are kept, leading space
    // included, and the ellipsis takes the sixth.
    render_block(buf, buf.area(), Block{" Configuration ", {}, {}});
    EXPECT_EQ(buf.row_text(0), "┌ Conf…┐");
}

TEST(Table, HeaderRowsPercentColumnsAndClippedCells) {
    Buffer buf = blank(22, 5);
    Table table;
    table.header = Row{{{"Sym", {}}, {"Qty", {}}}, {}};
    table.rows = {Row{{{"ABCDEFGHIJKLMNOP", {}}, {"10.0", {}}}, {}}, Row{{{"XYZ", {}}, {"-2.5", {}}}, {}}};
    table.widths_percent = {50, 50};
    table.block = Block{};
    TableState state;
    render_table(buf, buf.area(), table, state);
    // Inner width 20, one column of spacing: 19 shared as 9 and 9.
    EXPECT_EQ(buf.lines(), (std::vector<std::string>{
                               "┌────────────────────┐",
                               "│Sym       Qty       │",
                               "│ABCDEFGH… 10.0      │",  // a cut word says so
                               "│XYZ       -2.5      │",
                               "└────────────────────┘",
                           }));
}

TEST(Table, SelectionIsHighlightedAndScrolledIntoView) {
    Table table;
    table.header = Row{{{"Name", {}}}, {}};
    for (const char* name : {"r0", "r1", "r2", "r3", "r4", "r5"}) table.rows.push_back(Row{{{name, {}}}, {}});
    table.widths_percent = {100};
    table.highlight_style = Style{Color::White, Color::Blue, true};
    table.block = Block{};

    // The offset is the index of the first row shown. Drawing writes the corrected value back into
    // the state, so each case gives it before and after.
    struct Case {
        std::optional<size_t> selected;
        size_t offset_before;
        size_t offset_after;
        std::vector<std::string> visible;
    };
    // With two rows visible, selecting row 3 from offset 0 needs offset 3 - 2 + 1 = 2. With
    // nothing selected, offset 9 is pulled back to 6 - 2 = 4, the last offset that fills both
    // lines.
    const Case cases[] = {
        {3, 0, 2, {"r2", "r3"}},        // below the window: scrolls down just enough
        {1, 4, 1, {"r1", "r2"}},        // above it: scrolls up to the row
        {std::nullopt, 9, 4, {"r4", "r5"}},  // offset past the end: last rows stay filled
        {5, 0, 4, {"r4", "r5"}},
    };
    for (const Case& c : cases) {
        Buffer buf = blank(8, 5);  // border + header leave two rows
        TableState state{c.selected, c.offset_before};
        render_table(buf, buf.area(), table, state);
        EXPECT_EQ(state.offset, c.offset_after);
        // The substring position is in bytes: the left border "│" takes three in UTF-8, so the
        // name starts at byte 3 though it is in column 1.
        EXPECT_EQ(buf.row_text(2).substr(3, 2), c.visible[0]);
        EXPECT_EQ(buf.row_text(3).substr(3, 2), c.visible[1]);
        for (uint16_t y = 2; y <= 3; ++y) {
            // Rows are named after their index, so the name on screen tells whether this line is
            // the selected row. With no selection neither line may be highlighted.
            const bool selected = c.selected && c.visible[y - 2] == "r" + std::to_string(*c.selected);
            // Column 3 is the blank just after the two-letter name, so this also checks that the
            // highlight covers the row and not only its text.
            EXPECT_EQ(buf.at(3, y).style == table.highlight_style, selected) << "row " << y;
        }
    }
}

TEST(Table, RowStyleLiesUnderCellStylesAndHighlightOnTop) {
    Buffer buf = blank(10, 2);
    Table table;
    table.rows = {Row{{{"a", {}}, {"b", Style{Color::Green}}}, Style{Color::Gray}},
                  Row{{{"c", Style{Color::Red}}}, {}}};
    table.widths_percent = {50, 50};
    // A Reset foreground leaves the text colour below it alone: the selected cell stays red and
    // takes only the blue background and the flag.
    table.highlight_style = Style{Color::Reset, Color::Blue, true};
    TableState state{1, 0};
    render_table(buf, buf.area(), table, state);
    EXPECT_EQ(buf.at(0, 0).style, Style{Color::Gray});
    EXPECT_EQ(buf.at(5, 0).style, Style{Color::Green});
    EXPECT_EQ(buf.at(0, 1).style, (Style{Color::Red, Color::Blue, true}));
}

TEST(Layout, ScreenBandsAndTablesSplit) {
    const std::vector<Constraint> screen = {Constraint::length(1), Constraint::length(4), Constraint::length(1),
                                            Constraint::min(6), Constraint::length(1)};
    const std::vector<Constraint> tables = {Constraint::percentage(40), Constraint::percentage(60)};
    struct Case {
        const std::vector<Constraint>* constraints;
        uint16_t height;
        std::vector<uint16_t> heights;
    };
    // The fixed bands take 1 + 4 + 1 + 1 = 7 lines and the minimum band gets the rest: 33 of 40.
    // At height 10 the first three use 6, leaving 4 for the minimum band and none for the last.
    // For the tables, 40% of 33 is 13.2, cut to 13, and the last piece gets the other 20.
    const Case cases[] = {
        {&screen, 40, {1, 4, 1, 33, 1}},
        {&screen, 13, {1, 4, 1, 6, 1}},
        {&screen, 10, {1, 4, 1, 4, 0}},  // too small: the later bands give way
        {&screen, 0, {0, 0, 0, 0, 0}},
        {&tables, 33, {13, 20}},         // the rounding remainder goes to the last piece
        {&tables, 1, {0, 1}},
    };
    for (const Case& c : cases) {
        // The origin is not zero, so a split that forgot to add the area's own position would
        // fail.
        const auto rects = split_vertical(Rect{3, 2, 50, c.height}, *c.constraints);
        ASSERT_EQ(rects.size(), c.heights.size());
        // Running sum of the heights: pieces must touch with no gap or overlap, and a piece of
        // height 0 is still returned, at the place where it would start.
        uint16_t y = 2;
        for (size_t i = 0; i < rects.size(); ++i) {
            EXPECT_EQ(rects[i], (Rect{3, y, 50, c.heights[i]})) << "height " << c.height << " piece " << i;
            y = uint16_t(y + c.heights[i]);
        }
    }
    const auto columns = split_horizontal(Rect{0, 0, 10, 3}, {Constraint::length(3), Constraint::min(2)});
    EXPECT_EQ(columns, (std::vector<Rect>{{0, 0, 3, 3}, {3, 0, 7, 3}}));
}

TEST(PopupRect, CentresAndShrinksToTheArea) {
    struct Case {
        uint16_t width, height;
        Rect area;
        Rect expected;
    };
    // Each offset is half the leftover space added to the area's origin: (120 - 86) / 2 = 17, and
    // in the area at column 10, 10 + (9 - 4) / 2 = 12.
    const Case cases[] = {
        {86, 8, {0, 0, 120, 40}, {17, 16, 86, 8}},
        {66, 16, {0, 0, 120, 41}, {27, 12, 66, 16}},  // odd leftovers round down
        {50, 10, {0, 0, 30, 5}, {0, 0, 30, 5}},       // narrower terminal: full width and height
        {4, 2, {10, 20, 9, 5}, {12, 21, 4, 2}},
        {5, 5, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(popup_rect(c.width, c.height, c.area), c.expected);
}

TEST(TinyAreas, NothingBreaksOnAreasDownToNothing) {
    Table table;
    table.header = Row{{{"Header", {}}}, {}};
    table.rows = {Row{{{"row", {}}}, {}}};
    table.widths_percent = {60, 40};
    table.block = Block{" T ", {}, {}};
    for (uint16_t w : {0, 1, 2, 3}) {
        for (uint16_t h : {0, 1, 2, 3}) {
            Buffer buf = blank(w, h);
            // The offset of 7 is far past the single row, so scrolling is corrected even where no
            // row fits.
            TableState state{0, 7};
            render_table(buf, buf.area(), table, state);
            const Rect inner = render_block(buf, buf.area(), Block{" Title ", {}, {}});
            EXPECT_LE(inner.width, w);
            EXPECT_LE(inner.height, h);
            // The paragraph's area is larger than any of these grids, and the line below starts
            // outside the smaller ones; both must be clipped.
            render_paragraph(buf, Rect{0, 0, 5, 5}, {Line("text"), Line("more")});
            render_line(buf, 2, 1, 10, Line("x"));
            EXPECT_EQ(buf.lines().size(), h);
        }
    }
    // Areas reaching outside the buffer are cut to it.
    Buffer buf = blank(4, 2);
    // The area is cut to 2 by 1 before the border is drawn, so the right corner appears at the cut
    // edge instead of being lost outside.
    render_block(buf, Rect{2, 1, 10, 10}, Block{});
    EXPECT_EQ(buf.lines(), (std::vector<std::string>{"    ", "  ┌┐"}));
}

TEST(Text, WideAndHostileTextKeepsTheGrid) {
    struct Case {
        const char* text;
        uint16_t max_width;
        const char* row;  // the 6-column row afterwards
        uint16_t end;
    };
    // The returned end is the column after the last one drawn. Only the escape byte of "\x1b[2J"
    // is replaced, and the rest shows as plain text. A letter with eight accents (17 bytes) is
    // kept whole; with nine (19 bytes) the entire grapheme becomes one replacement character, not
    // a shortened one.
    const Case cases[] = {
        {"日本語", 6, "日本語", 6},
        {"日本語", 5, "日本  ", 4},           // a wide character that does not fit is left out
        {"a\x1b[2Jb", 6, "a�[2Jb", 6},     // control characters cannot reach the terminal
        {"e\xcc\x81x", 6, "e\xcc\x81x    ", 2},  // combining accent stays in its cell
        {"\xff\xfeok", 6, "��ok  ", 4},     // malformed bytes
        // a grapheme longer than a cell holds (nine accents on one letter)
        {"e\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81x", 6, "\xEF\xBF\xBDx    ", 2},
        {"e\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81x", 6,
         "e\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81x    ", 2},  // eight fit
    };
    for (const Case& c : cases) {
        Buffer buf = blank(6, 1);
        EXPECT_EQ(buf.set_string(0, 0, c.text, {}, c.max_width), c.end) << c.text;
        EXPECT_EQ(buf.row_text(0), c.row) << c.text;
    }
    EXPECT_EQ(text_width("日本a"), 5);
    // Box lines, arrows and the ellipsis must count as one column each, or borders and clipped
    // cells would be misaligned.
    EXPECT_EQ(text_width("─│┌ ↑↓ ½ × … —"), 14);
}

TEST(Text, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
    Buffer buf = blank(4, 1);
    buf.set_string(0, 0, "日本", {});
    // Column 1 is the right half of "日", so its left half in column 0 becomes a space. Writing
    // column 2 then hits the left half of "本" and blanks column 3.
    buf.set_string(1, 0, "x", {});
    EXPECT_EQ(buf.row_text(0), " x本");
    buf.set_string(2, 0, "y", {});
    EXPECT_EQ(buf.row_text(0), " xy ");
}

TEST(Text, SpansKeepTheirStylesAndLinesClip) {
    Buffer buf = blank(10, 2);
    const Line line({Span{"ab", Style{Color::Cyan}}, Span{"cdef", Style{Color::Red, Color::Reset, true}}});
    // The ellipsis counts towards the limit: four columns hold "abc" and the mark, and drawing
    // from column 1 ends at 5.
    EXPECT_EQ(render_line(buf, 1, 0, 4, line), 5);
    EXPECT_EQ(buf.row_text(0), " abc…     ");  // a cut line says so
    EXPECT_EQ(buf.at(2, 0).style, Style{Color::Cyan});
    EXPECT_EQ(buf.at(3, 0).style, (Style{Color::Red, Color::Reset, true}));
    // The area is one line high, so the second line is not drawn.
    render_paragraph(buf, Rect{0, 1, 3, 1}, {Line("first"), Line("second")});
    EXPECT_EQ(buf.row_text(1), "fi…       ");
}

}  // namespace
}  // namespace tavrik::ui
