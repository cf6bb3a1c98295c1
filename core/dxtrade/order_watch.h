#pragma once
// What the push channel last reported of the orders a request waits on.
//
// The platform answers a cancel before it has acted on it; the order's fate
// comes later, as an ORDERS message on the push channel. An operation that
// must know that fate (the cancel of a cancel-replace) watches the order
// before it sends the request, and waits, bounded, for a final report. The
// read thread notes every pushed order on the way to the front-end; orders
// nobody watches are passed over, so a day of orders costs nothing here.
// Shared by the handle (any caller thread) and the read thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

namespace tavrik::dxtrade {

// One pushed report of a watched order, as much of it as a waiter needs.
struct OrderReport {
    std::string status;  // "WORKING", "CANCELLED", "FILLED", …
    bool final = false;  // the order can no longer change
    double filled = 0;   // filled quantity, unsigned
    std::optional<std::string> position_effect;  // of its first leg
};

class OrderWatch {
public:
    // Watches one order for as long as it lives. The id is the order's
    // orderChainId or orderId, as the cancel names it.
    class Watching {
    public:
        Watching(OrderWatch& watch, std::string id);
        ~Watching();
        Watching(const Watching&) = delete;
        Watching& operator=(const Watching&) = delete;

        // The latest report, once it is final, or the latest report (none
        // when nothing came) when the deadline passed or the push channel
        // ended first.
        std::optional<OrderReport> wait_final(std::chrono::steady_clock::time_point deadline) const;
        std::optional<OrderReport> latest() const;

    private:
        OrderWatch& watch_;
        std::string id_;
    };

    // Catches the first report of the orders placed while it lives, so that
    // the key the platform files a new order under (its orderChainId) is
    // known from its push: the placement answer names only its orderId.
    class NewOrders {
    public:
        explicit NewOrders(OrderWatch& watch);
        ~NewOrders();
        NewOrders(const NewOrders&) = delete;
        NewOrders& operator=(const NewOrders&) = delete;

        // The key (orderChainId, else orderId) of the order whose orderId is
        // `order_id`, once a push reported it; none when the deadline passed
        // or the push channel ended first.
        std::optional<std::string> wait_key(const std::string& order_id,
                                            std::chrono::steady_clock::time_point deadline) const;

    private:
        OrderWatch& watch_;
    };

    // Read thread: the reports of one pushed message.
    void note(const std::vector<Order>& orders);
    // Read thread, when it ends: nothing more will be reported.
    void close();
    bool closed() const;

private:
    struct Entry {
        int watchers = 0;
        std::optional<OrderReport> report;
    };

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, Entry, std::less<>> watched_;
    // orderId → key of the orders pushed while a NewOrders lives.
    int new_order_watchers_ = 0;
    std::map<std::string, std::string, std::less<>> new_keys_;
    bool closed_ = false;
};

}  // namespace tavrik::dxtrade
