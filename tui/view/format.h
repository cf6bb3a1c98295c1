#pragma once
// How figures are written on screen.

#include <optional>
#include <string>

#include "tui/widgets/buffer.h"

namespace tavrik::tui {

// Two decimals ("12.50"), or "--" when absent.
//
// This function's name is the screen's own word for a figure, and it hides
// the fmt library's namespace inside tavrik::tui: code of this namespace
// spells the library as ::fmt::format (a bare fmt::format would look for a
// member of this function and fail to compile).
std::string fmt(std::optional<double> value);

struct Palette;

// The sign of a profit as it is written with two decimals: +1, -1, or 0 for
// one that shows as 0.00 (−0.004 is no loss, −0.0 no gain).
int profit_direction(double value);
// What goes before a profit's digits: the theme's mark and, with `plus`, the
// "+" of a gain ("▲+", "▼", ""); nothing for one that shows as 0.00.
std::string profit_prefix(double value, const Palette& palette, bool plus);
// A profit with its prefix: "▲+12.50", "▼-3.20", and "0.00" (never "+-0.00"
// or "▲0.00") for one that rounds to nothing.
std::string profit_text(double value, const Palette& palette, bool plus);

struct ColoredText {
    std::string text;
    ui::Color color;
};
// fmt's text in the palette's colour of its sign: positive (green on the dark
// screen) for zero or more, negative (red) for negative or not a number,
// faint (dark gray) for "--".
ColoredText fmt_colored(std::optional<double> value, const Palette& palette);
ColoredText fmt_colored(std::optional<double> value);  // the dark screen's colours

// A large figure in short form: 12345.6 → "12.3k", 2.5e6 → "2.5M",
// 3e9 → "3.0B"; below 1000 as fmt writes it. For columns too narrow for the
// full figure: a short form that says so, never a cut one.
std::string short_figure(double value);

// A quantity as a whole number for status lines: truncated toward zero.
std::string whole_number(double value);

}  // namespace tavrik::tui
