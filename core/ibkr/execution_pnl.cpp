/*
 * Joins executions and commission reports, in whichever order they arrive, to give each order its
 * realised profit. Profit is stored per execution and summed only when asked for, so a repeated or
 * corrected report replaces its earlier figure instead of adding to it.
 */
#include "core/ibkr/execution_pnl.h"

#include <cmath>
#include <utility>

namespace tavrik::ibkr {

namespace {

// TWS writes "not applicable" as the largest double; a decoder that let it
// through must not make it a figure.
std::optional<double> figure(std::optional<double> value) {
    // fabs catches the huge value with either sign; the absent result makes book drop the
    // execution's entry.
    if (!value || !std::isfinite(*value) || std::fabs(*value) >= 1e308) return std::nullopt;
    return value;
}

}  // namespace

// "0001.02.01" and its correction "0001.02.02" both give "0001.02"; an id without a dot is
// returned whole.
std::string ExecutionPnl::execution_of(const std::string& exec_id) {
    const size_t dot = exec_id.rfind('.');
    return dot == std::string::npos ? exec_id : exec_id.substr(0, dot);
}

TwsOrderKey ExecutionPnl::execution_seen(const tws::Execution& execution) {
    const TwsOrderKey order = tws_order_key(execution.order_id, execution.perm_id);
    if (execution.exec_id.empty()) return order;
    orders_[execution_of(execution.exec_id)] = order;
    // The empty entry makes executed() true before any profit is known, and try_emplace leaves
    // profits already booked alone.
    realised_.try_emplace(order);
    // early_ is keyed by the full execId, so a kept report waits for exactly its own execution,
    // not for another revision of it.
    if (const auto early = early_.find(execution.exec_id); early != early_.end()) {
        book(order, execution_of(execution.exec_id), figure(early->second.realized_pnl));
        early_.erase(early);
    }
    return order;
}

std::optional<TwsOrderKey> ExecutionPnl::commission_seen(const tws::CommissionReport& report) {
    if (report.exec_id.empty()) return std::nullopt;
    const std::string execution = execution_of(report.exec_id);
    const auto order = orders_.find(execution);
    if (order == orders_.end()) {
        early_[report.exec_id] = report;
        return std::nullopt;
    }
    book(order->second, execution, figure(report.realized_pnl));
    return order->second;
}

void ExecutionPnl::book(const TwsOrderKey& order, const std::string& execution, std::optional<double> realised) {
    if (realised) {
        // Assigned, not added: 12.5 corrected to 10 leaves 10.
        realised_[order][execution] = *realised;
    } else if (const auto found = realised_.find(order); found != realised_.end()) {
        found->second.erase(execution);  // a correction may take back what was booked
    }
}

bool ExecutionPnl::executed(const TwsOrderKey& order) const { return realised_.count(order) != 0; }

std::optional<double> ExecutionPnl::realised(const TwsOrderKey& order) const {
    const auto found = realised_.find(order);
    // Absent differs from 0 here: an order that only opened a position has no figure, while
    // profits of 5 and -5 sum to 0.
    if (found == realised_.end() || found->second.empty()) return std::nullopt;
    double sum = 0;
    for (const auto& [execution, value] : found->second) sum += value;
    return sum;
}

}  // namespace tavrik::ibkr
