#include "tui/model/order_pnl.h"

#include "tui/model/orders.h"

namespace tavrik::tui {

std::unordered_map<std::string, double> order_pnl(const std::vector<const Order*>& listed,
                                                  std::unordered_map<std::string, double> by_average_cost,
                                                  KeptPnl& kept) {
    // The average-cost figures are the start: a day of orders is not copied
    // into a second map, only the broker's and the kept figures change it.
    std::unordered_map<std::string, double> shown = std::move(by_average_cost);
    const auto show = [&](std::string key, std::optional<double> figure) {
        if (figure) shown.insert_or_assign(std::move(key), *figure);
        else shown.erase(key);
    };
    // Order keys are unique within an account; the kept figures outlive an
    // account switch. The listed orders are one account's, so its figures
    // are found once, not once per order.
    std::unordered_map<std::string, std::optional<double>>* kept_here = nullptr;
    std::string_view kept_account;
    for (const Order* order : listed) {
        const bool done = order->status && is_done_status(*order->status);
        // A working order shows what it realised so far, and a finished one
        // that never filled realised nothing: for those the average cost's
        // figure (or none) stands, and nothing is kept.
        if (!order->realisedByBroker && !(done && order->filledQuantity.value_or(0.0) != 0.0)) continue;
        const Text key = order_key(*order);
        if (!key || key->empty()) continue;
        if (kept_here == nullptr || order->account.view() != kept_account) {
            kept_here = &kept[order->account.str()];
            kept_account = order->account.view();
        }
        std::string key_text = key.str();
        if (order->realisedByBroker) {
            if (done) (*kept_here)[key_text] = order->realisedPnl;
            show(std::move(key_text), order->realisedPnl);
        } else if (const auto found = kept_here->find(key_text); found != kept_here->end()) {
            show(std::move(key_text), found->second);
        } else if (done) {
            const auto computed = shown.find(key_text);
            if (computed != shown.end()) kept_here->emplace(std::move(key_text), computed->second);
        }
    }
    return shown;
}

}  // namespace tavrik::tui
