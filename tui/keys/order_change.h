#pragma once
// Changing a working order from the keyboard: + / - move the selected
// order's limit price (a stop's stop price) one tick, e opens the order form
// filled from it. Each
// is decided from what the screen shows; the order desk sends the change.

#include <optional>
#include <string>

#include "core/broker.h"
#include "core/state.h"
#include "core/types.h"
#include "tui/decision.h"
#include "tui/intent.h"
#include "tui/model/exposure.h"
#include "tui/model/selection.h"

namespace tavrik::tui {

struct App;

// What + / - and e read of the screen.
struct ChangeScreen {
    bool connected = false;
    Focus focus = Focus::Orders;
    const Order* order = nullptr;  // the selected order (null: none, or gone)
    const AppState* state = nullptr;
    std::string account;  // the account on screen
    // The latest change of the selected order not answered yet: a press
    // while one waits starts from the price last asked for.
    std::optional<OrderChange> pending;
    // The limit the daily loss lock holds at (absent while unlocked), and
    // what the order's symbol is exposed to: while locked a change goes only
    // for an order that reduces the position.
    std::optional<double> loss_lock{};
    ExposureBook book{};
};
ChangeScreen change_screen(const App& app);

// Why the selected order cannot be changed (none selected, done, neither a
// limit nor a stop order, no id); absent when it can.
std::optional<std::string> unchangeable(const ChangeScreen& screen);

// The selected order as a change of itself: its account, id, symbol, side,
// time in force, quantity and limit price (a stop's stop price) as on screen.
OrderChange change_of(const Order& order, const std::string& account);

// + (ticks 1) / - (ticks -1): the order's limit or stop price, or the one
// last asked for, moved by the instrument's tick.
Decision decide_price_step(const ChangeScreen& screen, int ticks);
Decision step_selected_order(const App& app, int ticks);

// e: the order form filled from the selected order (from its change not
// answered yet, if any), or the refusal saying why not.
Intent decide_order_change(const ChangeScreen& screen);
Intent open_order_change(const App& app);

}  // namespace tavrik::tui
