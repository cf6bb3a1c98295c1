/*
 * Splits an order into what it closes of the held position and what it opens, and derives from
 * that the effect it is sent with or the words of its refusal. decide_effect gathers the exposure
 * into EffectInputs, position_effect classifies the split, and crossing_refusal computes the same
 * split again for its wording. Leftovers under kNoise are folded into the other part, which is why
 * the parts can be compared with exactly 0.0.
 */
#include "tui/model/position_effect.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "tui/model/trade_steps.h"

namespace tavrik::tui {

namespace {

// Sizes this close to zero are float noise of sums, not shares.
constexpr double kNoise = 1e-9;

double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

}  // namespace

std::string_view effect_word(PositionEffect effect) {
    return effect == PositionEffect::Closing ? "CLOSING" : "OPENING";
}

EffectSplit split_by_effect(const EffectInputs& in) {
    const double quantity = std::fabs(finite_or_zero(in.quantity));
    const double held = finite_or_zero(in.held);
    const bool against = in.buy ? held < 0.0 : held > 0.0;
    if (!against) return {0.0, quantity};
    // Claims larger than the holding leave nothing to close, never a negative size. Long 100 with
    // 30 already closing leaves 70, so a sell of 150 closes 70 and opens 80.
    const double free_to_close = std::max(std::fabs(held) - std::max(finite_or_zero(in.already_closing), 0.0), 0.0);
    EffectSplit split{std::min(quantity, free_to_close), 0.0};
    split.opens = quantity - split.closes;
    if (split.opens < kNoise) {
        split.closes = quantity;
        split.opens = 0.0;
    }
    if (split.closes < kNoise) split = {0.0, quantity};
    return split;
}

std::optional<PositionEffect> position_effect(const EffectInputs& inputs) {
    const EffectSplit split = split_by_effect(inputs);
    // Tested first because an order of size zero has both parts zero, and so counts as opening.
    if (split.closes == 0.0) return PositionEffect::Opening;
    if (split.opens == 0.0) return PositionEffect::Closing;
    return std::nullopt;
}

std::string crossing_refusal(const std::string& symbol, const EffectInputs& inputs) {
    const EffectSplit split = split_by_effect(inputs);
    return fmt::format("{} {} ×{} not sent: it would close {} and open {} — close first, then send the {} apart",
                       inputs.buy ? "Buy" : "Sell", symbol, quantity_text(std::fabs(inputs.quantity)),
                       quantity_text(split.closes), quantity_text(split.opens), quantity_text(split.opens));
}

double already_closing(const Exposure& exposure, bool buy) {
    const double held = exposure.held;
    // With the whole holding claimed, split_by_effect finds nothing left to close and a further
    // order counts as opening.
    if (exposure.closing) return std::fabs(held);
    // Orders against a long sell, against a short they buy.
    if (held > 0.0 && !buy) return exposure.sells();
    if (held < 0.0 && buy) return exposure.buys();
    return 0.0;
}

EffectDecision decide_effect(const Exposure& exposure, bool positions_by_effect, const std::string& symbol, bool buy,
                             double quantity) {
    const EffectInputs inputs{exposure.held, buy, quantity, already_closing(exposure, buy)};
    const std::optional<PositionEffect> effect = position_effect(inputs);
    if (effect == PositionEffect::Closing) return {std::string(effect_word(*effect)), std::nullopt};
    if (!effect && positions_by_effect) return {std::nullopt, crossing_refusal(symbol, inputs)};
    return {};
}

}  // namespace tavrik::tui
