#pragma once
// The bands of the main screen, top to bottom, and the popup frame. Each
// draws into its own rectangle from the App and changes nothing but the
// tables' scroll offsets.

#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/types.h"
#include "tui/widgets/buffer.h"

namespace tavrik::tui {

struct App;

void draw_header(ui::Buffer& buf, ui::Rect area, const App& app);
void draw_account_box(ui::Buffer& buf, ui::Rect area, const App& app);
void draw_quote_line(ui::Buffer& buf, ui::Rect area, const App& app);
void draw_positions_table(ui::Buffer& buf, ui::Rect area, App& app);
void draw_orders_table(ui::Buffer& buf, ui::Rect area, App& app);
void draw_footer(ui::Buffer& buf, ui::Rect area, const App& app);
// The popup of the current mode over the whole screen area, if any.
void draw_popup(ui::Buffer& buf, ui::Rect screen, const App& app);

// Hotkey legend entries: "Shift+!" → "S-!", and "buy×1", "½close", ….
std::string legend_key(std::string_view key);
std::string legend_label(const HotkeyBinding& binding);

}  // namespace tavrik::tui
