/*
 * Compares two versions of an order to tell whether a fill or a reject has just happened, then
 * lets the alert mode decide between bell and flash. A first sighting has nothing to compare with,
 * so its age decides whether it counts.
 */
#include "tui/model/order_alerts.h"

#include <cmath>
#include <sstream>

#include <date/date.h>

namespace tavrik::tui {

namespace {

double filled(const Order& order) {
    // A missing or non-finite quantity counts as 0, and the sign is dropped so that sells compare
    // like buys.
    return order.filledQuantity && std::isfinite(*order.filledQuantity) ? std::fabs(*order.filledQuantity) : 0.0;
}

bool has_status(const Order& order, std::string_view status) { return order.status && *order.status == status; }

// A broker time ("2024-05-01T13:45:07Z"); absent for anything else.
std::optional<std::chrono::system_clock::time_point> broker_time(const Text& text) {
    if (!text) return std::nullopt;
    std::istringstream in{std::string(*text)};
    date::sys_seconds time;
    in >> date::parse("%Y-%m-%dT%H:%M:%SZ", time);
    if (in.fail()) return std::nullopt;
    return time;
}

}  // namespace

bool changed_recently(const Order& order, std::chrono::system_clock::time_point now) {
    const auto time = broker_time(order.transactionTime ? order.transactionTime : order.issueTime);
    // The window is open on both sides, so a broker clock up to 30 seconds ahead still counts. An
    // order without a readable time is never recent.
    return time && now - *time <= kAlertRecency && *time - now <= kAlertRecency;
}

OrderAlert order_alert(const Order* before, const Order& after, std::chrono::system_clock::time_point now) {
    const bool rejected = has_status(after, "REJECTED");
    const bool fill = has_status(after, "FILLED") || filled(after) > 0.0;
    if (before == nullptr) {
        if (!changed_recently(after, now)) return OrderAlert::None;
        if (rejected) return OrderAlert::Reject;
        return fill ? OrderAlert::Fill : OrderAlert::None;
    }
    // Tested before the fills, so an update that brings both a reject and a larger filled quantity
    // alerts as a reject.
    if (rejected && !has_status(*before, "REJECTED")) return OrderAlert::Reject;
    // Each growth alerts anew: 0 to 40 is a fill, and 40 to 100 is another.
    if (filled(after) > filled(*before)) return OrderAlert::Fill;
    // Catches an order that turns FILLED without its reported quantity growing.
    if (has_status(after, "FILLED") && !has_status(*before, "FILLED")) return OrderAlert::Fill;
    return OrderAlert::None;
}

bool rings_bell(AlertMode mode) { return mode == AlertMode::Bell || mode == AlertMode::Both; }

bool flashes_row(AlertMode mode) { return mode == AlertMode::Flash || mode == AlertMode::Both; }

bool rings_bell(AlertMode mode, OrderAlert alert) { return alert != OrderAlert::None && rings_bell(mode); }

bool flashes_row(AlertMode mode, OrderAlert alert) { return alert != OrderAlert::None && flashes_row(mode); }

}  // namespace tavrik::tui
