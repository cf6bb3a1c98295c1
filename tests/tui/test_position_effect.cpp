// Whether an order opens or closes a position: what it closes of what is
// held against it, less what other closing orders already claim.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "tui/model/position_effect.h"

namespace tavrik::test {
namespace {

using tui::PositionEffect;

TEST(PositionEffectRule, ClosesWhatIsHeldAgainstItNetOfOtherClosingOrders) {
    constexpr auto Opening = PositionEffect::Opening;
    constexpr auto Closing = PositionEffect::Closing;
    const struct {
        double held;
        bool buy;
        double quantity, already_closing;
        std::optional<PositionEffect> effect;
        double closes, opens;
    } cases[] = {
        // Nothing held, or held on the order's own side: it opens.
        {0, false, 100, 0, Opening, 0, 100},
        {0, true, 100, 0, Opening, 0, 100},
        {100, true, 50, 0, Opening, 0, 50},
        {-100, false, 50, 0, Opening, 0, 50},
        // Against the position, within it: it closes (a half-close, the whole size).
        {100, false, 50, 0, Closing, 50, 0},
        {100, false, 100, 0, Closing, 100, 0},
        {-4, true, 2, 0, Closing, 2, 0},
        {-4, true, 4, 0, Closing, 4, 0},
        {2.5, false, 2.5, 0, Closing, 2.5, 0},
        {0.1 + 0.2, false, 0.3, 0, Closing, 0.3, 0},  // 0.30000000000000004 held: float noise is no share
        // Other closing orders working or queued claim their part first.
        {100, false, 50, 50, Closing, 50, 0},
        {100, false, 50, 60, std::nullopt, 40, 10},
        {100, false, 50, 100, Opening, 0, 50},
        {100, false, 50, 150, Opening, 0, 50},  // more claimed than held: nothing left to close
        {-100, true, 100, 30, std::nullopt, 70, 30},
        // Beyond the position it would both close and open.
        {100, false, 150, 0, std::nullopt, 100, 50},
        {1, false, 2, 0, std::nullopt, 1, 1},
        // Values that are not numbers count as nothing.
        {NAN, false, 10, 0, Opening, 0, 10},
        {100, false, 10, NAN, Closing, 10, 0},
        {100, false, 10, -5, Closing, 10, 0},  // a negative claim is none
    };
    for (const auto& c : cases) {
        const tui::EffectInputs in{c.held, c.buy, c.quantity, c.already_closing};
        const auto label = ::testing::Message() << "held " << c.held << (c.buy ? " buy " : " sell ") << c.quantity
                                                << " with " << c.already_closing << " closing";
        EXPECT_EQ(tui::position_effect(in), c.effect) << label;
        const tui::EffectSplit split = tui::split_by_effect(in);
        EXPECT_DOUBLE_EQ(split.closes, c.closes) << label;
        EXPECT_DOUBLE_EQ(split.opens, c.opens) << label;
    }
}

TEST(PositionEffectRule, WordsOfTheWireAndOfACrossingRefusal) {
    EXPECT_EQ(tui::effect_word(PositionEffect::Opening), "OPENING");
    EXPECT_EQ(tui::effect_word(PositionEffect::Closing), "CLOSING");
    EXPECT_EQ(tui::crossing_refusal("AAPL", {100, false, 150, 0}),
              "Sell AAPL ×150 not sent: it would close 100 and open 50 — close first, then send the 50 apart");
    EXPECT_EQ(tui::crossing_refusal("AAPL", {-100, true, 100, 30}),
              "Buy AAPL ×100 not sent: it would close 70 and open 30 — close first, then send the 30 apart");
}

}  // namespace
}  // namespace tavrik::test
