/*
 * Keeps one note per order id in a map behind a single mutex and merges into it what the placing
 * side and the order stream each learn. The methods that record something create the note on first
 * mention, so a status or refusal may come before the order is noted as placed. The lookups never
 * create one and hand back copies, which stay valid after the lock is released. Notes are not
 * erased here, so a refusal or an issue time still reaches orders read much later, through
 * annotate.
 */
#include "core/ibkr/order_notes.h"

#include <algorithm>
#include <utility>

#include "core/ibkr/number_text.h"
#include "core/ibkr/order_mapping.h"

namespace tavrik::ibkr {

void OrderNotes::placed(std::int32_t order_id, Order order, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    Note& note = notes_[order_id];
    note.issue_time = epoch_ms_to_iso(now_ms);
    order.issueTime = note.issue_time;
    order.status = "PENDING";
    note.placed = std::move(order);
}

void OrderNotes::placed(std::int32_t order_id, const tws::Contract& contract, const tws::Order& order,
                        std::int64_t now_ms) {
    // This call takes and releases the mutex itself, and std::mutex cannot be locked twice by one
    // thread, so the lock below must come after it. The stream may get in between the two.
    placed(order_id, order_as_sent(order_id, contract, order), now_ms);
    tws::OpenOrder record;
    record.order_id = order_id;
    record.contract = contract;
    record.order = order;
    record.order.order_id = order_id;
    // Not one of the ended words in live_children, so a bracket's child counts as live from the
    // moment it is sent.
    record.state.status = "PendingSubmit";
    std::lock_guard lock(mutex_);
    Note& note = notes_[order_id];
    // TWS may have reported the order before this call: its word counts.
    if (!note.record) note.record = std::move(record);
}

void OrderNotes::status_seen(std::int32_t order_id, const std::string& status, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    Note& note = notes_[order_id];
    // A repeated status keeps the time of the change that led to it: Submitted, Filled, Filled
    // leaves the time of the first Filled.
    if (note.last_status == status) return;
    // The first sight of an order placed elsewhere says nothing of when it
    // last changed; only a change seen live has a time.
    const bool first_sight = note.last_status.empty();
    note.last_status = status;
    if (!first_sight) note.transaction_time = epoch_ms_to_iso(now_ms);
}

std::optional<Order> OrderNotes::refused(std::int32_t order_id, std::int64_t now_ms, const std::string& reason) {
    std::lock_guard lock(mutex_);
    Note& note = notes_[order_id];
    note.refused = true;
    note.refusal = reason;
    note.last_status = "REJECTED";
    note.transaction_time = epoch_ms_to_iso(now_ms);
    // The refusal is already noted by now, so annotate marks the order as rejected even when there
    // is no placed order to return.
    if (!note.placed) return std::nullopt;
    Order order = *note.placed;
    order.status = "REJECTED";
    order.rejectReason = reason;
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

void OrderNotes::record_seen(const tws::OpenOrder& record) {
    std::lock_guard lock(mutex_);
    notes_[record.order_id].record = record;
}

std::optional<tws::OpenOrder> OrderNotes::last_record(std::int32_t order_id) const {
    std::lock_guard lock(mutex_);
    const auto found = notes_.find(order_id);
    return found == notes_.end() ? std::nullopt : found->second.record;
}

std::vector<tws::OpenOrder> OrderNotes::live_children(std::int32_t parent_id) const {
    const auto ended = [](const std::string& status) {
        return status == "Filled" || status == "Cancelled" || status == "ApiCancelled" || status == "Inactive" ||
               status == "REJECTED";
    };
    std::vector<tws::OpenOrder> out;
    std::lock_guard lock(mutex_);
    for (const auto& [id, note] : notes_) {
        if (!note.record || note.record->order.parent_id != parent_id || note.refused) continue;
        // Either source can be the newer one, so an end in either drops the child: with 11 last
        // seen "Filled" but its record still "Submitted", and 12 live in both, only 12 is
        // returned.
        if (ended(note.last_status) || ended(note.record->state.status)) continue;
        out.push_back(*note.record);
    }
    // The map has no order of its own; sorting by id makes the result repeatable.
    std::sort(out.begin(), out.end(), [](const tws::OpenOrder& a, const tws::OpenOrder& b) { return a.order_id < b.order_id; });
    return out;
}

void OrderNotes::change_sent(std::int32_t order_id) {
    std::lock_guard lock(mutex_);
    Note& note = notes_[order_id];
    note.change_awaited = true;
    // Clears the previous change's outcome, so that an old refusal or timeout is not matched
    // against notices about this one.
    note.change_unanswered = false;
    note.change_refusal.reset();
}

void OrderNotes::change_settled(std::int32_t order_id, const std::optional<tws::Notice>& refusal, bool answered) {
    std::lock_guard lock(mutex_);
    Note& note = notes_[order_id];
    note.change_awaited = false;
    note.change_unanswered = !answered;
    note.change_refusal = refusal;
}

OrderNotes::ChangeRefusal OrderNotes::change_refusal(const tws::Notice& notice) const {
    std::lock_guard lock(mutex_);
    const auto found = notes_.find(notice.id);
    if (found == notes_.end()) return ChangeRefusal::None;
    const Note& note = found->second;
    // An empty stored refusal equals no notice, so after an answered change without one, a later
    // notice falls through to None.
    if (note.change_awaited || note.change_refusal == notice) return ChangeRefusal::Reported;
    if (note.change_unanswered) return ChangeRefusal::Unreported;
    return ChangeRefusal::None;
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
    if (note.refused && order.status != "FILLED") {
        order.status = "REJECTED";
        order.rejectReason = note.refusal;
    }
}

std::optional<std::int32_t> tws_order_id(const Order& order) {
    if (!order.orderId) return std::nullopt;
    return parse_int32(order.orderId.str());
}

}  // namespace tavrik::ibkr
