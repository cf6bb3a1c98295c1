#pragma once
// Account figures from TWS: the account-summary values by tag, and the
// figures the P&L stream sends on each update.

#include <map>
#include <optional>
#include <string>

#include "core/ibkr/tws/records.h"
#include "core/types.h"

namespace tavrik::ibkr {

// Summary values by tag → figures; tags that were not reported stay absent.
AccountMetrics metrics_from_summary(const std::map<std::string, double>& values);

// The seven balance figures of the summary (all absent without one) with the
// P&L of the update: open P&L = unrealized (absent when TWS sent none), the
// day's closed P&L = realized (0 when TWS sent none), the day's net = daily.
AccountMetrics metrics_from_pnl(const std::optional<AccountMetrics>& summary, const tws::PnL& update);

// The seven balance figures of the summary with every P&L figure absent: what
// is shown while TWS gives no P&L for the account.
AccountMetrics figures_without_pnl(const std::optional<AccountMetrics>& summary);

}  // namespace tavrik::ibkr
