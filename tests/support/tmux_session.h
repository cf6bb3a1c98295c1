#pragma once
// The real program in tmux: a fixed 120x40 terminal, a private HOME and key
// ring, keys sent as a user types them, the screen read back by polling with
// a deadline. Every end-to-end test derives its fixture from Tmux.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/eventually.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

#ifndef TAVRIK_TUI_BINARY
#error "the end-to-end tests need the path of the built tavrik-tui"
#endif

namespace tavrik::testing {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process whose parent is `parent` and whose command name is `name`.
inline pid_t child_named(pid_t parent, const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string stat = read_file(entry.path() / "stat");
        // "pid (comm) state ppid ..."; comm may hold spaces, so split at the last ')'.
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && stat.substr(open + 1, close - open - 1) == name) return std::stoi(stat);
    }
    return 0;
}

// Single-quotes a word for the shell that tmux runs the command with.
inline std::string quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Line `row` (0 = top) of a captured screen; empty past the end.
inline std::string screen_line(const std::string& screen, size_t row) {
    std::istringstream in(screen);
    std::string line;
    for (size_t i = 0; std::getline(in, line); ++i) {
        if (i == row) return line;
    }
    return "";
}

class Tmux : public ::testing::Test {
protected:
    // Generous: on a loaded machine a connect may take seconds, and waiting
    // costs nothing unless the test is failing anyway.
    static constexpr std::chrono::seconds kDeadline{20};

    void SetUp() override {
        std::filesystem::create_directories(home / ".config/tavrik");
        socket = (home / "tmux.sock").string();
    }
    void TearDown() override { run_program({"/usr/bin/tmux", "-S", socket, "kill-server"}); }

    std::filesystem::path config_path() const { return home / ".config/tavrik/config.toml"; }
    void write_config(const std::string& text) { std::ofstream(config_path()) << text; }

    // Starts the program in a detached 120x40 session. After the program
    // ends the pane shows a line with its exit status.
    // `extra_env` adds NAME=value words to the program's fixed environment.
    void start(const std::vector<std::string>& extra_args = {}, const std::vector<std::string>& extra_env = {}) {
        std::string command = "env -i PATH=/usr/bin:/bin HOME=" + quoted(home.path().string()) +
                              " TERM=xterm-256color LANG=C.UTF-8 TZ=UTC TAVRIK_KEYRING=session";
        for (const auto& word : extra_env) command += " " + quoted(word);
        // Under a sanitizer build the program keeps the run's options (its
        // suppressions and where reports go), which `env -i` would drop.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) command += " " + quoted(std::string(name) + "=" + value);
        }
        command += " keyctl session - " + quoted(TAVRIK_TUI_BINARY);
        for (const auto& arg : extra_args) command += " " + quoted(arg);
        // The shell stays (until the server is killed) so the pane keeps
        // reporting its live state, cursor included.
        command += "; echo \"tavrik exited with $?\"; exec sleep 300";
        const auto result = run_program(
            {"/usr/bin/tmux", "-S", socket, "-f", "/dev/null", "new-session", "-d", "-x", "120", "-y", "40", command});
        ASSERT_EQ(result.status, 0) << result.err;
    }

    std::string screen() {
        return run_program({"/usr/bin/tmux", "-S", socket, "capture-pane", "-p", "-N", "-t", "0"})
            .out;
    }
    std::string pane_format(const std::string& format) {
        std::string out =
            run_program({"/usr/bin/tmux", "-S", socket, "display-message", "-p", "-t", "0", format})
                .out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // Key names as tmux send-keys takes them ("Escape", "Down", "q", "M-1").
    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> args = {"/usr/bin/tmux", "-S", socket, "send-keys", "-t", "0"};
        args.insert(args.end(), names.begin(), names.end());
        run_program(args);
    }

    // Polls the screen until `ready` holds; on time-out the test fails and
    // shows the last screen.
    template <typename Pred>
    bool wait_for(const std::string& what, Pred ready) {
        std::string last;
        if (eventually([&] { return ready(last = screen()); }, std::chrono::milliseconds(kDeadline), std::chrono::milliseconds(50))) return true;
        ADD_FAILURE() << "timed out waiting for " << what << "; last screen:\n" << last;
        return false;
    }
    bool wait_text(const std::string& text) {
        return wait_for("\"" + text + "\"", [&](const std::string& s) { return s.find(text) != std::string::npos; });
    }
    bool wait_gone(const std::string& text) {
        return wait_for("\"" + text + "\" to go", [&](const std::string& s) { return s.find(text) == std::string::npos; });
    }

    ::tavrik::testing::TempDir home;
    std::string socket;
};

}  // namespace tavrik::testing
