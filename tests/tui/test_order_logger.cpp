// The order log on a real SQLite file in a private directory.

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/json.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"
#include "tui/debug_log.h"
#include "tui/order_logger.h"

namespace tavrik::tui {
namespace {

using Row = std::map<std::string, std::optional<std::string>>;

// Reads every row of a query as column name → text (absent for NULL).
std::vector<Row> query(const std::filesystem::path& db_path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<Row> rows;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << db_path;
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
        Row row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const auto* text = sqlite3_column_text(stmt, i);
            row[sqlite3_column_name(stmt, i)] =
                text != nullptr ? std::optional<std::string>(reinterpret_cast<const char*>(text)) : std::nullopt;
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

Order order(std::optional<std::string> id, std::optional<int64_t> version) {
    Order o;
    o.orderId = std::move(id);
    o.version = version;
    return o;
}

class OrderLog : public ::testing::Test {
protected:
    // Runs the logger body on this thread over the given messages; it
    // returns once it has written them all and the channel is closed.
    Status log(std::vector<LogEvent> events) {
        auto [sender, receiver] = make_channel<LogEvent>();
        for (auto& event : events) sender.send(std::move(event));
        { auto gone = std::move(sender); }
        return logger_thread(db_path, std::move(receiver));
    }
    static LogEvent orders(std::string account, std::vector<Order> list) {
        return LogEvent{LogEvent::Orders{std::move(account), std::move(list)}};
    }
    size_t count() { return query(db_path, "SELECT id FROM orders").size(); }

    testing::TempDir dir;
    std::filesystem::path db_path = dir / "nested/dirs/orders.db";
};

TEST_F(OrderLog, CreatesTheTableInWalModeWithItsColumnsInOrder) {
    ASSERT_TRUE(log({}).ok());
    EXPECT_EQ(query(db_path, "PRAGMA journal_mode")[0]["journal_mode"], "wal");
    std::vector<std::string> columns;
    for (auto& row : query(db_path, "PRAGMA table_info(orders)")) columns.push_back(*row["name"]);
    EXPECT_EQ(columns, (std::vector<std::string>{"id", "logged_at", "account_id", "order_id", "order_chain_id",
                                                 "version", "instrument", "side", "order_type", "status",
                                                 "final_status", "quantity", "limit_price", "average_price",
                                                 "filled_quantity", "tif", "issue_time", "transaction_time",
                                                 "raw_json"}));
}

TEST_F(OrderLog, UpsertsByOrderIdAndVersion) {
    Order first = order("123", 4);
    first.status = "WORKING";
    Order again = first;
    again.status = "FILLED";
    ASSERT_TRUE(log({orders("A1", {first}), orders("A1", {again})}).ok());
    auto rows = query(db_path, "SELECT order_id, version, status FROM orders");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["status"], "FILLED");

    ASSERT_TRUE(log({orders("A1", {order("123", 5)})}).ok());  // same file, a later session
    EXPECT_EQ(count(), 2u);

    // Without a version (or id) nothing is unique: every change logged adds
    // a row (a report repeated unchanged adds none, see below).
    const auto unversioned = [](const char* status) {
        Order o = order("777", std::nullopt);
        o.status = status;
        return o;
    };
    ASSERT_TRUE(log({orders("A1", {unversioned("PENDING")}), orders("A1", {unversioned("WORKING")}),
                     orders("A1", {unversioned("FILLED"), order(std::nullopt, std::nullopt)})})
                    .ok());
    EXPECT_EQ(query(db_path, "SELECT id FROM orders WHERE order_id = '777'").size(), 3u);
    EXPECT_EQ(count(), 6u);
}

TEST_F(OrderLog, StoresFieldsAsColumnsAndAbsentOnesAsNull) {
    Order full = order("9", 2);
    full.account = "order's own account";
    full.orderChainId = "chain-9";
    full.instrument = "AAPL";
    full.side = "BUY";
    full.type = "LIMIT";
    full.status = "WORKING";
    full.finalStatus = false;
    full.quantity = 10;
    full.limitPrice = 187.25;
    full.averagePrice = 187.5;
    full.filledQuantity = 4;
    full.tif = "DAY";
    full.issueTime = "2024-05-01T13:45:07Z";
    full.transactionTime = "2024-05-01T13:45:09Z";
    Order done = order("10", 1);
    done.finalStatus = true;
    const Order bare = order("11", 1);

    ASSERT_TRUE(log({orders("ACC-1", {full, done, bare})}).ok());
    auto rows = query(db_path, "SELECT * FROM orders ORDER BY id");
    ASSERT_EQ(rows.size(), 3u);
    Row& r = rows[0];
    EXPECT_EQ(r["account_id"], "ACC-1");  // the message's account, not the order's
    EXPECT_EQ(r["order_chain_id"], "chain-9");
    EXPECT_EQ(r["instrument"], "AAPL");
    EXPECT_EQ(r["side"], "BUY");
    EXPECT_EQ(r["order_type"], "LIMIT");
    EXPECT_EQ(r["status"], "WORKING");
    EXPECT_EQ(r["final_status"], "0");
    EXPECT_EQ(r["quantity"], "10.0");
    EXPECT_EQ(r["limit_price"], "187.25");
    EXPECT_EQ(r["average_price"], "187.5");
    EXPECT_EQ(r["filled_quantity"], "4.0");
    EXPECT_EQ(r["tif"], "DAY");
    EXPECT_EQ(r["issue_time"], "2024-05-01T13:45:07Z");
    EXPECT_EQ(r["transaction_time"], "2024-05-01T13:45:09Z");
    EXPECT_EQ(r["raw_json"], order_to_json(full));
    EXPECT_TRUE(r["logged_at"].has_value());
    EXPECT_EQ(rows[1]["final_status"], "1");

    for (const char* column : {"order_chain_id", "instrument", "side", "order_type", "status", "final_status",
                               "quantity", "limit_price", "average_price", "filled_quantity", "tif", "issue_time",
                               "transaction_time"}) {
        EXPECT_EQ(rows[2][column], std::nullopt) << column;
    }
    EXPECT_EQ(rows[2]["raw_json"], order_to_json(bare));
}

TEST_F(OrderLog, AFileThatIsNotADatabaseEndsTheThreadAndNothingElse) {
    std::filesystem::create_directories(db_path.parent_path());
    std::ofstream(db_path) << std::string(4096, 'x');
    const Status status = log({orders("A", {order("1", 1)})});
    EXPECT_FALSE(status.ok());

    // Through the front-end's logger: sends after the thread is gone are
    // dropped, nothing blocks, the thread does not linger, and the debug log
    // says why it ended.
    const std::filesystem::path debug_file = dir / "debug.log";
    init_debug_log(debug_file.string());
    auto logger = OrderLogger::start_at(db_path);
    ASSERT_TRUE(logger.has_value());
    EXPECT_TRUE(wait_for_order_loggers(std::chrono::seconds(30)));
    logger->log_orders("A", {order("1", 1)});
    logger->stop();
    std::ifstream in(debug_file);
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(logged.rfind("order log: ", 0), 0u) << logged;
    EXPECT_NE(logged.find("Failed to "), std::string::npos) << logged;
}

TEST_F(OrderLog, UnwritableDirectoryFailsAtStart) {
    std::ofstream(dir / "file") << "not a directory";
    db_path = dir / "file/orders.db";
    const Status status = log({});
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().text().find("Failed to create DB directory: "), std::string::npos)
        << status.error().text();
}

TEST_F(OrderLog, BackgroundLoggerWritesWhatItWasHandedBeforeStopping) {
    auto logger = OrderLogger::start_at(db_path);
    ASSERT_TRUE(logger.has_value());
    std::vector<Order> batch;
    for (int i = 0; i < 50; ++i) batch.push_back(order(std::to_string(i), 1));
    logger->log_orders("A", batch);
    logger->log_orders("A", {});  // nothing to send
    logger->log_orders("B", {order("50", 1)});
    logger->stop();
    logger->log_orders("C", {order("51", 1)});  // after the stop message: never written
    ASSERT_TRUE(wait_for_order_loggers(std::chrono::seconds(30)));
    EXPECT_EQ(count(), 51u);
    EXPECT_EQ(query(db_path, "SELECT id FROM orders WHERE account_id = 'C'").size(), 0u);
}

// Another program (the sqlite3 shell, a backup) holding the write lock.
class WriteLock {
public:
    explicit WriteLock(const std::filesystem::path& path) {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }
    ~WriteLock() { release(); }
    void release() {
        if (db_ == nullptr) return;
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
};

// Short waits, so that a lock held for a moment outlasts many busy waits.
constexpr OrderLogTimings kQuick{std::chrono::milliseconds(50), std::chrono::milliseconds(5),
                                 std::chrono::milliseconds(40)};

Order versioned(const std::string& id, int64_t version, const std::string& status) {
    Order o = order(id, version);
    o.status = status;
    return o;
}

// Orders that arrive while another connection holds the write lock for far
// longer than the busy wait are kept and written, oldest first, once it is
// let go; a report of an order whose earlier write failed is not taken as
// already written.
TEST_F(OrderLog, OrdersSurviveALockHeldLongerThanTheBusyWait) {
    ASSERT_TRUE(log({}).ok());  // the database exists, as after an earlier session
    ASSERT_TRUE(wait_for_order_loggers(std::chrono::seconds(30)));  // no other logger counts meanwhile
    const OrderLogBacklog before = order_log_backlog();
    WriteLock lock(db_path);
    auto logger = OrderLogger::start_at(db_path, kQuick);
    ASSERT_TRUE(logger.has_value());
    logger->log_orders("A1", {versioned("1", 1, "PENDING")});
    ASSERT_TRUE(testing::eventually([&] { return order_log_backlog().failed_writes >= before.failed_writes + 3; }));
    logger->log_orders("A1", {versioned("1", 1, "PENDING")});  // the same report again
    logger->log_orders("A1", {versioned("1", 2, "WORKING"), versioned("2", 1, "PENDING")});
    logger->log_orders("A1", {versioned("1", 3, "FILLED")});
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(order_log_backlog().unwritten, before.unwritten + 5);
    EXPECT_NE(order_log_backlog().last_error.find("locked"), std::string::npos) << order_log_backlog().last_error;

    lock.release();
    logger->stop();
    ASSERT_TRUE(wait_for_order_loggers(std::chrono::seconds(30)));
    std::vector<std::string> rows;
    for (auto& row : query(db_path, "SELECT order_id, version, status FROM orders ORDER BY id")) {
        rows.push_back(*row["order_id"] + "@" + *row["version"] + " " + *row["status"]);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"1@1 PENDING", "1@2 WORKING", "2@1 PENDING", "1@3 FILLED"}));
    EXPECT_EQ(order_log_backlog().unwritten, before.unwritten);
}

// A database that cannot be opened yet (locked while the table is made)
// is opened later, and the orders are still written.
TEST_F(OrderLog, ADatabaseLockedAtStartIsOpenedLater) {
    std::filesystem::create_directories(db_path.parent_path());
    ASSERT_TRUE(wait_for_order_loggers(std::chrono::seconds(30)));  // no other logger counts meanwhile
    WriteLock lock(db_path);  // a new, empty file, locked before the table exists
    auto [sender, receiver] = make_channel<LogEvent>();
    sender.send(orders("A1", {order("1", 1)}));
    std::thread thread([&, rx = std::move(receiver)]() mutable { EXPECT_TRUE(logger_thread(db_path, std::move(rx), kQuick).ok()); });
    const OrderLogBacklog before = order_log_backlog();
    EXPECT_TRUE(testing::eventually([&] { return order_log_backlog().failed_writes >= before.failed_writes + 2; }));
    lock.release();
    { auto gone = std::move(sender); }
    thread.join();
    EXPECT_EQ(count(), 1u);
}

// The thread writes each order's row once per content: a report it already
// wrote, as it was, is skipped; any change is written.
TEST_F(OrderLog, AReportAlreadyWrittenAsItIsAddsNoRow) {
    Order o = order("5", std::nullopt);  // no version: every write adds a row
    o.orderChainId = "chain-5";
    Order filled = o;
    filled.status = "FILLED";
    ASSERT_TRUE(log({orders("A1", {o}), orders("A1", {o}), orders("A1", {filled}), orders("A2", {filled})}).ok());
    EXPECT_EQ(count(), 3u);  // the second report of `o` was no news; another account is
}

// Files of the log are for their owner alone, whatever the umask.
TEST_F(OrderLog, DirectoryAndFilesArePrivateUnderTheUsualUmask) {
    const mode_t saved = ::umask(022);
    ASSERT_TRUE(log({orders("A1", {order("1", 1)})}).ok());
    // The -wal and -shm files exist while a connection is open.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &reader, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "SELECT count(*) FROM orders", nullptr, nullptr, nullptr), SQLITE_OK);
    ::umask(saved);
    auto mode = [](const std::filesystem::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    };
    EXPECT_EQ(mode(dir / "nested"), 0700u);
    EXPECT_EQ(mode(dir / "nested/dirs"), 0700u);
    EXPECT_EQ(mode(db_path), 0600u);
    EXPECT_EQ(mode(db_path.string() + "-wal"), 0600u);
    EXPECT_EQ(mode(db_path.string() + "-shm"), 0600u);
    sqlite3_close(reader);
}

TEST(OrderLogger, EmptyListSendsNothing) {
    auto [sender, receiver] = make_channel<LogEvent>();
    const OrderLogger logger(sender);
    logger.log_orders("A", {});
    std::optional<LogEvent> got;
    EXPECT_EQ(receiver.try_recv(got), RecvStatus::Empty);
    logger.log_orders("A", {order("1", 1)});
    ASSERT_EQ(receiver.try_recv(got), RecvStatus::Value);
    const auto& sent = std::get<LogEvent::Orders>(got->value);
    EXPECT_EQ(sent.account_id, "A");
    EXPECT_EQ(sent.orders.size(), 1u);
}

TEST(OrderLogger, DatabaseLivesUnderHomeOrTheWorkingDirectory) {
    const char* saved = std::getenv("HOME");
    const std::optional<std::string> home = saved ? std::optional<std::string>(saved) : std::nullopt;
    struct Case {
        std::optional<std::string> home;
        std::string expected;
    };
    const Case cases[] = {
        {"/home/u", "/home/u/.local/share/tavrik/orders.db"},
        {std::nullopt, "./.local/share/tavrik/orders.db"},
        {"/home/\xff", "./.local/share/tavrik/orders.db"},  // not UTF-8
    };
    for (const Case& c : cases) {
        if (c.home) ::setenv("HOME", c.home->c_str(), 1);
        else ::unsetenv("HOME");
        EXPECT_EQ(order_db_path().string(), c.expected);
    }
    if (home) ::setenv("HOME", home->c_str(), 1);
    else ::unsetenv("HOME");
}

}  // namespace
}  // namespace tavrik::tui
