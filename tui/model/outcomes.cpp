/*
 * Turns a pending switch or cancel into footer text. The broker's report is looked at before the
 * deadline, so one that arrives late still wins over the timeout message.
 */
#include "tui/model/outcomes.h"

#include <fmt/format.h>

#include "tui/model/orders.h"

namespace tavrik::tui {

namespace {

std::optional<std::string> reported(const AwaitedOutcome& awaited, const std::optional<std::string>& current_account,
                                    const Order* order) {
    if (awaited.kind == AwaitedOutcome::Kind::Switch) {
        // An absent current account never equals the id, so the switch stays pending.
        if (current_account == awaited.id) return "Switched to " + awaited.id;
        return std::nullopt;
    }
    // An order that is not listed, has no status or is still working gives no outcome yet.
    if (!order || !order->status || !is_done_status(*order->status)) return std::nullopt;
    const std::string_view status = *order->status;
    if (status == "CANCELLED" || status == "CANCELED") return fmt::format("Order {} cancelled", awaited.id);
    // Filled (or refused, or expired) before the cancel reached it.
    return fmt::format("Order {} not cancelled — it is {}", awaited.id, status);
}

}  // namespace

std::optional<std::string> outcome_text(const AwaitedOutcome& awaited, const std::optional<std::string>& current_account,
                                        const Order* order, std::chrono::system_clock::time_point now) {
    if (std::optional<std::string> text = reported(awaited, current_account, order)) return text;
    // A time equal to the deadline already counts as too late.
    if (now < awaited.deadline) return std::nullopt;
    if (awaited.kind == AwaitedOutcome::Kind::Switch) {
        // The seconds shown come from kOutcomeWait, not from the deadline, so the number holds
        // only if the deadline was set that long after the request.
        return fmt::format("Switch to {} not confirmed by the broker within {} s", awaited.id, kOutcomeWait.count());
    }
    return fmt::format("Cancel of order {} not confirmed by the broker within {} s — press r to check", awaited.id,
                       kOutcomeWait.count());
}

}  // namespace tavrik::tui
