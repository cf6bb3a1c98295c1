#pragma once
// The configuration editor: back-end, connection settings, DXtrade login,
// account, live-account permission and debug log. Enter validates, stores the
// login in the key store, writes the configuration file and keeps the form
// open with a message when anything fails.

#include <string>

#include "core/config.h"
#include "tui/forms/popup.h"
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
    std::string message;    // empty shows the key help
    bool is_ibkr = false;     // field 0
    bool allow_live = false;  // field 7
    int focused_field = 0;

    // Filled from the configuration and the stored login (empty when it
    // cannot be read).
    static ConfigEditor from_config(const Config& config);
};

// Flips the toggle of field 0 or 7; nothing on other fields.
void toggle_cfg_field(App& app);
// One key press in configuration-editor mode.
void config_editor_key(App& app, const ui::KeyEvent& key);
// Draws the editor's twelve lines into the popup's inner area.
void render_config_editor(ui::Buffer& buf, ui::Rect inner, const ConfigEditor& editor);

// The configuration editor as a popup.
extern const PopupOps kConfigEditorPopup;

}  // namespace tavrik::tui
