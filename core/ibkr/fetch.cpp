/*
 * Requests positions, open orders and the account summary from TWS, reads each answer row by row
 * and turns it into the program's own types. The three downloads share read_download, which passes
 * each record to a callback and stops at the end marker, on silence or on a failure; the callbacks
 * filter and collect. Open orders take two steps: raw records and statuses are gathered by order
 * key, then paired into orders. Nothing is kept between calls.
 */
#include "core/ibkr/fetch.h"

#include <cmath>
#include <map>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "core/debug.h"
#include "core/ibkr/figures.h"
#include "core/ibkr/number_text.h"
#include "core/ibkr/order_mapping.h"

namespace tavrik::ibkr {

// UnrealizedPnL and RealizedPnL, which metrics_from_summary reads, are not named here: they come
// with the rows of $LEDGER:ALL, so without that entry openPl and dayClosedPl would stay absent.
const std::array<const char*, 30> SUMMARY_TAGS{
    "AccountType",
    "NetLiquidation",
    "TotalCashValue",
    "SettledCash",
    "AccruedCash",
    "BuyingPower",
    "EquityWithLoanValue",
    "PreviousEquityWithLoanValue",
    "GrossPositionValue",
    "RegTEquity",
    "RegTMargin",
    "SMA",
    "InitMarginReq",
    "MaintMarginReq",
    "AvailableFunds",
    "ExcessLiquidity",
    "Cushion",
    "FullInitMarginReq",
    "FullMaintMarginReq",
    "FullAvailableFunds",
    "FullExcessLiquidity",
    "LookAheadNextChange",
    "LookAheadInitMarginReq",
    "LookAheadMaintMarginReq",
    "LookAheadAvailableFunds",
    "LookAheadExcessLiquidity",
    "HighestSeverity",
    "DayTradesRemaining",
    "Leverage",
    "$LEDGER:ALL",
};

std::string summary_tag_list() { return fmt::format("{}", fmt::join(SUMMARY_TAGS, ",")); }

std::optional<Position> position_from_row(const tws::Position& row, const std::string& account_id) {
    if (row.account != account_id || !row.position.is_set() || row.position.units() == 0) return std::nullopt;
    const double quantity = row.position.to_double();
    const std::string instrument_id = std::to_string(row.contract.con_id);
    Position position;
    position.uid = row.account + "-" + instrument_id;
    position.accountId = row.account;
    position.positionKey = PositionKey{instrument_id, row.contract.symbol};
    position.quantity = quantity;
    // Signed like the quantity, as DXtrade reports it: a short costs a negative sum.
    position.cost = quantity * row.avg_cost;
    // Short 100 at an average cost of 25.5: quantity -100, cost -2550, costBasis 25.5.
    position.costBasis = row.avg_cost;
    position.symbol = row.contract.symbol;
    return position;
}

namespace {

// Reads a download to its end marker, handing each record to `take`. A TWS
// that stops answering mid-download ends it with what came so far.
template <typename T, typename Take>
void read_download(tws::Subscription<T>& download, std::chrono::milliseconds row_wait, const char* what, Take&& take) {
    for (;;) {
        // The wait starts anew for each row, so row_wait limits the silence between rows and not
        // the length of the whole download.
        tws::Next<T> next = download.next(row_wait);
        if (next.is_record()) {
            take(next.value());
            continue;
        }
        if (next.is_nothing_yet()) always_line("[ibkr] {} download got no answer; using what arrived", what);
        if (next.is_failed()) debug_line("[ibkr] {} download failed: {}", what, next.error().message);
        return;
    }
}

}  // namespace

std::vector<Position> fetch_positions(tws::Client& client, const std::string& account_id,
                                      std::chrono::milliseconds row_wait) {
    auto download = client.positions();
    if (!download) {
        always_line("[ibkr] failed to fetch positions: {}", download.error().message);
        return {};
    }
    std::vector<Position> positions;
    read_download(*download, row_wait, "positions", [&](const tws::Position& row) {
        if (auto position = position_from_row(row, account_id)) positions.push_back(std::move(*position));
    });
    // TWS goes on sending position changes after the end marker until the request is cancelled.
    // read_download returns normally after silence or a failure too, so this line runs in those
    // cases as well.
    download->cancel();
    return positions;
}

OpenOrderRecords fetch_open_order_records(tws::Client& client, std::chrono::milliseconds row_wait) {
    OpenOrderRecords out;
    auto download = client.all_open_orders();
    if (!download) {
        always_line("[ibkr] failed to fetch open orders: {}", download.error().message);
        return out;
    }
    // Updates of orders that change meanwhile arrive inside the download too,
    // so one order may come several times, its status before or after its
    // record. Each order is listed once, where it first came, with its latest
    // record and latest status.
    std::unordered_map<TwsOrderKey, std::size_t, TwsOrderKeyHash> index;
    read_download(*download, row_wait, "open orders", [&](tws::OrderUpdate& update) {
        if (auto* status = std::get_if<tws::OrderStatus>(&update)) {
            out.statuses[tws_order_key(*status)] = std::move(*status);
        } else if (auto* record = std::get_if<tws::OpenOrder>(&update)) {
            // The index stored is the slot that push_back fills next. For records of A, B, then A
            // again, A gets 0 and B gets 1; the third record finds A at 0 and replaces records[0],
            // leaving two records.
            const auto [at, first] = index.try_emplace(tws_order_key(*record), out.records.size());
            if (first) {
                out.records.push_back(std::move(*record));
            } else {
                out.records[at->second] = std::move(*record);
            }
        }
    });
    return out;
}

std::vector<Order> fetch_open_orders(tws::Client& client, std::chrono::milliseconds row_wait) {
    const OpenOrderRecords download = fetch_open_order_records(client, row_wait);
    std::vector<Order> orders;
    orders.reserve(download.records.size());
    for (const tws::OpenOrder& record : download.records) {
        // Only records make orders: a status whose record did not come is left out, and a record
        // without a status is mapped with a null pointer.
        const auto status = download.statuses.find(tws_order_key(record));
        orders.push_back(order_from_ibkr(record, status == download.statuses.end() ? nullptr : &status->second));
    }
    return orders;
}

std::optional<AccountMetrics> fetch_account_summary(tws::Client& client, const std::string& account_id,
                                                    std::chrono::milliseconds row_wait) {
    // The group "All" covers every account of the login, so rows of other accounts have to be
    // dropped below.
    auto download = client.account_summary("All", summary_tag_list());
    if (!download) return std::nullopt;
    std::map<std::string, double> values;
    read_download(*download, row_wait, "account summary", [&](const tws::AccountSummaryRow& row) {
        if (row.account != account_id) return;
        if (const auto number = parse_finite_number(row.value)) values[row.tag] = *number;
    });
    download->cancel();
    // One numeric row is enough to get past this check: if only Leverage came, the result is an
    // AccountMetrics with no figure set, not nullopt.
    if (values.empty()) return std::nullopt;
    return metrics_from_summary(values);
}

}  // namespace tavrik::ibkr
