#include "tui/order_logger.h"

#include <pthread.h>
#include <malloc.h>
#include <sqlite3.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/json.h"
#include "tui/debug_log.h"
#include "tui/home_dir.h"

namespace tavrik::tui {
namespace {

constexpr const char* kWalMode = "PRAGMA journal_mode=WAL;";
// With a write-ahead log, NORMAL syncs at checkpoints instead of at every
// commit: the database stays consistent after any crash, and a commit costs
// no disk flush — with FULL, one flush per order capped the log at a few
// hundred orders a second on an ordinary disk.
constexpr const char* kSyncNormal = "PRAGMA synchronous=NORMAL;";
constexpr const char* kSmallCache = "PRAGMA cache_size=-128";  // KiB
// Orders written between two hand-backs of freed memory to the system.
constexpr size_t kTrimAfterOrders = 1000;

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS orders ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " logged_at TEXT NOT NULL DEFAULT (datetime('now')),"
    " account_id TEXT,"
    " order_id TEXT,"
    " order_chain_id TEXT,"
    " version INTEGER,"
    " instrument TEXT,"
    " side TEXT,"
    " order_type TEXT,"
    " status TEXT,"
    " final_status INTEGER,"
    " quantity REAL,"
    " limit_price REAL,"
    " average_price REAL,"
    " filled_quantity REAL,"
    " tif TEXT,"
    " issue_time TEXT,"
    " transaction_time TEXT,"
    " raw_json TEXT,"
    " UNIQUE(order_id, version))";

constexpr const char* kInsert =
    "INSERT OR REPLACE INTO orders ("
    "account_id, order_id, order_chain_id, version, instrument, side, order_type, status,"
    " final_status, quantity, limit_price, average_price, filled_quantity, tif, issue_time,"
    " transaction_time, raw_json"
    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStmt {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Stmt = std::unique_ptr<sqlite3_stmt, FinalizeStmt>;

Error db_error(const char* what, sqlite3* db) {
    return Error::io(fmt::format("{}: {}", what, db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

// Counts the logger threads still running, so the program can let them
// finish their queue before it exits. Never destroyed (threads are detached).
struct LiveLoggers {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};
LiveLoggers& live_loggers() {
    static auto* live = new LiveLoggers;
    return *live;
}

int bind_text(sqlite3_stmt* stmt, int index, std::string_view text) {
    return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}
int bind_text(sqlite3_stmt* stmt, int index, const Text& value) {
    return value ? bind_text(stmt, index, *value) : sqlite3_bind_null(stmt, index);
}
int bind_real(sqlite3_stmt* stmt, int index, std::optional<double> value) {
    return value ? sqlite3_bind_double(stmt, index, *value) : sqlite3_bind_null(stmt, index);
}
int bind_int(sqlite3_stmt* stmt, int index, std::optional<int64_t> value) {
    return value ? sqlite3_bind_int64(stmt, index, *value) : sqlite3_bind_null(stmt, index);
}

std::string compact_json(const Order& order) {
    try {
        return order_to_json(order);
    } catch (const std::exception&) {
        return {};
    }
}

// Binds one order to the INSERT's seventeen parameters, in column order.
int bind_order(sqlite3_stmt* stmt, const std::string& account_id, const Order& order) {
    const std::optional<int64_t> final_status =
        order.finalStatus ? std::optional<int64_t>(*order.finalStatus ? 1 : 0) : std::nullopt;
    const std::string raw_json = compact_json(order);
    const int results[] = {
        bind_text(stmt, 1, std::string_view(account_id)),
        bind_text(stmt, 2, order.orderId),
        bind_text(stmt, 3, order.orderChainId),
        bind_int(stmt, 4, order.version),
        bind_text(stmt, 5, order.instrument),
        bind_text(stmt, 6, order.side),
        bind_text(stmt, 7, order.type),
        bind_text(stmt, 8, order.status),
        bind_int(stmt, 9, final_status),
        bind_real(stmt, 10, order.quantity),
        bind_real(stmt, 11, order.limitPrice),
        bind_real(stmt, 12, order.averagePrice),
        bind_real(stmt, 13, order.filledQuantity),
        bind_text(stmt, 14, order.tif),
        bind_text(stmt, 15, order.issueTime),
        bind_text(stmt, 16, order.transactionTime),
        bind_text(stmt, 17, std::string_view(raw_json)),
    };
    for (int rc : results) {
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

// Writes the orders of one message, each insert its own transaction. A
// failed order is skipped and the others are still written.
void write_orders(sqlite3* db, Stmt& insert, const LogEvent::Orders& event) {
    if (!insert) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v3(db, kInsert, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            debug_log("order log: {}", db_error("Failed to prepare insert", db).text());
            return;
        }
        insert.reset(raw);
    }
    for (const Order& order : event.orders) {
        sqlite3_stmt* stmt = insert.get();
        int rc = bind_order(stmt, event.account_id, order);
        if (rc == SQLITE_OK) rc = sqlite3_step(stmt) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
        if (rc != SQLITE_OK) {
            debug_log("order log: insert of order {} failed: {}", order.orderId.value_or("?"), sqlite3_errmsg(db));
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
}

void run_logger(std::filesystem::path db, Receiver<LogEvent> events) {
    pthread_setname_np(pthread_self(), "order-logger");
    // Nothing of the logger is shown on screen; a database that cannot be
    // opened or set up is said in the debug log.
    if (const Status ended = logger_thread(std::move(db), std::move(events)); !ended) {
        debug_log("order log: {}", ended.error().display());
    }
    auto& live = live_loggers();
    std::lock_guard lock(live.mutex);
    --live.running;
    live.idle.notify_all();
}

}  // namespace

std::filesystem::path order_db_path() { return data_dir() / "orders.db"; }

Status logger_thread(std::filesystem::path path, Receiver<LogEvent> events) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Error::io(fmt::format("Failed to create DB directory: {}", ec.message()));

    sqlite3* raw = nullptr;
    const int open_rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Db db(raw);
    if (open_rc != SQLITE_OK) return db_error("Failed to open orders DB", db.get());
    sqlite3_busy_timeout(db.get(), 5000);
    // One statement at a time on one thread: the connection's pool of small
    // allocations (about 120 KiB held for its whole life) buys nothing here.
    (void)sqlite3_db_config(db.get(), SQLITE_DBCONFIG_LOOKASIDE, nullptr, 0, 0);
    if (sqlite3_exec(db.get(), kWalMode, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return db_error("Failed to set WAL mode", db.get());
    }
    // Only speed depends on this; a failure leaves the slower default.
    (void)sqlite3_exec(db.get(), kSyncNormal, nullptr, nullptr, nullptr);
    if (sqlite3_exec(db.get(), kCreateTable, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return db_error("Failed to create orders table", db.get());
    }

    // The log only appends and upserts by key: a small page cache does.
    (void)sqlite3_exec(db.get(), kSmallCache, nullptr, nullptr, nullptr);

    Stmt insert;  // declared after db: finalized before the connection closes
    size_t written_since_trim = 0;
    std::optional<LogEvent> event = events.recv();
    while (event) {
        if (std::holds_alternative<LogEvent::Shutdown>(event->value)) break;
        const auto& orders = std::get<LogEvent::Orders>(event->value);
        write_orders(db.get(), insert, orders);
        written_since_trim += orders.orders.size();
        event.reset();
        if (events.try_recv(event) == RecvStatus::Value) continue;
        // Caught up: every copy handed over is freed. After a busy stretch
        // give that memory back to the system, or a day of ten thousand
        // orders would leave the terminal holding the peak of its backlog.
        if (written_since_trim >= kTrimAfterOrders) {
            malloc_trim(0);
            written_since_trim = 0;
        }
        event = events.recv();
    }
    return {};
}

std::optional<OrderLogger> OrderLogger::start() { return start_at(order_db_path()); }

std::optional<OrderLogger> OrderLogger::start_at(std::filesystem::path db) {
    auto [sender, receiver] = make_channel<LogEvent>();
    auto& live = live_loggers();
    {
        std::lock_guard lock(live.mutex);
        ++live.running;
    }
    try {
        std::thread(run_logger, std::move(db), std::move(receiver)).detach();
    } catch (const std::system_error& e) {
        {
            std::lock_guard lock(live.mutex);
            --live.running;
        }
        debug_log("order logger failed: {}", fmt::format("Failed to spawn order-logger thread: {}", e.what()));
        return std::nullopt;
    }
    return OrderLogger(std::move(sender));
}

void OrderLogger::log_orders(const std::string& account_id, std::vector<Order> orders) const {
    if (orders.empty()) return;
    (void)sender_.send(LogEvent{LogEvent::Orders{account_id, std::move(orders)}});
}

void OrderLogger::stop() const { (void)sender_.send(LogEvent{LogEvent::Shutdown{}}); }

bool wait_for_order_loggers(std::chrono::milliseconds limit) {
    auto& live = live_loggers();
    std::unique_lock lock(live.mutex);
    return live.idle.wait_for(lock, limit, [&] { return live.running == 0; });
}

}  // namespace tavrik::tui
