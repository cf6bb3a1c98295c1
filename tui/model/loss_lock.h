#pragma once
// The daily loss limit: once the day's P&L is at or below −max_daily_loss,
// only what takes risk off may go (cancels, closes and orders that reduce a
// position without reversing it); whatever opens or adds is refused.

#include <optional>
#include <string>

namespace tavrik::tui {

// True when a limit is set (above 0) and the day's P&L is known and at or
// below −limit.
bool loss_locked(std::optional<double> max_daily_loss, std::optional<double> day_pnl);

// What a key is about to send, as far as the lock cares.
enum class TradeKind {
    Cancel,  // cancelling a working order
    Close,   // closing (all or part of) a position by the position
    Order,   // a new or changed order: buy or sell a quantity
};

struct TradeIntent {
    TradeKind kind = TradeKind::Order;
    bool buy = true;
    double quantity = 0.0;  // of the order, unsigned
    double held = 0.0;      // the position in its symbol now, signed (0 when none)
};

// "Daily loss limit −500.00 reached: only closing orders" when the lock is on
// and the intent opens or adds to a position (an order larger than the
// position it works against reverses it, which opens the other side);
// nothing otherwise.
std::optional<std::string> loss_lock_refusal(std::optional<double> max_daily_loss, std::optional<double> day_pnl,
                                             const TradeIntent& intent);

}  // namespace tavrik::tui
