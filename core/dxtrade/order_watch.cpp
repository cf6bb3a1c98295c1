/*
 * Passes order reports from the read thread to waiting callers through two maps under one mutex.
 * Watching and NewOrders register in their constructors and withdraw in their destructors; note()
 * stores only what a registered object asks for, then wakes the waiters through one shared
 * condition variable. A watcher must therefore exist before its request is sent, since earlier
 * pushes are not kept, and the OrderWatch must outlive it. After close() waits no longer block and
 * return what is already there.
 */
#include "core/dxtrade/order_watch.h"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace tavrik::dxtrade {

namespace {

bool is_final_status(std::string_view status) {
    static constexpr std::array<std::string_view, 6> kFinal = {"FILLED",    "COMPLETED", "CANCELLED",
                                                               "CANCELED", "REJECTED",  "EXPIRED"};
    for (std::string_view word : kFinal)
        if (status == word) return true;
    return false;
}

OrderReport report_of(const Order& order) {
    const OrderLeg* first_leg = order.legs && !order.legs->empty() ? &order.legs->front() : nullptr;
    OrderReport report;
    report.status = order.status.value_or("");
    // Either sign is enough: the platform's own flag, or a status word from the list. A missing
    // flag counts as not final.
    report.final = order.finalStatus.value_or(false) || is_final_status(report.status);
    if (order.filledQuantity) {
        // The sign is dropped, so -5 is reported as 5. The first leg is asked only when the order
        // itself gives no filled quantity; with neither, the report keeps 0.
        report.filled = std::fabs(*order.filledQuantity);
    } else if (first_leg && first_leg->filledQuantity) {
        report.filled = std::fabs(*first_leg->filledQuantity);
    }
    if (first_leg && first_leg->positionEffect) report.position_effect = first_leg->positionEffect.str();
    return report;
}

}  // namespace

OrderWatch::Watching::Watching(OrderWatch& watch, std::string id) : watch_(watch), id_(std::move(id)) {
    std::lock_guard lock(watch_.mutex_);
    // The first watcher of an id creates its entry; later ones share that entry and any report
    // already in it.
    ++watch_.watched_[id_].watchers;
}

OrderWatch::Watching::~Watching() {
    std::lock_guard lock(watch_.mutex_);
    const auto entry = watch_.watched_.find(id_);
    if (entry != watch_.watched_.end() && --entry->second.watchers <= 0) watch_.watched_.erase(entry);
}

std::optional<OrderReport> OrderWatch::Watching::wait_final(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(watch_.mutex_);
    // The reference stays valid while the wait releases the lock: map entries do not move, and
    // this object's own count keeps the entry from being erased.
    const Entry& entry = watch_.watched_.at(id_);
    watch_.changed_.wait_until(lock, deadline,
                               [&] { return watch_.closed_ || (entry.report && entry.report->final); });
    return entry.report;
}

std::optional<OrderReport> OrderWatch::Watching::latest() const {
    std::lock_guard lock(watch_.mutex_);
    return watch_.watched_.at(id_).report;
}

OrderWatch::NewOrders::NewOrders(OrderWatch& watch) : watch_(watch) {
    std::lock_guard lock(watch_.mutex_);
    ++watch_.new_order_watchers_;
}

OrderWatch::NewOrders::~NewOrders() {
    std::lock_guard lock(watch_.mutex_);
    // The keys are shared by all NewOrders objects, so they are dropped only when the last one
    // goes.
    if (--watch_.new_order_watchers_ <= 0) watch_.new_keys_.clear();
}

std::optional<std::string> OrderWatch::NewOrders::wait_key(const std::string& order_id,
                                                           std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(watch_.mutex_);
    watch_.changed_.wait_until(lock, deadline, [&] { return watch_.closed_ || watch_.new_keys_.count(order_id) > 0; });
    const auto found = watch_.new_keys_.find(order_id);
    if (found == watch_.new_keys_.end()) return std::nullopt;
    return found->second;
}

void OrderWatch::note(const std::vector<Order>& orders) {
    std::lock_guard lock(mutex_);
    if (watched_.empty() && new_order_watchers_ == 0) return;
    bool any = false;
    for (const Order& order : orders) {
        if (new_order_watchers_ > 0 && order.orderId) {
            const Text& key = order.orderChainId && !order.orderChainId.view().empty() ? order.orderChainId : order.orderId;
            // The first key seen for an orderId stays; later pushes of the same order do not
            // change it.
            new_keys_.try_emplace(order.orderId.str(), key.str());
            any = true;
        }
        // The platform names an order by its chain; a replaced order's
        // chain outlives its first id, so either may be the one watched.
        for (const Text* id : {&order.orderChainId, &order.orderId}) {
            if (!*id) continue;
            const auto entry = watched_.find(id->view());
            if (entry == watched_.end()) continue;
            // A newer report replaces the older one, so a waiter sees the latest state, not each
            // step.
            entry->second.report = report_of(order);
            any = true;
            break;
        }
    }
    if (any) changed_.notify_all();
}

void OrderWatch::close() {
    {
        std::lock_guard lock(mutex_);
        // The flag is set under the mutex so that a waiter cannot miss it between its check and
        // falling asleep.
        closed_ = true;
    }
    changed_.notify_all();
}

bool OrderWatch::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace tavrik::dxtrade
