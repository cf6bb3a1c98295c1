/*
 * Adds up what a symbol's position, working orders and unanswered or just-answered commands amount
 * to, and picks the orders that must go before a close. Both exposure_of and orders_to_clear start
 * from acting_orders, which filters the book by symbol, account, status and waiting entry, so they
 * agree on what can act now. Order sizes are handled unsigned with the side kept apart, while
 * positions stay signed, negative when short. Nothing is stored here: drop_stale_answered and
 * close_reflected tell the holder of the lists which entries are over.
 */
#include "tui/model/exposure.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>

#include "tui/model/orders.h"
#include "tui/model/positions.h"

namespace tavrik::tui {

namespace {

// An empty account on either side matches, so a book without an account takes in the orders of
// every account.
bool on_account(const Order& order, const std::string& account) {
    return account.empty() || order.account.view().empty() || order.account.view() == account;
}

bool working(const Order& order) { return !is_done_status(order.status.view()); }

// Without a side, DXtrade's sign of the quantity tells it.
bool is_buy(const Order& order) {
    // An order with neither side nor quantity reads as a sell, as zero is not above zero.
    if (!order.side.view().empty()) return order.side.view() == "BUY";
    return order.quantity.value_or(0.0) > 0.0;
}

// DXtrade signs a sell's quantities; the side says which way it goes.
double remaining(const Order& order, std::optional<double> new_quantity = std::nullopt) {
    // new_quantity is a whole size, not a remainder: an order with 30 filled and a change to 50
    // queued has 20 left.
    const double ordered = std::fabs(new_quantity.value_or(order.quantity.value_or(0.0)));
    const double left = ordered - std::fabs(order.filledQuantity.value_or(0.0));
    // An overfilled order, or one whose figures are not finite, has nothing left, so no negative
    // or NaN gets into the sums.
    return std::isfinite(left) && left > 0.0 ? left : 0.0;
}

// Null for an order without a parent and also when the parent is not in the book; in the second
// case waits_for_entry is false and the child counts as acting now.
const Order* entry_of(const ExposureBook& book, const Order& child) {
    if (child.parentOrderId.view().empty()) return nullptr;
    for (const Order* order : book.orders) {
        if (order != nullptr && order->orderId.view() == child.parentOrderId.view() &&
            order->account.view() == child.account.view()) {
            return order;
        }
    }
    return nullptr;
}

// A child waits for its entry: it acts on what the entry buys, not on the position.
bool waits_for_entry(const ExposureBook& book, const Order& order) {
    const Order* entry = entry_of(book, order);
    return entry != nullptr && working(*entry);
}

// The orders of the symbol that can act on its position now.
std::vector<const Order*> acting_orders(const ExposureBook& book, const std::string& symbol) {
    std::vector<const Order*> acting;
    for (const Order* order : book.orders) {
        if (order == nullptr || order->instrument.view() != symbol || !on_account(*order, book.account)) continue;
        if (!working(*order) || waits_for_entry(book, *order)) continue;
        acting.push_back(order);
    }
    return acting;
}

std::set<std::string> queued_cancels(const ExposureBook& book) {
    std::set<std::string> ids;
    for (const QueuedTrade& trade : book.queued) {
        if (trade.kind == QueuedTrade::Kind::Cancel) ids.insert(trade.order_id);
    }
    return ids;
}

// The latest size asked for of each order with a change on the desk.
std::map<std::string, double> queued_changes(const ExposureBook& book) {
    std::map<std::string, double> sizes;
    for (const QueuedTrade& trade : book.queued) {
        // The queue is read front to back, so a later change of the same order overwrites an
        // earlier one.
        if (trade.kind == QueuedTrade::Kind::Change) sizes[trade.order_id] = trade.quantity;
    }
    return sizes;
}

bool is_stop(const Order& order) {
    const std::string_view type = order.type.view();
    return type == "STOP" || type == "STP" || type == "STOP_LIMIT" || type == "STP LMT";
}

std::string order_name(const Order& order) {
    const char* what = order.parentOrderId.view().empty() ? "order" : is_stop(order) ? "stop" : "target";
    return fmt::format("{} {}", what, order_key(order).view());
}

}  // namespace

bool close_reflected(const AnsweredClose& close, const std::vector<Position>& positions,
                     std::chrono::system_clock::time_point now) {
    if (now - close.at >= kCloseReflectWait || close.held == 0.0) return true;
    for (const Position& p : positions) {
        if (position_id(p) != close.position_id) continue;
        // The sizes are compared exactly: after closing 40 of 100, the close is reflected as soon
        // as the position reads anything but 100.
        return is_flat(p) || held_quantity(p) != close.held;
    }
    return true;  // the position is gone
}

void drop_stale_answered(std::vector<AnsweredOrder>& answered, const std::string& account,
                         std::chrono::system_clock::time_point now) {
    std::erase_if(answered, [&](const AnsweredOrder& a) { return a.account != account || now - a.at >= kOrderListWait; });
}

double Exposure::reducing_room(bool buy) const {
    const double position = after_closes();
    // Long 100 with 60 already selling leaves a sell 40; short 100 (held is -100) with 30 already
    // buying leaves a buy 70.
    const double room = buy ? -position - buys() : position - sells();
    if (buy ? position >= 0.0 : position <= 0.0) return 0.0;
    return room > 0.0 ? room : 0.0;
}

Exposure exposure_of(const std::vector<Position>& positions, const ExposureBook& book, const std::string& symbol,
                     const std::string& except_order) {
    Exposure exposure;
    const Position* position = find_position(positions, symbol);
    if (position != nullptr) exposure.held = held_quantity(*position);

    // A stop and a target of one entry count once: the larger of them.
    const std::map<std::string, double> changes = queued_changes(book);
    std::map<std::string, std::pair<bool, double>> brackets;  // entry id → side, size
    for (const Order* order : acting_orders(book, symbol)) {
        const std::string key(order_key(*order).view());
        // Skipped before the bracket grouping, so the other child of the same entry still counts
        // at its own size.
        if (!except_order.empty() && key == except_order) continue;
        const auto changed = changes.find(key);
        const double size =
            remaining(*order, changed == changes.end() ? std::nullopt : std::optional<double>(changed->second));
        if (!order->parentOrderId.view().empty()) {
            // The side is part of the key, so children of one entry on opposite sides are not
            // merged. A stop and a target selling 100 each add 100, not 200.
            auto& [buy, largest] = brackets[std::string(order->parentOrderId.view()) + (is_buy(*order) ? "+" : "-")];
            buy = is_buy(*order);
            largest = std::max(largest, size);
            continue;
        }
        (is_buy(*order) ? exposure.working_buys : exposure.working_sells) += size;
    }
    for (const auto& [entry, group] : brackets) {
        (group.first ? exposure.working_buys : exposure.working_sells) += group.second;
    }

    for (const QueuedTrade& trade : book.queued) {
        if (trade.symbol != symbol) continue;
        if (trade.kind == QueuedTrade::Kind::Order) {
            (trade.buy ? exposure.queued_buys : exposure.queued_sells) += std::fabs(trade.quantity);
        } else if (trade.kind == QueuedTrade::Kind::Close) {
            exposure.closing = true;
        }
    }
    for (const AnsweredOrder& answered : book.answered) {
        if (answered.symbol != symbol || answered.account != book.account) continue;
        const bool listed = std::any_of(book.orders.begin(), book.orders.end(), [&](const Order* order) {
            return order->orderId.view() == answered.order_id || order_key(*order).view() == answered.order_id;
        });
        // Once listed, the order is in the working sums above if it can act; adding it here too
        // would count it twice.
        if (!listed) (answered.buy ? exposure.queued_buys : exposure.queued_sells) += std::fabs(answered.quantity);
    }
    for (const AnsweredClose& close : book.closes) {
        // Only the size is compared here, not the time: a close whose wait has run out must
        // already be off the book, by close_reflected.
        if (close.symbol == symbol && position != nullptr && position_id(*position) == close.position_id &&
            held_quantity(*position) == close.held) {
            exposure.closing = true;
        }
    }
    return exposure;
}

std::vector<OrderAdjustment> orders_to_clear(const ExposureBook& book, const std::string& symbol, double held,
                                             double closed) {
    std::vector<OrderAdjustment> adjustments;
    // A flat position has no closing side, so nothing is adjusted, not even leftover bracket
    // children.
    if (held == 0.0) return adjustments;
    const bool closing_side_buys = held < 0.0;
    // Closing more than is held counts as a whole close: left is clamped to 0.
    double left = std::max(0.0, std::fabs(held) - std::fabs(closed));
    const bool whole = left == 0.0;
    const std::set<std::string> cancelling = queued_cancels(book);

    // Groups of what acts together: a bracket's children under their entry's
    // id, every other order on its own. Brackets first: their stop and
    // target are cut to what is left before any other order goes.
    std::vector<std::vector<const Order*>> groups;
    std::vector<std::vector<const Order*>> plain;
    std::map<std::string, size_t> bracket_group;
    for (const Order* order : acting_orders(book, symbol)) {
        // An order already being cancelled neither uses up any of what is left nor gets a second
        // cancel.
        if (cancelling.count(std::string(order_key(*order).view())) != 0) continue;
        const bool closing_side = is_buy(*order) == closing_side_buys;
        const bool child = !order->parentOrderId.view().empty();
        // Orders on the opening side stay, except bracket children on a whole close: with the
        // position gone they would have nothing to protect.
        if (!closing_side && !(child && whole)) continue;
        if (!child) {
            plain.push_back({order});
            continue;
        }
        const std::string entry(order->parentOrderId.view());
        // The index is taken before the group exists, so a new entry id points at the group
        // appended on the next line.
        auto [it, added] = bracket_group.emplace(entry, groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(order);
    }
    // Recorded before the plain orders are appended, so that g < bracket_groups below still tells
    // a bracket from an order on its own.
    const size_t bracket_groups = groups.size();
    groups.insert(groups.end(), plain.begin(), plain.end());

    for (size_t g = 0; g < groups.size(); ++g) {
        const std::vector<const Order*>& group = groups[g];
        const bool closing_side = is_buy(*group.front()) == closing_side_buys;
        double size = 0.0;
        for (const Order* order : group) size = std::max(size, remaining(*order));
        // What is left is handed out in order. With 100 left, groups of 60 and 30 stay and leave
        // 10; a following 20 goes, yet a 10 after it would still fit.
        if (closing_side && size <= left) {
            left -= size;
            continue;
        }
        const bool cut = closing_side && g < bracket_groups && left > 0.0;
        for (const Order* order : group) {
            // The broker's size includes what is already filled, so that part is added back: with
            // 30 filled and 40 left the new size is 70. Zero means cancel.
            const double new_size = cut ? std::fabs(order->filledQuantity.value_or(0.0)) + left : 0.0;
            adjustments.push_back({order, std::string(order_key(*order).view()), order_name(*order), new_size});
        }
        // The resized bracket now covers all that was left, so any later order with a remainder is
        // cancelled.
        if (cut) left = 0.0;
    }
    return adjustments;
}

std::string name_adjusted(const std::vector<OrderAdjustment>& adjustments) {
    std::string text;
    for (size_t i = 0; i < adjustments.size(); ++i) {
        if (i != 0) text += i + 1 == adjustments.size() ? " and " : ", ";
        text += adjustments[i].what;
    }
    return text;
}

}  // namespace tavrik::tui
