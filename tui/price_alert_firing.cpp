#include "tui/price_alert_firing.h"

#include "tui/app.h"
#include "tui/model/order_alerts.h"
#include "tui/model/price_alerts.h"

namespace tavrik::tui {

void fire_price_alerts(App& app) {
    const auto now = app.clock();
    std::erase_if(app.price_alerts.flashes, [&](const auto& flash) { return flash.second <= now; });
    if (app.config.alerts.empty()) return;
    const std::vector<size_t> due = due_alerts(app.config.alerts, app.state.quotes);
    if (due.empty()) return;
    const AlertMode mode = app.config.tui.alerts;
    for (const size_t index : due) {
        PriceAlert& alert = app.config.alerts[index];
        alert.fired = true;
        // The trader asked for this alert: its words are said whatever the
        // mode; the mode decides only the bell and the flash.
        app.messages.answer(alert_fired_text(alert, *app.state.quotes.at(alert.symbol).last), now,
                            MessageKind::Alert);
        if (flashes_row(mode)) app.price_alerts.flashes[alert.symbol] = now + kFlashTime;
    }
    // One bell for what fired together.
    if (rings_bell(mode)) ++app.screen.bells_due;
    const auto saved = app.config.save(app.config_file);
    if (!saved) {
        app.messages.notice("Fired alert not saved (it fires again after a restart): " + saved.error().display(), now);
    } else if (const auto narrowed = saved->narrowed_note()) {
        app.messages.notice(*narrowed, now);
    }
}

}  // namespace tavrik::tui
