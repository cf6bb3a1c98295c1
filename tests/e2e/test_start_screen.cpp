// The start screen, the terminal's restoration on every way out and the
// command line, seen through the real program in tmux.

#include <signal.h>

#include <algorithm>

#include "tests/support/tmux_session.h"

namespace tavrik::testing {
namespace {

using testing::run_program;

// Ends inside the [broker] table, so a test can append further tables to it, while a top-level key
// has to go in front.
constexpr const char* kConfig = "[broker]\nbase_url = \"https://127.0.0.1:9\"\n";

TEST_F(Tmux, StartScreenConfigurationEditorAndQuit) {
    write_config(kConfig);
    start();
    ASSERT_TRUE(wait_text(" c:connect  Esc:config  q:quit"));
    // One snapshot serves all the checks below, so they judge the same frame, and EXPECT lets a
    // single run report each missing text.
    const std::string first = screen();
    for (const char* text : {" dxTrade ", "  press c to connect", " DISCONNECTED ", " Positions (0) — Tab:switch ",
                             " Orders (0) ", "Equity --"}) {
        EXPECT_NE(first.find(text), std::string::npos) << text << " missing from:\n" << first;
    }
    EXPECT_EQ(pane_format("#{alternate_on}"), "1");

    keys({"Escape"});
    ASSERT_TRUE(wait_text(" Configuration "));
    keys({"Escape"});
    // The editor must be gone before q is sent, or the key could reach the editor instead of the
    // start screen.
    ASSERT_TRUE(wait_gone(" Configuration "));

    keys({"q"});
    ASSERT_TRUE(wait_text("tavrik exited with 0"));
    // The pane outlives the program, so tmux can still be asked about it; the 1 seen earlier makes
    // this 0 a real change.
    EXPECT_EQ(pane_format("#{alternate_on}"), "0") << "the alternate screen was not left";
    EXPECT_EQ(pane_format("#{cursor_flag}"), "1") << "the cursor stayed hidden";
    EXPECT_EQ(screen().find("DISCONNECTED"), std::string::npos) << "the main screen shows the program's frame";
}

TEST_F(Tmux, HelpOverlayListsTheConfiguredHotkeys) {
    write_config(std::string(kConfig) +
                 "[[hotkeys]]\nkey = \"Alt+7\"\naction = \"limit_buy\"\nquantity = 25\nprice_offset = -0.1\n"
                 "[[hotkeys]]\nkey = \"Shift+Z\"\naction = \"close_position\"\n");
    start();
    ASSERT_TRUE(wait_text(" c:connect  Esc:config  q:quit  ?:help"));
    keys({"?"});
    ASSERT_TRUE(wait_text(" Help "));
    ASSERT_TRUE(wait_text("  c               connect"));
    // The hotkeys come last, below what a 40-row terminal shows at first.
    keys({"End"});
    ASSERT_TRUE(wait_text("  Shift+Z         close_position"));
    const std::string help = screen();
    for (const char* text : {"  Alt+7           limit_buy  qty 25  offset -0.1", "  Shift+Z         close_position",
                             " Esc ?:close"}) {
        EXPECT_NE(help.find(text), std::string::npos) << text << " missing from:\n" << help;
    }
    // Configured hotkeys replace the default list rather than add to it.
    EXPECT_EQ(help.find("Shift+!"), std::string::npos) << "the default hotkeys are listed:\n" << help;
    keys({"q"});  // does nothing while the help is open
    keys({"Escape"});
    ASSERT_TRUE(wait_gone(" Help "));
    // Keys arrive in order, so once the Escape has closed the help, the q before it has been
    // handled too and would have shown its effect.
    EXPECT_EQ(screen().find("tavrik exited"), std::string::npos);
    keys({"q"});
    ASSERT_TRUE(wait_text("tavrik exited with 0"));
}

// The colour and attribute parameters of every SGR sequence on a screen
// captured with its escapes.
std::vector<int> sgr_parameters(const std::string& screen) {
    std::vector<int> out;
    // The search resumes just past the two-byte introducer, so a sequence skipped by the continue
    // below cannot stall the loop.
    for (size_t at = screen.find("\x1b["); at != std::string::npos; at = screen.find("\x1b[", at + 2)) {
        const size_t end = screen.find_first_not_of("0123456789;", at + 2);
        // The first byte that is neither digit nor semicolon ends the sequence; only 'm' means
        // SGR, so cursor moves and cut-off sequences add nothing.
        if (end == std::string::npos || screen[end] != 'm') continue;
        std::string params = screen.substr(at + 2, end - at - 2);
        // For "1;31" the passes push 1, then 31, and start ends at 5, past the size of 4. An empty
        // list, as in a bare reset, takes one pass and pushes nothing.
        for (size_t start = 0; start <= params.size();) {
            const size_t semi = std::min(params.find(';', start), params.size());
            if (semi > start) out.push_back(std::stoi(params.substr(start, semi - start)));
            start = semi + 1;
        }
    }
    return out;
}

// 39 and 49 are left out because they restore the default colours, which a mono screen may do; 38
// and 48 introduce extended colours and count.
bool is_colour(int parameter) {
    return (parameter >= 30 && parameter <= 38) || (parameter >= 40 && parameter <= 48) ||
           (parameter >= 90 && parameter <= 97) || (parameter >= 100 && parameter <= 107);
}

// The SGR parameters of the start screen drawn in `theme`.
class ThemedStart : public Tmux {
protected:
    // Returns an empty list if the start screen never appears, which callers must not take for a
    // screen without colour.
    std::vector<int> start_screen_parameters(const std::string& theme, const std::vector<std::string>& env = {}) {
        // The theme is a top-level TOML key, so it must precede the [broker] header or it would
        // belong to that table.
        write_config("theme = \"" + theme + "\"\n" + kConfig);
        start({}, env);
        if (!wait_text(" DISCONNECTED ")) return {};
        // Captured before q is sent, since quitting leaves the alternate screen; -e keeps the
        // escape sequences in the output.
        escaped = ::tavrik::testing::run_program({"/usr/bin/tmux", "-S", socket, "capture-pane", "-p", "-e", "-t", "0"})
                      .out;
        keys({"q"});
        EXPECT_TRUE(wait_text("tavrik exited with 0"));
        return sgr_parameters(escaped);
    }
    std::string escaped;
};

TEST_F(ThemedStart, DarkDrawsInColour) {
    const std::vector<int> params = start_screen_parameters("dark");
    EXPECT_TRUE(std::any_of(params.begin(), params.end(), is_colour)) << escaped;
}

void expect_mono(const std::vector<int>& params, const std::string& escaped) {
    // Without this an empty capture would pass the no-colour check below.
    ASSERT_FALSE(params.empty()) << escaped;
    EXPECT_FALSE(std::any_of(params.begin(), params.end(), is_colour)) << "colour on a mono screen:\n" << escaped;
    // 7 is reverse video. The list is flat, so the 7 of "38;5;7" would match as well, but its 38
    // already fails the colour check.
    EXPECT_NE(std::find(params.begin(), params.end(), 7), params.end()) << "the badges are not reversed:\n" << escaped;
}

// expect_mono takes escaped by reference, so it sees the captured text whichever argument is
// evaluated first.
TEST_F(ThemedStart, MonoDrawsWithAttributesOnly) { expect_mono(start_screen_parameters("mono"), escaped); }

TEST_F(ThemedStart, NoColorInTheEnvironmentMeansMono) {
    // The configuration asks for dark, so a mono screen here can only come from the environment
    // variable.
    expect_mono(start_screen_parameters("dark", {"NO_COLOR=1"}), escaped);
}

TEST_F(Tmux, ResizeRepaintsTheWholeScreen) {
    write_config(kConfig);
    start();
    ASSERT_TRUE(wait_text(" DISCONNECTED "));
    run_program({"/usr/bin/tmux", "-S", socket, "resize-window", "-t", "0", "-x", "90", "-y", "30"});
    // The orders box's bottom border now spans exactly the 90 new columns.
    ASSERT_TRUE(wait_for("a 90-column frame", [](const std::string& s) {
        // 88 dashes and two corners make 90 columns. The dash is multibyte in UTF-8, so the line
        // is built by appending strings, not by repeating a char.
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
    // The pane's own process is the program's parent; signalling only the child leaves the parent
    // alive to report the exit status.
    const pid_t program = child_named(std::stoi(pane_format("#{pane_pid}")), "tavrik-tui");
    // kill with 0 or a negative pid would signal whole process groups, the test's own included.
    ASSERT_GT(program, 0);
    ::kill(program, SIGTERM);
    // Shells report death by a signal as 128 plus its number: 128 + 15 for SIGTERM.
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
    // Read only after the program has exited, so the log is no longer being written.
    EXPECT_NE(read_file(given).find("connection failed"), std::string::npos) << read_file(given);
    // The configured file must not even be created: the option replaces it rather than adding a
    // second log.
    EXPECT_FALSE(std::filesystem::exists(configured));
}

}  // namespace
}  // namespace tavrik::testing
