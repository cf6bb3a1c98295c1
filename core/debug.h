#pragma once
// Diagnostics of the core library: lines on standard error, most of them only
// when TAVRIK_DEBUG is set.

#include <string_view>

#include <fmt/format.h>

namespace tavrik {

// True when TAVRIK_DEBUG is set to any valid text (empty included); read once.
bool debug_enabled();

// Writes one line (a line break is added) to standard error.
void diag_line(std::string_view line);

// Writes the formatted line only when debug_enabled().
template <typename... Args>
void debug_line(fmt::format_string<Args...> format, Args&&... args) {
    if (debug_enabled()) diag_line(fmt::format(format, std::forward<Args>(args)...));
}

// Writes the formatted line always.
template <typename... Args>
void always_line(fmt::format_string<Args...> format, Args&&... args) {
    diag_line(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace tavrik
