/*
 * Counts each change to the session's orders in a generation number, which the cached views
 * compare with the one they were built from. The sorted view points into the map and the P&L is
 * worked out from that list, so a new generation outdates both.
 */
#include "tui/parts/listed_orders.h"

#include <utility>

#include "tui/model/order_pnl.h"
#include "tui/model/orders.h"
#include "tui/model/realised_pnl.h"

namespace tavrik::tui {

void SessionOrders::upsert(const Text& key, const Order& order) {
    auto [it, inserted] = map_.try_emplace(key, order);
    if (inserted) {
        ++generation_;
    } else if (!(it->second == order)) {
        // Assigning over the stored version reuses its string buffers.
        it->second = order;
        ++generation_;
    }
}

// The count rises before the caller writes: a write through the reference after listed() has run
// would leave the order's place and P&L stale.
Order& SessionOrders::operator[](const Text& key) {
    ++generation_;
    return map_[key];
}

void SessionOrders::clear() {
    map_.clear();
    ++generation_;
}

SessionOrders::Map SessionOrders::take_all() {
    ++generation_;
    return std::exchange(map_, {});
}

const std::vector<const Order*>& ListedOrders::listed() const {
    // An empty sorted_for differs even from generation 0, so the first call builds.
    if (views_.sorted_for != session_orders.generation()) {
        std::vector<const Order*> orders;
        orders.reserve(session_orders.size());
        // Inserting into an unordered_map never moves its entries, so these pointers survive a
        // rehash.
        for (const auto& [key, order] : session_orders) orders.push_back(&order);
        views_.sorted = sorted_orders(std::move(orders));
        views_.sorted_for = session_orders.generation();
    }
    return views_.sorted;
}

const std::unordered_map<std::string, double>& ListedOrders::listed_pnl(const std::vector<Position>& positions) const {
    // What is held now prices the closes of positions opened before the day.
    if (views_.pnl_for != session_orders.generation() || views_.pnl_positions != positions) {
        views_.pnl = order_pnl(listed(), realised_pnl(listed(), positions), kept_pnl_);
        views_.pnl_for = session_orders.generation();
        // Positions have no generation here, so a copy is kept to compare by value.
        views_.pnl_positions = positions;
    }
    return views_.pnl;
}

}  // namespace tavrik::tui
