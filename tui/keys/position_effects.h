#pragma once
// The position effect an order goes out with, decided at the key press: an
// order that reduces a held position carries CLOSING for what it closes,
// so that a back-end keeping positions by effect (a DXtrade hedging
// account) reduces the position instead of opening an opposite one beside
// it. What other orders already close of the position is claimed first:
// the working orders marked CLOSING, the closing orders and closes still
// waiting on the desk.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tui/model/position_effect.h"

namespace tavrik::tui {

struct App;

// Sizes that orders already working or waiting to be sent close of a
// symbol's position, by the side they trade.
struct ClosingClaims {
    double sells = 0.0;  // close a long
    double buys = 0.0;   // close a short
    bool whole = false;  // a close of the whole position waits on the desk

    // What they claim of `held` (signed).
    double of(double held) const;
};

struct EffectScreen {
    std::map<std::string, ClosingClaims, std::less<>> claims;  // by symbol
    // The back-end opens and closes by effect (DXtrade): an order that would
    // both close and open is refused there. Elsewhere it nets, and such an
    // order goes without an effect.
    bool positions_by_effect = false;

    double claimed(std::string_view symbol, double held) const;
};
EffectScreen effect_screen(const App& app);

// The effect an order goes out with, or why it does not go.
struct EffectDecision {
    std::optional<std::string> effect;  // "CLOSING"; none: it opens (the back-ends' default)
    std::optional<std::string> refusal;
};
EffectDecision decide_effect(const EffectScreen& screen, const std::string& symbol, double held, bool buy,
                             double quantity);

}  // namespace tavrik::tui
