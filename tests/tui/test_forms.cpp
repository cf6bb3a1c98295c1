// The three popups: order entry, configuration editor, account switcher.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/credentials.h"
#include "tests/tui/scripted_broker.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/apply.h"
#include "tui/connection.h"
#include "tui/forms/account_switcher.h"
#include "tui/forms/config_editor.h"
#include "tui/forms/order_entry.h"

namespace tavrik::test {
namespace {

using tui::App;
using tui::Focus;
using tui::Mode;
using ui::KeyCode;

// Gives the renderer a buffer exactly as large as the rectangle it is told to fill, then hands
// back the rows as text. Trailing blanks are stripped, so an expected row ends at its last visible
// character and an unused row compares equal to "".
std::vector<std::string> draw_into(ui::Rect inner, const std::function<void(ui::Buffer&, ui::Rect)>& draw) {
    ui::Buffer buf(inner);
    draw(buf, inner);
    std::vector<std::string> rows;
    for (const std::string& row : buf.lines()) rows.push_back(rstrip(row));
    return rows;
}

// The tests drive the app through the same entry points a key press takes, with a scripted broker
// that records each request as a line of text. Many of them also set the screen state directly to
// start in the middle of a form; such a shortcut skips whatever opening or closing the form would
// have done.
class FormsTest : public ::testing::Test {
protected:
    // Derived fixtures must call this first, since it is what connects the app to the scripted
    // handle. Tests that want the disconnected behaviour reset app.session.handle, not the
    // fixture's own pointer.
    void SetUp() override {
        handle = std::make_shared<ScriptedHandle>();
        app.session.handle = handle;
        app.state = state_with_accounts({account("A1"), account("A2", false)});
        // The order matters: row 0 is ABC and row 1 is XYZ, and the quote subscriptions expected
        // below list the held symbols in addition to the one in the form.
        app.state.positions = {position("ABC", 1), position("XYZ", 10)};
        // Only XYZ starts with a quote. The spread tells the sides apart in later tests: a buy is
        // filled in at the ask, 189.20, and a sell at the bid, 189.10.
        app.state.quotes["XYZ"] = quote("XYZ", 189.10, 189.20);
    }

    // The key, then what it asked of the broker answered and on screen.
    void press(ui::KeyEvent k) {
        // The key's requests are settled before this returns, so a test can compare the recorded
        // calls, or the message an answer produced, straight after the key. A request left hanging
        // fails here rather than in a later expectation.
        tui::handle_key(app, k);
        EXPECT_TRUE(settle(app));
    }

    // What was asked of the broker but the symbol searches of typing.
    std::vector<std::string> quote_calls() const {
        // Symbol searches go out while a symbol is being typed, at moments a quote test does not
        // care about. Dropping them lets such a test compare the complete list of the other calls,
        // in order.
        std::vector<std::string> out;
        for (const std::string& call : handle->calls())
            if (call.rfind("search_symbol ", 0) != 0) out.push_back(call);
        return out;
    }

    std::vector<std::string> order_form_rows() {
        // The tests rely on the row numbers of this size: row 0 is the quote line, row 2 the text
        // fields, row 3 the choices, and row 4 either the key hints or the message.
        return draw_into(ui::Rect{0, 0, 84, 6}, [&](ui::Buffer& b, ui::Rect r) { tui::render_order_entry(b, r, app); });
    }

    // Declared before app because members are built in order and destroyed in reverse: the
    // temporary home exists before App is constructed and outlives it.
    TempHome home;
    App app{test_config()};
    std::shared_ptr<ScriptedHandle> handle;
};

// ---- order entry ----

TEST_F(FormsTest, OrderEntryOpensOnTheSelectedPositionAtTheQuote) {
    app.select_row(tui::Focus::Positions, 1);
    // The second round opens the form over the one still open, so everything checked has to be set
    // afresh by the opening. A buy must show the ask, 189.20, and a sell the bid, 189.10.
    for (const auto& [sell, price] : {std::pair{false, "189.20"}, {true, "189.10"}}) {
        handle->clear_calls();
        tui::open_order_entry(app, sell);
        EXPECT_TRUE(settle(app));
        EXPECT_EQ(app.screen.mode, Mode::OrderEntry);
        EXPECT_EQ(app.screen.order_entry.symbol, "XYZ");
        EXPECT_EQ(app.screen.order_entry.price, price);
        // Symbol and price are already filled in, so the focus starts on field 1, the quantity,
        // which is the one thing left to type.
        EXPECT_EQ(app.screen.order_entry.focused_field, 1);
        EXPECT_EQ(app.screen.order_entry.is_sell, sell);
        // The form's symbol comes first and the other held symbol after it. XYZ is both the form's
        // symbol and a position, yet it is listed once.
        EXPECT_EQ(handle->calls(), std::vector<std::string>{"subscribe_quotes XYZ,ABC"});
    }
}

// The form's symbol leads the quote subscription while the form is open, so closing it on a
// different symbol has to subscribe again for the active one. Otherwise the quotes would go on
// following a symbol no longer on screen.
TEST_F(FormsTest, LeavingTheFormFollowsTheActiveSymbolAgain) {
    app.screen.active_symbol = "XYZ";
    tui::open_order_entry(app, false);
    EXPECT_TRUE(settle(app));
    handle->clear_calls();
    app.screen.order_entry.focused_field = tui::OrderEntry::kSymbol;
    // Three presses remove the three letters of XYZ, which the form took from the active symbol
    // because no row was selected.
    for (int i = 0; i < 3; ++i) press(key(KeyCode::Backspace));
    type(app, "msft");
    press(key(KeyCode::Tab));
    press(key(KeyCode::Esc));
    EXPECT_EQ(app.screen.mode, Mode::Normal);
    // The first call comes from Tab leaving the symbol field and the second from Esc. XYZ moves
    // from last place back to first, and MSFT, which is not held, drops out.
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"subscribe_quotes MSFT,ABC,XYZ", "subscribe_quotes XYZ,ABC"}));

    // A form left on the active symbol changes nothing.
    app.select_row(tui::Focus::Positions, 1);
    tui::open_order_entry(app, false);
    EXPECT_TRUE(settle(app));
    // Cleared after the opening has settled, so its own subscription is not counted and only what
    // Esc asks for is left to check.
    handle->clear_calls();
    press(key(KeyCode::Esc));
    EXPECT_TRUE(handle->calls().empty());
}

// The symbol comes from the selected row of the focused table first, and from the active symbol
// only when no row is selected.
TEST_F(FormsTest, OrderEntryOpensOnTheSelectedOrderOrTheActiveSymbol) {
    app.orders.session_orders["o1"] = order("o1", "MSFT");
    app.screen.focus = Focus::Orders;
    app.select_row(tui::Focus::Orders, 0);
    tui::open_order_entry(app, false);
    EXPECT_EQ(app.screen.order_entry.symbol, "MSFT");
    // MSFT has no quote in this state, so the price stays empty; the order the symbol came from
    // does not supply one.
    EXPECT_EQ(app.screen.order_entry.price, "");

    // Resetting the table drops its selection while the focus stays on Orders. That shows the
    // fallback depends on the missing selection and not on which table has the focus.
    app.screen.orders_table = {};
    app.screen.active_symbol = "ABC";
    tui::open_order_entry(app, false);
    EXPECT_EQ(app.screen.order_entry.symbol, "ABC");
}

// With no selected row and no active symbol the form still opens, but with the focus on field 0,
// as the symbol has to be typed first.
TEST_F(FormsTest, OrderEntryEmptyFormAndNotConnected) {
    tui::open_order_entry(app, false);
    EXPECT_EQ(app.screen.order_entry.symbol, "");
    EXPECT_EQ(app.screen.order_entry.focused_field, 0);
    EXPECT_EQ(order_form_rows()[0], "  type a symbol, then Tab to Qty");

    // Back to Normal by hand, so that the mode checked below can only be Normal if the opening was
    // refused. Without a handle the reason goes to the footer, since there is no form to show it.
    app.screen.mode = Mode::Normal;
    app.session.handle.reset();
    tui::open_order_entry(app, true);
    EXPECT_EQ(app.screen.mode, Mode::Normal);
    EXPECT_EQ(app.status_message(), "Not connected — press c to connect");
}

// Reproduced: a typed symbol got its quote only after Tab. A pause in
// typing asks for it; the untouched price takes it at the next key (never
// between keys, so nothing in the field changes under a key on its way).
TEST_F(FormsTest, ATypedSymbolGetsItsQuoteAfterAPauseAndItsPriceFollows) {
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1714560000));
    // The clock captures now by reference, so adding to the variable moves the app's time and the
    // typing pause needs no real waiting.
    app.clock = [&] { return now; };
    tui::open_order_entry(app, false);
    type(app, "ms");
    // No time has passed since the last key, so this turn must not ask for a quote for the
    // half-typed MS.
    tui::process_turn(app);
    ASSERT_TRUE(settle(app));
    EXPECT_TRUE(quote_calls().empty()) << "no quote is asked for while typing goes on";
    type(app, "ft");
    // Moved by exactly the delay: a pause that just reaches it must already count. The remaining
    // letters were typed before the clock moved, so it is the pause after the last key that is
    // measured.
    now += tui::kSymbolQuoteDelay;
    tui::process_turn(app);
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(quote_calls(), std::vector<std::string>{"subscribe_quotes MSFT,ABC,XYZ"});
    EXPECT_EQ(app.screen.order_entry.price, "");
    // The quote is put into the state by hand, as the broker's answer would be. The next turn must
    // leave the price alone, and the key after it must pick the quote up.
    app.state.quotes["MSFT"] = quote("MSFT", 414.80, 414.84);
    tui::process_turn(app);
    EXPECT_EQ(app.screen.order_entry.price, "") << "nothing changes between keys";
    // Hands the key to the form and applies the result directly, without going through handle_key
    // or settling the broker as press does.
    const auto tab = [&] { tui::apply(app, tui::order_entry_key(app, key(KeyCode::Tab))); };
    tab();
    EXPECT_EQ(app.screen.order_entry.price, "414.84") << "an untouched buy price is the ask";
    // The form opened on field 0 and the first Tab led to field 1, so five more visit 2, 3, 4, 5
    // and 0. The x typed below therefore lands in the symbol and makes MSFT into MSFTX.
    for (int i = 0; i < 5; ++i) tab();  // back round to the symbol and on to the price

    // A symbol the broker does not know says so in the form, and w refuses it.
    app.market.unknown_symbols.insert("MSFTX");
    type(app, "x");
    EXPECT_EQ(order_form_rows()[0], "  MSFTX  unknown symbol");
    // Leaves the form without Esc, since w is a key of the normal screen and would be typed as a
    // letter in the form. It acts on the active symbol, hence the next line.
    app.screen.mode = Mode::Normal;
    app.screen.active_symbol = "MSFTX";
    tui::handle_key(app, ch('w'));
    EXPECT_EQ(app.status_message(), "MSFTX: unknown symbol — not added to the watchlist");
    EXPECT_TRUE(app.config.watchlist.symbols.empty());
}

// Walks one open form through its fields. The steps build on each other: the symbol typed first is
// checked again at the end, after every toggle and focus change.
TEST_F(FormsTest, OrderEntryTypingAndFocus) {
    tui::open_order_entry(app, false);
    type(app, "abc");
    EXPECT_EQ(app.screen.order_entry.symbol, "ABC");
    press(key(KeyCode::Tab));
    // This is the whole list since the form was opened. Opening without a symbol asked for
    // nothing, and the subscription went out when Tab left the symbol field.
    EXPECT_EQ(handle->calls(), std::vector<std::string>{"subscribe_quotes ABC,XYZ"});
    // The quantity keeps digits and the decimal point and drops the letter and the space, so "1a2
    // .5" becomes 12.5. Backspace then takes off one character and leaves "12.", which is a valid
    // state while typing.
    type(app, "1a2 .5");
    EXPECT_EQ(app.screen.order_entry.quantity, "12.5");
    press(key(KeyCode::Backspace));
    EXPECT_EQ(app.screen.order_entry.quantity, "12.");

    // Tab order 0..5 wraps; Shift+Tab goes back.
    app.screen.order_entry.focused_field = 5;
    press(key(KeyCode::Tab));
    EXPECT_EQ(app.screen.order_entry.focused_field, 0);
    press(with_shift(key(KeyCode::Tab)));
    EXPECT_EQ(app.screen.order_entry.focused_field, 5);

    // Space and arrows toggle the choice fields; a space is typed into text.
    press(ch(' '));
    EXPECT_TRUE(app.screen.order_entry.is_gtc);
    app.screen.order_entry.focused_field = 3;
    press(key(KeyCode::Right));
    EXPECT_TRUE(app.screen.order_entry.is_sell);
    app.screen.order_entry.focused_field = 0;
    press(ch(' '));
    press(key(KeyCode::Left));
    // The space was typed into the symbol and Left changed nothing. The trailing space stays in
    // the field while editing and is trimmed only when the order is sent.
    EXPECT_EQ(app.screen.order_entry.symbol, "ABC ");
    // The first Esc closes the symbol's suggestions, the second the form.
    press(key(KeyCode::Esc));
    EXPECT_EQ(app.screen.mode, Mode::OrderEntry);
    press(key(KeyCode::Esc));
    EXPECT_EQ(app.screen.mode, Mode::Normal);
    EXPECT_EQ(app.screen.order_entry.symbol, "ABC ");  // kept until the next opening
}

// Backspace has to remove a whole UTF-8 character. Cutting a single byte off the two-byte é or the
// four-byte emoji would leave invalid text in the field.
TEST_F(FormsTest, TypedTextKeepsWholeCharactersAndDropsControlCodes) {
    tui::open_order_entry(app, false);
    // The three control codes are U+0001, U+007F and U+001B, and none of them may reach the field.
    // Of the rest, the letter a is turned into a capital while é is kept as typed.
    for (const char32_t c : {U'a', U'\u00e9', U'\x01', U'\x7f', U'\U0001F600', U'\x1b'}) press(ch(c));
    EXPECT_EQ(app.screen.order_entry.symbol, "Aé😀");
    press(key(KeyCode::Backspace));
    EXPECT_EQ(app.screen.order_entry.symbol, "Aé");
    press(key(KeyCode::Backspace));
    press(key(KeyCode::Backspace));
    // Two keys already emptied the field, so this third one presses Backspace on empty text, which
    // must do nothing.
    press(key(KeyCode::Backspace));
    EXPECT_EQ(app.screen.order_entry.symbol, "");
}

// Shows where an untouched price comes from on each side and what replaces a missing one. The
// price is worked out anew at each key, so every change of the quote is followed by a key before
// it is checked.
TEST_F(FormsTest, OrderEntryPriceFollowsTheQuoteUntilTyped) {
    tui::open_order_entry(app, true);
    type(app, "new");
    EXPECT_EQ(app.screen.order_entry.price, "");
    // No bid, an ask of 7.0 and a last price of 6.5. A sell would take the bid, so it falls back
    // to 6.50 and not to the ask.
    app.state.quotes["NEW"] = quote("NEW", std::nullopt, 7.0, 6.5);
    press(key(KeyCode::Down));  // any key but Enter and Esc
    EXPECT_EQ(app.screen.order_entry.price, "6.50");  // a sell without bid takes the last price
    app.state.quotes["NEW"].bid = 6.4;
    press(key(KeyCode::Down));
    EXPECT_EQ(app.screen.order_entry.price, "6.40");  // untouched, it follows the quote
    app.screen.order_entry.focused_field = tui::OrderEntry::kSide;
    press(ch(' '));  // now a buy: the ask
    EXPECT_EQ(app.screen.order_entry.price, "7.00");
}

// Reproduced: the form opened on AAPL, the symbol changed to MSFT, and
// Enter sent MSFT at AAPL's price.
TEST_F(FormsTest, OrderEntryNeverKeepsAnotherSymbolsPrice) {
    // Both rounds start from this quote with a sell, so 188.80 is the price that must not survive
    // the change to MSFT.
    app.state.quotes["AAPL"] = quote("AAPL", 188.80, 189.72);
    app.screen.active_symbol = "AAPL";
    // With a quote for the new symbol its bid replaces the price; without one the price must
    // become empty. The second round matters because there is nothing to overwrite the old number
    // with.
    for (const bool msft_quoted : {true, false}) {
        SCOPED_TRACE(msft_quoted ? "MSFT quoted" : "no MSFT quote");
        if (msft_quoted) app.state.quotes["MSFT"] = quote("MSFT", 415.10, 415.30);
        else app.state.quotes.erase("MSFT");
        handle->clear_calls();
        tui::open_order_entry(app, true);
        ASSERT_EQ(app.screen.order_entry.price, "188.80");
        type(app, "1");
        // The form opened on the quantity, field 1, where the 1 was typed, so a single step back
        // reaches the symbol.
        press(with_shift(key(KeyCode::Tab)));  // back to the symbol
        for (int i = 0; i < 4; ++i) press(key(KeyCode::Backspace));
        type(app, "msft");
        EXPECT_EQ(app.screen.order_entry.price, msft_quoted ? "415.10" : "");
        press(key(KeyCode::Enter));
        if (msft_quoted) {
            EXPECT_EQ(handle->calls().back(), "place_order MSFT SELL 1 LIMIT 415.10 DAY");
        } else {
            EXPECT_EQ(app.screen.order_entry.message, "Enter valid price");
            // Only the subscription made on opening is recorded, which proves that Enter was
            // stopped before any order went out.
            EXPECT_EQ(handle->calls(), std::vector<std::string>{"subscribe_quotes AAPL,ABC,XYZ"});
        }
        app.screen.mode = Mode::Normal;
    }
}

// Reproduced: deleting the pre-filled price refilled it at once, so typing
// 5 gave "189.725", a marketable order instead of a limit at 5.
TEST_F(FormsTest, OrderEntryTypedPriceIsTheTradersUntilTheSymbolChanges) {
    app.state.quotes["AAPL"] = quote("AAPL", 189.60, 189.72);
    app.screen.active_symbol = "AAPL";
    tui::open_order_entry(app, false);
    ASSERT_EQ(app.screen.order_entry.price, "189.72");
    type(app, "1");
    press(key(KeyCode::Tab));  // to the price
    // Six presses delete the six characters of 189.72. From the first of them the price belongs to
    // the trader, even once the field is empty.
    for (int i = 0; i < 6; ++i) press(key(KeyCode::Backspace));
    EXPECT_EQ(app.screen.order_entry.price, "") << "a deleted price is not refilled";
    type(app, "5");
    EXPECT_EQ(app.screen.order_entry.price, "5");
    // The ask moves from 189.72 to 190.10 and a key follows, which would refresh an untouched
    // price. Here the 5 has to stay.
    app.state.quotes["AAPL"] = quote("AAPL", 190.00, 190.10);
    press(key(KeyCode::Tab));
    EXPECT_EQ(app.screen.order_entry.price, "5") << "nor replaced when the quote moves";
    press(key(KeyCode::Enter));
    EXPECT_EQ(handle->calls().back(), "place_order AAPL BUY 1 LIMIT 5.00 DAY");

    // A new symbol makes the price the quote's again.
    app.screen.order_entry.focused_field = tui::OrderEntry::kSymbol;
    // Changing the symbol hands the price back to the quote. The typed 5 gives way to the ask of
    // XYZ, 189.20, since the form is still a buy.
    for (int i = 0; i < 4; ++i) press(key(KeyCode::Backspace));
    type(app, "xyz");
    EXPECT_EQ(app.screen.order_entry.price, "189.20");
}

// Reproduced: Alt+2 in Qty turned "1" into "12", Alt+1 in the symbol gave
// "AAPL1". A key with Alt or Ctrl is never text, in any form.
TEST_F(FormsTest, KeysWithAltOrCtrlAreNeverText) {
    app.screen.active_symbol = "AAPL";
    tui::open_order_entry(app, false);
    type(app, "1");
    // Two kinds of field are covered: the text fields, where the key would add a character, and
    // the side, where Alt+Space would turn the buy into a sell.
    for (const int field : {tui::OrderEntry::kSymbol, tui::OrderEntry::kQuantity, tui::OrderEntry::kPrice,
                            tui::OrderEntry::kSide}) {
        app.screen.order_entry.focused_field = field;
        for (const ui::KeyEvent k : {with_alt(ch('2')), with_alt(ch('1')), with_ctrl(ch('a')), with_alt(ch(' ')),
                                     with_ctrl(with_shift(ch('K')))}) {
            press(k);
        }
    }
    EXPECT_EQ(app.screen.order_entry.symbol, "AAPL");
    EXPECT_EQ(app.screen.order_entry.quantity, "1");
    EXPECT_FALSE(app.screen.order_entry.is_sell);

    // Focus is on the side and no suggestions are open, so this one Esc closes the form. The next
    // is then pressed on the normal screen, where Esc opens the configuration editor.
    press(key(KeyCode::Esc));
    press(key(KeyCode::Esc));  // the configuration editor
    ASSERT_EQ(app.screen.mode, Mode::ConfigEditor);
    // These are text fields of both back ends and some of the shared ones. Setting the focus
    // directly reaches the client id, field 5, although DXtrade is selected and Tab would pass
    // over it.
    for (const int field : {1, 2, 3, 5, 6, 8, 10}) {
        app.screen.config_editor.focused_field = field;
        press(with_alt(ch('2')));
        press(with_ctrl(ch('u')));
    }
    app.screen.config_editor.focused_field = 0;
    press(with_alt(ch(' ')));
    // An editor freshly built from the unchanged configuration is the reference: any character
    // that slipped in, or a toggled back end, would make a field differ from it.
    const tui::ConfigEditor fresh = tui::ConfigEditor::from_config(app.config);
    EXPECT_EQ(app.screen.config_editor.url, fresh.url);
    EXPECT_EQ(app.screen.config_editor.username, fresh.username);
    EXPECT_EQ(app.screen.config_editor.password, fresh.password);
    EXPECT_EQ(app.screen.config_editor.client_id, fresh.client_id);
    EXPECT_EQ(app.screen.config_editor.account, fresh.account);
    EXPECT_EQ(app.screen.config_editor.debug_log, fresh.debug_log);
    EXPECT_EQ(app.screen.config_editor.max_order_quantity, fresh.max_order_quantity);
    EXPECT_EQ(app.screen.config_editor.is_ibkr, fresh.is_ibkr);
}

// Covers what Enter does with a filled form: refusals found before the broker is asked, then the
// orders sent, then the broker's own refusals and a lost answer.
TEST_F(FormsTest, OrderEntrySendValidatesAndSends) {
    const struct {
        std::string symbol, quantity, price;
        bool market;
        std::string message;
        std::vector<std::string> calls;
    } cases[] = {
        {"  ", "1", "1", false, "Enter symbol", {}},
        {"XYZ", "", "1", false, "Enter valid quantity", {}},
        {"XYZ", "0", "1", false, "Enter valid quantity", {}},
        {"XYZ", ".", "1", false, "Enter valid quantity", {}},
        {"XYZ", "2", "0.00", false, "Enter valid price", {}},
        {"XYZ", "2", "", false, "Enter valid price", {}},
        {"XYZ ", "2", "", true, "Buy XYZ ×2 at market — order ORD-1", {"place_order XYZ BUY 2 MARKET none DAY"}},
        {"xyz", "1.5", "189.2", false, "Buy XYZ ×1.5 @ 189.20 — order ORD-1", {"place_order XYZ BUY 1.5 LIMIT 189.20 DAY"}},
        // Two decimals where the broker has not described the instrument.
        {"XYZ", "1", "189.3225", false, "Price 189.3225 has more than 2 decimals", {}},
    };
    // XYZ has a quote, yet an empty limit price is refused: Enter does not fill the price in, so
    // what is sent is what was on screen. A market order needs no price and goes out with none.
    for (const auto& c : cases) {
        handle->clear_calls();
        app.screen.mode = Mode::OrderEntry;
        // The values are given by position: symbol, quantity, price, message, sell, market,
        // good-till-cancelled, focused field, and two more. A member added or moved in the struct
        // would shift them, so the lines like this one have to change with it.
        app.screen.order_entry = tui::OrderEntry{c.symbol, c.quantity, c.price, "", false, c.market, false, 0, false, ""};
        press(key(KeyCode::Enter));
        EXPECT_EQ(app.screen.order_entry.message, c.message) << c.symbol << "/" << c.quantity << "/" << c.price;
        EXPECT_EQ(handle->calls(), c.calls);
        // The form stays open after a sent order as well as after a refusal, because its message
        // is where the order number or the reason is shown.
        EXPECT_EQ(app.screen.mode, Mode::OrderEntry);
    }

    // What the instrument trades in: a finer price or size is refused, naming the step.
    Instrument xyz;
    xyz.symbol = "XYZ";
    // With a tick of 0.05, 189.32 is 3786.4 ticks and is refused, while 189.35 is exactly 3787 and
    // passes, so the two quantity cases below can use it. Once the instrument is known, its tick
    // replaces the rule of two decimals.
    xyz.priceIncrement = 0.05;
    xyz.quantityIncrement = 1;
    app.state.instruments = {xyz};
    const struct {
        std::string quantity, price, message;
    } refused[] = {
        {"1", "189.32", "Price 189.32 is finer than XYZ's tick 0.05"},
        {"1.5", "189.35", "Quantity 1.5 is not a multiple of XYZ's quantity step 1"},
        {"99999999999999999999", "189.35", "Quantity 100000000000000000000 is more than an order can carry"},
    };
    // The twenty nines cannot be held exactly in a double and round to 1 followed by twenty zeros,
    // which is why the message shows a different number from the one typed.
    for (const auto& c : refused) {
        handle->clear_calls();
        app.screen.order_entry = tui::OrderEntry{"XYZ", c.quantity, c.price, "", false, false, false, 0, false, ""};
        press(key(KeyCode::Enter));
        EXPECT_EQ(app.screen.order_entry.message, c.message);
        EXPECT_TRUE(handle->calls().empty()) << c.message;
    }
    // Without the instrument the rule of two decimals holds again for the orders that follow.
    app.state.instruments.clear();

    app.screen.order_entry = tui::OrderEntry{"XYZ", "3", "10", "", true, false, true, 2, false, ""};
    // The handle answers later orders with this error until place_result is set again, so the
    // request is recorded even though it fails.
    handle->place_result = Error::http("insufficient funds");
    press(key(KeyCode::Enter));
    EXPECT_EQ(app.screen.order_entry.message, "Error: insufficient funds");
    // XYZ is a held position, so the sell carries effect=CLOSING. The sell of MSFT in an earlier
    // test, which is not held, goes out without it.
    EXPECT_EQ(handle->calls().back(), "place_order XYZ SELL 3 LIMIT 10.00 GTC effect=CLOSING");
    EXPECT_EQ(order_form_rows()[4], "  Error: insufficient funds");

    // The platform's reason first, where the form has room for it.
    handle->place_result = http_status_error(400, "http://127.0.0.1:8080/api/orders/single",
                                             R"({"errorCode":"INVALID_ORDER","description":"Not enough buying power"})");
    press(key(KeyCode::Enter));
    EXPECT_EQ(app.screen.order_entry.message, "Refused: Not enough buying power (HTTP 400)");

    // A lost answer: the order may stand, so the orders are read afresh and
    // the trader is told to look rather than to send again.
    handle->clear_calls();
    // A fixed clock makes the range the app asks the history for equal to the one worked out
    // below. With a running clock the two could fall on either side of a day's change.
    app.clock = [] { return std::chrono::system_clock::time_point(std::chrono::hours(24 * 19000)); };
    handle->place_result = Error::answer_lost("no answer to POST https://dx.example/api/orders/single");
    press(key(KeyCode::Enter));
    EXPECT_EQ(app.screen.order_entry.message,
              "Sell XYZ: no answer from the platform — the order may have been placed; check the orders table");
    const auto [from, to] = tui::today_order_range_ms(app);
    // The order is sent exactly once. What follows it are two reads, the open orders and today's
    // history, and no second attempt, which could double a position if the first order had gone
    // through.
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"place_order XYZ SELL 3 LIMIT 10.00 GTC effect=CLOSING",
                                                          "get_orders",
                                                          fmt::format("request_order_history {} {}", from, to)}));

    app.session.handle.reset();
    press(key(KeyCode::Enter));
    // Losing the connection while the form is open is reported inside the form, unlike an attempt
    // to open it without one, which ends in the footer.
    EXPECT_EQ(app.screen.order_entry.message, "Not connected");
}

// Compares whole rows, so a change of label, spacing or field width shows up here first. The bar
// after the quantity is the cursor of the focused field.
TEST_F(FormsTest, OrderEntryRows) {
    app.session.broker_name = "dxtrade";  // LIMIT and MARKET only: the pair side by side
    app.screen.order_entry = tui::OrderEntry{"XYZ", "5", "189.20", "", false, false, false, 1, false, ""};
    std::vector<std::string> rows = order_form_rows();
    EXPECT_EQ(rows[0], "  XYZ  Bid 189.10  Ask 189.20");
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], "  Symbol XYZ            Qty 5▌   Price 189.20");
    EXPECT_EQ(rows[3], "  Side  BUY | SELL     Type  LIMIT | MARKET     TIF  DAY | GTC      SEND");
    EXPECT_EQ(rows[4], "  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back");

    app.screen.order_entry.symbol = "NOQ";
    EXPECT_EQ(order_form_rows()[0], "  NOQ  no quote yet");

    // Chosen options on their colour; the other one white while its pair has the focus.
    app.screen.order_entry.focused_field = 3;
    app.screen.order_entry.is_sell = true;
    ui::Buffer buf(ui::Rect{0, 0, 84, 6});
    tui::render_order_entry(buf, buf.area(), app);
    const std::string row = buf.row_text(3);
    // Finds the style of a word on the row. The search gives a byte position but the buffer is
    // addressed by column, so the text before the word is measured in columns; the two differ as
    // soon as a character takes more than one byte.
    const auto style_of = [&](std::string_view text) {
        const size_t byte = row.find(text);
        return buf.at(uint16_t(ui::text_width(row.substr(0, byte))), 3).style;
    };
    EXPECT_EQ(style_of("SELL"), (ui::Style{ui::Color::Black, ui::Color::Red, true}));
    EXPECT_EQ(style_of("BUY"), (ui::Style{ui::Color::White, ui::Color::Reset, false}));
    // MARKET is the option not chosen in a pair without the focus, so it is gray, whereas BUY is
    // white because the side has the focus.
    EXPECT_EQ(style_of("MARKET"), (ui::Style{ui::Color::Gray, ui::Color::Reset, false}));
    EXPECT_EQ(style_of("LIMIT"), (ui::Style{ui::Color::Black, ui::Color::Yellow, true}));
    EXPECT_EQ(style_of("SEND"), (ui::Style{ui::Color::Black, ui::Color::Cyan, true}));
}

// The type goes round LIMIT, MARKET and, where the session places stops,
// the four stop kinds; each shows its own fields, and Tab visits only those.
TEST_F(FormsTest, OrderEntryStopKindsShowTheirOwnFields) {
    // The stop kinds are offered by the name of the broker in the session; the same form offers
    // only two types at the end of this test.
    app.session.broker_name = "ibkr";
    app.screen.mode = Mode::OrderEntry;
    app.screen.order_entry.symbol = "XYZ";
    app.screen.order_entry.is_sell = true;  // its price follows the bid from the first key
    // The rows follow the cycle itself. The form starts on LIMIT and each round presses Right
    // once, so the table cannot be reordered and must end on LIMIT again. In the Tab lists, 6 is
    // the stop, 7 the trail and 8 the offset.
    const struct {
        const char* type;
        const char* fields;
        std::vector<int> tabs;  // from the symbol on
    } kinds[] = {
        {"MARKET", "  Symbol XYZ            Qty            Price 189.10", {1, 2, 3, 4, 5, 0}},
        {"STOP", "  Symbol XYZ            Qty            Stop", {1, 6, 3, 4, 5, 0}},
        {"STOP LIMIT", "  Symbol XYZ            Qty            Stop              Limit", {1, 6, 2, 3, 4, 5, 0}},
        {"TRAIL", "  Symbol XYZ            Qty            Trail", {1, 7, 3, 4, 5, 0}},
        {"TRAIL LIMIT", "  Symbol XYZ            Qty            Trail            Offset", {1, 7, 8, 3, 4, 5, 0}},
        {"LIMIT", "  Symbol XYZ            Qty            Price 189.10", {1, 2, 3, 4, 5, 0}},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.type);
        app.screen.order_entry.focused_field = tui::OrderEntry::kType;
        press(key(KeyCode::Right));
        EXPECT_NE(order_form_rows()[3].find(std::string("Type ◂ ") + k.type + " ▸"), std::string::npos)
            << order_form_rows()[3];
        // The stop limit shows its limit empty although the price followed the bid under MARKET
        // just before: a limit that belongs to a stop is for the trader to type. Back on LIMIT the
        // quote fills it in again.
        EXPECT_EQ(order_form_rows()[2], k.fields);
        app.screen.order_entry.focused_field = tui::OrderEntry::kSymbol;
        std::vector<int> visited;
        // One Tab for each expected stop, starting from the symbol. The list ends with 0, so the
        // round also has to close without passing a field the type does not show.
        for (size_t i = 0; i < k.tabs.size(); ++i) {
            press(key(KeyCode::Tab));
            visited.push_back(app.screen.order_entry.focused_field);
        }
        EXPECT_EQ(visited, k.tabs);
        // Leaves the focus on the type for the Left pressed after the loop, which goes from LIMIT
        // back round to TRAIL LIMIT.
        app.screen.order_entry.focused_field = tui::OrderEntry::kType;
    }
    // Left goes back; Shift+Tab from the symbol to the time in force.
    press(key(KeyCode::Left));
    EXPECT_EQ(app.screen.order_entry.stop_kind, StopOrder::Kind::TrailLimit);
    app.screen.order_entry.focused_field = tui::OrderEntry::kSymbol;
    press(with_shift(key(KeyCode::Tab)));
    EXPECT_EQ(app.screen.order_entry.focused_field, tui::OrderEntry::kTimeInForce);

    // A trail is an amount or a percent: "%" once, last, in the trail only.
    app.screen.order_entry.focused_field = tui::OrderEntry::kTrail;
    // The second percent sign is dropped, and so is the 2, since nothing may follow the sign. The
    // offset below takes no percent sign at all, so "0%.1" becomes 0.1.
    for (char32_t c : std::u32string_view(U"1.5%%2")) press(ch(c));
    EXPECT_EQ(app.screen.order_entry.trail, "1.5%");
    app.screen.order_entry.focused_field = tui::OrderEntry::kOffset;
    for (char32_t c : std::u32string_view(U"0%.1")) press(ch(c));
    EXPECT_EQ(app.screen.order_entry.limit_offset, "0.1");

    // DXtrade's stop fields are not known: LIMIT and MARKET only.
    app.session.broker_name = "dxtrade";
    // A fresh form, so that no stop kind is left over from the steps above. Right twice then leads
    // to MARKET and back to LIMIT.
    app.screen.order_entry = tui::OrderEntry{};
    app.screen.order_entry.focused_field = tui::OrderEntry::kType;
    press(key(KeyCode::Right));
    EXPECT_TRUE(app.screen.order_entry.is_market);
    press(key(KeyCode::Right));
    EXPECT_FALSE(app.screen.order_entry.is_market);
    EXPECT_FALSE(app.screen.order_entry.stop_kind);
}

// Every kind is checked against the quote of XYZ, bid 189.10 and ask 189.20, and every refusal has
// to leave the list of calls empty. A price equal to the bid is already too high for a sell stop,
// while an offset of zero is accepted.
TEST_F(FormsTest, OrderEntryStopKindsAreCheckedAndSent) {
    using Kind = StopOrder::Kind;
    app.session.broker_name = "ibkr";
    const struct {
        const char* what;
        Kind kind;
        bool sell;
        std::string stop, limit, trail, offset;
        std::string message;
        std::vector<std::string> calls;
    } cases[] = {
        {"a sell stop below the bid", Kind::Stop, true, "185", "", "", "", "Stop Sell XYZ ×5 at 185.00 — order STP-1",
         {"place_stop XYZ SELL 5 STOP stop 185.00 DAY"}},
        {"a sell stop at the bid would fire at once", Kind::Stop, true, "189.10", "", "", "",
         "A sell stop must be below the bid 189.1: at 189.1 it would fire at once", {}},
        {"a buy stop below the ask", Kind::Stop, false, "189", "", "", "",
         "A buy stop must be above the ask 189.2: at 189 it would fire at once", {}},
        {"no stop price", Kind::Stop, true, "", "", "", "", "Enter valid stop price", {}},
        {"a stop off the grid", Kind::Stop, true, "185.123", "", "", "", "Price 185.123 has more than 2 decimals", {}},
        {"a stop limit", Kind::StopLimit, false, "190", "190.50", "", "",
         "Stop limit Buy XYZ ×5 at 190.00, limit 190.50 — order STP-1",
         {"place_stop XYZ BUY 5 STOP LIMIT stop 190.00 limit 190.50 DAY"}},
        {"a stop limit without its limit", Kind::StopLimit, false, "190", "", "", "", "Enter valid limit price", {}},
        {"a trail by an amount", Kind::Trail, true, "", "", "0.50", "", "Trail Sell XYZ ×5 by 0.50 — order STP-1",
         {"place_stop XYZ SELL 5 TRAIL trail 0.50 DAY"}},
        {"a trail by a percent", Kind::Trail, true, "", "", "1.5%", "", "Trail Sell XYZ ×5 by 1.5 % — order STP-1",
         {"place_stop XYZ SELL 5 TRAIL percent 1.50 DAY"}},
        {"no trail", Kind::Trail, true, "", "", "", "", "Enter valid trail: an amount, or a percent such as 1.5%", {}},
        {"a percent of 100", Kind::Trail, true, "", "", "100%", "", "Invalid trail percent: 100", {}},
        {"a trail limit at no offset", Kind::TrailLimit, true, "", "", "0.25", "0",
         "Trail limit Sell XYZ ×5 by 0.25, limit offset 0.00 — order STP-1",
         {"place_stop XYZ SELL 5 TRAIL LIMIT trail 0.25 offset 0.00 DAY"}},
        {"a trail limit without its offset", Kind::TrailLimit, true, "", "", "0.25", "", "Enter valid limit offset",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        handle->clear_calls();
        app.screen.mode = Mode::OrderEntry;
        // The limit of a stop limit travels in the ordinary price field, the third value here. The
        // fields that belong only to stops and trails are set by name below.
        app.screen.order_entry = tui::OrderEntry{"XYZ", "5", c.limit, "", c.sell, false, false, 0, true, "XYZ"};
        app.screen.order_entry.stop_kind = c.kind;
        app.screen.order_entry.stop_price = c.stop;
        app.screen.order_entry.trail = c.trail;
        app.screen.order_entry.limit_offset = c.offset;
        press(key(KeyCode::Enter));
        EXPECT_EQ(app.screen.order_entry.message, c.message);
        EXPECT_EQ(handle->calls(), c.calls);
    }
}

// e on a stop or a trail: the form moves its stop, named so.
TEST_F(FormsTest, OrderEntryChangesAStopByItsStopPrice) {
    app.session.broker_name = "ibkr";
    // The last value is the limit price, zero because this order has none; the stop is set
    // separately on the next line.
    OrderChange trail{"A1", "77", "XYZ", "SELL", "GTC", 10, 0};
    trail.stop_price = 185.00;
    tui::open_order_entry_for_change(app, trail);
    ASSERT_EQ(app.screen.mode, Mode::OrderEntry);
    EXPECT_EQ(order_form_rows()[2], "  Symbol XYZ            Qty 10         Stop 185.00▌");
    // The form opens with the cursor in the stop field. Deleting one character gives 185.0 and the
    // 1 makes it 185.01.
    press(key(KeyCode::Backspace));
    press(ch('1'));
    press(key(KeyCode::Enter));
    // The changed price goes out as the stop while the limit stays 0.00. Account, order number,
    // side and time in force are carried over unchanged.
    EXPECT_EQ(handle->calls().back(), "modify_order 'A1' 77 XYZ SELL 10 0.00 GTC stop 185.01");
}

// ---- configuration editor ----

std::string read_file(const std::filesystem::path& path) {
    // Reads the raw text because the tests look for setting names that must not be written, which
    // a loaded Config would not reveal. A file that cannot be opened gives an empty string and no
    // error, so looking for an absent name would succeed on it too.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts each test with the editor open, no stored login and a temporary home. Saving touches
// three places that the tests check: the configuration in memory, the file and the stored
// credentials.
class EditorTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        // The key ring is emptied before each test, so a login saved by one does not show up in
        // another. Skipping returns from SetUp, so neither open nor the test body runs where there
        // is no private key ring.
        if (!::tavrik::testing::clear_private_keyring()) GTEST_SKIP() << "no private key ring available";
        open();
    }
    // Works from any mode, as Normal is set first and Esc there opens the editor. The assertion
    // leaves only this helper when it fails; the calling test goes on.
    void open() {
        app.screen.mode = Mode::Normal;
        press(key(KeyCode::Esc));
        ASSERT_EQ(app.screen.mode, Mode::ConfigEditor);
    }
    std::filesystem::path config_file() const { return home.path() / ".config/tavrik/config.toml"; }
    std::vector<std::string> rows() {
        // Unlike the order form, this renderer is given only the editor and not the whole app. Row
        // 1 holds the broker, the rows from 3 on the fields of the selected back end, and row 16
        // the message or the hints.
        return draw_into(ui::Rect{0, 0, 64, 18},
                         [&](ui::Buffer& b, ui::Rect r) { tui::render_config_editor(b, r, app.screen.config_editor); });
    }
};

// Field 0 selects the back end, 1 to 3 belong to DXtrade, 4 and 5 to IBKR, and 6 to 13 are shared.
// Focus skips the fields of the other back end: with IBKR, Tab goes from 0 to 4; with DXtrade,
// Shift+Tab goes from 6 to 3.
TEST_F(EditorTest, FocusOrderVisitsTheSelectedBackEnd) {
    const struct {
        bool ibkr;
        int from;
        bool back;
        int to;
    } cases[] = {
        {false, 0, false, 1}, {true, 0, false, 4}, {false, 3, false, 6}, {true, 5, false, 6},
        {false, 8, false, 9}, {false, 0, true, 13}, {true, 6, true, 5},   {false, 6, true, 3},
        {true, 4, true, 0},   {false, 1, true, 0},  {false, 7, true, 6},  {true, 9, false, 10},
        {true, 12, false, 13}, {true, 13, false, 0}, {true, 9, true, 8},  {false, 12, true, 11},
        {false, 13, true, 12},
    };
    for (const auto& c : cases) {
        app.screen.config_editor.is_ibkr = c.ibkr;
        app.screen.config_editor.focused_field = c.from;
        // Planted so that every move can be seen to clear it: a message about an earlier save must
        // not stay once the user goes on editing.
        app.screen.config_editor.message = "old";
        press(c.back ? with_shift(key(KeyCode::Tab)) : key(KeyCode::Tab));
        EXPECT_EQ(app.screen.config_editor.focused_field, c.to) << c.from << (c.back ? " back" : "") << (c.ibkr ? " ibkr" : "");
        EXPECT_EQ(app.screen.config_editor.message, "");
    }
}

TEST_F(EditorTest, TypingRules) {
    app.screen.config_editor.focused_field = 0;
    press(ch(' '));
    EXPECT_TRUE(app.screen.config_editor.is_ibkr);
    press(key(KeyCode::Left));
    EXPECT_FALSE(app.screen.config_editor.is_ibkr);
    type(app, "x");  // ignored on a toggle
    // The client id takes only digits from the keyboard, so the letter, the space and the minus
    // sign are dropped. The user name, tested next, keeps its space.
    app.screen.config_editor.focused_field = 5;
    app.screen.config_editor.client_id.clear();
    type(app, "1a 2-3");
    EXPECT_EQ(app.screen.config_editor.client_id, "123");
    app.screen.config_editor.focused_field = 2;
    app.screen.config_editor.username.clear();
    type(app, "Jo Doe");
    press(key(KeyCode::Backspace));
    EXPECT_EQ(app.screen.config_editor.username, "Jo Do");
    press(key(KeyCode::Esc));
    EXPECT_EQ(app.screen.mode, Mode::Normal);
    // No file exists because Esc discards the edits; only Enter writes.
    EXPECT_FALSE(std::filesystem::exists(config_file()));
}

// A limit changed while the lock holds applies from the next trading day,
// and the footer says so instead of asking for a reconnect.
TEST_F(EditorTest, ALimitChangedWhileLockedAppliesTomorrow) {
    // The day's result of -6 is beyond the limit of 5, so note_loss_lock locks trading. The lock
    // has to be noted before the limit is edited.
    app.config.account.max_daily_loss = 5;
    AccountMetrics m;
    m.dayNetPl = -6;
    app.state.metrics = m;
    app.note_loss_lock();
    ASSERT_TRUE(app.loss_locked());
    app.screen.config_editor.max_daily_loss = "";
    press(key(KeyCode::Enter));
    EXPECT_EQ(app.status_message(),
              "Config saved — reconnect to apply; the new daily loss limit applies tomorrow (locked at \u22125.00 today)");
    // The setting itself is gone at once, but the lock stays: emptying the field must not be a way
    // to trade on after the day's loss was reached.
    EXPECT_FALSE(app.config.account.max_daily_loss);
    EXPECT_TRUE(app.loss_locked());
    // Unchanged, the limit needs no word.
    open();
    // The limit was already empty when the editor opened again, so nothing about it has changed,
    // and the plain message returns although the lock still holds.
    press(key(KeyCode::Enter));
    EXPECT_EQ(app.status_message(), "Config saved — reconnect to apply");
}

TEST_F(EditorTest, SavingDxtradeStoresTheLoginAndWritesTheDefaultFile) {
    app.screen.config_editor.username = "trader";
    // An empty password is a value like any other here: it is stored and read back as empty, and
    // does not stop the save.
    app.screen.config_editor.password = "";
    app.screen.config_editor.url = "  https://new.example  ";
    app.screen.config_editor.account = " ACC ";
    // The logs directory does not exist yet, so saving has to create it before the file can be
    // opened.
    app.screen.config_editor.debug_log = (home.path() / "logs/debug.log").string();
    press(key(KeyCode::Enter));
    EXPECT_EQ(app.screen.mode, Mode::Normal);
    EXPECT_EQ(app.status_message(), "Config saved — reconnect to apply");
    EXPECT_EQ(app.config.broker.base_url, "https://new.example");
    EXPECT_EQ(app.config.account.id, "ACC");
    EXPECT_TRUE(std::filesystem::exists(home.path() / "logs/debug.log"));  // opened at once
    const Result<Credentials> stored = load_credentials();
    ASSERT_TRUE(stored) << stored.error().display();
    EXPECT_EQ(stored->username, "trader");
    EXPECT_EQ(stored->password, "");
    const Result<Config> written = load_config(config_file());
    ASSERT_TRUE(written) << written.error().display();
    EXPECT_EQ(written->broker.base_url, "https://new.example");
    EXPECT_EQ(written->tui.debug_log, app.config.tui.debug_log);

    // The next opening reads the login back; an emptied debug log leaves the file.
    open();
    EXPECT_EQ(app.screen.config_editor.username, "trader");
    // A lone space counts as empty, since the text fields are trimmed on saving. The setting is
    // then left out of the file altogether instead of being written as an empty string.
    app.screen.config_editor.debug_log = " ";
    // Without a connection there is nothing to reconnect, so the footer drops that part of its
    // message.
    app.session.handle.reset();
    press(key(KeyCode::Enter));
    EXPECT_EQ(app.status_message(), "Config saved");
    EXPECT_EQ(read_file(config_file()).find("debug_log"), std::string::npos);
}

// A configuration file others could read (it held the login before the
// migration) is written 0600, and the footer says so once.
TEST_F(EditorTest, SavingAFileOthersCouldReadNarrowsItAndSaysSo) {
    press(key(KeyCode::Enter));
    // Adds read access for the group to the file the first save created, which makes its mode
    // 0640.
    std::filesystem::permissions(config_file(), std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_write |
                                                    std::filesystem::perms::group_read);
    open();
    app.session.handle.reset();
    press(key(KeyCode::Enter));
    EXPECT_EQ(app.status_message(),
              "Config saved — " + config_file().string() + " was mode 0640, open to other users: it is now 0600");
    EXPECT_EQ(std::filesystem::status(config_file()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    open();
    // The file is 0600 by now, so this save has nothing to narrow and the notice does not come
    // back.
    press(key(KeyCode::Enter));
    EXPECT_EQ(app.status_message(), "Config saved");
}

// The login lives in the editor only while it is open. Closing wipes both fields, so the password
// does not stay in the form's state.
TEST_F(EditorTest, TheStoredLoginIsReadOnOpeningAndForgottenOnClosing) {
    ASSERT_TRUE(save_credentials("trader", "s3cret"));
    app.screen.mode = Mode::Normal;
    // The editor was already opened during set-up, before this login was stored. Blanking it makes
    // sure that the values checked below were read at the new opening.
    app.screen.config_editor = {};
    open();
    EXPECT_EQ(app.screen.config_editor.username, "trader");
    EXPECT_EQ(app.screen.config_editor.password, "s3cret");
    press(key(KeyCode::Esc));
    EXPECT_EQ(app.screen.mode, Mode::Normal);
    EXPECT_EQ(app.screen.config_editor.password, "");
    EXPECT_EQ(app.screen.config_editor.username, "");
}

// The id must fit a signed 32-bit number: 2147483648 is one more than the largest, so it is saved
// as not set, as an empty field is. Neither stops the save. The negative id is placed in the field
// directly, since typing drops the minus sign.
TEST_F(EditorTest, SavingIbkrReadsTheClientId) {
    const struct {
        std::string client_id;
        std::optional<int32_t> saved;
    } cases[] = {{"2001", 2001}, {"-5", -5}, {"2147483648", std::nullopt}, {"", std::nullopt}, {"+7", 7}};
    for (const auto& c : cases) {
        open();
        app.screen.config_editor.is_ibkr = true;
        app.screen.config_editor.gateway = " 127.0.0.1:4002 ";
        app.screen.config_editor.client_id = c.client_id;
        press(key(KeyCode::Enter));
        EXPECT_EQ(app.screen.mode, Mode::Normal) << app.screen.config_editor.message;
        const Result<Config> written = load_config(config_file());
        ASSERT_TRUE(written) << written.error().display();
        EXPECT_EQ(written->broker.broker_type, BrokerType::Ibkr);
        EXPECT_EQ(written->broker.gateway_address, "127.0.0.1:4002");
        EXPECT_EQ(written->broker.client_id, c.saved) << c.client_id;
    }
    open();
    // The last case was entered as "+7" but stored as a number, so the editor now shows it without
    // the sign.
    EXPECT_EQ(app.screen.config_editor.client_id, "7");
}

// Reproduced: saved with IBKR selected, base_url became ""; saved with
// DXtrade selected, gateway_address and client_id were removed. What the
// editor does not show is written as it was.
TEST_F(EditorTest, SavingKeepsEverySettingTheEditorDoesNotShow) {
    app.config.broker.gateway_address = "10.0.0.5:7497";
    app.config.broker.client_id = 42;
    app.config.broker.market_data_type = 3;
    app.config.tui.refresh_ms = 250;
    app.config.hotkeys = {{"z", "limit_buy", 3.0, 0.1}};
    // Opens the editor afresh, changes nothing but the back end, saves, and returns what is read
    // back from the file.
    const auto saved = [&](bool ibkr) {
        open();
        app.screen.config_editor.is_ibkr = ibkr;
        press(key(KeyCode::Enter));
        EXPECT_EQ(app.screen.mode, Mode::Normal) << app.screen.config_editor.message;
        Result<Config> written = load_config(config_file());
        // EXPECT and not ASSERT, because an assertion that returns needs a function returning
        // void. A failed load therefore gives a default Config, and the comparisons below fail as
        // well.
        EXPECT_TRUE(written) << written.error().display();
        return written ? *written : Config{};
    };
    // Switches there, back and there again, so a setting lost by a save under one back end is
    // still missing at the next and cannot go unnoticed.
    for (const bool ibkr : {true, false, true}) {
        SCOPED_TRACE(ibkr ? "saved as IBKR" : "saved as DXtrade");
        const Config written = saved(ibkr);
        EXPECT_EQ(written.broker.broker_type, ibkr ? BrokerType::Ibkr : BrokerType::DxTrade);
        EXPECT_EQ(written.broker.base_url, "https://dx.example");
        EXPECT_EQ(written.broker.gateway_address, "10.0.0.5:7497");
        EXPECT_EQ(written.broker.client_id, 42);
        EXPECT_EQ(written.broker.market_data_type, 3);
        EXPECT_EQ(written.tui.refresh_ms, 250u);
        EXPECT_EQ(written.hotkeys, app.config.hotkeys);
    }
}

// The theme is a choice: Space and Right both step forward through its four names and wrap, and
// letters are ignored. The limits are text fields that drop unsuitable characters as they are
// typed.
TEST_F(EditorTest, ThemeCyclesWithSpaceAndLimitsTakeNumbers) {
    app.screen.config_editor.focused_field = 9;
    for (const char* expected : {"light", "mono", "colorblind", "dark", "light"}) {
        press(ch(' '));
        EXPECT_EQ(app.screen.config_editor.theme, expected);
    }
    press(key(KeyCode::Right));
    EXPECT_EQ(app.screen.config_editor.theme, "mono");
    type(app, "x");  // ignored on a choice
    EXPECT_EQ(app.screen.config_editor.theme, "mono");
    const struct {
        int field;
        std::string typed;
        std::string kept;
    } cases[] = {{10, "1a0 0.5", "100.5"}, {11, "25,000.75", "25000.75"}, {12, "1.5 s", "15"}, {13, "-250.5x", "250.5"}};
    // What is dropped depends on the field. The amounts keep their decimal point and lose commas,
    // signs and letters, while the quote age takes whole seconds, so "1.5 s" loses its point too
    // and becomes 15.
    for (const auto& c : cases) {
        app.screen.config_editor.focused_field = c.field;
        type(app, c.typed);
        press(key(KeyCode::Tab));
    }
    EXPECT_EQ(app.screen.config_editor.max_order_quantity, "100.5");
    EXPECT_EQ(app.screen.config_editor.max_order_value, "25000.75");
    EXPECT_EQ(app.screen.config_editor.max_quote_age_s, "15");
    EXPECT_EQ(app.screen.config_editor.max_daily_loss, "250.5");
}

TEST_F(EditorTest, SavingWritesThemeAndLimitsAndAppliesTheTheme) {
    app.screen.config_editor.theme = "colorblind";
    app.screen.config_editor.max_order_quantity = "500";
    app.screen.config_editor.max_order_value = " 25000.5 ";
    // Zero and empty are different settings: a zero is written to the file and shown again at the
    // next opening, while an empty field removes the setting from the file.
    app.screen.config_editor.max_quote_age_s = "0";
    app.screen.config_editor.max_daily_loss = "500";
    press(key(KeyCode::Enter));
    ASSERT_EQ(app.screen.mode, Mode::Normal) << app.screen.config_editor.message;
    // The theme changes on screen with the save itself and does not wait for a reconnect.
    EXPECT_EQ(app.screen.theme, tui::Theme::Colorblind);
    const Result<Config> written = load_config(config_file());
    ASSERT_TRUE(written) << written.error().display();
    EXPECT_EQ(written->theme, "colorblind");
    EXPECT_EQ(written->account.max_order_quantity, 500.0);
    EXPECT_EQ(written->account.max_order_value, 25000.5);
    EXPECT_EQ(written->account.max_quote_age_s, 0u);
    EXPECT_EQ(written->account.max_daily_loss, 500.0);
    EXPECT_EQ(app.config.account.max_daily_loss, 500.0);

    // The next opening shows them; emptied, they leave the file.
    open();
    EXPECT_EQ(app.screen.config_editor.theme, "colorblind");
    // The stored 500.0 is shown as "500", so opening and saving again does not change how the
    // number looks.
    EXPECT_EQ(app.screen.config_editor.max_order_quantity, "500");
    EXPECT_EQ(app.screen.config_editor.max_order_value, "25000.5");
    EXPECT_EQ(app.screen.config_editor.max_quote_age_s, "0");
    EXPECT_EQ(app.screen.config_editor.max_daily_loss, "500");
    app.screen.config_editor.max_order_quantity = "";
    app.screen.config_editor.max_order_value = "";
    app.screen.config_editor.max_quote_age_s = "";
    app.screen.config_editor.max_daily_loss = "";
    press(key(KeyCode::Enter));
    const std::string text = read_file(config_file());
    for (const char* key : {"max_order_quantity", "max_order_value", "max_quote_age_s", "max_daily_loss"}) {
        EXPECT_EQ(text.find(key), std::string::npos) << text;
    }

    // Numbers that do not read stop the save before anything is stored.
    const struct {
        // The loss comes last with a default, so the rows that test another field can leave it
        // out.
        std::string quantity, value, age, message, loss = "";
    } bad[] = {
        {"1.2.3", "", "", "Max order quantity must be a number"},
        {"", ".", "", "Max order value must be a number"},
        {"", "", "99999999999999999999", "Max quote age must be a whole number of seconds"},
        {"", "", "", "Max daily loss must be a number", "5..0"},
    };
    for (const auto& c : bad) {
        open();
        const Config before = app.config;
        app.screen.config_editor.max_order_quantity = c.quantity;
        app.screen.config_editor.max_order_value = c.value;
        app.screen.config_editor.max_quote_age_s = c.age;
        app.screen.config_editor.max_daily_loss = c.loss;
        // A valid change made next to the bad number. It must not reach the configuration either,
        // because a save is all or nothing as far as reading the fields goes.
        app.screen.config_editor.url = "https://changed.example";
        press(key(KeyCode::Enter));
        EXPECT_EQ(app.screen.mode, Mode::ConfigEditor);
        EXPECT_EQ(app.screen.config_editor.message, c.message);
        EXPECT_EQ(app.config, before);
    }
}

// Contrasts two kinds of failure. A missing field is found before anything changes; a failed write
// comes after the configuration in memory has taken the new values. In both the form stays open
// with the reason.
TEST_F(EditorTest, FailedSavesKeepTheFormOpenWithTheirMessage) {
    const Config before = app.config;
    app.screen.config_editor.is_ibkr = true;
    app.screen.config_editor.gateway = "  ";
    press(key(KeyCode::Enter));
    EXPECT_EQ(app.screen.config_editor.message, "Gateway address is required");
    app.screen.config_editor.is_ibkr = false;
    app.screen.config_editor.url = "";
    press(key(KeyCode::Enter));
    EXPECT_EQ(app.screen.config_editor.message, "URL is required");
    EXPECT_EQ(app.config, before);
    // The message takes the place of the key hints that row 16 shows otherwise.
    EXPECT_EQ(rows()[16], "  URL is required");

    // A file where the configuration directory should be: the write fails,
    // the configuration in memory keeps the new values for the next connect.
    std::ofstream(home.path() / ".config") << "not a directory";
    app.screen.config_editor.url = "https://other.example";
    press(key(KeyCode::Enter));
    EXPECT_EQ(app.screen.mode, Mode::ConfigEditor);
    // Only the beginning is compared, since what follows depends on the path and on the wording of
    // the system's error.
    EXPECT_EQ(app.screen.config_editor.message.rfind("Save error: config error: Failed to create config directory", 0), 0u)
        << app.screen.config_editor.message;
    EXPECT_EQ(app.config.broker.base_url, "https://other.example");
}

TEST_F(EditorTest, Rows) {
    app.screen.config_editor.url = "https://dx.example";
    app.screen.config_editor.username = "jo";
    app.screen.config_editor.password = "abé";  // four bytes
    app.screen.config_editor.focused_field = 2;
    const std::vector<std::string> dx = rows();
    EXPECT_EQ(dx[0], "");
    EXPECT_EQ(dx[1], "  Broker     dxTrade  |  IBKR    ←→/Space:toggle");
    EXPECT_EQ(dx[3], "  URL       https://dx.example");
    EXPECT_EQ(dx[4], "  Username  jo▌");
    EXPECT_EQ(dx[5], "  Password  ****");
    // Unfocused fields are padded to leave their notes room inside the popup.
    const std::string pad(27, ' ');
    // The note after the field starts at the same column whatever the field holds, because the
    // text is padded to 27 columns.
    EXPECT_EQ(dx[7], "  Account   " + pad + "  optional");
    EXPECT_EQ(dx[8], "  Allow live No   |  Yes");
    EXPECT_EQ(dx[9], "  Debug log " + pad + "  empty = off");
    EXPECT_EQ(dx[10], "  Theme      dark  |  light  |  mono  |  colorblind");
    EXPECT_EQ(dx[11], "  Max qty   " + pad + "  empty or 0 = no limit");
    EXPECT_EQ(dx[12], "  Max value " + pad + "  empty or 0 = no limit");
    EXPECT_EQ(dx[13], "  Quote age " + pad + "  s, empty = 10, 0 = off");
    EXPECT_EQ(dx[14], "  Day loss  " + pad + "  lock at −this, 0 = off");
    EXPECT_EQ(dx[16], "  Tab:next field   Enter:save   Esc:cancel");

    app.screen.config_editor.is_ibkr = true;
    app.screen.config_editor.gateway = "gw:4002";
    app.screen.config_editor.client_id = "9";
    const std::vector<std::string> ib = rows();
    EXPECT_EQ(ib[3], "  Gateway   gw:4002");
    EXPECT_EQ(ib[4], "  Client ID 9");
    // IBKR has two fields where DXtrade has three, so the third of these rows is left blank.
    EXPECT_EQ(ib[5], "");

    // A text longer than its field shows its start, or (focused) its end.
    app.screen.config_editor.is_ibkr = false;
    app.screen.config_editor.url = "https://a-rather-long-host-name.example.com/login";
    // The text is cut to the 27 columns of the field: 26 characters and the ellipsis.
    EXPECT_EQ(rows()[3], "  URL       https://a-rather-long-host…");
    app.screen.config_editor.focused_field = 1;
    // With the focus the end is shown, where typing happens. The ellipsis, the last 25 characters
    // and the cursor make up the same 27 columns.
    EXPECT_EQ(rows()[3], "  URL       …st-name.example.com/login▌");
}

// ---- account switcher ----

TEST_F(FormsTest, SwitcherMovesAroundAndBlocksLiveAccounts) {
    app.screen.mode = Mode::AccountSwitcher;
    app.screen.account_selection = 0;
    // With two accounts, Up from the first wraps to the last, and j then goes down past the end to
    // the first again.
    press(key(KeyCode::Up));
    EXPECT_EQ(app.screen.account_selection, 1u);
    press(ch('j'));
    EXPECT_EQ(app.screen.account_selection, 0u);
    press(ch('J'));  // only the lower-case letters
    EXPECT_EQ(app.screen.account_selection, 0u);

    app.screen.account_selection = 1;  // A2 is live
    press(key(KeyCode::Enter));
    EXPECT_EQ(app.status_message(), "Blocked: A2 is a live account (enable allow_live to trade live)");
    EXPECT_EQ(app.screen.mode, Mode::AccountSwitcher);
    // The live account is refused before the broker is asked, and the popup stays open so that
    // another one can be chosen.
    EXPECT_TRUE(handle->calls().empty());

    app.config.account.allow_live = true;
    // An order placed under the old account. After the switch it must be gone, or it would be
    // listed under an account it does not belong to.
    app.orders.session_orders["o1"] = order("o1");
    app.clock = [] { return std::chrono::system_clock::time_point(std::chrono::hours(24 * 19000)); };
    press(key(KeyCode::Enter));
    EXPECT_EQ(app.status_message(), "Switching to A2");
    EXPECT_EQ(app.screen.mode, Mode::Normal);
    EXPECT_TRUE(app.orders.session_orders.empty());
    const auto [from, to] = tui::today_order_range_ms(app);
    // The switch comes first and the history after it, so that the history asked for is that of
    // the new account.
    EXPECT_EQ(handle->calls(), (std::vector<std::string>{"switch_account A2",
                                                          fmt::format("request_order_history {} {}", from, to)}));
}

// A switch that fails closes the popup but keeps the orders of this session, since the account is
// still the old one. Clearing them before the answer is known would lose them.
TEST_F(FormsTest, SwitcherFailuresAndEmptyLists) {
    app.screen.mode = Mode::AccountSwitcher;
    handle->switch_result = Error::http("refused");
    app.orders.session_orders["o1"] = order("o1");
    press(key(KeyCode::Enter));
    EXPECT_EQ(app.status_message(), "Switch error: refused");
    EXPECT_EQ(app.screen.mode, Mode::Normal);
    EXPECT_EQ(app.orders.session_orders.size(), 1u);

    // Accounts gone while the popup is open: the keys do nothing.
    app.screen.mode = Mode::AccountSwitcher;
    app.state.accounts.clear();
    app.screen.account_selection = 0;
    // Removes the switch error from the footer, so that an empty status below shows these keys
    // reported nothing.
    app.messages.clear_footer();
    // Moving wraps by the number of accounts and Enter picks one by its index, so an empty list
    // needs its own guard in both. Closing with q still has to work, as checked below.
    for (const ui::KeyEvent k : {key(KeyCode::Up), key(KeyCode::Down), key(KeyCode::Enter)}) press(k);
    EXPECT_EQ(app.screen.account_selection, 0u);
    EXPECT_EQ(app.screen.mode, Mode::AccountSwitcher);
    EXPECT_EQ(app.status_message(), "");

    press(ch('q'));
    EXPECT_EQ(app.screen.mode, Mode::Normal);
}

// An account without a name shows its id twice, and one whose kind is unknown is labelled LIVE, so
// doubt falls on the side of caution. The dot stays on A1 while the third row is selected, so it
// does not mark the selection.
TEST_F(FormsTest, SwitcherRows) {
    app.state = state_with_accounts({account("A1", true, "Main"), account("A2", false), account("A3", std::nullopt)});
    app.screen.account_selection = 2;
    const auto draw = [&](uint16_t height) {
        return draw_into(ui::Rect{0, 0, 48, height},
                         [&](ui::Buffer& b, ui::Rect r) { tui::render_account_switcher(b, r, app); });
    };
    EXPECT_EQ(draw(5), (std::vector<std::string>{"● A1 · Main · PAPER", "  A2 · A2 · LIVE", "  A3 · A3 · LIVE", "",
                                                  " ↑↓:select  Enter:switch  Esc:cancel"}));
    // Too low for every account: the first ones only, even with the selection below.
    EXPECT_EQ(draw(2), (std::vector<std::string>{"● A1 · Main · PAPER", " ↑↓:select  Enter:switch  Esc:cancel"}));
    // The key hints take the last row first: with a single row there is room for them and for no
    // account.
    EXPECT_EQ(draw(1), (std::vector<std::string>{" ↑↓:select  Enter:switch  Esc:cancel"}));
}

}  // namespace
}  // namespace tavrik::test
