#pragma once
// The command line of tavrik-tui: -c/--config, --debug-log, -h/--help and
// -V/--version; no positional arguments. The subcommand `journal` (with
// --from, --to, --account and --format) prints the order log instead of
// starting the screen.

#include <optional>
#include <string>
#include <variant>

#include "tui/journal.h"

namespace tavrik::tui {

struct CliOptions {
    std::optional<std::string> config;
    std::optional<std::string> debug_log;
    // Present for `tavrik-tui journal`: print the order log and exit.
    std::optional<JournalOptions> journal;
};

// The options, or the exit status when parsing already ended the run: 0 after
// --help or --version (printed on standard output), 2 after a usage error
// (message and usage on standard error).
std::variant<CliOptions, int> parse_command_line(int argc, const char* const* argv);

// "tavrik-tui <version> (<short commit>)".
std::string version_line();

}  // namespace tavrik::tui
