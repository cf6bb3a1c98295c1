#pragma once
// The order form's stop and trailing orders (STOP, STOP LIMIT, TRAIL by an
// amount or a percent, TRAIL LIMIT): which fields each shows, the order of
// its types, and what Enter decides. Pure: reads the form, the quotes and
// the limits, as decide_form_order does.

#include <optional>
#include <string>

#include "core/config.h"
#include "core/state.h"
#include "tui/decision.h"
#include "tui/model/exposure.h"
#include "tui/model/trade_steps.h"
#include "tui/parts/order_entry_state.h"

namespace tavrik::tui {

// "LIMIT", "MARKET", "STOP", "STOP LIMIT", "TRAIL", "TRAIL LIMIT".
std::string order_type_name(const OrderEntry& form);

// The next (or previous, `step` −1) type: LIMIT and MARKET, and where the
// session places stops (`stops`) the four stop kinds after them.
void cycle_order_type(OrderEntry& form, bool stops, int step);

// Whether the form shows `field` for its type: the price for LIMIT, MARKET
// and (as its limit) STOP LIMIT; the stop for STOP and STOP LIMIT; the
// trail for the trails; the offset for TRAIL LIMIT. A change (e) shows the
// price alone.
bool field_applies(const OrderEntry& form, int field);

// Tab (`step` 1) or Shift+Tab (−1) from the focused field, over the fields
// that apply: symbol, quantity, stop, trail, price, offset, side, type, TIF.
int next_field(const OrderEntry& form, int step);

// Enter on a stop kind, once the symbol and quantity are read: the stop
// order, or the reason it cannot go (a field missing or off the tick, a sell
// stop at or above the bid, a buy stop at or below the ask, a limit, the
// daily loss lock against the symbol's exposure).
Decision decide_form_stop(const OrderEntry& form, const std::string& symbol, double quantity,
                          const TradeSteps& steps, const AppState& state, const AccountConfig& limits,
                          std::optional<double> loss_lock, const ExposureBook& book);

}  // namespace tavrik::tui
