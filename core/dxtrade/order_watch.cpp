/*
 * Keeps the newest report of each watched id in a map under one mutex. A Watching counts itself
 * into the entry for its id, note overwrites the report and wakes the waiters, and each waiter
 * rechecks its own entry. A Watching refers back to its OrderWatch, which must outlive it.
 */
#include "core/dxtrade/order_watch.h"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace tavrik::dxtrade {

namespace {

// Matches exactly and by case; both spellings of cancelled count.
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
    report.final = order.finalStatus.value_or(false) || is_final_status(report.status);
    // The order's own figure wins over the first leg's; with neither, filled stays 0. A value of
    // -100 is reported as 100.
    if (order.filledQuantity) {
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
    // Creates the entry for the first watcher; later ones share it and its report.
    ++watch_.watched_[id_].watchers;
}

OrderWatch::Watching::~Watching() {
    std::lock_guard lock(watch_.mutex_);
    const auto entry = watch_.watched_.find(id_);
    // The last watcher takes the report with it, so a later watch starts empty.
    if (entry != watch_.watched_.end() && --entry->second.watchers <= 0) watch_.watched_.erase(entry);
}

std::optional<OrderReport> OrderWatch::Watching::wait_final(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(watch_.mutex_);
    // Stays valid while the wait releases the lock: map nodes do not move, and this watcher's
    // count keeps the entry.
    const Entry& entry = watch_.watched_.at(id_);
    watch_.changed_.wait_until(lock, deadline,
                               [&] { return watch_.closed_ || (entry.report && entry.report->final); });
    return entry.report;
}

std::optional<OrderReport> OrderWatch::Watching::latest() const {
    std::lock_guard lock(watch_.mutex_);
    return watch_.watched_.at(id_).report;
}

void OrderWatch::note(const std::vector<Order>& orders) {
    std::lock_guard lock(mutex_);
    if (watched_.empty()) return;
    bool any = false;
    for (const Order& order : orders) {
        // The platform names an order by its chain; a replaced order's
        // chain outlives its first id, so either may be the one watched.
        for (const Text* id : {&order.orderChainId, &order.orderId}) {
            if (!*id) continue;
            const auto entry = watched_.find(id->view());
            if (entry == watched_.end()) continue;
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
        // Set under the lock, so a waiter cannot miss it between testing the condition and going
        // to sleep.
        closed_ = true;
    }
    changed_.notify_all();
}

bool OrderWatch::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace tavrik::dxtrade
