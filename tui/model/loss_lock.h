#pragma once
// The daily loss limit: once the day's P&L is at or below −max_daily_loss,
// only what takes risk off may go (cancels, closes and orders that reduce a
// position without reversing it); whatever opens or adds is refused.
//
// The lock latches: reached once, it holds until the trading day ends
// (midnight in New York), however the P&L recovers, and a limit changed
// while it holds applies from the next day. "Reduces" is judged against the
// symbol's exposure (model/exposure.h), not the position alone: two sells of
// a whole long each reduce it, both together reverse it.

#include <chrono>
#include <optional>
#include <string>

#include "tui/model/exposure.h"

namespace tavrik::tui {

// True when a limit is set (above 0) and the day's P&L is known and at or
// below −limit.
bool loss_locked(std::optional<double> max_daily_loss, std::optional<double> day_pnl);

// The trading day of an instant: its calendar day in America/New_York, as
// days since 1970-01-01 (the UTC day shifted by five hours without the zone
// data).
int new_york_day(std::chrono::system_clock::time_point now);

// The lock over a trading day.
struct LossLatch {
    std::optional<int> day;        // the trading day it holds for (new_york_day)
    std::optional<double> limit;   // the limit in force that day
    bool locked = false;           // reached that day

    bool operator==(const LossLatch&) const = default;
};

// The latch once `today`'s P&L is seen: a new day starts unlocked under the
// configured limit; an unlocked day takes the configured limit as it is; a
// locked one keeps its lock and its limit until the day ends.
LossLatch next_latch(const LossLatch& latch, int today, std::optional<double> configured,
                     std::optional<double> day_pnl);

// The limit the lock was reached at; absent while it is not locked.
std::optional<double> locked_limit(const LossLatch& latch);

// What a key is about to send, as far as the lock cares.
enum class TradeKind {
    Cancel,  // cancelling a working order
    Close,   // closing (all or part of) a position by the position
    Order,   // a new order: buy or sell a quantity
    Change,  // a working order changed (price or size)
};

struct TradeIntent {
    TradeKind kind = TradeKind::Order;
    bool buy = true;
    double quantity = 0.0;  // of the order, unsigned (a change: its new size)
    // The symbol's exposure; for a change, without the order changed.
    Exposure exposure{};
    double was = 0.0;       // a change: what the order had still to fill before it
};

// "Daily loss limit −500.00 reached: only closing orders" while locked at
// `locked_at` and the intent opens or adds to a position: an order reduces
// only while it, with the orders of its side working or queued, stays within
// the position; a change only when the order reduces so, or shrinks.
// Nothing otherwise.
std::optional<std::string> loss_lock_refusal(std::optional<double> locked_at, const TradeIntent& intent);

}  // namespace tavrik::tui
