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

// Up and Down wrap around; without a selection Down takes the first row.
void move_selection(App& app, bool down) {
    const size_t rows = app.row_count(app.focus);
    if (rows == 0) return;
    app.select_row(app.focus, step_row(app.selected_row(app.focus), rows, down));
}

void switch_focus(App& app) {
    app.focus = next_focus(app);
    if (!app.selected_row(app.focus)) app.select_row(app.focus, 0);
}

void open_help(App& app) {
    app.help = main_screen_help(app.config.hotkeys);
    app.help_scroll = 0;
    app.mode = Mode::Help;
}

// The message log opens at its newest message.
void open_message_log(App& app) {
    app.messages.scroll = 0;
    app.mode = Mode::MessageLog;
}

bool is_char(const ui::KeyEvent& key, char32_t ch) { return key.code == ui::KeyCode::Char && key.ch == ch; }

// The main screen's keys: examined in this order, modifiers ignored, each
// with the help line the overlay shows. The action changes the screen's own
// state (selection, focus, chart) in place and returns what the apply step
// is to do beyond that.
struct ScreenKey {
    KeyHelp help;
    bool (*matches)(const ui::KeyEvent&);
    Intent (*run)(App&);
};

const std::vector<ScreenKey>& commands() {
    using ui::KeyCode;
    static const std::vector<ScreenKey> table = {
        {{"↑ k", "select the row above"},
         [](const ui::KeyEvent& k) { return k.code == KeyCode::Up || is_char(k, U'k'); },
         [](App& app) -> Intent { move_selection(app, false); return {}; }},
        {{"↓ j", "select the row below"},
         [](const ui::KeyEvent& k) { return k.code == KeyCode::Down || is_char(k, U'j'); },
         [](App& app) -> Intent { move_selection(app, true); return {}; }},
        {{"Tab", "switch between positions, orders and the watchlist"},
         [](const ui::KeyEvent& k) { return k.code == KeyCode::Tab; },
         [](App& app) -> Intent { switch_focus(app); return {}; }},
        {{"Esc", "configuration editor"},
         [](const ui::KeyEvent& k) { return k.code == KeyCode::Esc; },
         [](App&) -> Intent { return intents::OpenConfigEditor{}; }},
        {{"a", "switch account"},
         [](const ui::KeyEvent& k) { return is_char(k, U'a'); },
         [](App&) -> Intent { return intents::OpenAccountSwitcher{}; }},
        {{"b", "order form to buy"},
         [](const ui::KeyEvent& k) { return is_char(k, U'b'); },
         [](App&) -> Intent { return intents::OpenOrderEntry{false}; }},
        {{"s", "order form to sell"},
         [](const ui::KeyEvent& k) { return is_char(k, U's'); },
         [](App&) -> Intent { return intents::OpenOrderEntry{true}; }},
        {{"c", "connect"},
         [](const ui::KeyEvent& k) { return is_char(k, U'c'); },
         [](App&) -> Intent { return intents::Connect{}; }},
        {{"d", "disconnect"},
         [](const ui::KeyEvent& k) { return is_char(k, U'd'); },
         [](App&) -> Intent { return intents::Disconnect{}; }},
        {{"q", "quit"},
         [](const ui::KeyEvent& k) { return is_char(k, U'q'); },
         [](App&) -> Intent { return intents::Quit{}; }},
        {{"r", "refresh positions, orders and the quote"},
         [](const ui::KeyEvent& k) { return is_char(k, U'r'); },
         [](App& app) -> Intent { return refresh(app); }},
        {{"x", "close the selected position / cancel the selected order"},
         [](const ui::KeyEvent& k) { return is_char(k, U'x'); },
         [](App& app) -> Intent { return close_or_cancel(app); }},
        {{"+", "move the selected working order's price one tick up"},
         [](const ui::KeyEvent& k) { return is_char(k, U'+'); },
         [](App& app) -> Intent { return step_selected_order(app, 1); }},
        {{"-", "move the selected working order's price one tick down"},
         [](const ui::KeyEvent& k) { return is_char(k, U'-'); },
         [](App& app) -> Intent { return step_selected_order(app, -1); }},
        {{"e", "change the selected working order's price and quantity"},
         [](const ui::KeyEvent& k) { return is_char(k, U'e'); },
         [](App& app) -> Intent { return open_order_change(app); }},
        {{"Enter", "watchlist: make the row's symbol active"},
         [](const ui::KeyEvent& k) { return k.code == KeyCode::Enter; },
         [](App& app) -> Intent { activate_watch_row(app); return {}; }},
        {{"w", "add the active symbol to the watchlist"},
         [](const ui::KeyEvent& k) { return is_char(k, U'w'); },
         [](App& app) -> Intent { watch_active_symbol(app); return {}; }},
        {{"Delete", "watchlist: remove the selected row"},
         [](const ui::KeyEvent& k) { return k.code == KeyCode::Delete; },
         [](App& app) -> Intent { unwatch_selected_row(app); return {}; }},
        {{"/", "symbol search: ↑↓ choose, Enter makes the symbol active"},
         [](const ui::KeyEvent& k) { return is_char(k, U'/'); },
         [](App&) -> Intent { return intents::OpenSymbolPrompt{}; }},
        {{"g", "price chart of the active symbol (again: orders)"},
         [](const ui::KeyEvent& k) { return is_char(k, U'g'); },
         [](App& app) -> Intent { toggle_chart(app); return {}; }},
        {{"m", "message log: every answer, notice and alert, newest first"},
         [](const ui::KeyEvent& k) { return is_char(k, U'm'); },
         [](App& app) -> Intent { open_message_log(app); return {}; }},
        {{"?", "this help"},
         [](const ui::KeyEvent& k) { return is_char(k, U'?'); },
         [](App& app) -> Intent { open_help(app); return {}; }},
    };
    return table;
}

const ScreenKey* find_command(const ui::KeyEvent& key) {
    for (const ScreenKey& command : commands()) {
        if (command.matches(key)) return &command;
    }
    return nullptr;
}

}  // namespace

const std::vector<KeyHelp>& main_screen_key_help() {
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
    ui::KeyEvent as_pressed{hotkey->code, hotkey->ch, 0, hotkey->shift, hotkey->ctrl, hotkey->alt};
    if (is_main_screen_key(as_pressed)) return "(a screen key comes first: never fires)";
    return {};
}

}  // namespace

HelpContent main_screen_help(const std::vector<HotkeyBinding>& hotkeys) {
    HelpContent help{main_screen_key_help(), {}};
    for (const HotkeyBinding& binding : hotkeys) help.binding_notes.push_back(dead_binding_note(binding));
    return help;
}

bool trades_selected_item(const ui::KeyEvent& key) {
    return is_char(key, U'x') || is_char(key, U'+') || is_char(key, U'-') || is_char(key, U'e');
}

Intent normal_key(App& app, const ui::KeyEvent& key) {
    const ScreenKey* command = find_command(key);
    const HotkeyBinding* binding = !command && app.handle ? find_hotkey(app.config.hotkeys, key) : nullptr;
    // Between the switcher's Enter and the broker's word on it, what the
    // screen shows is neither account's for sure: a key that would trade
    // says so and sends nothing.
    if (app.pending_switch && app.handle && (binding || (command && trades_selected_item(key)))) {
        debug_log("key not sent: {}", switch_wait_text(*app.pending_switch));
        return Decision::refuse(switch_wait_text(*app.pending_switch));
    }
    if (command) return command->run(app);
    if (binding) return execute_hotkey(app, *binding);
    return {};
}

}  // namespace tavrik::tui
