// The daily loss lock survives a restart: a reached lock is written beside
// the order log and read back; a file that is not one is an error to say,
// never a lock silently lifted or made up.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"
#include "tui/app.h"
#include "tui/loss_latch_file.h"

namespace tavrik::tui {
namespace {

using tavrik::testing::TempDir;

void write(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

TEST(LossLatchFile, AReachedLockIsReadBackAsItWasWritten) {
    TempDir dir;
    const auto file = dir / "loss-lock";
    auto none = read_loss_latch(file);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none) << "no file, no lock";

    ASSERT_TRUE(save_loss_latch(file, LossLatch{20456, std::nullopt, false}));
    EXPECT_FALSE(std::filesystem::exists(file)) << "an unlocked day is not kept";

    const LossLatch locked{20456, 512.25, true};
    ASSERT_TRUE(save_loss_latch(file, locked));
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto read = read_loss_latch(file);
    ASSERT_TRUE(read) << read.error().display();
    ASSERT_TRUE(*read);
    EXPECT_EQ(**read, locked);
}

TEST(LossLatchFile, AFileThatIsNotALockIsAnError) {
    TempDir dir;
    const auto file = dir / "loss-lock";
    for (const char* text : {"", "day 20456\n", "limit 500\n", "day x\nlimit 500\n", "day 20456\nlimit -5\n",
                             "day 20456\nlimit nan\n", "day 20456\nlimit 500\nmood calm\n", "day 2045"}) {
        write(file, text);
        auto read = read_loss_latch(file);
        EXPECT_FALSE(read) << '"' << text << "\" read as a lock";
        if (!read) {
            EXPECT_NE(read.error().display().find(file.string()), std::string::npos) << "names the file";
        }
    }
}

// The lock a session reached is the next session's on the same trading day,
// though its P&L is back above the limit; the day after, it is gone.
TEST(LossLatchFile, ARestartOnTheSameDayIsLockedToo) {
    TempDir dir;
    const auto file = dir / "data" / "loss-lock";
    auto now = std::chrono::sys_days{std::chrono::year{2027} / 1 / 4} + std::chrono::hours{15};
    const auto session = [&](double day_pnl) {
        Config config;
        config.account.max_daily_loss = 500;
        auto app = std::make_unique<App>(config);
        app->clock = [&] { return now; };
        app->risk.latch_file = file;
        auto kept = read_loss_latch(file);  // as the program does at start
        EXPECT_TRUE(kept) << kept.error().display();
        if (kept && *kept) app->risk.loss_latch = **kept;
        AccountMetrics metrics;
        metrics.dayNetPl = day_pnl;
        app->state.metrics = metrics;
        app->note_loss_lock();
        return app;
    };
    EXPECT_FALSE(session(-100)->loss_locked());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(session(-600)->loss_locked());
    EXPECT_TRUE(std::filesystem::exists(file)) << "the data directory is made for it";
    EXPECT_TRUE(session(+50)->loss_locked()) << "restarted the same day";
    now += std::chrono::hours{24};
    EXPECT_FALSE(session(+50)->loss_locked()) << "the next trading day starts unlocked";
}

}  // namespace
}  // namespace tavrik::tui
