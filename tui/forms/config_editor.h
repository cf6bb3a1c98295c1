#pragma once
// The configuration editor: back-end, connection settings, DXtrade login,
// account, live-account permission, debug log, theme, the order-size and
// quote-age limits and the daily loss limit. Enter validates, stores the
// login in the key store, writes the configuration file and keeps the form
// open with a message when anything fails.

#include <string>

#include "core/config.h"
#include "tui/forms/popup.h"
#include "tui/parts/config_editor_state.h"
#include "tui/view/palette.h"
#include "tui/terminal/key.h"
#include "tui/widgets/buffer.h"

namespace tavrik::tui {

struct App;

// Flips the toggle of field 0 or 7, moves field 9 to the next theme; nothing
// on other fields.
void toggle_cfg_field(ConfigEditor& editor);
// One key press in configuration-editor mode, decided from the form: its
// fields as the key leaves them, the fields to save (Enter), or closed.
Intent config_editor_key(const App& app, const ui::KeyEvent& key);
// The apply step's part of Enter: validates the fields, stores the login in
// the key store, applies and writes the configuration, then closes the
// editor and says so; a failure keeps it open with its message.
void save_config_form(App& app, ConfigEditor form);
// Draws the editor's sixteen lines into the popup's inner area.
void render_config_editor(ui::Buffer& buf, ui::Rect inner, const ConfigEditor& editor,
                          const Palette& palette = palette_for(Theme::Dark));

// The configuration editor as a popup.
extern const PopupOps kConfigEditorPopup;

}  // namespace tavrik::tui
