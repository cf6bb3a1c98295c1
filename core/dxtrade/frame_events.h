#pragma once
// The broker events of one pushed frame, gathered to be sent to the
// front-end in one go.
//
// A burst of quotes brings many price updates of one symbol in one frame.
// Folded into one update per symbol (later fields win, absent ones keep the
// earlier values) they leave the state's quote exactly as one by one would,
// and the front-end takes one event instead of a hundred. Nothing else
// reads or writes quotes, so the folded update may stand in the place of
// the symbol's first one. With diagnostics on the state writes a line per
// update it folds in; then every update travels on its own.

#include <cstddef>
#include <vector>

#include "core/events.h"

namespace tavrik::dxtrade {

class FrameEvents {
public:
    explicit FrameEvents(bool fold_prices) : fold_prices_(fold_prices) {}

    void add(BrokerEvent event);
    bool empty() const { return events_.empty(); }
    // The events in order; leaves this empty.
    std::vector<BrokerEvent> take();

private:
    bool fold_prices_;
    std::vector<BrokerEvent> events_;
    std::vector<size_t> price_slots_;  // where the frame's price updates are, one per symbol
};

}  // namespace tavrik::dxtrade
