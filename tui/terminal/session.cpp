#include "tui/terminal/session.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

#include "tui/private_files.h"

namespace tavrik::ui {
namespace {

// Plain globals: the signal handler reads them, so no locks and no objects
// with destructors.
termios g_saved_modes;
volatile sig_atomic_t g_have_modes = 0;
volatile sig_atomic_t g_saved_stderr = -1;
bool g_handlers_installed = false;

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGTERM, SIGHUP, SIGINT, SIGBUS, SIGFPE, SIGILL};

void write_all(int fd, const char* text, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n <= 0) return;
        text += n;
        size -= size_t(n);
    }
}

void on_fatal_signal(int sig) {
    // The interrupted code may be between a failed call and its read of
    // errno; like every handler, this one leaves errno as it found it.
    const int saved_errno = errno;
    restore_terminal_in_emergency();
    // SA_RESETHAND has put the default action back; the raised signal
    // stays blocked until this handler returns, and then ends the program.
    ::raise(sig);
    errno = saved_errno;
}

void install_handlers() {
    if (g_handlers_installed) return;
    g_handlers_installed = true;
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals) {
        struct sigaction previous {};
        // A handler someone else set (or an ignored signal) stays.
        if (::sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL) {
            ::sigaction(sig, &action, nullptr);
        }
    }
}

}  // namespace

void begin_terminal_session() {
    if (::tcgetattr(STDIN_FILENO, &g_saved_modes) == 0) g_have_modes = 1;
    install_handlers();
}

void end_terminal_session() { g_have_modes = 0; }

bool redirect_stderr_to(const std::filesystem::path& file) {
    if (g_saved_stderr >= 0 || !::isatty(STDERR_FILENO)) return false;
    // Its directory: private, as everything in it.
    if (file.has_parent_path()) (void)tui::create_private_dirs(file.parent_path());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
        if (saved >= 0) ::close(saved);
        ::close(fd);
        return false;
    }
    ::close(fd);
    g_saved_stderr = saved;
    return true;
}

void restore_stderr() {
    const int saved = g_saved_stderr;
    if (saved < 0) return;
    g_saved_stderr = -1;
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
}

void restore_terminal_in_emergency() {
    if (g_have_modes) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
        g_have_modes = 0;
        // Plain attributes, cursor shown, main screen back.
        static constexpr char kReset[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
        write_all(STDOUT_FILENO, kReset, sizeof kReset - 1);
    }
    const int saved = g_saved_stderr;
    if (saved >= 0) {
        g_saved_stderr = -1;
        ::dup2(saved, STDERR_FILENO);
    }
}

}  // namespace tavrik::ui
