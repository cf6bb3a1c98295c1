#pragma once
// What the screen shows and where the trader is on it: the open popup and
// the forms' fields, the focused table and each table's selection, the
// active symbol, the chart toggle, the theme, the help's scroll, the
// switcher's row, and the alerts' flashes and bells. Changed on the loop
// thread by the apply step (tui/apply.cpp), the popups' own keys and the
// loop; the views only read it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "tui/model/selection.h"
#include "tui/parts/config_editor_state.h"
#include "tui/parts/help_content.h"
#include "tui/parts/order_entry_state.h"
#include "tui/parts/popup_mode.h"
#include "tui/parts/theme.h"

namespace tavrik::tui {

struct Screen {
    Mode mode = Mode::Normal;  // the open popup; change it through the popup functions
    Focus focus = Focus::Positions;
    // The selected position and order, by identity (see model/selection.h).
    TableSelection positions_table;
    TableSelection orders_table;
    // The selected watchlist symbol (its id; no account): rows are
    // config.watchlist.symbols.
    TableSelection watchlist_table;
    std::optional<std::string> active_symbol;
    bool show_chart = false;  // the chart in place of the orders table (g)
    uint64_t refresh_ms = 0;  // the longest wait for a key between frames
    OrderEntry order_entry;
    ConfigEditor config_editor;
    // The main screen's keys and the hotkeys' notes, as "?" found them.
    HelpContent help;
    // First line of the help overlay on screen; drawing keeps it inside the
    // list, as the tables keep their scroll offsets.
    mutable size_t help_scroll = 0;
    size_t account_selection = 0;  // the account switcher's row
    Theme theme = Theme::Dark;
    bool colour_available = true;  // false: the terminal shows no colour, mono it is
    // Fill and reject alerts (config.tui.alerts): rows shown reversed until
    // their time, by order key, and terminal bells the loop has yet to ring.
    std::unordered_map<std::string, std::chrono::system_clock::time_point> flashes;
    int bells_due = 0;

    // The table's selection.
    TableSelection& selection(Focus table) {
        switch (table) {
            case Focus::Positions: return positions_table;
            case Focus::Orders: return orders_table;
            case Focus::Watchlist: return watchlist_table;
        }
        return positions_table;
    }
    const TableSelection& selection(Focus table) const { return const_cast<Screen&>(*this).selection(table); }
};

}  // namespace tavrik::tui
