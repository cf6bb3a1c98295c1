/*
 * Decides whether the daily loss limit refuses a trade: loss_locked compares the day's P&L with
 * the limit, and when that locks, reduces tells whether the intent only takes risk off.
 */
#include "tui/model/loss_lock.h"

#include <cmath>

#include <fmt/format.h>

namespace tavrik::tui {

namespace {

bool reduces(const TradeIntent& intent) {
    switch (intent.kind) {
        case TradeKind::Cancel:
        case TradeKind::Close:
            return true;
        case TradeKind::Order:
            break;
    }
    const double size = std::fabs(intent.quantity);
    // With 100 held, a sell of 100 reduces, a sell of 101 would reverse and a buy would add; with
    // 0 held no order reduces.
    const bool against = intent.buy ? intent.held < 0.0 : intent.held > 0.0;
    return against && size > 0.0 && size <= std::fabs(intent.held);
}

}  // namespace

// A limit of 500 locks from -500 down; an unknown or non-finite P&L does not lock.
bool loss_locked(std::optional<double> max_daily_loss, std::optional<double> day_pnl) {
    return max_daily_loss && std::isfinite(*max_daily_loss) && *max_daily_loss > 0.0 && day_pnl &&
           std::isfinite(*day_pnl) && *day_pnl <= -*max_daily_loss;
}

std::optional<std::string> loss_lock_refusal(std::optional<double> max_daily_loss, std::optional<double> day_pnl,
                                             const TradeIntent& intent) {
    if (!loss_locked(max_daily_loss, day_pnl) || reduces(intent)) return std::nullopt;
    // U+2212: the minus sign of the figures on screen, not a hyphen.
    return fmt::format("Daily loss limit \u2212{:.2f} reached: only closing orders", *max_daily_loss);
}

}  // namespace tavrik::tui
