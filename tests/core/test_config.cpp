// The configuration file: defaults, rejections, saving, and the start-up
// migration of plain-text credentials into the key store.

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/config.h"
#include "core/credentials.h"
#include "tests/support/private_keyring.h"
#include "tests/support/temp_home.h"

namespace tavrik {
namespace {

namespace fs = std::filesystem;

// A private HOME in a fresh temporary directory, restored afterwards.
class ConfigFiles : public ::testing::Test {
protected:
    // The temporary home is built here rather than in a constructor, so a fatal assertion can stop
    // the test before its body runs. dir_ is kept as a separate path value, which the helpers and
    // tests use for every file they make.
    void SetUp() override {
        home_.emplace();
        dir_ = home_->path();
        ASSERT_FALSE(dir_.empty());
    }
    // Destroying the object here, and not with the fixture, ends the private HOME as soon as the
    // test body is done. Tests that change HOME by hand rely on this to put it back.
    void TearDown() override { home_.reset(); }

    // Replaces any file of the same name. Binary mode keeps bytes such as \xff and every newline
    // exactly as given, and the unnamed stream closes at the end of its statement, so the file is
    // complete before the path is returned.
    fs::path write(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Returns the raw bytes for exact comparison. A file that is empty and one that cannot be
    // opened both give an empty string.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Lists one level only, files and directories alike. The order of a directory iterator is
    // unspecified, so the names are sorted to compare reliably with a fixed list.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::optional<::tavrik::testing::TempHome> home_;
    fs::path dir_;
};

// The shared sample with a value in nearly every table. It must stay in step with two literal
// texts: the file read in FullFileWithLenientValues and the output expected in
// SaveWritesTablesAndKeysInFixedOrderWithoutCredentials. The login is left unset because saving
// omits it, and a round trip could not then compare equal.
Config full_config() {
    Config config;
    config.theme = "dark";
    config.broker.broker_type = BrokerType::Ibkr;
    config.broker.base_url = "https://demo.example/";
    config.broker.gateway_address = "127.0.0.1:4002";
    config.broker.client_id = 7;
    config.broker.market_data_type = 4;
    config.broker.ca_file = "/etc/tavrik/ca.pem";
    config.account.id = "ACC-1";
    config.account.allow_live = true;
    config.account.max_order_quantity = 500.0;
    config.account.max_order_value = 25000.5;
    // Zero is a real setting here: it loads, and it is written out as 0, whereas -1 is rejected.
    config.account.max_quote_age_s = 0;
    config.account.max_daily_loss = 500.0;
    config.tui.refresh_ms = 250;
    config.tui.alerts = AlertMode::Both;
    config.tui.debug_log = "/tmp/debug.log";
    // The fields are positional: key, action, quantity, price_offset, stop_offset, target_offset,
    // risk. So the first entry has quantity 1.0 and price_offset -0.05, and the last has
    // stop_offset 0.5, target_offset 1.25 and risk 100.0 with no quantity.
    config.hotkeys = {{"Shift+!", "limit_buy", 1.0, -0.05},
                      {"Shift+C", "close_half", std::nullopt, std::nullopt},
                      {"Shift+B", "bracket_buy", std::nullopt, std::nullopt, 0.5, 1.25, 100.0}};
    return config;
}

// Compares the whole result with a default-built Config, then pins some defaults as literals. The
// first check alone would still pass if a default changed in the struct, because both sides would
// change together.
TEST_F(ConfigFiles, MinimalFileTakesEveryDefault) {
    const auto path = write("config.toml", "[broker]\nbase_url = \"https://x\"\n");
    const auto config = load_config(path);
    ASSERT_TRUE(config) << config.error().display();

    Config expected;
    expected.broker.base_url = "https://x";
    EXPECT_EQ(*config, expected);
    EXPECT_EQ(config->broker.broker_type, BrokerType::DxTrade);
    EXPECT_FALSE(config->account.allow_live);
    EXPECT_EQ(config->tui.refresh_ms, 100u);
    // A file without any hotkeys entry gets these seven bindings. The two buys carry no price
    // offset, while the two sells carry 0.05.
    const std::vector<HotkeyBinding> defaults = {
        {"Shift+!", "limit_buy", 1.0, std::nullopt},   {"Shift+@", "limit_buy", 2.0, std::nullopt},
        {"Alt+1", "limit_sell", 1.0, 0.05},            {"Alt+2", "limit_sell", 2.0, 0.05},
        {"Shift+C", "close_half", std::nullopt, std::nullopt}, {"Shift+X", "close_position", std::nullopt, std::nullopt},
        {"Shift+P", "panic", std::nullopt, std::nullopt},
    };
    EXPECT_EQ(config->tui.alerts, AlertMode::Flash);
    EXPECT_FALSE(config->account.max_daily_loss);
    EXPECT_EQ(config->hotkeys, defaults);
}

// Lenient means two things here. Unknown keys are ignored at the top level, inside a table, as a
// nested inline table and inside a hotkey entry. Whole numbers are accepted where a decimal is
// stored, so max_order_quantity = 500 loads as 500.0 and risk = 100 as 100.0.
TEST_F(ConfigFiles, FullFileWithLenientValues) {
    const auto path = write("config.toml", R"(theme = "dark"
unknown_top = 1

[broker]
broker_type = "ibkr"
base_url = "https://demo.example/"
gateway_address = "127.0.0.1:4002"
client_id = 7
market_data_type = 4
ca_file = "/etc/tavrik/ca.pem"
username = "alice"
password = "pw"
extra = { nested = true }

[account]
id = "ACC-1"
allow_live = true
max_order_quantity = 500
max_order_value = 25000.5
max_quote_age_s = 0
max_daily_loss = 500

[tui]
refresh_ms = 250
debug_log = "/tmp/debug.log"
alerts = "both"

[[hotkeys]]
key = "Shift+!"
action = "limit_buy"
quantity = 1
price_offset = -0.05
colour = "red"

[[hotkeys]]
key = "Shift+C"
action = "close_half"

[[hotkeys]]
key = "Shift+B"
action = "bracket_buy"
stop_offset = 0.5
target_offset = 1.25
risk = 100
)");
    const auto config = load_config(path);
    ASSERT_TRUE(config) << config.error().display();
    // The file also holds a login, which loading does read into the config, so the two fields are
    // added to the shared sample before comparing.
    Config expected = full_config();
    expected.broker.username = "alice";
    expected.broker.password = "pw";
    EXPECT_EQ(*config, expected);  // the integer quantity reads as 1.0
}

// Every rejected file names the file and what is wrong, and where when known.
TEST_F(ConfigFiles, RejectedFiles) {
    const std::string broker = "[broker]\nbase_url = \"u\"\n";
    const std::pair<std::string, std::string> cases[] = {
        {"[account]\nallow_live = true\n", "missing field `broker`"},
        {"[broker]\nbroker_type = \"ibkr\"\n", "missing field `base_url` in [broker] at line 1"},
        {"broker = \"x\"\n", "invalid type for `broker` at line 1: expected a table, found a string"},
        {"[broker]\nbase_url = \"u\"\nbroker_type = \"IBKR\"\n",
         "unknown variant `IBKR` for `broker_type` at line 3: expected `dxtrade` or `ibkr`"},
        {broker + "client_id = \"7\"\n", "invalid type for `client_id` at line 3: expected a 32-bit integer, found a string"},
        {broker + "client_id = 2147483648\n", "invalid value for `client_id` at line 3: 2147483648 does not fit a 32-bit integer"},
        {broker + "market_data_type = 5\n", "invalid value for `market_data_type` at line 3: 5 is not between 1 and 4"},
        {broker + "market_data_type = 0\n", "invalid value for `market_data_type` at line 3: 0 is not between 1 and 4"},
        {broker + "market_data_type = \"3\"\n", "invalid type for `market_data_type` at line 3: expected a 32-bit integer"},
        {broker + "base_url2 = 1\nbase_url = \"again\"\n", "at line 4"},
        {broker + "[tui]\nrefresh_ms = -1\n", "invalid type for `refresh_ms` at line 4: expected an unsigned integer, found -1"},
        {broker + "[tui]\nrefresh_ms = 1.5\n", "invalid type for `refresh_ms` at line 4"},
        {broker + "[account]\nallow_live = \"yes\"\n", "invalid type for `allow_live` at line 4: expected a boolean"},
        {broker + "[account]\nmax_order_value = \"1k\"\n", "invalid type for `max_order_value` at line 4: expected a number"},
        {broker + "[account]\nmax_quote_age_s = -1\n",
         "invalid type for `max_quote_age_s` at line 4: expected an unsigned integer, found -1"},
        {broker + "[[hotkeys]]\naction = \"limit_buy\"\n", "missing field `key` in [[hotkeys]] entry 1 at line 3"},
        {broker + "[[hotkeys]]\nkey = \"a\"\naction = \"x\"\n[[hotkeys]]\nkey = \"b\"\n",
         "missing field `action` in [[hotkeys]] entry 2 at line 6"},
        {broker + "[[hotkeys]]\nkey = \"a\"\naction = \"x\"\nquantity = \"1\"\n",
         "invalid type for `quantity` at line 6: expected a number, found a string"},
        {"hotkeys = [1]\n" + broker, "invalid type for `hotkeys` entry 1 at line 1: expected a table, found an integer"},
        {"hotkeys = \"none\"\n" + broker, "invalid type for `hotkeys` at line 1"},
        {"theme = 1\n" + broker, "invalid type for `theme` at line 1: expected a string, found an integer"},
        {broker + "[account]\nmax_daily_loss = -1\n", "invalid value for `max_daily_loss` at line 4: -1 is below 0"},
        {broker + "[tui]\nalerts = \"loud\"\n",
         "unknown variant `loud` for `alerts` at line 4: expected `bell`, `flash`, `both` or `off`"},
        {broker + "[tui]\nalerts = true\n", "invalid type for `alerts` at line 4: expected a string, found a boolean"},
        {broker + "[[hotkeys]]\nkey = \"a\"\naction = \"bracket_buy\"\nstop_offset = \"1\"\n",
         "invalid type for `stop_offset` at line 6: expected a number, found a string"},
        {"[broker\nbase_url = \"u\"\n", "at line 1, column"},
        {"[broker]\nbase_url = \"\xff\"\n", "utf-8"},
        {"# caf\xc3\n" + broker, "utf-8"},
        {"", "missing field `broker`"},
    };
    for (const auto& [text, fragment] : cases) {
        SCOPED_TRACE(text);
        const auto path = write("bad.toml", text);
        const auto config = load_config(path);
        // Fatal, because error() is read just below and would have nothing to return if the file
        // had loaded.
        ASSERT_FALSE(config);
        const std::string prefix = "config error: Failed to parse " + path.string() + ": ";
        const std::string shown = config.error().display();
        // Searching backwards from position 0 can only match at the very start, so this is a test
        // for a prefix. The fragment may stand anywhere after it.
        EXPECT_EQ(shown.rfind(prefix, 0), 0u) << shown;
        EXPECT_NE(shown.find(fragment), std::string::npos) << shown;
    }
}

// bracket_binding_problem returns nothing for a usable binding and otherwise the exact words for
// the user. A stop is required, the size comes from quantity or risk but not both, and offsets and
// sizes must be above zero. Other actions pass unchecked, as the limit_buy row shows.
TEST(ConfigHotkeys, BracketBindingsNeedAStopAndOneSize) {
    // The arguments run quantity, stop, target, risk. price_offset sits between quantity and stop
    // in the struct and is left empty.
    const auto bracket = [](std::optional<double> quantity, std::optional<double> stop, std::optional<double> target,
                            std::optional<double> risk, std::string action = "bracket_sell") {
        return HotkeyBinding{"b", std::move(action), quantity, std::nullopt, stop, target, risk};
    };
    // Giving neither quantity nor risk is allowed, and so is leaving out the target. Numbers
    // appear in the messages without trailing zeros: 0.0 is shown as 0 and -1.0 as -1.
    const std::pair<HotkeyBinding, std::optional<std::string>> cases[] = {
        {bracket(std::nullopt, 0.5, std::nullopt, std::nullopt), std::nullopt},  // quantity 1
        {bracket(10.0, 0.5, 1.0, std::nullopt), std::nullopt},
        {bracket(std::nullopt, 0.5, 1.0, 100.0, "bracket_buy"), std::nullopt},
        {bracket(std::nullopt, std::nullopt, 1.0, 100.0), "stop_offset is required"},
        {bracket(std::nullopt, 0.0, std::nullopt, std::nullopt), "stop_offset 0 is not above 0"},
        {bracket(std::nullopt, -0.5, std::nullopt, std::nullopt), "stop_offset -0.5 is not above 0"},
        {bracket(std::nullopt, 0.5, -1.0, std::nullopt), "target_offset -1 is not above 0"},
        {bracket(5.0, 0.5, std::nullopt, 100.0), "risk and quantity are both given; keep one"},
        {bracket(std::nullopt, 0.5, std::nullopt, 0.0), "risk 0 is not above 0"},
        {bracket(-2.0, 0.5, std::nullopt, std::nullopt), "quantity -2 is not a positive number"},
        {bracket(std::nullopt, std::nullopt, std::nullopt, std::nullopt, "limit_buy"), std::nullopt},
    };
    for (const auto& [binding, problem] : cases) {
        // Both sides are optionals, so a valid binding must give no text at all and a bad one must
        // give exactly this text, not just contain it.
        EXPECT_EQ(bracket_binding_problem(binding), problem) << binding.action;
    }
}

// Each of the two actions needs exactly one of two fields: stop_offset or price for stop_position,
// trail_amount or trail_percent for trail_position. Giving neither and giving both produce the
// same message. Any other action is accepted without these fields.
TEST(ConfigHotkeys, StopBindingsNeedOnePriceOrOneTrail) {
    // Sets the fields by name, because these lie further along the struct than the bracket ones
    // and a positional list would need many empty entries.
    const auto binding = [](std::string action, std::optional<double> offset, std::optional<double> price,
                            std::optional<double> amount, std::optional<double> percent) {
        HotkeyBinding b;
        b.key = "S";
        b.action = std::move(action);
        b.stop_offset = offset;
        b.price = price;
        b.trail_amount = amount;
        b.trail_percent = percent;
        return b;
    };
    const std::optional<double> none;
    // The bounds are exclusive: an offset, price or amount of 0 is refused, and so is a
    // trail_percent of exactly 100, while 1.5 is accepted.
    const std::pair<HotkeyBinding, std::optional<std::string>> cases[] = {
        {binding("stop_position", 0.5, none, none, none), std::nullopt},
        {binding("stop_position", none, 180.0, none, none), std::nullopt},
        {binding("stop_position", none, none, none, none), "give stop_offset or price, one of the two"},
        {binding("stop_position", 0.5, 180.0, none, none), "give stop_offset or price, one of the two"},
        {binding("stop_position", -0.5, none, none, none), "stop_offset -0.5 is not above 0"},
        {binding("stop_position", none, 0.0, none, none), "price 0 is not above 0"},
        {binding("trail_position", none, none, 0.25, none), std::nullopt},
        {binding("trail_position", none, none, none, 1.5), std::nullopt},
        {binding("trail_position", none, none, none, none), "give trail_amount or trail_percent, one of the two"},
        {binding("trail_position", none, none, 0.25, 1.5), "give trail_amount or trail_percent, one of the two"},
        {binding("trail_position", none, none, 0.0, none), "trail_amount 0 is not above 0"},
        {binding("trail_position", none, none, none, 100.0), "trail_percent 100 is not between 0 and 100"},
        {binding("limit_buy", none, none, none, none), std::nullopt},
    };
    for (const auto& [b, problem] : cases) {
        SCOPED_TRACE(b.action);
        EXPECT_EQ(stop_binding_problem(b), problem);
    }
}

// Takes the four stop and trail fields through a full circle: file to Config, Config to text, and
// that text back to an equal Config. A field that the writer forgot would survive the first checks
// and fail only the last one.
TEST_F(ConfigFiles, StopBindingsLoadAndSaveBack) {
    const auto path = write("stops.toml", R"([broker]
base_url = "u"

[[hotkeys]]
key = "Shift+S"
action = "stop_position"
stop_offset = 0.5

[[hotkeys]]
key = "Shift+T"
action = "trail_position"
trail_percent = 1.5

[[hotkeys]]
key = "Shift+U"
action = "trail_position"
trail_amount = 0.25

[[hotkeys]]
key = "Shift+V"
action = "stop_position"
price = 180
)");
    const auto config = load_config(path);
    ASSERT_TRUE(config) << config.error().display();
    ASSERT_EQ(config->hotkeys.size(), 4u);
    EXPECT_EQ(config->hotkeys[0].stop_offset, 0.5);
    EXPECT_EQ(config->hotkeys[1].trail_percent, 1.5);
    EXPECT_EQ(config->hotkeys[2].trail_amount, 0.25);
    // Written as the integer 180 in the file and read as a decimal.
    EXPECT_EQ(config->hotkeys[3].price, 180.0);
    const auto text = serialize_config(*config);
    ASSERT_TRUE(text) << text.error().display();
    // The newline in the searched text matters: it shows that the number ends after 1.5, with no
    // extra digits from the conversion.
    EXPECT_NE(text->find("trail_percent = 1.5\n"), std::string::npos) << *text;
    const auto again = parse_config(*text, "again");
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(*again, *config);
}

// The two failures are told apart. A path that does not exist gets advice on which file to copy
// and where to, while a path that exists but cannot be read gets the system's own reason. A
// directory serves as the unreadable file.
TEST_F(ConfigFiles, MissingOrUnreadableFile) {
    const fs::path missing = dir_ / "nope.toml";
    const auto not_found = load_config(missing);
    ASSERT_FALSE(not_found);
    EXPECT_EQ(not_found.error().display(), "config error: Config file not found: " + missing.string() +
                                               ". Copy config.example.toml to " + missing.string());

    const auto directory = load_config(dir_);
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().display(), "config error: Failed to read " + dir_.string() + ": Is a directory");
}

// Compares the complete text, so table order, key order, blank lines and number format are all
// fixed by it. The login is set beforehand to show that it is left out rather than merely absent.
// Decimals keep a point, 500.0, while integer settings such as client_id do not.
TEST_F(ConfigFiles, SaveWritesTablesAndKeysInFixedOrderWithoutCredentials) {
    Config config = full_config();
    config.broker.username = "alice";
    config.broker.password = "secret";
    const auto text = serialize_config(config);
    ASSERT_TRUE(text) << text.error().display();
    EXPECT_EQ(*text, R"(theme = "dark"

[broker]
broker_type = "ibkr"
base_url = "https://demo.example/"
gateway_address = "127.0.0.1:4002"
client_id = 7
market_data_type = 4
ca_file = "/etc/tavrik/ca.pem"

[account]
id = "ACC-1"
allow_live = true
max_order_quantity = 500.0
max_order_value = 25000.5
max_quote_age_s = 0
max_daily_loss = 500.0

[tui]
refresh_ms = 250
debug_log = "/tmp/debug.log"
alerts = "both"

[[hotkeys]]
key = "Shift+!"
action = "limit_buy"
quantity = 1.0
price_offset = -0.05

[[hotkeys]]
key = "Shift+C"
action = "close_half"

[[hotkeys]]
key = "Shift+B"
action = "bracket_buy"
stop_offset = 0.5
target_offset = 1.25
risk = 100.0
)");
}

// Saves and reloads configs chosen for their awkward values. The one with its hotkeys cleared
// matters most: a file that says nothing about hotkeys loads the seven defaults, so the writer has
// to record the empty list for the result to compare equal.
TEST_F(ConfigFiles, SavedConfigLoadsBackEqual) {
    std::vector<Config> configs(4);
    configs[0].broker.base_url = "u";  // defaults only
    configs[1] = full_config();
    configs[2] = full_config();
    configs[2].hotkeys.clear();  // explicitly none, not the defaults
    // Mixes characters that need escaping in a TOML string with UTF-8 sequences of two and four
    // bytes that must pass through. The spaces after the hex escapes are needed: without the one
    // after \x07, the d of del would be read as another hex digit.
    configs[3].broker.base_url = "quote \" back \\ tab \t newline \n bell \x07 del \x7f \xc3\xa9 \xf0\x9f\x98\x80";
    // The largest value that can be saved, 9223372036854775807. Larger ones are refused, as
    // UnwritableValuesFailWithoutTouchingTheFile shows.
    configs[3].tui.refresh_ms = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    configs[3].broker.client_id = std::numeric_limits<int32_t>::min();
    // Very large and very small quantities test that a number's text form reads back to the same
    // double. The empty key and action show that loading asks only for the fields to be present,
    // not for them to hold text.
    configs[3].hotkeys = {{"k", "limit_buy", 1e16, 0.1}, {"j", "limit_sell", 1e-7, -0.0}, {"", "", 3.0, 123456.789}};
    configs[3].watchlist.symbols = {"AAPL", "BRK \"B\"", "\xc3\xa9"};
    configs[3].tui.chart_style = "blocks";
    configs[3].broker.max_market_data_lines = 7;

    const fs::path path = dir_ / "round.toml";
    // Every pass saves over the same file, so anything left from the longer config before it would
    // show up as a difference.
    for (const auto& config : configs) {
        ASSERT_TRUE(config.save(path.string()));
        const auto loaded = load_config(path);
        ASSERT_TRUE(loaded) << loaded.error().display() << "\n" << read(path);
        EXPECT_EQ(*loaded, config) << read(path);
    }
    EXPECT_NE(read(path).find("hotkeys"), std::string::npos);
}

// Values that TOML cannot hold make save fail with the name of the offending key. The existing
// content, old, is not a configuration at all, so finding it unchanged afterwards shows that
// nothing was written.
TEST_F(ConfigFiles, UnwritableValuesFailWithoutTouchingTheFile) {
    const fs::path path = write("config.toml", "old");
    const std::pair<Config, std::string> cases[] = {
        {[] {
             // The setting is an unsigned 64-bit number but a TOML integer is signed, so the upper
             // half of its range cannot be written.
             Config c;
             c.tui.refresh_ms = std::numeric_limits<uint64_t>::max();
             return c;
         }(),
         "config error: Failed to serialize config: `refresh_ms` = 18446744073709551615 is larger than the largest "
         "TOML integer 9223372036854775807"},
        {[] {
             Config c;
             // The byte \xff never occurs in valid UTF-8, and TOML text must be UTF-8.
             c.broker.base_url = "bad \xff";
             return c;
         }(),
         "config error: Failed to serialize config: `base_url` is not valid UTF-8 text"},
    };
    for (const auto& [config, message] : cases) {
        const auto saved = config.save(path.string());
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().display(), message);
        EXPECT_EQ(read(path), "old");
    }
}

// Covers the path derived from HOME, saving to it when no path is given, and the error when HOME
// is of no use. The last part changes HOME for the process, so it has to come after the checks
// that need a real one.
TEST_F(ConfigFiles, DefaultPathComesFromHome) {
    const auto path = default_config_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir_ / ".config" / "tavrik" / "config.toml");

    // An absent or empty path saves there, creating the directories.
    Config config;
    config.broker.base_url = "u";
    for (const std::optional<std::string>& where : {std::optional<std::string>(), std::optional<std::string>("")}) {
        // Without this the second pass would find the directories made by the first and would not
        // show that an empty path creates them too.
        fs::remove_all(dir_ / ".config");
        ASSERT_TRUE(config.save(where));
        const auto loaded = load_config(*path);
        ASSERT_TRUE(loaded) << loaded.error().display();
        EXPECT_EQ(*loaded, config);
    }

    // A null pointer stands for an unset variable. Unset, empty and non-UTF-8 values of HOME all
    // end in the same error, and save without a path passes that error on unchanged.
    for (const char* home : {static_cast<const char*>(nullptr), "", "/tmp/\xff"}) {
        if (home) setenv("HOME", home, 1);
        else unsetenv("HOME");
        const auto none = default_config_path();
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error().display(), "config error: Cannot determine home directory");
        const auto unsaved = config.save(std::nullopt);
        ASSERT_FALSE(unsaved);
        EXPECT_EQ(unsaved.error().display(), "config error: Cannot determine home directory");
    }
}

// An absolute XDG_CONFIG_HOME wins over HOME, with one exception: if only the folder under HOME
// exists, that one is kept. The folders decide this, not the files, since no config.toml is ever
// created here.
TEST_F(ConfigFiles, DefaultPathFollowsAnAbsoluteXdgConfigHome) {
    const fs::path xdg = dir_ / "xdg";
    struct Case {
        const char* name;
        // Value for XDG_CONFIG_HOME during the case; nullopt means that the variable is not set.
        std::optional<std::string> value;
        std::vector<fs::path> existing;  // directories made first
        fs::path expected;
    };
    const Case cases[] = {
        {"unset", std::nullopt, {}, dir_ / ".config/tavrik/config.toml"},
        {"absolute", xdg.string(), {}, xdg / "tavrik/config.toml"},
        {"relative: ignored", "xdg", {}, dir_ / ".config/tavrik/config.toml"},
        {"empty: ignored", "", {}, dir_ / ".config/tavrik/config.toml"},
        // A configuration from before XDG_CONFIG_HOME was honoured is still found…
        {"only the old folder exists", xdg.string(), {dir_ / ".config/tavrik"}, dir_ / ".config/tavrik/config.toml"},
        // …until the XDG folder holds one.
        {"both exist", xdg.string(), {dir_ / ".config/tavrik", xdg / "tavrik"}, xdg / "tavrik/config.toml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both trees are cleared on every pass because the answer depends on which folders exist,
        // and those made for one case would change the result of the next.
        fs::remove_all(dir_ / ".config");
        fs::remove_all(xdg);
        for (const fs::path& made : c.existing) fs::create_directories(made);
        const ::tavrik::testing::ScopedEnv env("XDG_CONFIG_HOME", c.value);
        const auto path = default_config_path();
        ASSERT_TRUE(path) << path.error().display();
        EXPECT_EQ(*path, c.expected);
    }

    // Without a HOME the XDG directory alone says where.
    const ::tavrik::testing::ScopedEnv env("XDG_CONFIG_HOME", xdg.string());
    unsetenv("HOME");
    const auto path = default_config_path();
    ASSERT_TRUE(path) << path.error().display();
    EXPECT_EQ(*path, xdg / "tavrik/config.toml");
}

// Missing parents are created at any depth, three levels here. When that is impossible the message
// names the directory that could not be made, not the configuration file.
TEST_F(ConfigFiles, SaveCreatesMissingDirectoriesOrSaysWhyNot) {
    Config config;
    config.broker.base_url = "u";
    const fs::path deep = dir_ / "a" / "b" / "c" / "config.toml";
    ASSERT_TRUE(config.save(deep.string()));
    EXPECT_TRUE(fs::is_regular_file(deep));

    // A plain file standing where a directory is needed makes the creation fail.
    const fs::path blocker = write("plain-file", "x");
    const auto saved = config.save((blocker / "config.toml").string());
    ASSERT_FALSE(saved);
    // Only the start is compared, because the words after the colon are the system's reason.
    // text() lacks the "config error: " prefix that display() puts in front.
    EXPECT_EQ(saved.error().text().rfind("Failed to create config directory " + blocker.string() + ": ", 0), 0u)
        << saved.error().text();
}

// A write that fails half-way (here: the file size limit) must leave the old
// file whole and no temporary file behind.
TEST_F(ConfigFiles, FailedWriteLeavesTheOldFileIntact) {
    const std::string old_text = "[broker]\nbase_url = \"old\"\n";
    const fs::path path = write("config.toml", old_text);
    Config config = full_config();

    rlimit saved_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    // By default SIGXFSZ ends the process when a write goes past the limit. Ignored, it lets the
    // write fail with an error that save can report.
    const auto saved_handler = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    rlimit small = saved_limit;
    // 16 bytes is just the theme line and the blank line after it, so the text cannot be written
    // in full.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto saved = config.save(path.string());
    // The limit and the handler belong to the whole process, so both are restored before any
    // assertion. A fatal one would return from here and leave later tests unable to write their
    // files.
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    signal(SIGXFSZ, saved_handler);

    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().display(), "config error: Failed to write " + path.string() + ": File too large");
    EXPECT_EQ(read(path), old_text);
    // The exact listing shows that no temporary file is left beside the old one.
    EXPECT_EQ(files(), std::vector<std::string>{"config.toml"});
}

// The file may have held the platform's login: whatever its mode was, what
// the program writes is its owner's alone, and a wider mode is reported.
TEST_F(ConfigFiles, SaveWritesTheFilePrivateAndFollowsSymbolicLinks) {
    // Pairs the mode before saving with the mode to be reported, if any. Only access by group or
    // others counts as too wide: 0400 also ends up as 0600 but is not reported, since nobody else
    // could read it.
    const struct {
        fs::perms before;
        std::optional<unsigned> narrowed_from;
    } cases[] = {
        {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, 0644},
        {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, 0640},
        {fs::perms::owner_read | fs::perms::owner_write, std::nullopt},
        {fs::perms::owner_read, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.before));
        const fs::path real = write("real.toml", "old");
        // Set after the content is written, because the last case takes away the owner's write
        // permission.
        fs::permissions(real, c.before);
        const fs::path link = dir_ / "config.toml";
        // Removes the link itself, not the file it points to, and does nothing on the first pass.
        // create_symlink would fail if the name were still taken.
        fs::remove(link);
        fs::create_symlink(real, link);

        Config config;
        config.broker.base_url = "u";
        const auto saved = config.save(link.string());
        ASSERT_TRUE(saved) << saved.error().display();
        // Saving must go through to the real file. Renaming a new file onto the link's own path
        // would replace the link and leave the real file with its old content.
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(*load_config(real), config);
        EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(saved->narrowed_from, c.narrowed_from);
        if (c.narrowed_from) {
            // The note names the path given to save, here the link, though the mode belongs to the
            // file behind it. The format pads to four octal digits, so the old mode reads 0644 as
            // chmod users know it.
            EXPECT_EQ(saved->narrowed_note(),
                      fmt::format("{} was mode {:04o}, open to other users: it is now 0600", link.string(),
                                  *c.narrowed_from));
        } else {
            EXPECT_FALSE(saved->narrowed_note());
        }
    }
}

// The file names the platform and the accounts: a new one is its owner's alone.
TEST_F(ConfigFiles, ANewFileIsPrivateUnderTheUsualUmask) {
    // Under this umask a file created with the usual 0666 would become 0644, so a result of 0600
    // has to come from save itself. The umask is process-wide and is put back before anything is
    // asserted.
    const mode_t saved_umask = ::umask(022);
    Config config;
    config.broker.base_url = "u";
    const fs::path path = dir_ / "new/config.toml";
    const auto saved = config.save(path.string());
    ::umask(saved_umask);
    ASSERT_TRUE(saved);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// The file that the "not found" message points at must load, with the defaults it documents.
TEST(ConfigExample, LoadsWithTheDocumentedDefaults) {
    const fs::path example = fs::path(TAVRIK_SOURCE_DIR) / "config.example.toml";
    const auto config = load_config(example);
    ASSERT_TRUE(config) << config.error().display();
    Config expected;
    // The address is a sample that the example may choose freely, so it is copied over and only
    // required not to be empty. The watchlist is the one other setting expected to differ from a
    // default-built Config.
    expected.broker.base_url = config->broker.base_url;
    expected.watchlist.symbols = {"AAPL", "MSFT", "NVDA", "TSLA", "SPY"};
    EXPECT_EQ(*config, expected);
    EXPECT_FALSE(config->broker.base_url.empty());
}

// Adds an empty private key ring to the temporary home, so that stored credentials can be checked
// without any left by an earlier test.
class CredentialMigration : public ConfigFiles {
protected:
    // The home directory comes first, then the key ring. If the ring cannot be cleared the test
    // fails here, before its body stores anything.
    void SetUp() override {
        ConfigFiles::SetUp();
        ASSERT_TRUE(::tavrik::testing::clear_private_keyring()) << "no private key ring";
    }
};

// Follows a complete login through all three places: gone from the Config in memory, present in
// the key store and gone from the file. The refresh_ms setting shows that the rest of the
// configuration survives the rewrite.
TEST_F(CredentialMigration, MovesBothCredentialsIntoTheKeyStoreAndRewritesTheFile) {
    const fs::path path = write("config.toml",
                                "[broker]\nbase_url = \"u\"\nusername = \"alice\"\npassword = \"s3cret\"\n"
                                "[tui]\nrefresh_ms = 5\n");
    // Not const, because migrate_credentials clears the two fields in the object it is given.
    auto config = load_config(path);
    ASSERT_TRUE(config);

    migrate_credentials(*config, path);

    EXPECT_FALSE(config->broker.username.has_value());
    EXPECT_FALSE(config->broker.password.has_value());
    const auto stored = load_credentials();
    ASSERT_TRUE(stored) << stored.error().display();
    EXPECT_EQ(stored->username, "alice");
    EXPECT_EQ(stored->password, "s3cret");

    const std::string text = read(path);
    EXPECT_EQ(text.find("alice"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    const auto reloaded = load_config(path);
    ASSERT_TRUE(reloaded);
    // The config in memory and the rewritten file must agree after the migration, so a later start
    // sees the same settings as this one.
    EXPECT_EQ(*reloaded, *config);
    EXPECT_EQ(reloaded->tui.refresh_ms, 5u);
}

// The file that held the login in the clear, readable by everyone: rewritten
// 0600, and the words for it returned once (main writes them on standard
// error). A second start finds nothing to migrate and says nothing.
TEST_F(CredentialMigration, NarrowsAFileOthersCouldReadAndSaysSo) {
    const fs::path path = write("config.toml", "[broker]\nbase_url = \"u\"\nusername = \"a\"\npassword = \"b\"\n");
    // The mode is set explicitly, so the 0644 in the expected message does not depend on the umask
    // under which the tests run.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    auto config = load_config(path);
    ASSERT_TRUE(config);

    EXPECT_EQ(migrate_credentials(*config, path),
              path.string() + " was mode 0644, open to other users: it is now 0600");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    auto again = load_config(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(migrate_credentials(*again, path), std::nullopt);
}

// Anything short of a complete login is dropped from memory; the file and the
// key store stay as they were.
TEST_F(CredentialMigration, IncompleteLoginLeavesFileAndKeyStoreAlone) {
    // Covers each half missing, each half empty, and no login at all. An empty string counts as
    // missing.
    const std::string cases[] = {
        "password = \"s3cret\"\n",
        "username = \"alice\"\n",
        "username = \"\"\npassword = \"s3cret\"\n",
        "username = \"alice\"\npassword = \"\"\n",
        "",
    };
    for (const auto& credentials : cases) {
        SCOPED_TRACE(credentials);
        // A Config does not hold comments, so a rewrite would lose this first line. Finding the
        // text unchanged, comment included, shows that the file was not saved again.
        const std::string text = "# hand-written\n[broker]\nbase_url = \"u\"\n" + credentials;
        const fs::path path = write("config.toml", text);
        auto config = load_config(path);
        ASSERT_TRUE(config);

        migrate_credentials(*config, path);

        EXPECT_FALSE(config->broker.username.has_value());
        EXPECT_FALSE(config->broker.password.has_value());
        EXPECT_EQ(read(path), text);
        // The key ring is cleared once per test and not per case, so this also shows that no
        // earlier case stored anything.
        EXPECT_FALSE(load_credentials());
    }
}

// The file is rewritten where it was loaded from, even when its name is not
// UTF-8, never at the default path.
TEST_F(CredentialMigration, RewritesTheLoadedFileWhateverItsName) {
    // The byte \xff makes the name invalid as UTF-8 but legal as a Linux file name, so the path
    // has to reach the writer as raw bytes.
    const fs::path path = write("conf\xff.toml", "[broker]\nbase_url = \"u\"\nusername = \"a\"\npassword = \"b\"\n");
    auto config = load_config(path);
    ASSERT_TRUE(config);
    migrate_credentials(*config, path);
    EXPECT_EQ(read(path).find("username"), std::string::npos);
    // Saving to the default path would have created this directory under the temporary HOME.
    EXPECT_FALSE(fs::exists(dir_ / ".config"));
}

}  // namespace
}  // namespace tavrik
