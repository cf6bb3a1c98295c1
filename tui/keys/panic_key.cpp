#include "tui/keys/panic_key.h"

#include "tui/app.h"
#include "tui/debug_log.h"
#include "tui/exposure_view.h"

namespace tavrik::tui {

PanicDecision decide_panic(bool connected, const std::optional<PanicArmed>& armed,
                           std::chrono::system_clock::time_point now, const PanicScreen& screen) {
    if (!connected) return {};
    PanicStep step = panic_press(armed, now, screen);
    PanicDecision decision;
    for (const PanicCancel& cancel : step.cancels) {
        decision.commands.emplace_back(CancelOrder{cancel.account, cancel.order_id, cancel.symbol});
    }
    for (const PanicClose& close : step.closes) decision.commands.emplace_back(ClosePosition{close.position_id, close.symbol, close.account});
    decision.status = std::move(step.message);
    decision.armed = std::move(step.armed);
    return decision;
}

PanicScreen panic_screen(const App& app, const HotkeyBinding& binding) {
    PanicScreen screen;
    screen.account = app.current_account();
    screen.orders = app.listed_orders();
    screen.positions = &app.state.positions;
    // A close waiting or in flight is not sent again: a second close could
    // only open the other side.
    screen.closing = app.session.desk.pending_closes();
    screen.key = binding.key;
    screen.book = exposure_book(app);
    return screen;
}

Intent press_panic(const App& app, const HotkeyBinding& binding) {
    // What the screen shows while a switch waits is neither account's for
    // sure: the press neither sends nor arms.
    if (app.session.connected() && app.session.pending_switch) {
        return Decision::refuse(switch_wait_text(*app.session.pending_switch));
    }
    if (!app.session.connected()) return {};
    PanicDecision decision = decide_panic(true, app.risk.panic_armed, app.clock(), panic_screen(app, binding));
    debug_log("panic: {} ({} requests)", decision.status, decision.commands.size());
    return intents::Panic{std::move(decision.commands), std::move(decision.status), std::move(decision.armed)};
}

}  // namespace tavrik::tui
