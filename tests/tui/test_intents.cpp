// What the main screen's keys and the order change ask of the apply step, as
// values: a key in, an intent out; and what the apply step makes of each.

#include <gtest/gtest.h>

#include "tests/tui/scripted_broker.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/apply.h"
#include "tui/app.h"
#include "tui/forms/popup.h"
#include "tui/keys/normal_key.h"
#include "tui/keys/order_change.h"
#include "tui/keys/panic_key.h"
#include "tui/model/symbol_search.h"

namespace tavrik::test {
namespace {

using tui::Decision;
using tui::Intent;
namespace intents = tui::intents;
using ui::KeyCode;

// Keys that open a popup, connect or quit only say so; keys that need the
// broker say why not while there is none; the screen's own keys (selection,
// focus, watchlist, chart) say what they change, for the apply step to do.
TEST(MainScreenIntents, EachKeyReturnsWhatItAsks) {
    const struct {
        ui::KeyEvent key;
        Intent expected;
    } cases[] = {
        {ch('b'), intents::OpenOrderEntry{false}},
        {ch('s'), intents::OpenOrderEntry{true}},
        {ch('a'), intents::OpenAccountSwitcher{}},
        {key(KeyCode::Esc), intents::OpenConfigEditor{}},
        {ch('c'), intents::Connect{}},
        {with_alt(ch('c')), intents::Connect{}},
        {ch('d'), intents::Disconnect{}},
        {ch('q'), intents::Quit{}},
        {with_ctrl(ch('q')), intents::Quit{}},
        {ch('r'), Decision::refuse("Not connected")},
        {ch('x'), Decision::refuse("Not connected")},
        {ch('+'), Decision::refuse("Not connected")},
        {ch('e'), Decision::refuse("Not connected")},
        {ch('j'), intents::MoveSelection{true}},
        {key(KeyCode::Up), intents::MoveSelection{false}},
        {key(KeyCode::Tab), intents::FocusTable{tui::Focus::Orders}},
        {key(KeyCode::Enter), intents::ActivateWatchRow{}},
        {ch('w'), intents::WatchActiveSymbol{}},
        {key(KeyCode::Delete), intents::UnwatchSelectedRow{}},
        {ch('g'), intents::ToggleChart{}},
        {ch('m'), intents::OpenMessageLog{}},
        {ch('/'), intents::OpenSymbolPrompt{}},
        {ch('?'), intents::OpenHelp{tui::main_screen_help(test_config().hotkeys)}},
        {ch('Z'), std::monostate{}},
    };
    TempHome home;
    for (const auto& c : cases) {
        tui::App app{test_config()};
        EXPECT_EQ(tui::normal_key(app, c.key), c.expected) << ui::describe(c.key);
        EXPECT_EQ(app.screen.mode, tui::Mode::Normal) << "a key opens no popup itself: " << ui::describe(c.key);
    }
}

// e on a working order: the form filled from the order, or from the change
// of it still unanswered; otherwise the words why not.
TEST(MainScreenIntents, ChangeOpensTheFormForTheSelectedWorkingOrder) {
    AppState state = state_with_accounts({account("A1")});
    const Order working = order("o-7", "XYZ", "BUY", "WORKING", {}, 10, 188.50);
    const Order filled = order("o-9", "XYZ", "BUY", "FILLED", {}, 10, 188.50);
    OrderChange pending = tui::change_of(working, "A1");
    pending.limit_price = 188.60;
    const struct {
        const char* name;
        tui::ChangeScreen screen;
        Intent expected;
    } cases[] = {
        {"working", {true, tui::Focus::Orders, &working, &state, "A1", std::nullopt},
         intents::OpenOrderChange{tui::change_of(working, "A1")}},
        {"a change waits", {true, tui::Focus::Orders, &working, &state, "A1", pending}, intents::OpenOrderChange{pending}},
        {"filled", {true, tui::Focus::Orders, &filled, &state, "A1", std::nullopt}, Decision::refuse("Order already FILLED")},
        {"positions focused", {true, tui::Focus::Positions, &working, &state, "A1", std::nullopt},
         Decision::refuse("Select a working order first")},
        {"offline", {false, tui::Focus::Orders, &working, &state, "A1", std::nullopt}, Decision::refuse("Not connected")},
    };
    for (const auto& c : cases) EXPECT_EQ(tui::decide_order_change(c.screen), c.expected) << c.name;
}

// The apply step opens what was asked for, and says why not where the
// popup or the connection refuses; a refusal's words reach the footer.
TEST(ApplyStep, OpensThePopupAskedForOrSaysWhyNot) {
    const struct {
        const char* name;
        bool connected;
        Intent intent;
        tui::Mode mode;
        std::string footer;
    } cases[] = {
        {"buy form", true, intents::OpenOrderEntry{false}, tui::Mode::OrderEntry, ""},
        {"sell form", true, intents::OpenOrderEntry{true}, tui::Mode::OrderEntry, ""},
        {"form offline", false, intents::OpenOrderEntry{false}, tui::Mode::Normal, "Not connected — press c to connect"},
        {"switcher", true, intents::OpenAccountSwitcher{}, tui::Mode::AccountSwitcher, ""},
        {"switcher offline", false, intents::OpenAccountSwitcher{}, tui::Mode::Normal, "Not connected"},
        {"editor", false, intents::OpenConfigEditor{}, tui::Mode::ConfigEditor, ""},
        {"connect while connected", true, intents::Connect{}, tui::Mode::Normal,
         "Already connected — press d to disconnect"},
        {"disconnect offline", false, intents::Disconnect{}, tui::Mode::Normal, "Not connected"},
        {"price alert, no active symbol", true, intents::OpenPriceAlert{}, tui::Mode::Normal,
         "No active symbol — navigate to a position or order first"},
        {"refusal", false, Decision::refuse("Select a position or order first"), tui::Mode::Normal,
         "Select a position or order first"},
        {"nothing", true, std::monostate{}, tui::Mode::Normal, ""},
        {"quit", true, intents::Quit{}, tui::Mode::Normal, ""},
    };
    TempHome home;
    for (const auto& c : cases) {
        tui::App app{test_config()};
        app.state = state_with_accounts({account("A1")});
        if (c.connected) app.session.handle = std::make_shared<ScriptedHandle>();
        tui::apply(app, c.intent);
        EXPECT_EQ(app.screen.mode, c.mode) << c.name;
        EXPECT_EQ(app.status_message(), c.footer) << c.name;
        if (const auto* open = std::get_if<intents::OpenOrderEntry>(&c.intent); open && c.connected) {
            EXPECT_EQ(app.screen.order_entry.is_sell, open->sell) << c.name;
        }
        app.session.handle.reset();
    }
}

// The popups' own moves and their closing are the apply step's: the row,
// the scrolled line, the main screen back.
TEST(ApplyStep, MovesAndClosesThePopup) {
    TempHome home;
    tui::App app{test_config()};
    app.screen.mode = tui::Mode::Help;
    tui::apply(app, Intent{intents::ScrollHelp{3}});
    EXPECT_EQ(app.screen.help_scroll, 3u);
    tui::apply(app, Intent{intents::ScrollMessageLog{2}});
    EXPECT_EQ(app.messages.scroll, 2u);
    tui::apply(app, Intent{intents::SelectAccount{1}});
    EXPECT_EQ(app.screen.account_selection, 1u);
    EXPECT_EQ(app.screen.mode, tui::Mode::Help);
    tui::apply(app, Intent{intents::ClosePopup{}});
    EXPECT_EQ(app.screen.mode, tui::Mode::Normal);
}

// The panic key decides from the screen alone, as the other keys do: nothing
// offline, the switch's wait while one is unconfirmed, else its press with
// the cancels, the words and the armed state; the screen is left as it was.
TEST(PanicKeyIntent, APressIsAValueForTheApplyStep) {
    using namespace std::chrono_literals;
    const HotkeyBinding panic{"Shift+P", "panic", std::nullopt, std::nullopt};
    const struct {
        const char* name;
        bool connected;
        std::optional<std::string> pending_switch;
        bool is_press;
        std::string refusal;
    } cases[] = {
        {"offline", false, std::nullopt, false, ""},
        {"switch waits", true, "A2", false, tui::switch_wait_text("A2")},
        {"first press", true, std::nullopt, true, ""},
    };
    TempHome home;
    for (const auto& c : cases) {
        tui::App app{test_config()};
        const auto now = std::chrono::system_clock::time_point{} + 1h;
        app.clock = [now] { return now; };
        app.state = state_with_accounts({account("A1"), account("A2")});
        app.state.orders = {order("w", "XYZ", "BUY", "WORKING")};
        app.sync_session_orders();
        if (c.connected) app.session.handle = std::make_shared<ScriptedHandle>();
        app.session.pending_switch = c.pending_switch;
        const Intent intent = tui::press_panic(app, panic);
        const auto* press = std::get_if<intents::Panic>(&intent);
        EXPECT_EQ(press != nullptr, c.is_press) << c.name;
        if (press) {
            ASSERT_EQ(press->commands.size(), 1u) << c.name;
            EXPECT_TRUE(std::holds_alternative<tui::CancelOrder>(press->commands.front())) << c.name;
            ASSERT_TRUE(press->armed) << c.name;
            EXPECT_EQ(press->armed->account, "A1") << c.name;
            EXPECT_FALSE(press->status.empty()) << c.name;
        } else if (!c.refusal.empty()) {
            EXPECT_EQ(intent, Intent{Decision::refuse(c.refusal)}) << c.name;
        } else {
            EXPECT_TRUE(std::holds_alternative<std::monostate>(intent)) << c.name;
        }
        EXPECT_FALSE(app.risk.panic_armed) << "the key arms nothing itself: " << c.name;
        EXPECT_EQ(app.status_message(), "") << c.name;
        app.session.handle.reset();
    }
}

// The apply step carries a panic press out: the next press starts from its
// armed state, and its words are the footer's.
TEST(ApplyStep, APanicPressArmsAndSaysItsWords) {
    TempHome home;
    tui::App app{test_config()};
    const auto now = std::chrono::system_clock::time_point{} + std::chrono::hours(1);
    tui::apply(app, Intent{intents::Panic{{}, "Press P again within 3 s", tui::PanicArmed{"A1", now, "again"}}});
    ASSERT_TRUE(app.risk.panic_armed);
    EXPECT_EQ(app.risk.panic_armed->account, "A1");
    EXPECT_EQ(app.status_message(), "Press P again within 3 s");
    tui::apply(app, Intent{intents::Panic{{}, "No working orders", std::nullopt}});
    EXPECT_FALSE(app.risk.panic_armed);
    EXPECT_EQ(app.status_message(), "No working orders");
}

const auto kPopupNow = std::chrono::system_clock::time_point{} + std::chrono::hours(1);

// The order form as a key leaves it: with its message and the refusal
// logged, or with a typed symbol.
intents::EditOrderForm form_refusing(const std::string& why) {
    intents::EditOrderForm edit;
    edit.form.message = why;
    edit.refusal_to_log = why;
    return edit;
}

intents::EditOrderForm form_with_symbol(const std::string& symbol) {
    intents::EditOrderForm edit;
    edit.form.symbol = symbol;
    edit.form.priced_symbol = symbol;
    edit.form.symbol_typed_at = kPopupNow;
    // The letter searches the broker's symbols.
    edit.search.emplace();
    tui::search_typed(*edit.search, symbol);
    return edit;
}

// The symbol prompt with `typed` in its field and searched; closed on Enter.
intents::EditSymbolPrompt prompt_with(const std::string& typed, bool close = false) {
    intents::EditSymbolPrompt edit;
    edit.search.prompt_text = typed;
    tui::search_typed(edit.search, typed);
    edit.close = close;
    return edit;
}

// The configuration editor with its back-end toggled to IBKR.
intents::EditConfigForm editor_on_ibkr() {
    intents::EditConfigForm edit;
    edit.form.is_ibkr = true;
    return edit;
}

// A popup's key returns what it asks: the switcher's Enter a switch, its
// arrows the row, the help's and the log's the line they scroll to, Esc the
// popup closed (the apply step closes it), the editor's Enter its fields to
// save and its other keys its fields; the form's Enter that
// cannot send its fields with the reason on its message line, a typed
// letter the fields with it.
TEST(PopupIntents, EachPopupKeyReturnsWhatItAsks) {
    const struct {
        const char* name;
        tui::Mode mode;
        ui::KeyEvent key;
        Intent expected;
        tui::Mode after;
    } cases[] = {
        {"switcher Enter", tui::Mode::AccountSwitcher, key(KeyCode::Enter), intents::SwitchToSelectedAccount{},
         tui::Mode::AccountSwitcher},
        {"switcher j", tui::Mode::AccountSwitcher, ch('j'), intents::SelectAccount{1}, tui::Mode::AccountSwitcher},
        {"switcher k wraps", tui::Mode::AccountSwitcher, ch('k'), intents::SelectAccount{1}, tui::Mode::AccountSwitcher},
        {"switcher x", tui::Mode::AccountSwitcher, ch('x'), std::monostate{}, tui::Mode::AccountSwitcher},
        {"switcher Esc", tui::Mode::AccountSwitcher, key(KeyCode::Esc), intents::ClosePopup{}, tui::Mode::AccountSwitcher},
        {"empty form Enter", tui::Mode::OrderEntry, key(KeyCode::Enter), form_refusing("Enter symbol"), tui::Mode::OrderEntry},
        {"form b", tui::Mode::OrderEntry, ch('b'), form_with_symbol("B"), tui::Mode::OrderEntry},
        {"form Esc", tui::Mode::OrderEntry, key(KeyCode::Esc), intents::ClosePopup{}, tui::Mode::OrderEntry},
        {"prompt m", tui::Mode::SymbolPrompt, ch('m'), prompt_with("M"), tui::Mode::SymbolPrompt},
        {"prompt Enter, nothing typed", tui::Mode::SymbolPrompt, key(KeyCode::Enter), prompt_with("", true),
         tui::Mode::SymbolPrompt},
        {"prompt Esc", tui::Mode::SymbolPrompt, key(KeyCode::Esc), intents::ClosePopup{}, tui::Mode::SymbolPrompt},
        {"help j", tui::Mode::Help, ch('j'), intents::ScrollHelp{1}, tui::Mode::Help},
        {"help ?", tui::Mode::Help, ch('?'), intents::ClosePopup{}, tui::Mode::Help},
        {"message log j", tui::Mode::MessageLog, ch('j'), intents::ScrollMessageLog{1}, tui::Mode::MessageLog},
        {"message log m", tui::Mode::MessageLog, ch('m'), intents::ClosePopup{}, tui::Mode::MessageLog},
        {"editor Esc", tui::Mode::ConfigEditor, key(KeyCode::Esc), intents::ClosePopup{}, tui::Mode::ConfigEditor},
        {"editor Enter", tui::Mode::ConfigEditor, key(KeyCode::Enter), intents::SaveConfig{}, tui::Mode::ConfigEditor},
        {"editor Left", tui::Mode::ConfigEditor, key(KeyCode::Left), editor_on_ibkr(), tui::Mode::ConfigEditor},
        {"price alert d, none listed", tui::Mode::PriceAlert, ch('d'), std::monostate{}, tui::Mode::PriceAlert},
        {"price alert 5", tui::Mode::PriceAlert, ch('5'), intents::EditAlertForm{tui::PriceAlertForm{"", "5", 0, ""}},
         tui::Mode::PriceAlert},
        {"price alert Esc", tui::Mode::PriceAlert, key(KeyCode::Esc), intents::ClosePopup{}, tui::Mode::PriceAlert},
    };
    TempHome home;
    for (const auto& c : cases) {
        tui::App app{test_config()};
        app.state = state_with_accounts({account("A1"), account("A2")});
        app.session.handle = std::make_shared<ScriptedHandle>();
        app.clock = [] { return kPopupNow; };
        app.screen.mode = c.mode;
        EXPECT_EQ(tui::popup_ops(c.mode)->key(app, c.key), c.expected) << c.name;
        EXPECT_EQ(app.screen.mode, c.after) << c.name;
        EXPECT_TRUE(std::static_pointer_cast<ScriptedHandle>(app.session.handle)->calls().empty()) << c.name;
        app.session.handle.reset();
    }
}

// What "?" hands the help overlay: the main screen's keys, and per hotkey
// why it never fires, if it cannot.
TEST(MainScreenHelp, NotesEachHotkeyThatCannotFire) {
    const struct {
        const char* key;
        std::string note;
    } cases[] = {
        {"F9", "(key not understood: never fires)"},
        {"Ctrl+Up", "(a screen key comes first: never fires)"},
        {"Alt+b", "(a screen key comes first: never fires)"},
        {"Shift+B", ""},
    };
    std::vector<HotkeyBinding> bindings;
    for (const auto& c : cases) {
        HotkeyBinding binding;
        binding.key = c.key;
        binding.action = "limit_buy";
        bindings.push_back(binding);
    }
    const tui::HelpContent help = tui::main_screen_help(bindings);
    EXPECT_EQ(help.main_screen_keys.size(), tui::main_screen_key_help().size());
    ASSERT_EQ(help.binding_notes.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(help.binding_notes[i], cases[i].note) << cases[i].key;
}

}  // namespace
}  // namespace tavrik::test
