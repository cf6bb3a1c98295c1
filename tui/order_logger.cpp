#include "tui/order_logger.h"

#include <pthread.h>
#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/json.h"
#include "tui/debug_log.h"
#include "tui/home_dir.h"
#include "tui/order_log_db.h"
#include "tui/private_files.h"

namespace tavrik::tui {
namespace {

// Orders written between two hand-backs of freed memory to the system.
constexpr size_t kTrimAfterOrders = 1000;

// What every logger thread of the process shares: how many run (so the
// program can let them finish before it exits) and what they have not yet
// written. Never destroyed (threads are detached).
struct LiveLoggers {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    size_t unwritten = 0;
    size_t failed_writes = 0;
    std::string last_error;
};
LiveLoggers& live_loggers() {
    static auto* live = new LiveLoggers;
    return *live;
}

void count_handed_over(size_t reports) {
    auto& live = live_loggers();
    std::lock_guard lock(live.mutex);
    live.unwritten += reports;
}
void count_logged(size_t reports) {
    auto& live = live_loggers();
    std::lock_guard lock(live.mutex);
    live.unwritten -= std::min(reports, live.unwritten);
}
void count_failure(const DbFailure& failure) {
    auto& live = live_loggers();
    std::lock_guard lock(live.mutex);
    ++live.failed_writes;
    live.last_error = failure.text;
}

std::string compact_json(const Order& order) {
    try {
        return order_to_json(order);
    } catch (const std::exception&) {
        return {};
    }
}

// The logger thread's work: the reports it was handed and not yet written,
// oldest first, and what it wrote of each order.
class Backlog {
public:
    Backlog(std::filesystem::path path, OrderLogTimings timings) : path_(std::move(path)), timings_(timings) {}

    bool empty() const { return batches_.empty(); }
    void add(LogEvent::Orders orders) {
        if (!orders.orders.empty()) batches_.push_back(Batch{std::move(orders), 0});
    }

    // Opens the database when it is not open; nothing when it is.
    std::optional<DbFailure> open() {
        if (db_.is_open()) return std::nullopt;
        // The data directory may have been removed while the program ran.
        if (path_.has_parent_path()) (void)create_private_dirs(path_.parent_path());
        return db_.open(path_, timings_.busy_wait);
    }

    // Writes the reports in order until one fails in a way worth retrying;
    // that one and all after it stay. A report the database refuses for its
    // own sake is said in the debug log and dropped.
    std::optional<DbFailure> write() {
        if (std::optional<DbFailure> failed = open()) return failed;
        while (!batches_.empty()) {
            Batch& batch = batches_.front();
            while (batch.next < batch.event.orders.size()) {
                if (std::optional<DbFailure> failed = write_one(batch.event.account_id, batch.event.orders[batch.next])) {
                    if (!failed->about_the_order()) {
                        // Reopened for the next attempt: whatever went wrong
                        // with this connection (a dropped table, a replaced
                        // file) is not carried over.
                        db_.close();
                        return failed;
                    }
                    debug_log("order log: order {} not written: {}",
                              batch.event.orders[batch.next].orderId.value_or("?"), failed->text);
                }
                ++batch.next;
                ++since_trim_;
            }
            batches_.pop_front();
        }
        return std::nullopt;
    }

    // Caught up after a busy stretch: give the memory of the copies back
    // to the system, or a day of ten thousand orders would leave the
    // terminal holding the peak of its backlog.
    void trim_memory() {
        if (since_trim_ < kTrimAfterOrders) return;
        malloc_trim(0);
        since_trim_ = 0;
    }

private:
    struct Batch {
        LogEvent::Orders event;
        size_t next = 0;  // orders before this one are written
    };
    // Skips a report whose row this thread already wrote with the same
    // content; otherwise upserts it. Done or skipped, it counts as logged.
    std::optional<DbFailure> write_one(const std::string& account_id, const Order& order) {
        const std::string raw_json = compact_json(order);
        const Text key = order_key(order);
        const bool keyed = key && !key->empty();
        const uint64_t key_hash = keyed ? std::hash<std::string_view>{}(*key) : 0;
        const uint64_t content = std::hash<std::string>{}(account_id + '\0' + raw_json);
        if (keyed) {
            auto it = written_.find(key_hash);
            if (it != written_.end() && it->second == content) {
                count_logged(1);
                return std::nullopt;
            }
        }
        if (std::optional<DbFailure> failed = db_.insert(account_id, order, raw_json)) return failed;
        if (keyed) written_[key_hash] = content;
        count_logged(1);
        return std::nullopt;
    }

    std::filesystem::path path_;
    OrderLogTimings timings_;
    OrderLogDb db_;
    std::deque<Batch> batches_;
    // Order key (chain id, else id) → the content last written for it, both
    // as hashes: an entry is a 32-byte node, a day of orders 0.3 MiB. Only a
    // report equal to the last one written in both hashes is skipped.
    std::unordered_map<uint64_t, uint64_t> written_;
    size_t since_trim_ = 0;
};

// Pauses between attempts: the first short, each next twice as long, up to
// the longest.
class Pauses {
public:
    explicit Pauses(const OrderLogTimings& timings) : timings_(timings), next_(timings.first_pause) {}
    std::chrono::milliseconds take() {
        const auto pause = next_;
        next_ = std::min(next_ * 2, timings_.longest_pause);
        return pause;
    }
    void reset() { next_ = timings_.first_pause; }

private:
    OrderLogTimings timings_;
    std::chrono::milliseconds next_;
};

void run_logger(std::filesystem::path db, Receiver<LogEvent> events, OrderLogTimings timings) {
    pthread_setname_np(pthread_self(), "order-logger");
    // Nothing of the logger is shown on screen; a database that cannot be
    // opened or set up is said in the debug log.
    if (const Status ended = logger_thread(std::move(db), std::move(events), timings); !ended) {
        debug_log("order log: {}", ended.error().display());
    }
    auto& live = live_loggers();
    std::lock_guard lock(live.mutex);
    --live.running;
    live.idle.notify_all();
}

}  // namespace

std::filesystem::path order_db_path() { return data_dir() / "orders.db"; }

Status logger_thread(std::filesystem::path path, Receiver<LogEvent> events, OrderLogTimings timings) {
    if (path.has_parent_path()) {
        if (const std::error_code ec = create_private_dirs(path.parent_path())) {
            DbFailure failed{SQLITE_CANTOPEN, fmt::format("Failed to create DB directory: {}", ec.message())};
            count_failure(failed);
            return Error::io(failed.text);
        }
    }
    Backlog backlog(path, timings);
    // A database that is only busy or short of space now is opened later;
    // one that can never be used ends the thread.
    if (std::optional<DbFailure> failed = backlog.open()) {
        count_failure(*failed);
        if (failed->unusable_file()) return Error::io(failed->text);
    }

    bool closing = false;  // Shutdown came or every sender is gone
    // Takes one message into the backlog; Shutdown (or none: the senders are
    // gone) means nothing more will be taken.
    auto take = [&](std::optional<LogEvent>& event) {
        if (!event || std::holds_alternative<LogEvent::Shutdown>(event->value)) {
            closing = true;
            return;
        }
        backlog.add(std::move(std::get<LogEvent::Orders>(event->value)));
        event.reset();
    };

    Pauses pauses(timings);
    bool failing = false;
    for (;;) {
        if (backlog.empty()) {
            if (closing) return {};
            std::optional<LogEvent> event = events.recv();
            take(event);
        }
        // Everything that waits joins the backlog before writing starts.
        std::optional<LogEvent> event;
        while (!closing && events.try_recv(event) == RecvStatus::Value) take(event);

        std::optional<DbFailure> failed = backlog.write();
        if (!failed) {
            if (failing) debug_log("order log: writing again");
            failing = false;
            pauses.reset();
            backlog.trim_memory();
            continue;
        }
        count_failure(*failed);
        if (!failing) debug_log("order log: cannot write, trying again: {}", failed->text);
        failing = true;

        // Pause, taking in what arrives meanwhile. When the senders go (the
        // program may be quitting) try again at once.
        const auto until = std::chrono::steady_clock::now() + pauses.take();
        if (closing) {
            std::this_thread::sleep_until(until);
            continue;
        }
        while (!closing) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= until) break;
            const RecvStatus got = events.recv_for(event, until - now);
            if (got == RecvStatus::Value) take(event);
            if (got == RecvStatus::Closed) closing = true;
        }
    }
}

std::optional<OrderLogger> OrderLogger::start(OrderLogTimings timings) { return start_at(order_db_path(), timings); }

std::optional<OrderLogger> OrderLogger::start_at(std::filesystem::path db, OrderLogTimings timings) {
    auto [sender, receiver] = make_channel<LogEvent>();
    auto& live = live_loggers();
    {
        std::lock_guard lock(live.mutex);
        ++live.running;
    }
    try {
        std::thread(run_logger, std::move(db), std::move(receiver), timings).detach();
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
    // Counted as handed over even when the thread has ended: such reports
    // are unwritten too.
    count_handed_over(orders.size());
    (void)sender_.send(LogEvent{LogEvent::Orders{account_id, std::move(orders)}});
}

void OrderLogger::stop() const { (void)sender_.send(LogEvent{LogEvent::Shutdown{}}); }

bool wait_for_order_loggers(std::chrono::milliseconds limit) {
    auto& live = live_loggers();
    std::unique_lock lock(live.mutex);
    return live.idle.wait_for(lock, limit, [&] { return live.running == 0; });
}

OrderLogBacklog order_log_backlog() {
    auto& live = live_loggers();
    std::lock_guard lock(live.mutex);
    return OrderLogBacklog{live.unwritten, live.failed_writes, live.last_error};
}

}  // namespace tavrik::tui
