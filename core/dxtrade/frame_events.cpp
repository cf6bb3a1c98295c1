#include "core/dxtrade/frame_events.h"

#include <utility>

#include "core/state.h"

namespace tavrik::dxtrade {

namespace {

// A frame with more symbols than this is not a burst of one: past it,
// updates of new symbols travel unfolded rather than be searched for.
constexpr size_t kMaxFoldedSymbols = 64;

}  // namespace

void FrameEvents::add(BrokerEvent event) {
    auto* price = std::get_if<events::PriceUpdate>(&event);
    if (price && fold_prices_) {
        for (const size_t slot : price_slots_) {
            PriceQuote& earlier = std::get<events::PriceUpdate>(events_[slot]).quote;
            if (earlier.symbol == price->quote.symbol) {
                fold_quote(earlier, price->quote);
                return;
            }
        }
        if (price_slots_.size() < kMaxFoldedSymbols) price_slots_.push_back(events_.size());
    }
    events_.push_back(std::move(event));
}

std::vector<BrokerEvent> FrameEvents::take() {
    price_slots_.clear();
    return std::exchange(events_, {});
}

}  // namespace tavrik::dxtrade
