// The start screen, the terminal's restoration on every way out and the
// command line, seen through the real program in tmux.

#include <signal.h>

#include "tests/support/tmux_session.h"

namespace tavrik::testing {
namespace {

using testing::run_program;

// Drives the real program in a tmux pane and checks both what it draws and the state it leaves the
// terminal in. Each test writes a configuration before starting the program, waits for a known
// text before sending keys or signals, and finally waits for the exit line. That order matters
// because the program runs as its own process: a key sent too early could reach the wrong screen.
constexpr const char* kConfig = "[broker]\nbase_url = \"https://127.0.0.1:9\"\n";

TEST_F(Tmux, StartScreenConfigurationEditorAndQuit) {
    write_config(kConfig);
    start();
    ASSERT_TRUE(wait_text(" c:connect  Esc:config  q:quit"));
    // One capture serves the whole loop, so the texts must appear together in a single frame.
    const std::string first = screen();
    for (const char* text : {" dxTrade ", "  press c to connect", " DISCONNECTED ", " Positions (0) — Tab:switch ",
                             " Orders (0) ", "Equity --"}) {
        EXPECT_NE(first.find(text), std::string::npos) << text << " missing from:\n" << first;
    }
    EXPECT_EQ(pane_format("#{alternate_on}"), "1");

    keys({"Escape"});
    ASSERT_TRUE(wait_text(" Configuration "));
    keys({"Escape"});
    // The editor has to be gone before q is sent, so that the start screen receives the key.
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
        // Two corners and 88 dashes make 90 columns; the newline after the corner shows that the
        // line ends there.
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
    // The pane's own process is the parent that reports the exit status, so the signal must go to
    // its child instead.
    const pid_t program = child_named(std::stoi(pane_format("#{pane_pid}")), "tavrik-tui");
    // Guards the kill below: pid 0 would signal the test's own process group, and a negative one a
    // group or many processes.
    ASSERT_GT(program, 0);
    ::kill(program, SIGTERM);
    // 128 plus SIGTERM's 15 gives 143.
    ASSERT_TRUE(wait_text("tavrik exited with 143"));  // killed by the signal itself
    EXPECT_EQ(pane_format("#{alternate_on}"), "0");
    EXPECT_EQ(pane_format("#{cursor_flag}"), "1");
}

TEST_F(Tmux, CommandLineDebugLogWinsOverTheConfiguredOne) {
    const auto configured = home / "configured.log";
    const auto given = home / "given.log";
    // Appended as a new table, so base_url stays under [broker].
    write_config(std::string(kConfig) + "[tui]\ndebug_log = " + quoted(configured.string()) + "\n");
    start({"--debug-log", given.string()});
    ASSERT_TRUE(wait_text(" DISCONNECTED "));
    keys({"c"});  // no stored login: the attempt fails, which the log records
    ASSERT_TRUE(wait_text("Connection failed"));
    keys({"q"});
    ASSERT_TRUE(wait_text("tavrik exited with 0"));
    EXPECT_NE(read_file(given).find("connection failed"), std::string::npos) << read_file(given);
    // The overridden path must not even be created, let alone written.
    EXPECT_FALSE(std::filesystem::exists(configured));
}

}  // namespace
}  // namespace tavrik::testing
