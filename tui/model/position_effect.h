#pragma once
// Whether an order opens or closes a position, for back-ends that keep
// positions by it (a DXtrade hedging account opens a second, opposite
// position for an opening sell on a long). An order closes what is held on
// the other side, less what orders already working or waiting to be sent
// are closing of it; beyond that it opens.

#include <optional>
#include <string>
#include <string_view>

#include "tui/model/exposure.h"

namespace tavrik::tui {

enum class PositionEffect { Opening, Closing };

// "OPENING" / "CLOSING", as the platform spells them.
std::string_view effect_word(PositionEffect effect);

// Everything the rule reads, as plain values.
struct EffectInputs {
    double held = 0.0;             // the position in the symbol, signed (+ long, − short; 0 flat)
    bool buy = true;               // the order's side
    double quantity = 0.0;         // the order's size, unsigned
    double already_closing = 0.0;  // size of the working and queued orders that close this position
};

// What of the order closes and what opens (closes + opens = quantity).
struct EffectSplit {
    double closes = 0.0;
    double opens = 0.0;
};

// The held size not yet claimed by other closing orders, taken first.
EffectSplit split_by_effect(const EffectInputs& inputs);

// Closing when the whole order closes, opening when none of it does;
// absent when it would do both (it crosses flat).
std::optional<PositionEffect> position_effect(const EffectInputs& inputs);

// Why an order that would both close and open is not sent where the
// back-end keeps positions by effect: as one opening order it would leave
// the position open beside a new opposite one, as one closing order it
// asks to close more than there is.
// "Sell AAPL ×150 not sent: it would close 100 and open 50 — close first,
// then send the 50 apart".
std::string crossing_refusal(const std::string& symbol, const EffectInputs& inputs);

// What the symbol's exposure already takes off its position before an
// order of this side: the working and queued orders of that side, or all of
// it while a close is on its way.
double already_closing(const Exposure& exposure, bool buy);

// The effect an order goes out with, or why it does not go.
struct EffectDecision {
    std::optional<std::string> effect;  // "CLOSING"; none: it opens (the back-ends' default)
    std::optional<std::string> refusal;

    bool operator==(const EffectDecision&) const = default;
};
// An order that reduces the position carries CLOSING for what it closes, so
// that a back-end keeping positions by effect (a DXtrade hedging account)
// reduces the position instead of opening an opposite one beside it; there
// (`positions_by_effect`) one that would both close and open is refused.
// Where positions net, such an order goes without an effect and reverses
// the position, as the trader asked.
EffectDecision decide_effect(const Exposure& exposure, bool positions_by_effect, const std::string& symbol, bool buy,
                             double quantity);

}  // namespace tavrik::tui
