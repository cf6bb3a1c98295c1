/*
 * Works out whether an order should go out marked as closing. effect_screen adds up, by symbol,
 * what working and waiting orders already close; decide_effect sets that claim against the held
 * position and the new order, and returns an effect, a refusal, or neither.
 */
#include "tui/keys/position_effects.h"

#include <cmath>

#include "tui/app.h"
#include "tui/model/orders.h"
#include "tui/model/positions.h"

namespace tavrik::tui {

namespace {

// Only the first leg is read; an order without legs does not count as closing.
bool is_closing(const Order& order) {
    return order.legs && !order.legs->empty() && order.legs->front().positionEffect.view() == "CLOSING";
}

// The reported remainder comes first, else size less fills: 100 ordered and 30 filled leaves 70.
double still_open(const Order& order) {
    if (order.remainingQuantity) return std::fabs(*order.remainingQuantity);
    return std::fabs(order.quantity.value_or(0.0)) - std::fabs(order.filledQuantity.value_or(0.0));
}

void claim(ClosingClaims& claims, std::string_view side, double quantity) {
    // Drops NaN, infinite and non-positive sizes, so a claim can only grow.
    if (!std::isfinite(quantity) || quantity <= 0.0) return;
    (side == "SELL" ? claims.sells : claims.buys) += quantity;
}

}  // namespace

double ClosingClaims::of(double held) const {
    // A waiting close of the whole position claims all of it, whatever the sums say.
    if (whole) return std::fabs(held);
    // Only the side that reduces the position counts: against a long 100, a closing sell of 40
    // claims 40 and a closing buy claims nothing.
    return held > 0.0 ? sells : held < 0.0 ? buys : 0.0;
}

double EffectScreen::claimed(std::string_view symbol, double held) const {
    const auto it = claims.find(symbol);
    return it == claims.end() ? 0.0 : it->second.of(held);
}

EffectScreen effect_screen(const App& app) {
    EffectScreen screen;
    screen.positions_by_effect = app.broker_name == "dxtrade";
    // The orders listed are the current account's, as are the positions.
    for (const Order* order : app.listed_orders()) {
        if (is_done_status(order->status.view()) || !is_closing(*order)) continue;
        claim(screen.claims[std::string(order->instrument.view())], order->side.view(), still_open(*order));
    }
    for (const OrderDesk::Unanswered& waiting : app.desk.unanswered()) {
        if (const auto* place = std::get_if<PlaceOrder>(&waiting.command)) {
            if (place->order.position_effect == "CLOSING")
                claim(screen.claims[place->order.symbol], place->order.side, place->order.quantity);
        } else if (const auto* close = std::get_if<ClosePosition>(&waiting.command)) {
            screen.claims[close->symbol].whole = true;
        }
    }
    return screen;
}

EffectDecision decide_effect(const EffectScreen& screen, const std::string& symbol, double held, bool buy,
                             double quantity) {
    const EffectInputs inputs{held, buy, quantity, screen.claimed(symbol, held)};
    // No value here is the crossing case, an order that would both close and open; it compares
    // unequal to Closing and falls through to the next test.
    const std::optional<PositionEffect> effect = position_effect(inputs);
    if (effect == PositionEffect::Closing) return {std::string(effect_word(*effect)), std::nullopt};
    if (!effect && screen.positions_by_effect) return {std::nullopt, crossing_refusal(symbol, inputs)};
    // An opening order goes as every order went before: the back-ends open
    // by default. One that crosses flat on a netting back-end reverses the
    // position, as the trader asked.
    return {};
}

}  // namespace tavrik::tui
