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

struct ColoredText {
    std::string text;
    ui::Color color;
};
// fmt's text; green for zero or more, red for negative or not a number,
// dark gray for "--".
ColoredText fmt_colored(std::optional<double> value);

// A quantity as a whole number for status lines: truncated toward zero.
std::string whole_number(double value);

}  // namespace tavrik::tui
