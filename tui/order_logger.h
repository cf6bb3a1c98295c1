#pragma once
// The order log: every list of orders the broker reports is written to an
// SQLite database on a background thread, so the screen never waits for the
// disk. The front-end holds an OrderLogger (the sending end) and hands it
// whole lists; the thread upserts one row per (order id, version).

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

class OrderLogger {
public:
    // Starts a detached "order-logger" thread on order_db_path(). When the
    // thread cannot be started, writes "order logger failed: {}" to the debug
    // log and returns nothing. A database the thread cannot open or set up
    // ends it with a debug-log line "order log: {error}".
    static std::optional<OrderLogger> start();
    static std::optional<OrderLogger> start_at(std::filesystem::path db);

    // Hands the orders to the thread in one message; nothing for an empty
    // list. Never blocks; a thread that has ended drops the message.
    void log_orders(const std::string& account_id, std::vector<Order> orders) const;
    // Asks the thread to finish what it has queued and end.
    void stop() const;

    explicit OrderLogger(Sender<LogEvent> sender) : sender_(std::move(sender)) {}

private:
    Sender<LogEvent> sender_;
};

// $HOME/.local/share/tavrik/orders.db ("." for HOME when unset).
std::filesystem::path order_db_path();

// The thread body: opens (creating) the database, then writes every Orders
// message until Shutdown or until every sender is gone. Exposed for tests.
Status logger_thread(std::filesystem::path db, Receiver<LogEvent> events);

// Waits up to `limit` for every logger thread of this process to end, so
// that orders already handed over reach the disk before the program exits.
// True when none is left running.
bool wait_for_order_loggers(std::chrono::milliseconds limit);

}  // namespace tavrik::tui
