#pragma once
// The order log's SQLite file as the logger thread writes it: opening (the
// file created for its owner only, write-ahead log, the `orders` table) and
// the upsert of one order. Failures come back with SQLite's code, so the
// thread can tell a passing one (busy, disk full, I/O) from one it must not
// retry.

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"

namespace tavrik::tui {

struct DbFailure {
    int code = SQLITE_ERROR;  // SQLite's result code (SQLITE_BUSY, SQLITE_FULL, ...)
    std::string text;

    // The order itself cannot be written (too big, a value SQLite refuses):
    // trying it again would fail again.
    bool about_the_order() const;
    // The file is not a database this program can use: nothing will ever be
    // written to it.
    bool unusable_file() const;
};

class OrderLogDb {
public:
    // Creates the file (0600) when missing, opens it with `busy_wait` for a
    // locked database, and sets up the write-ahead log and the table. On
    // failure the connection is closed again.
    std::optional<DbFailure> open(const std::filesystem::path& path, std::chrono::milliseconds busy_wait);
    bool is_open() const { return db_ != nullptr; }
    void close();

    // Upserts one order (its own transaction) under the event's account.
    std::optional<DbFailure> insert(std::string_view account_id, const Order& order, std::string_view raw_json);

private:
    struct CloseDb {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    struct FinalizeStmt {
        void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
    };

    DbFailure failure(const char* what) const;

    std::unique_ptr<sqlite3, CloseDb> db_;
    std::unique_ptr<sqlite3_stmt, FinalizeStmt> insert_;  // after db_: finalized first
};

}  // namespace tavrik::tui
