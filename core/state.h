#pragma once
// AppState: the model of the broker's world that the screen shows. It changes
// only through apply(); positions and orders are held for the current account
// only, data that arrives before any account is current is buffered per
// account, and figures are cached per account for instant switching back.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/events.h"
#include "core/types.h"

namespace tavrik {

// What of the current account the platform had still to send when the
// connect went on without it (DXtrade reads its first messages for a bound
// time); each clears when it arrives. The screen says "syncing…" meanwhile,
// and the hotkeys wait for the positions and orders.
struct Awaited {
    bool metrics = false;
    bool positions = false;
    bool orders = false;
    bool any() const { return metrics || positions || orders; }
    bool operator==(const Awaited&) const = default;
};

struct AppState {
    std::optional<AccountMetrics> metrics;
    std::vector<Account> accounts;
    std::vector<Position> positions;
    std::vector<Order> orders;
    std::vector<Instrument> instruments;
    std::vector<std::string> shortLocateDestinations;
    std::vector<ShortLocateRequest> shortLocates;
    std::optional<Account> currentAccount;
    std::unordered_map<std::string, PriceQuote> quotes;
    std::unordered_map<std::string, AccountMetrics> metricsCache;
    std::unordered_map<std::string, std::vector<Position>> pendingPositions;
    std::unordered_map<std::string, std::vector<Order>> pendingOrders;
    Awaited awaited;

    std::optional<std::string> current_account_id() const;
    // True for an empty id, when no account is current, or for the current id.
    bool is_current_account(const std::string& account_id) const;
    // Folds one event in; never fails.
    void apply(BrokerEvent event);
};

// Folds a price update into a stored quote: fields present in the update
// replace the stored ones, absent ones keep them. Two updates folded one
// after the other equal the second folded into the first.
void fold_quote(PriceQuote& stored, const PriceQuote& update);

}  // namespace tavrik
