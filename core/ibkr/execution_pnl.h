#pragma once
// The profit TWS books per order: each execution (execDetails) names its
// order, and the commission report that follows it (joined by execId)
// carries the profit it realised against the position's cost, also for a
// position opened before this session. Opening executions carry TWS's
// "not applicable" value, which the decoder reads as absent; they add
// nothing. Used by the order-stream thread alone.

#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/ibkr/order_mapping.h"
#include "core/ibkr/tws/records.h"

namespace tavrik::ibkr {

class ExecutionPnl {
public:
    // The order the execution belongs to.
    TwsOrderKey execution_seen(const tws::Execution& execution);
    // The order the report's execution belongs to. A report that comes
    // before its execution is kept until the execution arrives.
    std::optional<TwsOrderKey> commission_seen(const tws::CommissionReport& report);
    // TWS reported executions of the order, so their reports tell its profit.
    bool executed(const TwsOrderKey& order) const;
    // The order's realised profit: the sum over its executions that
    // realised something; absent when none has.
    std::optional<double> realised(const TwsOrderKey& order) const;

private:
    // A correction of an execution comes under an execId that differs only
    // after its last '.', and replaces the execution it corrects.
    static std::string execution_of(const std::string& exec_id);
    // Records (or, with nothing realised, drops) the execution's profit.
    void book(const TwsOrderKey& order, const std::string& execution, std::optional<double> realised);

    std::unordered_map<std::string, TwsOrderKey> orders_;  // execution → order
    std::unordered_map<std::string, tws::CommissionReport> early_;  // reports ahead of their execution
    // Per order with executions, the profit of each execution that realised
    // some, in execId order so that the sum comes out the same every time.
    std::unordered_map<TwsOrderKey, std::map<std::string, double>, TwsOrderKeyHash> realised_;
};

}  // namespace tavrik::ibkr
