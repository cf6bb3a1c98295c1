/*
 * Turns the wish to close a whole position into one ClosePosition and the cancels and resizes that
 * must go ahead of it. decide_close runs its refusals first, then takes a single list from
 * orders_to_clear and gives it to both clearing_commands and clearing_words, so the footer speaks
 * of the same adjustments that are sent. Nothing is submitted here: the caller gets a Decision,
 * whose `first` commands go out before the close.
 */
#include "tui/keys/close_plan.h"

#include <cmath>

#include <fmt/format.h>

#include "tui/keys/order_change.h"
#include "tui/model/limit_price.h"
#include "tui/model/order_limits.h"
#include "tui/model/positions.h"
#include "tui/model/trade_steps.h"

namespace tavrik::tui {

namespace {

// A stop moves by its stop price, anything else by its limit price.
double change_price(const Order& order) {
    // An order with both prices yields its limit price, and one with neither yields 0.0.
    if (order.stopPrice && !order.limitPrice) return *order.stopPrice;
    return order.limitPrice.value_or(order.stopPrice.value_or(0.0));
}

}  // namespace

std::vector<Command> clearing_commands(const std::vector<OrderAdjustment>& adjustments, const std::string& account,
                                       const AppState& state) {
    std::vector<Command> commands;
    for (const OrderAdjustment& a : adjustments) {
        // Without the order there is nothing to build a resize from, so it is cancelled by its id,
        // with an empty symbol.
        if (a.cancels() || a.order == nullptr) {
            commands.emplace_back(
                CancelOrder{account, a.order_id, a.order ? a.order->instrument.str() : std::string()});
            continue;
        }
        const Order& order = *a.order;
        OrderChange change = change_of(order, account);
        change.quantity = a.new_quantity;
        change.limit_price = change_price(order);
        // Looked up before the next line moves `change`, symbol included.
        const int digits = price_digits(trade_steps(state, change.symbol));
        commands.emplace_back(ModifyOrder{std::move(change), ChangeOrigin::Resize, digits});
    }
    return commands;
}

std::string clearing_words(const std::vector<OrderAdjustment>& adjustments) {
    std::vector<OrderAdjustment> cancelled, cut;
    for (const OrderAdjustment& a : adjustments) (a.cancels() ? cancelled : cut).push_back(a);
    std::string words;
    if (!cancelled.empty()) words = "cancelled its " + name_adjusted(cancelled);
    if (!cut.empty()) {
        if (!words.empty()) words += " and ";
        words += fmt::format("cut its {} to ×{}", name_adjusted(cut), quantity_text(cut.front().new_quantity));
    }
    return words.empty() ? words : words + " first";
}

Decision decide_close(const Position& position, const std::string& symbol, const ExposureBook& book,
                      const AppState& state, const AccountConfig& limits) {
    // A flat row has nothing to close; a close request could only open one.
    if (is_flat(position)) return Decision::refuse("No open position in " + symbol);
    const double held = position.quantity.value_or(0.0);
    // A second close of what is being closed could only open the other side.
    if (exposure_of(state.positions, book, symbol).closing) {
        return Decision::refuse(fmt::format("{} is already closing — nothing sent", symbol));
    }
    // A short (held below zero) is closed by buying, so held = -200 asks for the buy price. It
    // serves only the limit check: ClosePosition carries no price.
    const std::optional<double> price = get_limit_price(state, symbol, held < 0, std::nullopt);
    if (auto refused = order_limit_refusal(limits, symbol, held, price)) return Decision::refuse(std::move(*refused));
    Decision decision =
        Decision::send(ClosePosition{position_id(position), symbol, state.current_account_id().value_or("")});
    // The whole size is being closed, so held = -200 passes 200 and leaves nothing for a working
    // order to reduce.
    const std::vector<OrderAdjustment> clear = orders_to_clear(book, symbol, held, std::fabs(held));
    if (!clear.empty()) {
        decision.first = clearing_commands(clear, book.account, state);
        decision.status = fmt::format("Close {} ×{}: {}", symbol, quantity_text(std::fabs(held)), clearing_words(clear));
    }
    return decision;
}

}  // namespace tavrik::tui
