#pragma once
// Price alerts' share of App: the alert popup's fields (tui/forms/
// price_alert_popup.h decides them, the apply step keeps them) and the
// watchlist rows flashed by an alert that fired (tui/price_alert_firing.h).
// The alerts themselves are kept in the configuration (Config::alerts),
// which is saved as they change.

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace tavrik::tui {

struct PriceAlertForm {
    // The popup's symbol (the active one when it opened) and the typed price.
    std::string symbol;
    std::string price;  // digits and "." only
    // The selected row among the symbol's alerts (model/price_alerts.h alerts_of).
    size_t selected = 0;
    std::string message;  // empty shows the key help

    bool operator==(const PriceAlertForm&) const = default;
};

struct PriceAlertState {
    PriceAlertForm form;
    // Symbol → until when its watchlist row shows reversed (config's `alerts`).
    std::unordered_map<std::string, std::chrono::system_clock::time_point> flashes;
};

}  // namespace tavrik::tui
