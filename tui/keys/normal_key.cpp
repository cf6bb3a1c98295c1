/*
 * Turns one key press on the main screen into an Intent, reading the App through a const
 * reference. One table pairs each built-in key with its help line, its test and its action;
 * dispatch, the help overlay and the check for bindings that cannot fire all read it, so a new row
 * reaches all three. normal_key tries the table first and looks for a configured hotkey only when
 * no row matched and a session handle exists. While an account switch waits for the broker,
 * hotkeys and the keys that trade the selected item are refused before their action runs.
 */
#include "tui/keys/normal_key.h"

#include "core/config.h"
#include "tui/app.h"
#include "tui/debug_log.h"
#include "tui/keys/commands.h"
#include "tui/keys/hotkeys.h"
#include "tui/keys/order_change.h"
#include "tui/keys/view_keys.h"

namespace tavrik::tui {

namespace {

// Compares the exact character, so a and A, or l and L, are different keys. Shift, ctrl and alt
// are not looked at.
bool is_char(const ui::KeyEvent& key, char32_t ch) { return key.code == ui::KeyCode::Char && key.ch == ch; }

// The main screen's keys: examined in this order, modifiers ignored, each
// with the help line the overlay shows. The action reads the screen and
// returns what the apply step is to do, its own changes (selection, focus,
// chart) too.
struct ScreenKey {
    KeyHelp help;
    // Plain function pointers: the table's lambdas can capture nothing, so a row decides only from
    // the event or the App passed to it.
    bool (*matches)(const ui::KeyEvent&);
    Intent (*run)(const App&);
};

const std::vector<ScreenKey>& commands() {
    using ui::KeyCode;
    // Built on the first call and kept until the program ends, so pointers to its rows stay valid.
    // No two rows test the same key; a new row that overlaps an earlier one would not run for the
    // shared key, because the first match wins.
    static const std::vector<ScreenKey> table = {
        {{"↑ k", "select the row above"},
         [](const ui::KeyEvent& k) { return k.code == KeyCode::Up || is_char(k, U'k'); },
         [](const App& app) -> Intent { return intents::MoveSelection{false}; }},
        {{"↓ j", "select the row below"},
         [](const ui::KeyEvent& k) { return k.code == KeyCode::Down || is_char(k, U'j'); },
         [](const App& app) -> Intent { return intents::MoveSelection{true}; }},
        {{"Tab", "switch between positions, orders and the watchlist"},
         [](const ui::KeyEvent& k) { return k.code == KeyCode::Tab; },
         [](const App& app) -> Intent { return intents::FocusTable{next_focus(app)}; }},
        {{"Esc", "configuration editor"},
         [](const ui::KeyEvent& k) { return k.code == KeyCode::Esc; },
         [](const App&) -> Intent { return intents::OpenConfigEditor{}; }},
        {{"a", "switch account"},
         [](const ui::KeyEvent& k) { return is_char(k, U'a'); },
         [](const App&) -> Intent { return intents::OpenAccountSwitcher{}; }},
        {{"b", "order form to buy"},
         [](const ui::KeyEvent& k) { return is_char(k, U'b'); },
         [](const App&) -> Intent { return intents::OpenOrderEntry{false}; }},
        {{"s", "order form to sell"},
         [](const ui::KeyEvent& k) { return is_char(k, U's'); },
         [](const App&) -> Intent { return intents::OpenOrderEntry{true}; }},
        {{"c", "connect"},
         [](const ui::KeyEvent& k) { return is_char(k, U'c'); },
         [](const App&) -> Intent { return intents::Connect{}; }},
        {{"d", "disconnect"},
         [](const ui::KeyEvent& k) { return is_char(k, U'd'); },
         [](const App&) -> Intent { return intents::Disconnect{}; }},
        {{"q", "quit"},
         [](const ui::KeyEvent& k) { return is_char(k, U'q'); },
         [](const App&) -> Intent { return intents::Quit{}; }},
        {{"r", "refresh positions, orders and the quote"},
         [](const ui::KeyEvent& k) { return is_char(k, U'r'); },
         [](const App& app) -> Intent { return refresh(app); }},
        {{"x", "close the selected position / cancel the selected order"},
         [](const ui::KeyEvent& k) { return is_char(k, U'x'); },
         [](const App& app) -> Intent { return close_or_cancel(app); }},
        {{"+", "move the selected order's price (or stop) one tick up"},
         [](const ui::KeyEvent& k) { return is_char(k, U'+'); },
         [](const App& app) -> Intent { return step_selected_order(app, 1); }},
        {{"-", "move the selected order's price (or stop) one tick down"},
         [](const ui::KeyEvent& k) { return is_char(k, U'-'); },
         [](const App& app) -> Intent { return step_selected_order(app, -1); }},
        {{"e", "change the selected working order's price and quantity"},
         [](const ui::KeyEvent& k) { return is_char(k, U'e'); },
         [](const App& app) -> Intent { return open_order_change(app); }},
        {{"Enter", "watchlist: make the row's symbol active"},
         [](const ui::KeyEvent& k) { return k.code == KeyCode::Enter; },
         [](const App& app) -> Intent { return intents::ActivateWatchRow{}; }},
        {{"w", "add the active symbol to the watchlist"},
         [](const ui::KeyEvent& k) { return is_char(k, U'w'); },
         [](const App& app) -> Intent { return intents::WatchActiveSymbol{}; }},
        {{"A", "price alert on the active symbol: set, list, remove"},
         [](const ui::KeyEvent& k) { return is_char(k, U'A'); },
         [](const App&) -> Intent { return intents::OpenPriceAlert{}; }},
        {{"Delete", "watchlist: remove the selected row"},
         [](const ui::KeyEvent& k) { return k.code == KeyCode::Delete; },
         [](const App& app) -> Intent { return intents::UnwatchSelectedRow{}; }},
        {{"/", "symbol search: ↑↓ choose, Enter makes the symbol active"},
         [](const ui::KeyEvent& k) { return is_char(k, U'/'); },
         [](const App&) -> Intent { return intents::OpenSymbolPrompt{}; }},
        {{"g", "price chart of the active symbol (again: orders)"},
         [](const ui::KeyEvent& k) { return is_char(k, U'g'); },
         [](const App& app) -> Intent { return intents::ToggleChart{}; }},
        {{"t", "time & sales of the active symbol (again: orders)"},
         [](const ui::KeyEvent& k) { return is_char(k, U't'); },
         [](const App&) -> Intent { return intents::ToggleTape{}; }},
        {{"l", "level 2 ladder of the active symbol (again: closed)"},
         [](const ui::KeyEvent& k) { return is_char(k, U'l'); },
         [](const App&) -> Intent { return intents::ToggleBook{}; }},
        {{"i", "details of the active symbol: tick, lot, hours, shorting"},
         [](const ui::KeyEvent& k) { return is_char(k, U'i'); },
         [](const App&) -> Intent { return intents::OpenInstrumentDetails{}; }},
        {{"L", "short locates of the active symbol (DXtrade): ask, accept, decline"},
         [](const ui::KeyEvent& k) { return is_char(k, U'L'); },
         [](const App&) -> Intent { return intents::OpenShortLocates{}; }},
        {{"m", "message log: every answer, notice and alert, newest first"},
         [](const ui::KeyEvent& k) { return is_char(k, U'm'); },
         [](const App& app) -> Intent { return intents::OpenMessageLog{}; }},
        {{"?", "this help"},
         [](const ui::KeyEvent& k) { return is_char(k, U'?'); },
         [](const App& app) -> Intent { return intents::OpenHelp{main_screen_help(app.config.hotkeys)}; }},
    };
    return table;
}

// Gives the first matching row, or null when the key is not one of the screen's own. Callers may
// keep the pointer, as it points into the static table.
const ScreenKey* find_command(const ui::KeyEvent& key) {
    for (const ScreenKey& command : commands()) {
        if (command.matches(key)) return &command;
    }
    return nullptr;
}

}  // namespace

const std::vector<KeyHelp>& main_screen_key_help() {
    // Copied once from the table, in table order, and shared by later calls. The ? row gets here
    // only when it is pressed, not while the table is being built, so the two statics do not wait
    // on each other.
    static const std::vector<KeyHelp> help = [] {
        std::vector<KeyHelp> out;
        for (const ScreenKey& command : commands()) out.push_back(command.help);
        return out;
    }();
    return help;
}

bool is_main_screen_key(const ui::KeyEvent& key) { return find_command(key) != nullptr; }

namespace {

// Why a binding can never fire, if it cannot.
std::string dead_binding_note(const HotkeyBinding& binding) {
    const std::optional<Hotkey> hotkey = parse_hotkey(binding.key);
    if (!hotkey) return "(key not understood: never fires)";
    // The binding is replayed as the key press it describes and goes through the same lookup as a
    // real one. A binding parsed to the character x with ctrl set still matches the x row, since
    // the rows ignore modifiers, and so gets the note below.
    ui::KeyEvent as_pressed{hotkey->code, hotkey->ch, 0, hotkey->shift, hotkey->ctrl, hotkey->alt};
    if (is_main_screen_key(as_pressed)) return "(a screen key comes first: never fires)";
    // An empty note means that neither reason applies.
    return {};
}

}  // namespace

HelpContent main_screen_help(const std::vector<HotkeyBinding>& hotkeys) {
    HelpContent help{main_screen_key_help(), {}};
    // Every binding gets an entry, even an empty one, so the note at index i belongs to the hotkey
    // at index i.
    for (const HotkeyBinding& binding : hotkeys) help.binding_notes.push_back(dead_binding_note(binding));
    return help;
}

// normal_key asks this while an account switch waits. The list is kept apart from the table, so a
// new row that trades the selected item has to be added here too or it would run during the
// switch. b and s are not in it: the order form can still be opened meanwhile.
bool trades_selected_item(const ui::KeyEvent& key) {
    return is_char(key, U'x') || is_char(key, U'+') || is_char(key, U'-') || is_char(key, U'e');
}

Intent normal_key(const App& app, const ui::KeyEvent& key) {
    const ScreenKey* command = find_command(key);
    // A screen key wins over a hotkey bound to the same key, and without a session handle no
    // hotkey is looked up. So at most one of command and binding is set from here on.
    const HotkeyBinding* binding = !command && app.session.handle ? find_hotkey(app.config.hotkeys, key) : nullptr;
    // Between the switcher's Enter and the broker's word on it, what the
    // screen shows is neither account's for sure: a key that would trade
    // says so and sends nothing.
    if (app.session.pending_switch && app.session.handle && (binding || (command && trades_selected_item(key)))) {
        debug_log("key not sent: {}", switch_wait_text(*app.session.pending_switch));
        return Decision::refuse(switch_wait_text(*app.session.pending_switch));
    }
    // Keys that do not trade the selected item, such as q or Tab, get here even while a switch
    // waits.
    if (command) return command->run(app);
    if (binding) return execute_hotkey(app, *binding);
    // The key is neither a screen key nor a usable hotkey: the Intent stays default-constructed.
    return {};
}

}  // namespace tavrik::tui
