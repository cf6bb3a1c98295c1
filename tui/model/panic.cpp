#include "tui/model/panic.h"

#include <set>
#include <string_view>

#include <fmt/format.h>

#include "tui/model/orders.h"
#include "tui/model/positions.h"

namespace tavrik::tui {

namespace {

std::vector<const Position*> open_positions(const PanicScreen& screen) {
    std::vector<const Position*> held;
    if (screen.positions == nullptr) return held;
    for (const Position& p : *screen.positions) {
        // is_flat does not cover a row without a quantity; held_quantity gives 0 for it, so it is
        // left out as well.
        if (is_flat(p) || held_quantity(p) == 0.0) continue;
        // A position that names no account is taken to belong to the one on screen.
        if (p.accountId && !p.accountId->empty() && *p.accountId != screen.account) continue;
        held.push_back(&p);
    }
    return held;
}

bool working_here(const Order* order, const PanicScreen& screen) {
    if (order == nullptr || is_done_status(order->status.view())) return false;
    return order->account.view().empty() || order->account.view() == screen.account;
}

PanicStep first_press(std::chrono::system_clock::time_point now, const PanicScreen& screen) {
    PanicStep step;
    // The broker cancels a bracket's stop and target with their entry: a
    // cancel of its own would race that one and come back refused.
    std::set<std::string_view> cancelled_entries;
    // The ids are gathered in a pass of their own because a child may be listed before its entry.
    for (const Order* order : screen.orders) {
        if (working_here(order, screen) && order->orderId) cancelled_entries.insert(order->orderId.view());
    }
    for (const Order* order : screen.orders) {
        if (!working_here(order, screen)) continue;
        // A child whose entry is finished or not listed is not matched here and gets its own
        // cancel.
        if (order->parentOrderId && cancelled_entries.count(order->parentOrderId.view()) != 0) continue;
        const Text key = order_key(*order);
        if (key.view().empty()) continue;
        step.cancels.push_back({screen.account, std::string(key.view()), std::string(order->instrument.view())});
    }
    const size_t positions = open_positions(screen).size();
    step.message = fmt::format("Press {} again within 3 s to close all {} positions", screen.key, positions);
    step.armed = PanicArmed{screen.account, now, step.message};
    return step;
}

PanicStep second_press(const PanicScreen& screen) {
    PanicStep step;
    size_t skipped = 0;
    for (const Position* p : open_positions(screen)) {
        const std::string id = position_id(*p);
        const std::string symbol = position_symbol(*p).value_or("");
        // A close waiting, in flight or answered but not yet reflected: a
        // second one could only open the other side.
        if (screen.closing.count(id) != 0 || exposure_of(*screen.positions, screen.book, symbol).flat()) {
            ++skipped;
            continue;
        }
        // What would act on the closed position goes first (orders placed
        // since the first press, a stop whose cancel was refused).
        for (const OrderAdjustment& clear : orders_to_clear(screen.book, symbol, held_quantity(*p), held_quantity(*p))) {
            step.cancels.push_back({screen.account, clear.order_id, symbol});
        }
        step.closes.push_back({screen.account, id, symbol, held_quantity(*p)});
    }
    step.message = fmt::format("Closing {} positions", step.closes.size());
    if (skipped != 0) step.message += fmt::format(" ({} already closing)", skipped);
    return step;
}

}  // namespace

PanicStep panic_press(const std::optional<PanicArmed>& armed, std::chrono::system_clock::time_point now,
                      const PanicScreen& screen) {
    // The wall clock can be set back; without now >= armed->at, a negative age would pass as
    // within the window.
    const bool second = armed && armed->account == screen.account && now >= armed->at &&
                        now - armed->at <= kPanicWindow;
    return second ? second_press(screen) : first_press(now, screen);
}

}  // namespace tavrik::tui
