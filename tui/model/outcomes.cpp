/*
 * Turns an awaited switch or cancel into one footer line, or into nothing while it is still open.
 * The report is looked for first and the deadline only after it, so an outcome that shows up late
 * still wins over the timeout text. Nothing is remembered between calls: past the deadline, every
 * further call with the same inputs gives the same text again.
 */
#include "tui/model/outcomes.h"

#include <fmt/format.h>

#include "tui/model/orders.h"

namespace tavrik::tui {

namespace {

// "7 AAPL": the order and, when it is listed, its symbol.
std::string order_name(const std::string& id, const Order* order) {
    return order && !order->instrument.view().empty() ? fmt::format("{} {}", id, order->instrument.view()) : id;
}

std::optional<std::string> reported(const AwaitedOutcome& awaited, const std::optional<std::string>& current_account,
                                    const Order* order) {
    if (awaited.kind == AwaitedOutcome::Kind::Switch) {
        if (current_account == awaited.id) return "Switched to " + awaited.id;
        return std::nullopt;
    }
    // An order that is null, has no status or is still working gives no answer, so a cancel whose
    // order is not listed ends in the timeout text.
    if (!order || !order->status || !is_done_status(*order->status)) return std::nullopt;
    const std::string_view status = *order->status;
    if (status == "CANCELLED" || status == "CANCELED") {
        return fmt::format("Order {} cancelled", order_name(awaited.id, order));
    }
    // Filled (or refused, or expired) before the cancel reached it.
    return fmt::format("Order {} not cancelled — it is {}", order_name(awaited.id, order), status);
}

}  // namespace

std::optional<std::string> outcome_text(const AwaitedOutcome& awaited, const std::optional<std::string>& current_account,
                                        const Order* order, std::chrono::system_clock::time_point now) {
    if (std::optional<std::string> text = reported(awaited, current_account, order)) return text;
    // The wait ends at the deadline itself, not just after it.
    if (now < awaited.deadline) return std::nullopt;
    if (awaited.kind == AwaitedOutcome::Kind::Switch) {
        return fmt::format("Switch to {} not confirmed by the broker within {} s", awaited.id, kOutcomeWait.count());
    }
    return fmt::format("Cancel of order {} not confirmed by the broker within {} s — press r to check",
                       order_name(awaited.id, order), kOutcomeWait.count());
}

}  // namespace tavrik::tui
