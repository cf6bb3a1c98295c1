/*
 * Builds account figures from the summary's tag map and from P&L updates. For an update,
 * figures_without_pnl carries the balances over from the last summary given, and metrics_from_pnl
 * adds the update's P&L to them. A figure without a source stays absent rather than 0, except the
 * realized P&L of an update.
 */
#include "core/ibkr/figures.h"

namespace tavrik::ibkr {

AccountMetrics metrics_from_summary(const std::map<std::string, double>& values) {
    const auto value = [&](const char* tag) -> std::optional<double> {
        const auto found = values.find(tag);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
    AccountMetrics metrics;
    metrics.availableFunds = value("AvailableFunds");
    metrics.openPl = value("UnrealizedPnL");
    metrics.equity = value("EquityWithLoanValue");
    metrics.initialMargin = value("InitMarginReq");
    metrics.maintenanceMargin = value("MaintMarginReq");
    metrics.netLiquidation = value("NetLiquidation");
    metrics.cashWithoutLoan = value("TotalCashValue");
    metrics.stockBuyingPower = value("BuyingPower");
    metrics.dayClosedPl = value("RealizedPnL");
    return metrics;
}

AccountMetrics figures_without_pnl(const std::optional<AccountMetrics>& summary) {
    AccountMetrics metrics;
    // The summary's own openPl and dayClosedPl are not copied: with a summary openPl of 120 and an
    // update without unrealized P&L, metrics_from_pnl gives an absent openPl, not 120.
    if (summary) {
        metrics.availableFunds = summary->availableFunds;
        metrics.equity = summary->equity;
        metrics.initialMargin = summary->initialMargin;
        metrics.maintenanceMargin = summary->maintenanceMargin;
        metrics.netLiquidation = summary->netLiquidation;
        metrics.cashWithoutLoan = summary->cashWithoutLoan;
        metrics.stockBuyingPower = summary->stockBuyingPower;
    }
    return metrics;
}

AccountMetrics metrics_from_pnl(const std::optional<AccountMetrics>& summary, const tws::PnL& update) {
    AccountMetrics metrics = figures_without_pnl(summary);
    metrics.openPl = update.unrealized_pnl;
    metrics.dayClosedPl = update.realized_pnl.value_or(0.0);
    metrics.dayNetPl = update.daily_pnl;
    return metrics;
}

}  // namespace tavrik::ibkr
