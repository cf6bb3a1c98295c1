#include "tui/model/realised_pnl.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "tui/model/orders.h"

namespace tavrik::tui {

namespace {

// Sizes below this are nothing held (float dust of partial fills).
constexpr double kFlat = 1e-9;

struct Fill {
    const Order* order;
    double quantity;  // signed: + bought, − sold
    double price;
};

struct Holding {
    double quantity = 0;  // signed
    std::optional<double> average;  // unknown for a holding from before the day whose price is lost
};

// The fills among the listed orders, oldest first. The list is sorted
// newest first, so this walks the runs of equal keys from the last run to
// the first. Within a run (fills of one second) the lower id is the older
// order; equal ids keep their listed order.
std::vector<const Order*> oldest_first(const std::vector<const Order*>& listed) {
    std::vector<const Order*> out;
    out.reserve(listed.size());
    size_t run_end = listed.size();
    while (run_end > 0) {
        size_t run_start = run_end - 1;
        const std::string_view key = order_sort_key(*listed[run_start]);
        while (run_start > 0 && order_sort_key(*listed[run_start - 1]) == key) --run_start;
        const size_t from = out.size();
        out.insert(out.end(), listed.begin() + run_start, listed.begin() + run_end);
        // Most runs are one order: sorting those would only cost a buffer each.
        if (run_end - run_start > 1) {
            std::stable_sort(out.begin() + from, out.end(), [](const Order* a, const Order* b) {
                return compare_order_ids(a->orderId ? *a->orderId : std::string_view{},
                                         b->orderId ? *b->orderId : std::string_view{}) < 0;
            });
        }
        run_end = run_start;
    }
    return out;
}

std::optional<Fill> fill_of(const Order& order) {
    if (!order.averagePrice || !order.filledQuantity || !order.side || !order.instrument) return std::nullopt;
    if (order.instrument->empty()) return std::nullopt;
    const double size = std::fabs(*order.filledQuantity);
    if (!(size > kFlat) || !std::isfinite(*order.averagePrice)) return std::nullopt;
    return Fill{&order, *order.side == "BUY" ? size : -size, *order.averagePrice};
}

bool same_direction(double a, double b) { return (a > 0) == (b > 0); }

// What was held before `fill`, from what is held after it (average cost:
// adding moves the average, reducing keeps it, a reversal loses the old one).
Holding before(const Holding& after, const Fill& fill) {
    Holding prior;
    prior.quantity = after.quantity - fill.quantity;
    if (std::fabs(prior.quantity) < kFlat) return {0, std::nullopt};
    if (same_direction(prior.quantity, fill.quantity)) {
        // The fill added to the holding.
        if (after.average) prior.average = (after.quantity * *after.average - fill.quantity * fill.price) / prior.quantity;
    } else if (std::fabs(after.quantity) < kFlat || same_direction(after.quantity, prior.quantity)) {
        prior.average = after.average;  // the fill reduced it
    }
    return prior;
}

// Applies `fill` to `holding`; the P&L it realised, when it closed anything.
std::optional<double> apply(Holding& holding, const Fill& fill) {
    if (std::fabs(holding.quantity) < kFlat || same_direction(holding.quantity, fill.quantity)) {
        const double total = holding.quantity + fill.quantity;
        if (holding.average || std::fabs(holding.quantity) < kFlat) {
            const double cost = std::fabs(holding.quantity) < kFlat ? 0 : holding.quantity * *holding.average;
            holding.average = (cost + fill.quantity * fill.price) / total;
        }
        holding.quantity = total;
        return std::nullopt;
    }
    const double closed = std::min(std::fabs(fill.quantity), std::fabs(holding.quantity));
    std::optional<double> realised;
    if (holding.average) {
        const double per_unit = holding.quantity > 0 ? fill.price - *holding.average : *holding.average - fill.price;
        realised = closed * per_unit;
    }
    const double after = holding.quantity + fill.quantity;
    if (std::fabs(after) < kFlat) {
        holding = {0, std::nullopt};
    } else if (!same_direction(after, holding.quantity)) {
        holding = {after, fill.price};  // reversed: the rest opened at the fill's price
    } else {
        holding.quantity = after;
    }
    return realised;
}

}  // namespace

std::unordered_map<std::string, double> realised_pnl(const std::vector<const Order*>& listed,
                                                     const std::vector<Position>& positions) {
    std::unordered_map<std::string, double> pnl;
    std::vector<Fill> fills;
    std::unordered_map<std::string, std::vector<size_t>> by_instrument;
    for (const Order* order : oldest_first(listed)) {
        if (std::optional<Fill> fill = fill_of(*order)) {
            by_instrument[order->instrument.str()].push_back(fills.size());
            fills.push_back(*fill);
        }
    }

    for (const auto& [instrument, indexes] : by_instrument) {
        // What was held before the first fill: the position now, walked back.
        Holding holding;
        for (const Position& position : positions) {
            if (position.symbol != instrument || !position.quantity) continue;
            holding.quantity = *position.quantity;
            if (position.cost && std::fabs(*position.quantity) > kFlat) {
                holding.average = std::fabs(*position.cost / *position.quantity);
            }
            break;
        }
        for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) holding = before(holding, fills[*it]);

        for (const size_t index : indexes) {
            const Fill& fill = fills[index];
            const std::optional<double> realised = apply(holding, fill);
            if (!realised) continue;
            const std::optional<std::string> key = order_key(*fill.order);
            if (key && !key->empty()) pnl[*key] = *realised;
        }
    }
    return pnl;
}

}  // namespace tavrik::tui
