// The real program in tmux: a fixed 120x40 terminal, a private HOME and key
// ring, keys sent as a user types them, the screen read back by polling with
// a deadline.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/tui/subprocess.h"
#include "tests/tui/temp_dir.h"

#ifndef TAVRIK_TUI_BINARY
#error "the end-to-end tests need the path of the built tavrik-tui"
#endif

namespace tavrik::e2e {
namespace {

using namespace std::chrono_literals;
using testing::run_program;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process whose parent is `parent` and whose command name is `name`.
pid_t child_named(pid_t parent, const std::string& name) {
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
std::string quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class Tmux : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(home / ".config/tavrik");
        socket = (home / "tmux.sock").string();
    }
    void TearDown() override { run_program({"/usr/bin/tmux", "-S", socket, "kill-server"}); }

    void write_config(const std::string& text) { std::ofstream(home / ".config/tavrik/config.toml") << text; }

    // Starts the program in a detached 120x40 session. After the program
    // ends the pane shows a line with its exit status.
    void start(const std::vector<std::string>& extra_args = {}) {
        std::string command = "env -i PATH=/usr/bin:/bin HOME=" + quoted(home.path().string()) +
                              " TERM=xterm-256color LANG=C.UTF-8 TZ=UTC TAVRIK_KEYRING=session"
                              " keyctl session - " + quoted(TAVRIK_TUI_BINARY);
        for (const auto& arg : extra_args) command += " " + quoted(arg);
        // The shell stays (until the server is killed) so the pane keeps
        // reporting its live state, cursor included.
        command += "; echo \"tavrik exited with $?\"; exec sleep 300";
        const auto result = run_program({"/usr/bin/tmux", "-S", socket, "-f", "/dev/null", "new-session", "-d",
                                         "-x", "120", "-y", "40", command});
        ASSERT_EQ(result.status, 0) << result.err;
    }

    std::string screen() {
        return run_program({"/usr/bin/tmux", "-S", socket, "capture-pane", "-p", "-N", "-t", "0"}).out;
    }
    std::string pane_format(const std::string& format) {
        std::string out = run_program({"/usr/bin/tmux", "-S", socket, "display-message", "-p", "-t", "0", format}).out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> args = {"/usr/bin/tmux", "-S", socket, "send-keys", "-t", "0"};
        args.insert(args.end(), names.begin(), names.end());
        run_program(args);
    }

    // Polls the screen until `ready` holds; on time-out the test fails and
    // shows the last screen.
    template <typename Pred>
    bool wait_for(const std::string& what, Pred ready) {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        std::string last;
        while (std::chrono::steady_clock::now() < deadline) {
            last = screen();
            if (ready(last)) return true;
            std::this_thread::sleep_for(50ms);
        }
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

constexpr const char* kConfig = "[broker]\nbase_url = \"https://127.0.0.1:9\"\n";

TEST_F(Tmux, StartScreenConfigurationEditorAndQuit) {
    write_config(kConfig);
    start();
    ASSERT_TRUE(wait_text(" c:connect  Esc:config  q:quit"));
    const std::string first = screen();
    for (const char* text : {" dxTrade ", "  press c to connect", " DISCONNECTED ", " Positions (0) — Tab:switch ",
                             " Orders (0) ", "Equity --"}) {
        EXPECT_NE(first.find(text), std::string::npos) << text << " missing from:\n" << first;
    }
    EXPECT_EQ(pane_format("#{alternate_on}"), "1");

    keys({"Escape"});
    ASSERT_TRUE(wait_text(" Configuration "));
    keys({"Escape"});
    ASSERT_TRUE(wait_gone(" Configuration "));

    keys({"q"});
    ASSERT_TRUE(wait_text("tavrik exited with 0"));
    EXPECT_EQ(pane_format("#{alternate_on}"), "0") << "the alternate screen was not left";
    EXPECT_EQ(pane_format("#{cursor_flag}"), "1") << "the cursor stayed hidden";
    EXPECT_EQ(screen().find("DISCONNECTED"), std::string::npos) << "the main screen shows the program's frame";
}

TEST_F(Tmux, ResizeRepaintsTheWholeScreen) {
    write_config(kConfig);
    start();
    ASSERT_TRUE(wait_text(" DISCONNECTED "));
    run_program({"/usr/bin/tmux", "-S", socket, "resize-window", "-t", "0", "-x", "90", "-y", "30"});
    // The orders box's bottom border now spans exactly the 90 new columns.
    ASSERT_TRUE(wait_for("a 90-column frame", [](const std::string& s) {
        return s.find("└" + [] { std::string line; for (int i = 0; i < 88; ++i) line += "─"; return line; }() +
                      "┘\n") != std::string::npos;
    }));
    keys({"q"});
    ASSERT_TRUE(wait_text("tavrik exited with 0"));
}

TEST_F(Tmux, FatalSignalGivesTheTerminalBack) {
    write_config(kConfig);
    start();
    ASSERT_TRUE(wait_text(" DISCONNECTED "));
    EXPECT_EQ(pane_format("#{cursor_flag}"), "0") << "cursor hidden while the screen is up";
    const pid_t program = child_named(std::stoi(pane_format("#{pane_pid}")), "tavrik-tui");
    ASSERT_GT(program, 0);
    ::kill(program, SIGTERM);
    ASSERT_TRUE(wait_text("tavrik exited with 143"));  // killed by the signal itself
    EXPECT_EQ(pane_format("#{alternate_on}"), "0");
    EXPECT_EQ(pane_format("#{cursor_flag}"), "1");
}

TEST_F(Tmux, CommandLineDebugLogWinsOverTheConfiguredOne) {
    const auto configured = home / "configured.log";
    const auto given = home / "given.log";
    write_config(std::string(kConfig) + "[tui]\ndebug_log = " + quoted(configured.string()) + "\n");
    start({"--debug-log", given.string()});
    ASSERT_TRUE(wait_text(" DISCONNECTED "));
    keys({"c"});  // no stored login: the attempt fails, which the log records
    ASSERT_TRUE(wait_text("Connection failed"));
    keys({"q"});
    ASSERT_TRUE(wait_text("tavrik exited with 0"));
    EXPECT_NE(read_file(given).find("connection failed"), std::string::npos) << read_file(given);
    EXPECT_FALSE(std::filesystem::exists(configured));
}

}  // namespace
}  // namespace tavrik::e2e
