#pragma once
// The bands of the main screen, top to bottom. Each draws into its own
// rectangle from the App, read-only (a table keeps where it is scrolled in
// its selection's offset).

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
void draw_positions_table(ui::Buffer& buf, ui::Rect area, const App& app);
void draw_orders_table(ui::Buffer& buf, ui::Rect area, const App& app);
void draw_watchlist_table(ui::Buffer& buf, ui::Rect area, const App& app);
// The active symbol's price since connecting, in place of the orders table.
void draw_chart(ui::Buffer& buf, ui::Rect area, const App& app);
// The active symbol's time & sales, newest first, in place of the orders
// table (t); its level 2 ladder beside it (l).
void draw_tape(ui::Buffer& buf, ui::Rect area, const App& app);
void draw_ladder(ui::Buffer& buf, ui::Rect area, const App& app);
// How wide the ladder is beside the lower pane of `width`.
uint16_t ladder_width(uint16_t width);
// A sentence wrapped at words from the top of `area` (an empty pane's why).
void draw_wrapped(ui::Buffer& buf, ui::Rect area, const std::string& text, ui::Style style);
void draw_footer(ui::Buffer& buf, ui::Rect area, const App& app);

// Hotkey legend entries: "Shift+!" → "S-!", and "buy×1", "½close", ….
std::string legend_key(std::string_view key);
std::string legend_label(const HotkeyBinding& binding);
std::string legend_entry(const HotkeyBinding& binding);  // "S-!:buy×1"

// Drawn instead of the screen on a terminal smaller than this.
inline constexpr uint16_t kMinWidth = 80;
inline constexpr uint16_t kMinHeight = 24;
void draw_too_small(ui::Buffer& buf, ui::Rect screen, const App& app);

}  // namespace tavrik::tui
