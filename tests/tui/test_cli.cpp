// The command line and start-up errors of the real program, run as a child
// process, plus the parser and the debug log on their own.

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/private_keyring.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"
#include "tui/cli.h"
#include "tui/debug_log.h"

#ifndef TAVRIK_TUI_BINARY
#error "the tests need the path of the built tavrik-tui"
#endif

namespace tavrik::tui {
namespace {

using testing::run_program;

// Copies the whole file, line ends included, so the tests can compare exact text. A file that
// cannot be opened gives an empty string and no error: an exact comparison then fails, but a check
// that some text is absent would pass.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Both answers go to standard output with status 0. The help is searched piece by piece, so its
// order and layout may change while the option spellings and descriptions listed here may not.
TEST(Program, HelpAndVersionPrintOnStandardOutput) {
    const auto help = run_program({TAVRIK_TUI_BINARY, "--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* text : {"Tavrik TUI", "tavrik-tui", "-c,--config <CONFIG>", "Path to config file",
                             "--debug-log <DEBUG_LOG>",
                             "Write debug logs to this file (overrides config tui.debug_log)", "-h,--help",
                             "-V,--version"}) {
        EXPECT_NE(help.out.find(text), std::string::npos) << text << " missing from:\n" << help.out;
    }
    const auto version = run_program({TAVRIK_TUI_BINARY, "-V"});
    EXPECT_EQ(version.status, 0);
    // version_line() runs in this test while the output comes from the child, so the two must be
    // built with the same version details.
    EXPECT_EQ(version.out, version_line() + "\n");
    // rfind() with position 0 can match only at the very start, which makes this a starts-with
    // test; the later tests use it the same way.
    EXPECT_EQ(version.out.rfind("tavrik-tui ", 0), 0u);
    EXPECT_EQ(version.out.back(), '\n');
    EXPECT_NE(version.out.find(" ("), std::string::npos);
}

// Covers an unknown option, an option without its value and a stray argument. Status 2 keeps these
// apart from the configuration and terminal failures below, which end with 1.
TEST(Program, UsageErrorsExitWithTwo) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {TAVRIK_TUI_BINARY, "--bogus"}, {TAVRIK_TUI_BINARY, "--config"}, {TAVRIK_TUI_BINARY, "extra"}}) {
        const auto result = run_program(args);
        EXPECT_EQ(result.status, 2) << args.back();
        EXPECT_FALSE(result.err.empty()) << args.back();
        EXPECT_NE(result.err.find("--config"), std::string::npos) << "usage shown for " << args.back();
    }
}

// Each case must fail while the configuration is being found or read, so its message is the first
// thing on standard error and nothing has been written to standard output.
TEST(Program, ConfigurationErrorsEndTheRunBeforeTheTerminal) {
    testing::TempDir home;
    std::filesystem::create_directories(home / ".config/tavrik");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the child reads it. The tests below write their files in the same way.
    std::ofstream(home / ".config/tavrik/config.toml") << "[broker]\nbroker_type = \"dxtrade\"\n";  // no base_url
    const std::string missing = (home / "nowhere.toml").string();
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        // Only the start of the message is compared; what follows, such as the parser's own
        // wording, may vary.
        std::string line_start;
    };
    // The first case names a missing file with -c. The other two give no path, so the program
    // looks below HOME: without HOME it cannot, and with it the file written above is found and
    // refused.
    const Case cases[] = {
        {{TAVRIK_TUI_BINARY, "-c", missing},
         {},
         "Config error: config error: Config file not found: " + missing + ". Copy config.example.toml to " + missing},
        {{TAVRIK_TUI_BINARY}, {{"HOME", testing::kUnset}}, "Config error: config error: Cannot determine home directory"},
        {{TAVRIK_TUI_BINARY}, {{"HOME", home.path().string()}}, "Config error: config error: Failed to parse "},
    };
    for (const Case& c : cases) {
        const auto result = run_program(c.args, c.env);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(result.err.rfind(c.line_start, 0), 0u) << result.err;
        EXPECT_EQ(result.err.back(), '\n');
        EXPECT_EQ(result.out, "") << "the terminal was touched";
    }
}

// The child has no terminal, so a usable configuration carries it through start-up to the terminal
// check, where it stops. The tests below rely on this to see everything printed before the screen
// would open.
TEST(Program, TerminalFailureIsReportedAfterStartUp) {
    testing::TempDir home;
    const auto config = home / "config.toml";
    std::ofstream(config) << "[broker]\nbase_url = \"https://127.0.0.1:9\"\n";
    // Narrowed to 0600 because a file that others can read draws a warning of its own, which would
    // break the exact comparison of standard error.
    std::filesystem::permissions(config, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The log path starts with ~/ and names a directory that does not exist yet: the program has
    // to put HOME in front and create logs itself.
    const auto result = run_program({TAVRIK_TUI_BINARY, "-c", config.string(), "--debug-log", "~/logs/t.log"},
                                    {{"HOME", home.path().string()}, {"TERM", "xterm-256color"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "TUI error: standard input and output must be a terminal\n");
    // The debug log was opened (below HOME) before the terminal was tried.
    EXPECT_TRUE(std::filesystem::exists(home / "logs/t.log"));
}

// Bad quantities are reported but do not stop start-up, since the terminal error still follows.
// Zero and negative are both refused, while key y with 2 must not be mentioned.
TEST(Program, HotkeysWithUnusableQuantitiesAreReportedBeforeTheScreen) {
    testing::TempDir home;
    const auto config = home / "config.toml";
    std::ofstream(config) << "[broker]\nbase_url = \"https://127.0.0.1:9\"\n"
                             "[[hotkeys]]\nkey = \"z\"\naction = \"limit_buy\"\nquantity = 0.0\n"
                             "[[hotkeys]]\nkey = \"y\"\naction = \"limit_sell\"\nquantity = 2.0\n"
                             "[[hotkeys]]\nkey = \"w\"\naction = \"limit_sell\"\nquantity = -1.5\n";
    std::filesystem::permissions(config, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto result = run_program({TAVRIK_TUI_BINARY, "-c", config.string(), "--debug-log", "~/t.log"},
                                    {{"HOME", home.path().string()}, {"TERM", "xterm-256color"}});
    // The same sentence is expected on standard error and in the log, with only the prefix
    // differing. The quantity is printed in short form: 0.0 in the file becomes 0.
    const std::string z = "hotkey z (limit_buy): quantity 0 is not a positive number; the key will be refused until "
                          "the configuration is fixed";
    const std::string w = "hotkey w (limit_sell): quantity -1.5 is not a positive number; the key will be refused "
                          "until the configuration is fixed";
    // The exact comparison also fixes the order, which is that of the file (z before w), and shows
    // that y draws no warning.
    EXPECT_EQ(result.err, "Config warning: " + z + "\nConfig warning: " + w +
                              "\nTUI error: standard input and output must be a terminal\n");
    // The log holds the two warnings and nothing else; the terminal error is not copied into it.
    EXPECT_EQ(read_file(home / "t.log"), "config warning: " + z + "\nconfig warning: " + w + "\n");
}

// Files of the trader that others can read are named once, before the
// screen; the ones the program creates are private whatever the umask.
TEST(Program, FilesOthersCanReadAreNamedOnceAtStart) {
    testing::TempDir home;
    const auto config = home / "config.toml";
    std::ofstream(config) << "[broker]\nbase_url = \"https://127.0.0.1:9\"\n";
    // Mode 0644: the owner writes, everyone reads.
    std::filesystem::permissions(config, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    const auto data = home / ".local/share/tavrik";
    std::filesystem::create_directories(data);
    // Mode 0750: access for the group alone is enough to be reported, even though others have
    // none.
    std::filesystem::permissions(data, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
    std::ofstream(data / "orders.db") << "";
    // The database is 0600 inside an open directory, so the expected output names the directory
    // but not this file.
    std::filesystem::permissions(data / "orders.db", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write);

    const auto result = run_program({TAVRIK_TUI_BINARY, "-c", config.string(), "--debug-log", "~/new/t.log"},
                                    {{"HOME", home.path().string()}, {"TERM", "xterm-256color"}});
    // The configuration comes first, then the data directory, each with the mode that fits it: 600
    // for a file, 700 for a directory. The new debug log draws no warning.
    EXPECT_EQ(result.err, "Warning: " + config.string() + " is readable by other users of this machine (chmod 600 " +
                              config.string() + " keeps it private)\n" + "Warning: " + data.string() +
                              " is readable by other users of this machine (chmod 700 " + data.string() +
                              " keeps it private)\nTUI error: standard input and output must be a terminal\n");
}

// The file held the login in the clear, open to everyone: moving the login
// into the key store writes it 0600 and says so once, before the screen.
TEST(Program, AConfigurationFileNarrowedByTheMigrationIsSaidOnce) {
    // The first run has to store the login in a key ring, so the test is skipped where none can be
    // had.
    if (!testing::clear_private_keyring()) GTEST_SKIP() << "no private key ring available";
    testing::TempDir home;
    const auto config = home / "config.toml";
    std::ofstream(config) << "[broker]\nbase_url = \"https://127.0.0.1:9\"\nusername = \"a\"\npassword = \"b\"\n";
    std::filesystem::permissions(config, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    // Both runs share one home and one file, so the second meets what the first left behind.
    const std::map<std::string, std::string> env{{"HOME", home.path().string()}, {"TERM", "xterm-256color"}};
    const std::string no_terminal = "TUI error: standard input and output must be a terminal\n";

    const auto first = run_program({TAVRIK_TUI_BINARY, "-c", config.string()}, env);
    // This one line takes the place of the "is readable by other users" warning, because the file
    // has already been narrowed.
    EXPECT_EQ(first.err, "Warning: " + config.string() + " was mode 0644, open to other users: it is now 0600\n" +
                             no_terminal);
    // The file itself is checked as well as the message. A missing file would fail here, which the
    // search for "password" below would not notice.
    EXPECT_EQ(std::filesystem::status(config).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(read_file(config).find("password"), std::string::npos);

    // With the login moved and the mode at 0600 there is nothing left to say, so only the terminal
    // error remains.
    const auto second = run_program({TAVRIK_TUI_BINARY, "-c", config.string()}, env);
    EXPECT_EQ(second.err, no_terminal);
}

TEST(DebugLog, ANewLogIsPrivateUnderTheUsualUmask) {
    testing::TempDir dir;
    // Under 022 a file created with the common 0666 would end up as 0644, so finding 0600 shows
    // that the log asks for a private mode itself. The umask belongs to the whole process and is
    // put back right after the file is created.
    const mode_t saved = ::umask(022);
    init_debug_log((dir / "private.log").string());
    ::umask(saved);
    debug_log_line("account A1");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "private.log").c_str(), &info), 0);
    // The mask drops the file type bits but keeps set-user, set-group and sticky, so the mode must
    // be exactly 0600.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // The log is still open here: a line must reach the file as it is written, not when the log is
    // closed.
    EXPECT_EQ(read_file(dir / "private.log"), "account A1\n");
}

// parse_command_line() returns either the options to run with or an int, the status to exit with.
// Each call gets the length of its array as the count, program name included.
TEST(CommandLine, OptionsTakeOneValueEach) {
    const char* argv[] = {"tavrik-tui", "-c", "/etc/x.toml", "--debug-log", "~/d.log"};
    auto parsed = parse_command_line(5, argv);
    ASSERT_TRUE(std::holds_alternative<CliOptions>(parsed));
    EXPECT_EQ(std::get<CliOptions>(parsed).config, "/etc/x.toml");
    // The path stays as typed; a leading ~/ is not expanded by the parser.
    EXPECT_EQ(std::get<CliOptions>(parsed).debug_log, "~/d.log");

    // Options that were not given stay empty optionals, so a caller can tell them from an empty
    // value.
    const char* none[] = {"tavrik-tui"};
    parsed = parse_command_line(1, none);
    ASSERT_TRUE(std::holds_alternative<CliOptions>(parsed));
    EXPECT_FALSE(std::get<CliOptions>(parsed).config.has_value());
    EXPECT_FALSE(std::get<CliOptions>(parsed).debug_log.has_value());
    EXPECT_FALSE(std::get<CliOptions>(parsed).journal.has_value());

    const char* journal[] = {"tavrik-tui", "journal", "--from", "2024-05-01", "--account", "A1", "--format", "json"};
    parsed = parse_command_line(8, journal);
    ASSERT_TRUE(std::holds_alternative<CliOptions>(parsed));
    // This refers into parsed, so it must not be used after parsed is assigned again further down.
    const auto& options = std::get<CliOptions>(parsed).journal;
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->from, date::year{2024} / 5 / 1);
    EXPECT_FALSE(options->to.has_value());
    EXPECT_EQ(options->account, "A1");
    EXPECT_EQ(options->format, JournalFormat::Json);

    // One day is a range; a range that ends before it starts is a usage error.
    const char* one_day[] = {"tavrik-tui", "journal", "--from", "2024-05-01", "--to", "2024-05-01"};
    EXPECT_TRUE(std::holds_alternative<CliOptions>(parse_command_line(6, one_day)));
    const char* swapped[] = {"tavrik-tui", "journal", "--from", "2024-05-31", "--to", "2024-05-01"};
    // From 31 May to 1 May runs backwards and yields the usage status 2 instead of options.
    parsed = parse_command_line(6, swapped);
    ASSERT_TRUE(std::holds_alternative<int>(parsed));
    EXPECT_EQ(std::get<int>(parsed), 2);
}

TEST(DebugLog, HomePrefixIsTheOnlyExpansion) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // Only a leading "~/" is replaced. A lone ~, a ~ followed by a name and a ~ inside a path stay
    // as they are.
    const Case cases[] = {
        {"~/logs/t.log", "/home/u/logs/t.log"},
        {"~user/t.log", "~user/t.log"},  // another user's home is not looked up
        {"~", "~"},
        {"/abs/~/x", "/abs/~/x"},
        {"rel/x.log", "rel/x.log"},
    };
    for (const Case& c : cases) EXPECT_EQ(expand_home_prefix(c.path, "/home/u"), c.expected);
}

// The log is one per process, so init_debug_log() moves it for every later caller. The test
// follows it through a first file, a failed move and a successful one.
TEST(DebugLog, AppendsLinesCreatesDirectoriesAndCanBeRepointed) {
    testing::TempDir dir;
    const auto first = dir / "a/b/first.log";
    std::filesystem::create_directories(first.parent_path());
    // Earlier content shows that opening a log appends to it instead of truncating it.
    std::ofstream(first) << "earlier run\n";

    init_debug_log(first.string());
    ASSERT_TRUE(debug_log_open());
    debug_log("connected to {}", "dxtrade");
    debug_log_line("disconnecting");
    EXPECT_EQ(read_file(first), "earlier run\nconnected to dxtrade\ndisconnecting\n");

    // A path that cannot be opened keeps the current file.
    std::ofstream(dir / "plain") << "";
    // "plain" is a regular file, so no directory can be made below it. This fails for any user,
    // root included, which a test built on permissions would not.
    init_debug_log((dir / "plain/sub/x.log").string());
    debug_log_line("still here");
    EXPECT_EQ(read_file(first), "earlier run\nconnected to dxtrade\ndisconnecting\nstill here\n");

    const auto second = dir / "c/second.log";
    // The directory c does not exist, so it has to be created here. From this call on lines go to
    // the second file only.
    init_debug_log(second.string());
    debug_log_line("moved");
    EXPECT_EQ(read_file(second), "moved\n");
    EXPECT_EQ(read_file(first).find("moved"), std::string::npos);
}

}  // namespace
}  // namespace tavrik::tui
