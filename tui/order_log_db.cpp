#include "tui/order_log_db.h"

#include <fmt/format.h>

#include "tui/private_files.h"

namespace tavrik::tui {
namespace {

constexpr const char* kWalMode = "PRAGMA journal_mode=WAL;";
// With a write-ahead log, NORMAL syncs at checkpoints instead of at every
// commit: the database stays consistent after any crash, and a commit costs
// no disk flush — with FULL, one flush per order capped the log at a few
// hundred orders a second on an ordinary disk.
constexpr const char* kSyncNormal = "PRAGMA synchronous=NORMAL;";
constexpr const char* kSmallCache = "PRAGMA cache_size=-128";  // KiB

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

// Binds one order to the INSERT's seventeen parameters, in column order.
int bind_order(sqlite3_stmt* stmt, std::string_view account_id, const Order& order, std::string_view raw_json) {
    const std::optional<int64_t> final_status =
        order.finalStatus ? std::optional<int64_t>(*order.finalStatus ? 1 : 0) : std::nullopt;
    const int results[] = {
        bind_text(stmt, 1, account_id),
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
        bind_text(stmt, 17, raw_json),
    };
    for (int rc : results) {
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

}  // namespace

bool DbFailure::about_the_order() const {
    switch (code & 0xFF) {
        case SQLITE_TOOBIG:
        case SQLITE_CONSTRAINT:
        case SQLITE_MISMATCH:
        case SQLITE_RANGE: return true;
        default: return false;
    }
}

bool DbFailure::unusable_file() const {
    switch (code & 0xFF) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM: return true;
        default: return false;
    }
}

DbFailure OrderLogDb::failure(const char* what) const {
    if (!db_) return DbFailure{SQLITE_NOMEM, fmt::format("{}: out of memory", what)};
    return DbFailure{sqlite3_extended_errcode(db_.get()), fmt::format("{}: {}", what, sqlite3_errmsg(db_.get()))};
}

void OrderLogDb::close() {
    insert_.reset();
    db_.reset();
}

std::optional<DbFailure> OrderLogDb::open(const std::filesystem::path& path, std::chrono::milliseconds busy_wait) {
    close();
    // SQLite gives the -wal and -shm files the mode of the database file, so
    // creating this one private keeps all three private.
    if (const std::error_code ec = create_private_file(path)) {
        const int code = ec == std::errc::no_space_on_device ? SQLITE_FULL
                         : ec == std::errc::io_error         ? SQLITE_IOERR
                                                             : SQLITE_CANTOPEN;
        return DbFailure{code, fmt::format("Failed to open orders DB: {}", ec.message())};
    }
    sqlite3* raw = nullptr;
    const int open_rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    db_.reset(raw);
    std::optional<DbFailure> failed;
    if (open_rc != SQLITE_OK) {
        failed = failure("Failed to open orders DB");
    } else {
        sqlite3_busy_timeout(db_.get(), static_cast<int>(busy_wait.count()));
        // One statement at a time on one thread: the connection's pool of small
        // allocations (about 120 KiB held for its whole life) buys nothing here.
        (void)sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_LOOKASIDE, nullptr, 0, 0);
        if (sqlite3_exec(db_.get(), kWalMode, nullptr, nullptr, nullptr) != SQLITE_OK) {
            failed = failure("Failed to set WAL mode");
        } else {
            // Only speed depends on this; a failure leaves the slower default.
            (void)sqlite3_exec(db_.get(), kSyncNormal, nullptr, nullptr, nullptr);
            if (sqlite3_exec(db_.get(), kCreateTable, nullptr, nullptr, nullptr) != SQLITE_OK) {
                failed = failure("Failed to create orders table");
            }
        }
    }
    if (failed) {
        close();
        return failed;
    }
    // The log only appends and upserts by key: a small page cache does.
    (void)sqlite3_exec(db_.get(), kSmallCache, nullptr, nullptr, nullptr);
    return std::nullopt;
}

std::optional<DbFailure> OrderLogDb::insert(std::string_view account_id, const Order& order,
                                            std::string_view raw_json) {
    if (!insert_) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v3(db_.get(), kInsert, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            return failure("Failed to prepare insert");
        }
        insert_.reset(raw);
    }
    sqlite3_stmt* stmt = insert_.get();
    std::optional<DbFailure> failed;
    if (bind_order(stmt, account_id, order, raw_json) != SQLITE_OK) {
        failed = failure("Failed to bind order");
    } else if (sqlite3_step(stmt) != SQLITE_DONE) {
        failed = failure("Failed to insert order");
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return failed;
}

}  // namespace tavrik::tui
