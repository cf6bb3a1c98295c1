/*
 * Turns argv into either a filled CliOptions or the exit status with which the run should end.
 * CLI11 writes the options straight into local variables while it parses. The journal subcommand's
 * values stay raw strings until parsing has succeeded, and only then become a JournalOptions.
 */
#include "tui/cli.h"

#include <iostream>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "tavrik/version.h"

namespace tavrik::tui {

namespace {
constexpr int kUsageError = 2;
}

std::string version_line() { return fmt::format("tavrik-tui {} ({})", TAVRIK_VERSION, TAVRIK_COMMIT); }

std::variant<CliOptions, int> parse_command_line(int argc, const char* const* argv) {
    CLI::App app("Tavrik TUI", "tavrik-tui");
    CliOptions options;
    app.add_option("-c,--config", options.config, "Path to config file")->type_name("<CONFIG>");
    app.add_option("--debug-log", options.debug_log, "Write debug logs to this file (overrides config tui.debug_log)")
        ->type_name("<DEBUG_LOG>");
    app.set_version_flag("-V,--version", version_line());

    CLI::App* journal = app.add_subcommand(
        "journal", "Print the order log's orders (the newest version of each) as CSV or JSON, then exit");
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::optional<std::string> account;
    std::string format = "csv";
    // CLI11 reads an empty string from a validator as success and any other string as the error
    // message, so a bad date already fails inside parse.
    const CLI::Validator date_check(
        [](std::string& text) { return parse_journal_date(text) ? std::string() : "expected a date as YYYY-MM-DD"; },
        "DATE");
    journal->add_option("--from", from, "First day (America/New_York), inclusive")->check(date_check);
    journal->add_option("--to", to, "Last day (America/New_York), inclusive")->check(date_check);
    journal->add_option("--account", account, "Only the orders of this account (its id or the name on screen)")
        ->type_name("ID");
    journal->add_option("--format", format, "Output format")->check(CLI::IsMember({"csv", "json"}))
        ->type_name("csv|json");
    app.footer("See tavrik-tui(1) for the keys, the hotkeys, the configuration keys and the files.");
    // A usage error shows the whole help, not just a pointer to it.
    app.failure_message(CLI::FailureMessage::help);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version also arrive here as a ParseError, with status 0. exit() prints the text
        // to the matching stream, and CLI11's various non-zero codes are all folded into 2.
        const int status = app.exit(e, std::cout, std::cerr);
        return status == 0 ? 0 : kUsageError;
    }
    if (journal->parsed()) {
        JournalOptions& j = options.journal.emplace();
        // date_check has already accepted both strings. Equal dates pass the test below and ask
        // for that single day, since both ends are inclusive.
        if (from) j.from = parse_journal_date(*from);
        if (to) j.to = parse_journal_date(*to);
        j.account = account;
        // IsMember lets only the exact words csv and json through, so whatever is not json is csv.
        j.format = format == "json" ? JournalFormat::Json : JournalFormat::Csv;
        // Swapped dates would print an empty journal as if no order had been made.
        if (j.from && j.to && *j.from > *j.to) {
            std::cerr << fmt::format("journal: --from {} is after --to {}\n", *from, *to);
            return kUsageError;
        }
    }
    return options;
}

}  // namespace tavrik::tui
