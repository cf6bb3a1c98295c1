#include "tui/keys/normal_key.h"

#include "core/config.h"
#include "tui/app.h"
#include "tui/connection.h"
#include "tui/forms/account_switcher.h"
#include "tui/forms/config_editor.h"
#include "tui/forms/order_entry.h"
#include "tui/keys/commands.h"
#include "tui/keys/hotkeys.h"

namespace tavrik::tui {

namespace {

ui::TableState& focused_table(App& app) {
    return app.focus == Focus::Positions ? app.positions_table : app.orders_table;
}

size_t table_rows(const App& app, Focus focus) {
    return focus == Focus::Positions ? app.state.positions.size() : app.session_orders.size();
}

// Up and Down wrap around; without a selection they start from row 0.
void move_selection(App& app, bool down) {
    const size_t rows = table_rows(app, app.focus);
    if (rows == 0) return;
    ui::TableState& table = focused_table(app);
    const size_t current = table.selected.value_or(0);
    table.selected = down ? (current + 1) % rows : (current == 0 ? rows : current) - 1;
}

void switch_focus(App& app) {
    app.focus = app.focus == Focus::Positions ? Focus::Orders : Focus::Positions;
    ui::TableState& table = focused_table(app);
    if (!table.selected && table_rows(app, app.focus) > 0) table.selected = 0;
}

void open_config_editor(App& app) {
    app.config_editor = ConfigEditor::from_config(app.config);
    app.mode = Mode::ConfigEditor;
}

void connect(App& app) {
    if (app.handle || app.connecting) {
        app.status_message = "Already connected — press d to disconnect";
        return;
    }
    app.connecting = true;
    app.status_message = ::fmt::format("Connecting to {}…", display_name(app.config.broker.broker_type));
    start_connect_thread(app);
}

void disconnect(App& app) {
    if (!app.handle && !app.connecting) {
        app.status_message = "Not connected";
        return;
    }
    do_disconnect(app);
}

}  // namespace

bool normal_key(App& app, const ui::KeyEvent& key) {
    using ui::KeyCode;
    const char32_t ch = key.code == KeyCode::Char ? key.ch : 0;
    if (key.code == KeyCode::Up || ch == U'k') move_selection(app, false);
    else if (key.code == KeyCode::Down || ch == U'j') move_selection(app, true);
    else if (key.code == KeyCode::Tab) switch_focus(app);
    else if (key.code == KeyCode::Esc) open_config_editor(app);
    else if (ch == U'a') open_account_switcher(app);
    else if (ch == U'b') open_order_entry(app, false);
    else if (ch == U's') open_order_entry(app, true);
    else if (ch == U'c') connect(app);
    else if (ch == U'd') disconnect(app);
    else if (ch == U'q') return true;
    else if (ch == U'r') refresh(app);
    else if (ch == U'x') close_or_cancel(app);
    else if (app.handle) {
        if (const HotkeyBinding* binding = find_hotkey(app.config.hotkeys, key)) execute_hotkey(app, *binding);
    }
    return false;
}

}  // namespace tavrik::tui
