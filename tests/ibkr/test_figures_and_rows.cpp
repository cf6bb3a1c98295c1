// Position rows and account figures: which rows count and how figures are filled.

#include <gtest/gtest.h>

#include <string>

#include "core/ibkr/fetch.h"
#include "core/ibkr/figures.h"

namespace tavrik::ibkr {
namespace {

// Checks how raw TWS rows and values become the application's positions and account figures,
// without a connection. This helper builds an AAPL row whose account, size and average cost vary,
// and the position tests pass it through position_from_row. The remaining tests cover the summary:
// the tag list requested, the mapping of its values to AccountMetrics, and the merging of a later
// P&L update over those figures.
tws::Position row(std::string account, double position, double avg_cost) {
    tws::Position out;
    out.account = std::move(account);
    out.contract = tws::stock_contract("AAPL");
    out.contract.con_id = 265598;
    out.position = tws::Decimal::from_double(position);
    out.avg_cost = avg_cost;
    return out;
}

TEST(IbkrPositionRows, ShortPosition) {
    Position expected;
    expected.uid = "DU111-265598";
    expected.accountId = "DU111";
    expected.positionKey = PositionKey{"265598", "AAPL"};
    expected.quantity = -100.0;
    // -100 shares at 50 give -5000, while costBasis below stays the positive price per share.
    expected.cost = -5000.0;  // signed like the quantity, as DXtrade reports a short
    expected.costBasis = 50.0;
    expected.symbol = "AAPL";
    EXPECT_EQ(position_from_row(row("DU111", -100, 50), "DU111"), expected);
}

TEST(IbkrPositionRows, OtherAccountsAndFlatRowsAreSkipped) {
    EXPECT_FALSE(position_from_row(row("U222", 10, 1), "DU111"));
    // The account must match exactly, including case.
    EXPECT_FALSE(position_from_row(row("du111", 10, 1), "DU111"));
    EXPECT_FALSE(position_from_row(row("DU111", 0, 1), "DU111"));
    // A default Decimal is an unset size, not a zero one, and is skipped just the same.
    tws::Position unset = row("DU111", 1, 1);
    unset.position = tws::Decimal{};
    EXPECT_FALSE(position_from_row(unset, "DU111"));
    // Fractional sizes count: 0.5 at 10 costs 5.
    EXPECT_EQ(position_from_row(row("DU111", 0.5, 10), "DU111")->cost, 5.0);
}

TEST(IbkrSummary, TagListInOrder) {
    const std::string list = summary_tag_list();
    EXPECT_TRUE(list.starts_with("AccountType,NetLiquidation,TotalCashValue,")) << list;
    EXPECT_TRUE(list.ends_with(",DayTradesRemaining,Leverage,$LEDGER:ALL")) << list;
    // 29 commas separate 30 entries, the $LEDGER:ALL one included.
    EXPECT_EQ(std::count(list.begin(), list.end(), ','), 29);
}

TEST(IbkrSummary, TagsToFigures) {
    const std::map<std::string, double> values{
        {"AvailableFunds", 1}, {"UnrealizedPnL", 2}, {"EquityWithLoanValue", 3}, {"InitMarginReq", 4},
        {"MaintMarginReq", 5}, {"NetLiquidation", 6}, {"TotalCashValue", 7}, {"BuyingPower", 8},
        {"RealizedPnL", 9},    {"SettledCash", 10},  {"Leverage", 11},
    };
    // SettledCash and Leverage are in the input but set nothing here, so mapping either to a
    // compared figure would break the equality.
    AccountMetrics expected;
    expected.availableFunds = 1;
    expected.openPl = 2;
    expected.equity = 3;
    expected.initialMargin = 4;
    expected.maintenanceMargin = 5;
    expected.netLiquidation = 6;
    expected.cashWithoutLoan = 7;
    expected.stockBuyingPower = 8;
    expected.dayClosedPl = 9;
    EXPECT_EQ(metrics_from_summary(values), expected);
    EXPECT_EQ(metrics_from_summary({}), AccountMetrics{});
}

TEST(IbkrPnlFigures, UpdateOverSummary) {
    AccountMetrics summary;
    summary.netLiquidation = 100000;
    summary.openPl = 55;  // from "UnrealizedPnL": the P&L update decides instead
    summary.dayClosedPl = 66;
    summary.stockBuyingPower = 400000;

    tws::PnL update;
    update.daily_pnl = 12.5;
    // The update has only a daily figure. The summary's 55 and 66 must not show through: the
    // missing unrealized value leaves openPl empty, while the missing realized value makes
    // dayClosedPl 0.
    AccountMetrics figures = metrics_from_pnl(summary, update);
    EXPECT_EQ(figures.netLiquidation, 100000.0);
    EXPECT_EQ(figures.stockBuyingPower, 400000.0);
    EXPECT_FALSE(figures.openPl);
    EXPECT_EQ(figures.dayClosedPl, 0.0);
    EXPECT_EQ(figures.dayNetPl, 12.5);
    EXPECT_FALSE(figures.settledFunds);
    EXPECT_FALSE(figures.dayOpenPl);

    update.unrealized_pnl = -3;
    update.realized_pnl = 7;
    // With no summary yet, the update's own figures still come through and the others stay empty.
    figures = metrics_from_pnl(std::nullopt, update);
    EXPECT_EQ(figures.openPl, -3.0);
    EXPECT_EQ(figures.dayClosedPl, 7.0);
    EXPECT_FALSE(figures.netLiquidation);
}

}  // namespace
}  // namespace tavrik::ibkr
