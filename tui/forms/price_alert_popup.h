#pragma once
// The price alert popup (A): the active symbol's last, a price typed in (the
// alert's side is taken from where the last is now), and the symbol's alerts
// with the waiting and the fired ones marked. Enter sets the alert and
// closes; ↑↓ select an alert and d (or Delete) removes it. Every change is
// saved in the configuration's [[alerts]] at once.

#include "tui/forms/popup.h"

namespace tavrik::tui {

struct App;

// A on the main screen: opens on the active symbol, or says why not.
void open_price_alert(App& app);
// One key press while the popup is open (its keys are on its last row).
Intent price_alert_key(App& app, const ui::KeyEvent& key);

extern const PopupOps kPriceAlertPopup;

}  // namespace tavrik::tui
