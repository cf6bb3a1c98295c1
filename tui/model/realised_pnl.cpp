#include "tui/model/realised_pnl.h"

#include <cmath>
#include <deque>

#include "tui/model/orders.h"

namespace tavrik::tui {

namespace {

struct Lot {
    double price;
    double quantity;
};

// The fills among the listed orders, oldest first, equal sort keys in their
// listed order. The list is sorted newest first, so this walks the fills'
// runs of equal keys from the last run to the first, keeping each run's
// order: linear, no second sort.
std::vector<const Order*> oldest_first(const std::vector<const Order*>& fills) {
    std::vector<const Order*> out;
    out.reserve(fills.size());
    size_t run_end = fills.size();
    while (run_end > 0) {
        size_t run_start = run_end - 1;
        const std::string_view key = order_sort_key(*fills[run_start]);
        while (run_start > 0 && order_sort_key(*fills[run_start - 1]) == key) --run_start;
        out.insert(out.end(), fills.begin() + run_start, fills.begin() + run_end);
        run_end = run_start;
    }
    return out;
}

const Text& first_leg_effect(const Order& order) {
    static const Text kNone;
    if (!order.legs || order.legs->empty()) return kNone;
    return order.legs->front().positionEffect;
}

bool has_effect(const Order& order, std::string_view effect) {
    const auto& value = first_leg_effect(order);
    return value && *value == effect;
}

bool done(const Order& order) { return order.status && is_done_status(*order.status); }

}  // namespace

std::unordered_map<std::string, double> realised_pnl(const std::vector<const Order*>& listed) {
    std::unordered_map<std::string, double> pnl;
    // Only done orders whose first leg opens or closes take part; the rest of
    // a long day's list is looked at once here and never again.
    std::vector<const Order*> fills;
    bool any_closing = false;
    for (const Order* order : listed) {
        if (!done(*order)) continue;
        const bool closing = has_effect(*order, "CLOSING");
        if (closing || has_effect(*order, "OPENING")) fills.push_back(order);
        any_closing = any_closing || closing;
    }
    if (!any_closing) return pnl;

    const std::vector<const Order*> orders = oldest_first(fills);
    std::unordered_map<std::string, std::deque<Lot>> lots;
    for (const Order* order : orders) {
        if (!done(*order) || !has_effect(*order, "OPENING") || !order->averagePrice || !order->filledQuantity) continue;
        const double quantity = std::fabs(*order->filledQuantity);
        if (quantity == 0 || !order->instrument || order->instrument->empty()) continue;
        lots[order->instrument.str()].push_back({*order->averagePrice, quantity});
    }

    for (const Order* order : orders) {
        if (!done(*order) || !has_effect(*order, "CLOSING") || !order->averagePrice || !order->filledQuantity) continue;
        double remaining = std::fabs(*order->filledQuantity);
        if (!(remaining > 0)) continue;
        const std::optional<std::string> key = order_key(*order);
        if (!key || key->empty() || lots.empty() || !order->instrument) continue;
        const auto it = lots.find(order->instrument.str());
        if (it == lots.end()) continue;

        std::deque<Lot>& open = it->second;
        const bool buy = order->side && *order->side == "BUY";
        const double close_price = *order->averagePrice;
        double result = 0;
        while (remaining > 0 && !open.empty()) {
            Lot& lot = open.front();
            const double take = std::min(remaining, lot.quantity);
            result += (buy ? lot.price - close_price : close_price - lot.price) * take;
            lot.quantity -= take;
            remaining -= take;
            if (lot.quantity < 0.0001) open.pop_front();
        }
        pnl[*key] = result;
    }
    return pnl;
}

}  // namespace tavrik::tui
