#include "tui/keys/stop_hotkeys.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "core/protective_stop.h"
#include "tui/model/limit_price.h"
#include "tui/model/loss_lock.h"
#include "tui/model/open_pnl.h"
#include "tui/model/order_limits.h"
#include "tui/model/orders.h"
#include "tui/model/positions.h"
#include "tui/model/trade_steps.h"

namespace tavrik::tui {

namespace {

// How long a stop the broker answered is waited for while the orders table
// does not list it: past it the table is taken as it is (a broker that never
// reports the order must not block the key for ever).
constexpr std::chrono::seconds kPlacedStopWait{10};

bool is_listed(const ExposureBook& book, const std::string& order_id) {
    return std::any_of(book.orders.begin(), book.orders.end(),
                       [&](const Order* order) { return order_key(*order).view() == order_id || order->orderId == order_id; });
}

// Another stop of this symbol on its way: on the desk, or answered but not
// listed yet. Planned now, this press would see no stop to move and place a
// second one.
std::optional<std::string> stop_on_its_way(const HotkeyScreen& screen, const std::string& symbol) {
    for (const QueuedTrade& trade : screen.book.queued) {
        if (trade.kind == QueuedTrade::Kind::Order && trade.stop && trade.symbol == symbol) {
            return fmt::format("A stop for {} is on its way — wait for its answer", symbol);
        }
    }
    for (const AnsweredOrder& placed : screen.book.answered) {
        if (!placed.stop || placed.symbol != symbol || placed.account != screen.book.account) continue;
        if (screen.now - placed.at > kPlacedStopWait || is_listed(screen.book, placed.order_id)) continue;
        return fmt::format("Stop {} {} is not reported yet — wait", placed.order_id, symbol);
    }
    return std::nullopt;
}

// The stop asked for, before the plan sizes and sides it: a STOP at the
// binding's price or its offset from the average price, on the tick; a
// TRAIL by the binding's amount (on the tick) or percent.
std::variant<StopOrder, std::string> wanted_stop(const std::string& symbol,
                                                 const HotkeyBinding& binding, const Position& position, bool long_side,
                                                 const TradeSteps& steps) {
    StopOrder wanted;
    wanted.symbol = symbol;
    wanted.tif = "GTC";  // a protective stop outlives the day's session
    if (binding.action == "trail_position") {
        wanted.kind = StopOrder::Kind::Trail;
        if (binding.trail_amount) wanted.trail_amount = round_price(*binding.trail_amount, steps);
        wanted.trail_percent = binding.trail_percent;
        if (wanted.trail_amount && !(*wanted.trail_amount > 0)) {
            return fmt::format("Trail {} for {} is less than one tick", *binding.trail_amount, symbol);
        }
        return wanted;
    }
    double price = 0;
    if (binding.price) {
        price = *binding.price;
    } else {
        const std::optional<double> average = average_price(position);
        if (!average) return fmt::format("No average price for {}: give the binding a price", symbol);
        price = long_side ? *average - *binding.stop_offset : *average + *binding.stop_offset;
    }
    price = round_price(price, steps);
    if (!(price > 0)) return fmt::format("Stop for {} would be at {}: nothing sent", symbol, price_text(price, steps));
    wanted.stop_price = price;
    return wanted;
}


// The stop stands where the press would move it: nothing to send.
std::optional<std::string> unchanged(const std::vector<Order>& orders, const OrderChange& change, int digits) {
    for (const Order& order : orders) {
        if (order_key(order).view() != change.order_id) continue;
        if (order.stopPrice && change.stop_price && std::fabs(*order.stopPrice - *change.stop_price) < 1e-9 &&
            std::fabs(std::fabs(order.quantity.value_or(0.0)) - change.quantity) < 1e-9) {
            return fmt::format("Stop {} {} is already ×{} at {} — nothing sent", change.order_id, change.symbol,
                               quantity_text(change.quantity), price_text(*change.stop_price, digits));
        }
    }
    return std::nullopt;
}

}  // namespace

Decision decide_protective_stop(const HotkeyScreen& screen, const std::string& symbol, const HotkeyBinding& binding) {
    if (!screen.stops) return Decision::refuse("Stops need an IBKR connection");
    if (const std::optional<std::string> problem = stop_binding_problem(binding)) {
        return Decision::refuse(
            fmt::format("Hotkey {} refused: {} — fix it in the configuration", binding.key, *problem));
    }
    const Position* position = find_position(screen.state->positions, symbol);
    const Exposure exposure = exposure_of(screen.state->positions, screen.book, symbol);
    if (!position || exposure.held == 0.0) return Decision::refuse("No open position in " + symbol);
    if (exposure.closing) return Decision::refuse(fmt::format("{} is already closing — nothing sent", symbol));
    if (auto waiting = stop_on_its_way(screen, symbol)) return Decision::refuse(std::move(*waiting));

    const bool long_side = exposure.held > 0;
    const TradeSteps steps = trade_steps(*screen.state, symbol);
    auto wanted = wanted_stop(symbol, binding, *position, long_side, steps);
    if (auto* why = std::get_if<std::string>(&wanted)) return Decision::refuse(std::move(*why));

    std::vector<Order> orders;
    for (const Order* order : screen.book.orders) {
        if (order->instrument == symbol) orders.push_back(*order);
    }
    const std::string account = screen.state->current_account_id().value_or("");
    Result<ProtectiveStopPlan> plan =
        plan_protective_stop(exposure.held, account, orders, std::get<StopOrder>(std::move(wanted)));
    if (!plan) return Decision::refuse(plan.error().text());

    // The stop as it will stand: the plan's side and size, its price against the quote now.
    StopOrder checked = plan->place ? *plan->place : StopOrder{};
    if (plan->change) {
        checked.symbol = symbol;
        checked.side = plan->change->side;
        checked.quantity = plan->change->quantity;
        checked.stop_price = plan->change->stop_price;
    }
    if (auto problem = stop_problem_at_quote(checked, *screen.state)) {
        return Decision::refuse(fmt::format("Stop for {} not sent: {}", symbol, *problem));
    }
    if (screen.stale_quote && checked.stop_price) return Decision::refuse(*screen.stale_quote);
    if (auto refused = order_limit_refusal(*screen.limits, symbol, checked.quantity, checked.stop_price)) {
        return Decision::refuse(std::move(*refused));
    }
    // At the daily loss limit the stop goes as long as it only closes: judged
    // without the stop it moves or replaces.
    const std::string replaced = plan->change ? plan->change->order_id
                                 : plan->cancels.empty() ? std::string() : plan->cancels.front();
    if (auto refused = loss_lock_refusal(screen.loss_lock,
                                         {TradeKind::Order, !long_side, checked.quantity,
                                          exposure_of(screen.state->positions, screen.book, symbol, replaced)})) {
        return Decision::refuse(std::move(*refused));
    }

    const int digits = price_digits(steps);
    if (plan->change) {
        if (auto same = unchanged(orders, *plan->change, digits)) return Decision::refuse(std::move(*same));
        Decision decision = Decision::send(ModifyOrder{std::move(*plan->change), ChangeOrigin::Protect, digits});
        for (const std::string& id : plan->cancels) decision.first.push_back(CancelOrder{account, id, symbol});
        return decision;
    }
    return Decision::send(PlaceStop{std::move(*plan->place), StopOrigin::Protect, digits, account,
                                    std::move(plan->cancels)});
}

}  // namespace tavrik::tui
