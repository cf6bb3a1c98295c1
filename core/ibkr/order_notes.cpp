#include "core/ibkr/order_notes.h"

#include <utility>

#include "core/ibkr/number_text.h"

namespace tavrik::ibkr {

void OrderNotes::placed(std::int32_t order_id, Order order, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    Note& note = notes_[order_id];
    note.issue_time = epoch_ms_to_iso(now_ms);
    order.issueTime = note.issue_time;
    order.status = "PENDING";
    note.placed = std::move(order);
}

void OrderNotes::status_seen(std::int32_t order_id, const std::string& status, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    Note& note = notes_[order_id];
    if (note.last_status == status) return;
    // The first sight of an order placed elsewhere says nothing of when it
    // last changed; only a change seen live has a time.
    const bool first_sight = note.last_status.empty();
    note.last_status = status;
    if (!first_sight) note.transaction_time = epoch_ms_to_iso(now_ms);
}

std::optional<Order> OrderNotes::refused(std::int32_t order_id, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    Note& note = notes_[order_id];
    note.refused = true;
    note.last_status = "REJECTED";
    note.transaction_time = epoch_ms_to_iso(now_ms);
    if (!note.placed) return std::nullopt;
    Order order = *note.placed;
    order.status = "REJECTED";
    order.transactionTime = note.transaction_time;
    return order;
}

void OrderNotes::owner_seen(std::int32_t order_id, std::int32_t client_id) {
    std::lock_guard lock(mutex_);
    notes_[order_id].owner = client_id;
}

std::optional<std::int32_t> OrderNotes::owner(std::int32_t order_id) const {
    std::lock_guard lock(mutex_);
    const auto found = notes_.find(order_id);
    return found == notes_.end() ? std::nullopt : found->second.owner;
}

void OrderNotes::annotate(Order& order) const {
    const std::optional<std::int32_t> id = tws_order_id(order);
    if (!id) return;
    std::lock_guard lock(mutex_);
    const auto found = notes_.find(*id);
    if (found == notes_.end()) return;
    const Note& note = found->second;
    if (!order.issueTime && !note.issue_time.empty()) order.issueTime = note.issue_time;
    if (!order.transactionTime && !note.transaction_time.empty()) order.transactionTime = note.transaction_time;
    // TWS follows a refusal with "Cancelled" or "Inactive"; the refusal is what happened.
    if (note.refused && order.status != "FILLED") order.status = "REJECTED";
}

std::optional<std::int32_t> tws_order_id(const Order& order) {
    if (!order.orderId) return std::nullopt;
    return parse_int32(order.orderId.str());
}

}  // namespace tavrik::ibkr
