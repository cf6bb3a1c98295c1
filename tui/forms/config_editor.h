#pragma once
// The configuration editor: back-end, connection settings, DXtrade login,
// account, live-account permission, debug log, theme, the order-size and
// quote-age limits and the daily loss limit. Enter validates, stores the
// login in the key store, writes the configuration file and keeps the form
// open with a message when anything fails.

#include <string>

#include "core/config.h"
#include "tui/forms/popup.h"
#include "tui/view/palette.h"
#include "tui/terminal/key.h"
#include "tui/widgets/buffer.h"

namespace tavrik::tui {

struct App;

struct ConfigEditor {
    std::string url;        // field 1
    std::string username;   // field 2
    std::string password;   // field 3
    std::string gateway;    // field 4
    std::string client_id;  // field 5
    std::string account;    // field 6
    std::string debug_log;  // field 8
    std::optional<std::string> theme;  // field 9, cycled; absent: the default
    std::string max_order_quantity;    // field 10, empty: no limit
    std::string max_order_value;       // field 11, empty: no limit
    std::string max_quote_age_s;       // field 12, empty: the default
    std::string max_daily_loss;        // field 13, empty or 0: no limit
    std::string message;    // empty shows the key help
    bool is_ibkr = false;     // field 0
    bool allow_live = false;  // field 7
    int focused_field = 0;

    // Filled from the configuration and the stored login (empty when it
    // cannot be read).
    static ConfigEditor from_config(const Config& config);
};

// Flips the toggle of field 0 or 7, moves field 9 to the next theme; nothing
// on other fields.
void toggle_cfg_field(App& app);
// One key press in configuration-editor mode.
void config_editor_key(App& app, const ui::KeyEvent& key);
// Draws the editor's sixteen lines into the popup's inner area.
void render_config_editor(ui::Buffer& buf, ui::Rect inner, const ConfigEditor& editor,
                          const Palette& palette = palette_for(Theme::Dark));

// The configuration editor as a popup.
extern const PopupOps kConfigEditorPopup;

}  // namespace tavrik::tui
