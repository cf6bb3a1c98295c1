#pragma once
// What must be put back when the program lets go of the terminal, on every
// way out: the terminal's line modes, the main screen, the cursor and
// standard error. The normal way out is NcursesTerminal::close(); a fatal
// signal (SIGSEGV, SIGABRT, SIGTERM, SIGHUP, SIGINT) restores through a
// handler that then lets the signal take its course.

#include <filesystem>

namespace tavrik::ui {

// Remembers the modes of the terminal on standard input and installs the
// fatal-signal handlers (once per process).
void begin_terminal_session();
// Forgets the remembered modes; a later signal restores nothing.
void end_terminal_session();

// When standard error is a terminal, appends it to `file` (creating the file
// and its directory) until restore_stderr(); otherwise leaves it alone.
// True when it was redirected.
bool redirect_stderr_to(const std::filesystem::path& file);
void restore_stderr();

// Puts modes, screen, cursor and standard error back. Async-signal-safe.
void restore_terminal_in_emergency();

}  // namespace tavrik::ui
