#pragma once
// The order log: every list of orders the broker reports is written to an
// SQLite database on a background thread, so the screen never waits for the
// disk. The front-end holds an OrderLogger (the sending end) and hands it
// every list it receives; the thread upserts one row per (order id, version).
//
// Nothing handed over is lost to a passing failure: a write that fails
// (database busy past the wait, disk full, I/O error) keeps its order, and the
// thread tries again with growing pauses, older orders before newer ones. A
// report counts as logged only once its row is written; the thread skips a
// report whose order it already wrote with exactly that content.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "core/types.h"

namespace tavrik::tui {

struct LogEvent {
    struct Orders {
        std::string account_id;
        std::vector<Order> orders;
    };
    struct Shutdown {};

    std::variant<Orders, Shutdown> value;
};

// How long the thread waits for a busy database and between attempts.
struct OrderLogTimings {
    std::chrono::milliseconds busy_wait{5000};
    std::chrono::milliseconds first_pause{100};  // after the first failed attempt
    std::chrono::milliseconds longest_pause{2000};  // pauses double up to this
};

class OrderLogger {
public:
    // Starts a detached "order-logger" thread on order_db_path(). When the
    // thread cannot be started, writes "order logger failed: {}" to the debug
    // log and returns nothing. A database the thread cannot open or set up
    // ends it with a debug-log line "order log: {error}".
    static std::optional<OrderLogger> start(OrderLogTimings timings = {});
    static std::optional<OrderLogger> start_at(std::filesystem::path db, OrderLogTimings timings = {});

    // Hands the orders to the thread in one message; nothing for an empty
    // list. Never blocks; a thread that has ended drops the message.
    void log_orders(const std::string& account_id, std::vector<Order> orders) const;
    // Asks the thread to write what it has been handed and end (it keeps
    // trying while a write fails).
    void stop() const;

    explicit OrderLogger(Sender<LogEvent> sender) : sender_(std::move(sender)) {}

private:
    Sender<LogEvent> sender_;
};

// orders.db in the data directory (tui::data_dir(): $XDG_DATA_HOME/tavrik,
// else $HOME/.local/share/tavrik, "." for HOME when unset).
std::filesystem::path order_db_path();

// The thread body: opens (creating) the database, then writes every Orders
// message until Shutdown or until every sender is gone, and then until what
// it holds is written. Ends early only when the database cannot be set up at
// all (not a directory, not a database). Exposed for tests.
Status logger_thread(std::filesystem::path db, Receiver<LogEvent> events, OrderLogTimings timings = {});

// Waits up to `limit` for every logger thread of this process to end, so
// that orders already handed over reach the disk before the program exits.
// True when none is left running.
bool wait_for_order_loggers(std::chrono::milliseconds limit);

// What the loggers of this process have not managed to write.
struct OrderLogBacklog {
    size_t unwritten = 0;     // order reports handed over and not yet in the database
    size_t failed_writes = 0;  // attempts that failed, ever
    std::string last_error;   // the latest failure's text
};
OrderLogBacklog order_log_backlog();

}  // namespace tavrik::tui
