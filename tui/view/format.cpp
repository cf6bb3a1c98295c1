/*
 * Turns figures into screen text: two-decimal amounts, signed profits, colored values, short forms
 * and whole numbers. The profit functions all rest on one direction, so mark, sign and digits
 * agree, and short_figure falls back on fmt for values it doesn't shorten.
 */
#include "tui/view/format.h"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "tui/view/palette.h"

namespace tavrik::tui {

std::string fmt(std::optional<double> value) {
    if (!value) return "--";
    return ::fmt::format("{:.2f}", *value);
}

int profit_direction(double value) {
    if (std::isnan(value)) return -1;  // not a figure: shown as a loss, never as a gain
    // Tests the printed text, not the number, so the direction follows fmt's rounding: 0.004
    // prints as 0.00 and gives 0, while 0.006 prints as 0.01 and gives 1.
    if (::fmt::format("{:.2f}", std::fabs(value)) == "0.00") return 0;
    return value > 0 ? 1 : -1;
}

std::string profit_prefix(double value, const Palette& palette, bool plus) {
    const int direction = profit_direction(value);
    if (direction == 0) return {};
    if (direction > 0) return std::string(palette.gain_mark) + (plus ? "+" : "");
    return std::string(palette.loss_mark);
}

// The minus comes from fmt, since the prefix of a loss holds just the mark.
std::string profit_text(double value, const Palette& palette, bool plus) {
    if (profit_direction(value) == 0) return "0.00";
    return profit_prefix(value, palette, plus) + fmt(value);
}

ColoredText fmt_colored(std::optional<double> value, const Palette& palette) {
    if (!value) return {"--", palette.faint.fg};
    return {fmt(value), (*value >= 0 ? palette.positive : palette.negative).fg};
}

ColoredText fmt_colored(std::optional<double> value) { return fmt_colored(value, palette_for(Theme::Dark)); }

std::string short_figure(double value) {
    const double size = std::fabs(value);
    if (!std::isfinite(value) || size < 1000) return fmt(value);
    // Limits sit below the round powers because one decimal rounds up: 999960 would read "1000.0k"
    // here, so it goes on to become "1.0M".
    if (size < 999950) return ::fmt::format("{:.1f}k", value / 1e3);
    if (size < 999950000) return ::fmt::format("{:.1f}M", value / 1e6);
    if (size < 999950000000) return ::fmt::format("{:.1f}B", value / 1e9);
    return ::fmt::format("{:.1e}", value);
}

std::string whole_number(double value) {
    // For -0.4 this gives -0.0, which the integer cast below prints as "0".
    const double whole = std::trunc(value);
    // Inside the 64-bit range the integer is printed exactly; beyond it (and
    // for non-finite values) the float formatter's spelling is kept.
    if (std::isfinite(whole) && std::fabs(whole) < 9.2e18) return ::fmt::format("{}", static_cast<int64_t>(whole));
    return ::fmt::format("{:.0f}", whole);
}

}  // namespace tavrik::tui
