// tavrik-tui: reads the command line and the configuration, then runs the
// screen until the user quits. Exit status 0, 1 after a configuration or
// terminal error (printed once the terminal is back to normal), 2 after a
// usage error.

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "core/config.h"
#include "tui/app.h"
#include "tui/cli.h"
#include "tui/debug_log.h"
#include "tui/heap.h"
#include "tui/journal.h"
#include "tui/keys/hotkeys.h"
#include "tui/loss_latch_file.h"
#include "tui/order_logger.h"
#include "tui/private_files.h"
#include "tui/run_loop.h"
#include "tui/terminal/ncurses_terminal.h"

namespace {

using namespace tavrik;

// Orders handed to the logger just before quitting still reach the disk:
// the wait outlasts one full busy wait of the database, so a write that is
// waiting for another program's lock gets its answer, and then a retry.
constexpr std::chrono::milliseconds kLoggerDrainLimit =
    tui::OrderLogTimings{}.busy_wait + std::chrono::seconds(3);

int config_error(const Error& error) {
    fmt::print(stderr, "Config error: {}\n", error.display());
    return 1;
}

int tui_error(const std::string& text) {
    fmt::print(stderr, "TUI error: {}\n", text);
    return 1;
}

// The terminal layer's failures read as the system's own message.
std::string failure_text(const Error& error) {
    return error.kind() == ErrorKind::IoError ? error.text() : error.display();
}

// Runs the loop on the real terminal. The terminal is given back before this
// returns, whatever way the loop ended.
std::optional<std::string> run_screen(tui::App& app) {
    auto terminal = ui::NcursesTerminal::open();
    if (!terminal) return failure_text(terminal.error());
    std::optional<std::string> failure;
    try {
        Status status = tui::run_tui(app, **terminal);
        if (!status) failure = failure_text(status.error());
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unexpected failure";
    }
    (*terminal)->close();
    return failure;
}

}  // namespace

int main(int argc, char** argv) {
    tui::use_one_heap_arena();
    auto parsed = tui::parse_command_line(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const auto& options = std::get<tui::CliOptions>(parsed);
    if (options.journal) return tui::run_journal(tui::order_db_path(), *options.journal, stdout, stderr);

    std::filesystem::path config_path;
    if (options.config) {
        config_path = *options.config;
    } else {
        auto path = default_config_path();
        if (!path) return config_error(path.error());
        config_path = *path;
    }
    auto config = load_config(config_path);
    if (!config) return config_error(config.error());
    // The file held the login: said once, before the screen hides standard error.
    if (const auto narrowed = migrate_credentials(*config, config_path)) {
        fmt::print(stderr, "Warning: {}\n", *narrowed);
    }

    if (options.debug_log) {
        tui::init_debug_log(*options.debug_log);
    } else if (config->tui.debug_log) {
        tui::init_debug_log(*config->tui.debug_log);
    }
    // Files of this trader that other users can read, said once.
    const std::optional<std::string>& debug_log = options.debug_log ? options.debug_log : config->tui.debug_log;
    for (const std::string& warning : tui::private_file_warnings(config_path, debug_log)) {
        fmt::print(stderr, "Warning: {}\n", warning);
        tui::debug_log("warning: {}", warning);
    }
    // Said once, before the screen hides standard error; the keys themselves
    // are refused when pressed.
    for (const std::string& warning : tui::hotkey_quantity_warnings(config->hotkeys)) {
        fmt::print(stderr, "Config warning: {}\n", warning);
        tui::debug_log("config warning: {}", warning);
    }
    for (const HotkeyBinding& binding : config->hotkeys) {
        std::optional<std::string> problem = bracket_binding_problem(binding);
        if (!problem) problem = stop_binding_problem(binding);
        if (problem) {
            fmt::print(stderr, "Config warning: hotkey {} ({}): {}; the key will be refused until the configuration "
                               "is fixed\n", binding.key, binding.action, *problem);
            tui::debug_log("config warning: hotkey {} ({}): {}", binding.key, binding.action, *problem);
        }
    }

    std::optional<std::string> failure;
    {
        auto app = std::make_unique<tui::App>(std::move(*config));
        // A daily loss lock reached earlier today holds after a restart.
        app->risk.latch_file = tui::loss_latch_path();
        if (auto kept = tui::read_loss_latch(*app->risk.latch_file); !kept) {
            fmt::print(stderr, "Warning: {}; the daily loss lock starts from today's P&L\n", kept.error().display());
            tui::debug_log("warning: {}", kept.error().display());
        } else if (*kept) {
            app->risk.loss_latch = **kept;
        }
        failure = run_screen(*app);
        // The screen is gone and standard error is the terminal's again.
        for (const std::string& note : app->session.exit_notes) fmt::print(stderr, "{}\n", note);
    }  // the App goes first: its order logger's channel closes
    tui::wait_for_order_loggers(kLoggerDrainLimit);
    // The orders are still in the broker's history: the next connect writes
    // the day's orders again.
    if (const tui::OrderLogBacklog backlog = tui::order_log_backlog(); backlog.unwritten > 0) {
        fmt::print(stderr, "Order log: {} order reports not written to {}: {}\n", backlog.unwritten,
                   tui::order_db_path().string(), backlog.last_error);
    }
    if (failure) return tui_error(*failure);
    return 0;
}
