/*
 * Keeps, under one mutex, the highest version noted for each order id and prints the result as
 * text.
 */
#include "sim/dxtrade/order_record.h"

#include <algorithm>

#include <fmt/format.h>

namespace tavrik::sim {

void OrderRecord::note(const SimOrder& order) {
    std::lock_guard lock(mutex_);
    Sent& sent = orders_[order.id];
    sent.account = order.account;
    // An older version noted late does not lower the stored one.
    sent.version = std::max(sent.version, order.version);
}

// Takes no lock itself: the mutex is not recursive, and note() locks for each order.
void OrderRecord::note(const std::vector<SimOrder>& orders) {
    for (const auto& order : orders) note(order);
}

size_t OrderRecord::size() const {
    std::lock_guard lock(mutex_);
    return orders_.size();
}

std::string OrderRecord::lines() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& [id, sent] : orders_) out += fmt::format("order\t{}\t{}\t{}\n", sent.account, id, sent.version);
    return out;
}

}  // namespace tavrik::sim
