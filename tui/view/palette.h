#pragma once
// Every colour and attribute the screen uses, in one place, one palette per
// theme. Drawing code names a role of the palette in force and never spells
// a colour itself.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/parts/theme.h"
#include "tui/widgets/buffer.h"

namespace tavrik::tui {

struct Palette {
    using Style = ui::Style;

    // Text roles.
    Style base;  // the terminal's own colours
    Style text;
    Style text_bold;
    Style label;
    Style faint;
    Style accent;
    Style accent_bold;
    Style positive;  // bid, buy, long, a gain
    Style negative;  // ask, sell, short, a loss
    Style stale;     // the age of a quote gone quiet

    // Header.
    Style broker_chip;
    Style badge_connecting;
    Style badge_connected;
    Style badge_disconnected;
    Style live_account;  // the word LIVE: real money, never drawn like PAPER

    // Boxes and tables.
    Style border;
    Style border_focused;
    Style table_header;
    Style selected_row;            // in the table the keys act on
    Style selected_row_unfocused;  // in the other table: plainly dimmer
    Style done_row;
    Style gain;  // realised P&L of a done order
    Style loss;

    // Footer.
    Style status;
    Style sending;  // a request on its way to the broker

    // Popups and forms.
    Style popup_border;
    Style input_focused;
    Style choice_on;  // the editor's chosen chip
    Style send;
    Style switcher_selected;
    // The chosen option of each order-entry pair.
    Style buy_chosen;
    Style sell_chosen;
    Style type_chosen;
    Style tif_chosen;

    // Put before a profit or a loss where colour alone would not tell them
    // apart; empty where it does.
    std::string_view gain_mark;
    std::string_view loss_mark;
    // Put before a print's price on the tape: at the ask or above (bought),
    // at the bid or below (sold); empty where colour tells them.
    std::string_view at_ask_mark;
    std::string_view at_bid_mark;
};

const Palette& palette_for(Theme theme);

// "dark", "light", "mono", "colorblind", in the order the editor cycles them.
const std::vector<std::string_view>& theme_names();
std::string_view theme_name(Theme theme);
std::optional<Theme> theme_named(std::string_view name);

struct ThemeChoice {
    Theme theme = Theme::Dark;
    std::optional<std::string> note;  // for the footer, once: an unknown name
};

// The configured theme (absent: dark; unknown: dark with a note). Without
// colour in the terminal it is always mono.
ThemeChoice choose_theme(const std::optional<std::string>& configured, bool colour_available);

}  // namespace tavrik::tui
