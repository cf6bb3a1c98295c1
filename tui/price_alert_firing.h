#pragma once
// Each turn, after the broker's events: the price alerts whose symbol's last
// traded through their price fire, once each. A fired alert says so on the
// footer and in the message log, rings or flashes its watchlist row as the
// `alerts` setting says, and is saved as fired, so that neither a reconnect
// nor a restart fires it again.

namespace tavrik::tui {

struct App;

void fire_price_alerts(App& app);

}  // namespace tavrik::tui
