#pragma once
// Fill and reject alerts: which change of an order the trader is told of,
// how (config's `alerts`: bell, flash, both, off), and for how long its row
// stays reversed. Times are passed in; nothing here reads the clock.

#include <chrono>
#include <optional>

#include "core/config.h"
#include "core/types.h"

namespace tavrik::tui {

enum class OrderAlert { None, Fill, Reject };

// How long a flashed row stays reversed.
inline constexpr std::chrono::seconds kFlashTime{2};
// An order seen for the first time alerts only when its last change is at
// most this old: the day's orders read at connect, or replayed, are history.
inline constexpr std::chrono::seconds kAlertRecency{30};

// What changed between the version of an order the screen had (none: first
// seen) and the one that arrived: a reject when it turned REJECTED, a fill
// when its filled quantity grew (or it turned FILLED). A first sighting
// counts only when its transaction time is within kAlertRecency of `now`.
OrderAlert order_alert(const Order* before, const Order& after, std::chrono::system_clock::time_point now);

// The order's last change (its transaction time, else its issue time) is
// within kAlertRecency of `now`: seen for the first time, it would alert.
bool changed_recently(const Order& order, std::chrono::system_clock::time_point now);

// What the alert mode does with an alert (a price alert's too: model/price_alerts.h).
bool rings_bell(AlertMode mode);
bool flashes_row(AlertMode mode);
bool rings_bell(AlertMode mode, OrderAlert alert);
bool flashes_row(AlertMode mode, OrderAlert alert);

// Whether a row flashed until `until` is reversed at `now`.
inline bool flash_shown(std::optional<std::chrono::system_clock::time_point> until,
                        std::chrono::system_clock::time_point now) {
    return until && now < *until;
}

}  // namespace tavrik::tui
