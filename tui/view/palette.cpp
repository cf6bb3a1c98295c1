/*
 * Builds one palette for each theme and translates between a theme, its name in the configuration
 * and its palette. Each builder fills a Palette role by role, and what it leaves alone keeps the
 * default, as the base style does in all of them. palette_for builds the four together on its
 * first call and from then on only hands out references. A theme's name and its enum value are
 * tied by position alone, so the list of names and the enum must keep the same order. choose_theme
 * goes from the configured text to a Theme, which palette_for then takes.
 */
#include "tui/view/palette.h"

#include <fmt/format.h>

namespace tavrik::tui {

namespace {

using ui::Color;
using ui::Style;

// Only the foreground is set; the background stays Reset, so the text sits on whatever the
// terminal shows behind it.
constexpr Style plain(Color fg) { return Style{fg, Color::Reset, false}; }
constexpr Style bold(Color fg) { return Style{fg, Color::Reset, true}; }
// A chip is bold as well as filled. Roles that need a fill without bold, such as the unfocused
// selection and the status line, spell out their Style instead.
constexpr Style chip(Color fg, Color bg) { return Style{fg, bg, true}; }
constexpr Style attrs(bool bold, bool reverse, bool underline) {
    return Style{Color::Reset, Color::Reset, bold, reverse, underline};
}

// For a dark background: the colours the screen was designed with.
Palette dark() {
    // The four marks are not set here and stay empty: green and red tell gain from loss on this
    // screen.
    Palette p;
    p.text = plain(Color::White);
    p.text_bold = bold(Color::White);
    p.label = plain(Color::Gray);
    p.faint = plain(Color::DarkGray);
    p.accent = plain(Color::Cyan);
    p.accent_bold = bold(Color::Cyan);
    p.positive = bold(Color::Green);
    p.negative = bold(Color::Red);
    p.stale = bold(Color::Yellow);
    p.broker_chip = chip(Color::Black, Color::Cyan);
    p.badge_connecting = chip(Color::Black, Color::Yellow);
    p.badge_connected = chip(Color::Black, Color::Green);
    p.badge_disconnected = chip(Color::White, Color::Red);
    p.live_account = chip(Color::White, Color::Red);
    p.border = plain(Color::Gray);
    p.border_focused = plain(Color::Cyan);
    p.table_header = bold(Color::Yellow);
    p.selected_row = chip(Color::White, Color::Blue);
    // Not bold and on gray, so that it can't be taken for the bold, blue row of the table that has
    // the focus.
    p.selected_row_unfocused = Style{Color::White, Color::DarkGray, false};
    p.done_row = plain(Color::Gray);
    p.gain = plain(Color::Green);
    p.loss = plain(Color::Red);
    p.status = Style{Color::White, Color::DarkGray, false};
    p.sending = chip(Color::Black, Color::Yellow);
    p.popup_border = plain(Color::Cyan);
    p.input_focused = chip(Color::Black, Color::White);
    p.choice_on = chip(Color::Black, Color::Cyan);
    p.send = chip(Color::Black, Color::Cyan);
    p.switcher_selected = chip(Color::Black, Color::Cyan);
    p.buy_chosen = chip(Color::Black, Color::Green);
    p.sell_chosen = chip(Color::Black, Color::Red);
    p.type_chosen = chip(Color::Black, Color::Yellow);
    p.tif_chosen = chip(Color::Black, Color::Blue);
    return p;
}

// For a white background: dark text, no white, yellow or light gray on it.
Palette light() {
    Palette p;
    p.text = plain(Color::Black);
    p.text_bold = bold(Color::Black);
    p.label = plain(Color::DarkGray);
    p.faint = plain(Color::DarkGray);
    p.accent = plain(Color::Blue);
    p.accent_bold = bold(Color::Blue);
    p.positive = bold(Color::Green);
    p.negative = bold(Color::Red);
    p.stale = bold(Color::Magenta);
    p.broker_chip = chip(Color::White, Color::Blue);
    p.badge_connecting = chip(Color::Black, Color::Yellow);
    p.badge_connected = chip(Color::White, Color::Green);
    p.badge_disconnected = chip(Color::White, Color::Red);
    p.live_account = chip(Color::White, Color::Red);
    p.border = plain(Color::DarkGray);
    p.border_focused = plain(Color::Blue);
    p.table_header = bold(Color::Magenta);
    p.selected_row = chip(Color::White, Color::Blue);
    // The gray fill takes black text here, where the dark theme puts white on a darker gray.
    p.selected_row_unfocused = Style{Color::Black, Color::Gray, false};
    p.done_row = plain(Color::DarkGray);
    p.gain = plain(Color::Green);
    p.loss = plain(Color::Red);
    p.status = Style{Color::White, Color::Blue, false};
    p.sending = chip(Color::Black, Color::Yellow);
    p.popup_border = plain(Color::Blue);
    p.input_focused = chip(Color::White, Color::Black);
    p.choice_on = chip(Color::White, Color::Blue);
    p.send = chip(Color::White, Color::Blue);
    p.switcher_selected = chip(Color::White, Color::Blue);
    p.buy_chosen = chip(Color::White, Color::Green);
    p.sell_chosen = chip(Color::White, Color::Red);
    p.type_chosen = chip(Color::Black, Color::Yellow);
    p.tif_chosen = chip(Color::White, Color::Blue);
    return p;
}

// No colour at all: bold, reverse and underline tell things apart.
Palette mono() {
    // The same as the base style, so a role given this looks like ordinary text and relies on its
    // wording alone.
    const Style none{};
    const Style strong = attrs(true, false, false);
    const Style inverse = attrs(true, true, false);
    Palette p;
    p.text = none;
    p.text_bold = strong;
    p.label = none;
    p.faint = none;
    p.accent = none;
    p.accent_bold = strong;
    p.positive = strong;
    // Positive is bold too, so the underline is all that separates a sell from a buy.
    p.negative = attrs(true, false, true);
    p.stale = attrs(true, false, true);
    p.broker_chip = inverse;
    p.badge_connecting = inverse;
    p.badge_connected = inverse;
    p.badge_disconnected = inverse;
    // The one role with all three attributes, which keeps it apart from the badges and the broker
    // chip, all plain inverse.
    p.live_account = attrs(true, true, true);
    p.border = none;
    p.border_focused = strong;
    p.table_header = attrs(true, false, true);
    p.selected_row = inverse;
    p.selected_row_unfocused = attrs(false, false, true);  // underlined, never reverse video
    p.done_row = none;
    // Gain is bold and loss underlined against the unadorned done row, so gain_mark and loss_mark
    // can stay empty in this theme.
    p.gain = strong;
    p.loss = attrs(false, false, true);
    p.status = attrs(false, true, false);
    p.sending = inverse;
    p.popup_border = strong;
    // Underlined and not bold, to differ from the chosen options around it, which are bold and
    // reversed.
    p.input_focused = attrs(false, true, true);
    p.choice_on = inverse;
    p.send = inverse;
    p.switcher_selected = inverse;
    p.buy_chosen = inverse;
    p.sell_chosen = inverse;
    p.type_chosen = inverse;
    p.tif_chosen = inverse;
    p.at_ask_mark = "▲";
    p.at_bid_mark = "▼";
    return p;
}

// The dark screen with blue for buy, bid and gain and yellow for sell, ask
// and loss (apart for red-green colour blindness), and a mark on every
// profit and loss so that not even those two colours must be told apart.
Palette colorblind() {
    // Starts from the dark palette, so a role not named below keeps its dark colour. A role added
    // to dark() in red or green needs its own line here as well.
    Palette p = dark();
    p.positive = bold(Color::LightBlue);
    p.negative = bold(Color::Yellow);
    // Yellow now means sell and loss, so stale quotes, the table header, the connecting badge and
    // the chosen order type give up the yellow they have in dark().
    p.stale = bold(Color::Magenta);
    p.badge_connecting = chip(Color::Black, Color::White);
    p.badge_connected = chip(Color::Black, Color::LightBlue);
    p.badge_disconnected = chip(Color::Black, Color::Yellow);
    p.live_account = chip(Color::Black, Color::Yellow);
    p.table_header = bold(Color::Cyan);
    p.gain = plain(Color::LightBlue);
    p.loss = plain(Color::Yellow);
    p.buy_chosen = chip(Color::Black, Color::LightBlue);
    p.sell_chosen = chip(Color::Black, Color::Yellow);
    p.type_chosen = chip(Color::Black, Color::White);
    p.gain_mark = "▲";
    p.loss_mark = "▼";
    p.at_ask_mark = "▲";
    p.at_bid_mark = "▼";
    return p;
}

}  // namespace

const Palette& palette_for(Theme theme) {
    // Function statics are built once, on the first call, and live until the program ends, so a
    // caller may keep the reference it gets.
    static const Palette kDark = dark(), kLight = light(), kMono = mono(), kColorblind = colorblind();
    switch (theme) {
        case Theme::Light: return kLight;
        case Theme::Mono: return kMono;
        case Theme::Colorblind: return kColorblind;
        // Dark leaves the switch for the return below, which also catches a value that is no
        // enumerator. With no default label, a compiler can warn when a new theme has no case.
        case Theme::Dark: break;
    }
    return kDark;
}

const std::vector<std::string_view>& theme_names() {
    // The position is the enum value: "mono" is at index 2, so theme_named turns it into Theme(2),
    // and theme_name(Theme(2)) gives it back.
    static const std::vector<std::string_view> names = {"dark", "light", "mono", "colorblind"};
    return names;
}

// The index isn't checked, so the value must be one that has an entry in the list.
std::string_view theme_name(Theme theme) { return theme_names()[size_t(theme)]; }

// The match is exact and minds the case: "mono" is found, "Mono" gives nullopt.
std::optional<Theme> theme_named(std::string_view name) {
    const auto& names = theme_names();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return Theme(i);
    }
    return std::nullopt;
}

ThemeChoice choose_theme(const std::optional<std::string>& configured, bool colour_available) {
    ThemeChoice choice;
    if (configured) {
        if (const std::optional<Theme> named = theme_named(*configured)) choice.theme = *named;
        else choice.note = fmt::format("Unknown theme \"{}\" — using dark", *configured);
    }
    // Comes after the configured name so that it wins: "light" on a terminal without colour still
    // ends as mono.
    if (!colour_available) choice.theme = Theme::Mono;
    return choice;
}

}  // namespace tavrik::tui
