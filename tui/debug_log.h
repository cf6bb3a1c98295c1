#pragma once
// The front-end's optional debug log: one process-wide file behind a mutex.
// Each line is written exactly as formatted, plus a line break, with no
// timestamp; without a file (the default) lines go nowhere. Write failures are
// ignored: the log must never disturb trading.

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tavrik::tui {

// Opens `path` for appending (creating it 0600, and its missing parent directories)
// and makes it the log file, replacing any earlier one. A leading "~/" stands
// for $HOME ("." when HOME is unset or not UTF-8); no other "~" form is
// expanded. When the file cannot be opened the previous log stays in place.
void init_debug_log(const std::string& path);

// Writes one line when a log file is open.
void debug_log_line(std::string_view line);

// True while a log file is open (lets callers skip costly formatting).
bool debug_log_open();

template <typename... A>
void debug_log(fmt::format_string<A...> f, A&&... a) {
    if (debug_log_open()) debug_log_line(fmt::format(f, std::forward<A>(a)...));
}

// "~/rest" → "<home>/rest"; anything else unchanged.
std::string expand_home_prefix(const std::string& path, const std::string& home);

}  // namespace tavrik::tui
