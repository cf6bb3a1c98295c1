/*
 * Carries the daily loss lock from one P&L reading to the next and decides which trades it stops.
 * next_latch takes the old latch and returns the new one, keyed by the day number new_york_day
 * works out, and locked_limit turns it into the optional that loss_lock_refusal takes. No state is
 * held here, so the lock lasts only if the returned latch is passed back in.
 */
#include "tui/model/loss_lock.h"

#include <cmath>

#include <date/tz.h>
#include <fmt/format.h>

namespace tavrik::tui {

namespace {

bool reduces(const TradeIntent& intent) {
    switch (intent.kind) {
        case TradeKind::Cancel:
        case TradeKind::Close:
            return true;
        case TradeKind::Order:
        case TradeKind::Change:
            break;
    }
    const double size = std::fabs(intent.quantity);
    // A NaN quantity fails this comparison and the one below, so such an order counts as opening
    // and is refused under the lock.
    if (size > 0.0 && size <= intent.exposure.reducing_room(intent.buy)) return true;
    // A smaller order takes risk off, even one that opens.
    return intent.kind == TradeKind::Change && size < intent.was;
}

}  // namespace

bool loss_locked(std::optional<double> max_daily_loss, std::optional<double> day_pnl) {
    // With a limit of 500, a P&L of -500.00 locks and -499.99 does not.
    return max_daily_loss && std::isfinite(*max_daily_loss) && *max_daily_loss > 0.0 && day_pnl &&
           std::isfinite(*day_pnl) && *day_pnl <= -*max_daily_loss;
}

int new_york_day(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto seconds_now = floor<seconds>(now);
    try {
        const date::time_zone* zone = date::locate_zone("America/New_York");
        return static_cast<int>(date::floor<date::days>(zone->to_local(seconds_now)).time_since_epoch().count());
    } catch (const std::exception&) {
        // With the fixed shift, 04:30 UTC still belongs to the previous day and 05:00 UTC starts
        // the next.
        return static_cast<int>(date::floor<date::days>(seconds_now - hours(5)).time_since_epoch().count());
    }
}

LossLatch next_latch(const LossLatch& latch, int today, std::optional<double> configured,
                     std::optional<double> day_pnl) {
    LossLatch next = latch.day == today ? latch : LossLatch{today, configured, false};
    // The limit is refreshed before it is tested, so a changed limit is judged at once. After
    // locking at 500, a configured 1000 is ignored until the day number changes.
    if (!next.locked) next.limit = configured;
    if (!next.locked && loss_locked(next.limit, day_pnl)) next.locked = true;
    return next;
}

std::optional<double> locked_limit(const LossLatch& latch) {
    return latch.locked ? latch.limit : std::nullopt;
}

std::optional<std::string> loss_lock_refusal(std::optional<double> locked_at, const TradeIntent& intent) {
    if (!locked_at || reduces(intent)) return std::nullopt;
    // U+2212: the minus sign of the figures on screen, not a hyphen.
    return fmt::format("Daily loss limit \u2212{:.2f} reached: only closing orders", *locked_at);
}

}  // namespace tavrik::tui
