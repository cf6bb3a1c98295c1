#include "tui/model/order_pnl.h"

#include "tui/model/orders.h"

namespace tavrik::tui {

std::unordered_map<std::string, double> order_pnl(const std::vector<const Order*>& listed,
                                                  const std::unordered_map<std::string, double>& by_average_cost,
                                                  KeptPnl& kept) {
    std::unordered_map<std::string, double> shown;
    for (const Order* order : listed) {
        const Text key = order_key(*order);
        if (!key || key->empty()) continue;
        const bool done = order->status && is_done_status(*order->status);
        // Order keys are unique within an account; the kept figures outlive an account switch.
        const std::string kept_key = order->account.str() + '\n' + key.str();
        std::optional<double> figure;
        bool known = true;  // the figure (or its absence) is the broker's or was shown before
        if (order->realisedByBroker) {
            figure = order->realisedPnl;
        } else if (const auto found = kept.find(kept_key); found != kept.end()) {
            figure = found->second;
        } else if (const auto computed = by_average_cost.find(key.str()); computed != by_average_cost.end()) {
            figure = computed->second;
        } else {
            known = false;
        }
        if (done && known) kept[kept_key] = figure;
        if (figure) shown[key.str()] = *figure;
    }
    return shown;
}

}  // namespace tavrik::tui
