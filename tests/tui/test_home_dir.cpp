// Where the front-end keeps its files: the order log under the data
// directory ($XDG_DATA_HOME/tavrik, else ~/.local/share/tavrik), the
// captured standard error under $XDG_STATE_HOME/tavrik, else beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_home.h"
#include "tui/home_dir.h"
#include "tui/order_logger.h"

namespace tavrik::test {
namespace {

namespace fs = std::filesystem;
using ::tavrik::testing::ScopedEnv;

TEST(HomeDir, DataAndStateFollowAbsoluteXdgDirectories) {
    const ::tavrik::testing::TempHome home;
    const fs::path h = home.path();
    const fs::path old_data = h / ".local/share/tavrik";
    struct Case {
        const char* name;
        std::optional<std::string> data_home;
        std::optional<std::string> state_home;
        std::vector<fs::path> existing;  // directories made first
        fs::path db;
        fs::path stderr_log;
    };
    const Case cases[] = {
        {"neither set", std::nullopt, std::nullopt, {}, old_data / "orders.db", old_data / "stderr.log"},
        {"both set", (h / "data").string(), (h / "state").string(), {},
         h / "data/tavrik/orders.db", h / "state/tavrik/stderr.log"},
        {"only the state", std::nullopt, (h / "state").string(), {}, old_data / "orders.db",
         h / "state/tavrik/stderr.log"},
        // Without XDG_STATE_HOME the log stays beside the order log, wherever that is.
        {"only the data", (h / "data").string(), std::nullopt, {}, h / "data/tavrik/orders.db",
         h / "data/tavrik/stderr.log"},
        {"relative values are ignored", "data", "state", {}, old_data / "orders.db", old_data / "stderr.log"},
        {"empty values are ignored", "", "", {}, old_data / "orders.db", old_data / "stderr.log"},
        // The order log a trader has stays his until the XDG folder holds one.
        {"an order log from before", (h / "data").string(), std::nullopt, {old_data}, old_data / "orders.db",
         old_data / "stderr.log"},
        {"both folders exist", (h / "data").string(), std::nullopt, {old_data, h / "data/tavrik"},
         h / "data/tavrik/orders.db", h / "data/tavrik/stderr.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(h / ".local");
        fs::remove_all(h / "data");
        for (const fs::path& made : c.existing) fs::create_directories(made);
        const ScopedEnv data("XDG_DATA_HOME", c.data_home);
        const ScopedEnv state("XDG_STATE_HOME", c.state_home);
        EXPECT_EQ(tui::order_db_path(), c.db);
        EXPECT_EQ(tui::stderr_log_path(), c.stderr_log);
    }
}

}  // namespace
}  // namespace tavrik::test
