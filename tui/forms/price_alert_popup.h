#pragma once
// The price alert popup (A): the active symbol's last, a price typed in (the
// alert's side is taken from where the last is now), and the symbol's alerts
// with the waiting and the fired ones marked. Enter sets the alert and
// closes; ↑↓ select an alert and d (or Delete) removes it. Every change is
// saved in the configuration's [[alerts]] at once.

#include "core/config.h"
#include "tui/forms/popup.h"
#include "tui/parts/price_alert_state.h"

namespace tavrik::tui {

struct App;

// A on the main screen: opens on the active symbol, or says why not.
void open_price_alert(App& app);
// One key press while the popup is open (its keys are on its last row),
// decided from its fields and the last on screen.
Intent price_alert_key(const App& app, const ui::KeyEvent& key);

// The apply step's part: the fields kept (a refusal also logged); an alert
// set (its symbol watched and quoted, the file saved, the popup closed and
// the footer saying so); an alert removed (saved, said in the popup).
void edit_price_alert_form(App& app, intents::EditAlertForm edit);
void set_price_alert(App& app, const PriceAlert& alert, double last);
void remove_price_alert(App& app, const PriceAlert& alert, PriceAlertForm form);

extern const PopupOps kPriceAlertPopup;

}  // namespace tavrik::tui
