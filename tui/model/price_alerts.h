#pragma once
// Price alerts: on which side of the last an alert is set, when the last
// trades through it, and the words and marks that show it. An alert fires
// once; what it is stored as is core/config.h's PriceAlert.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/config.h"
#include "core/types.h"

namespace tavrik::tui {

// The side an alert at `price` is set on, from where the last is now: above
// when the price is over it, below when under. None without a last, or at
// the last itself (that alert would fire at once).
std::optional<AlertSide> alert_side(double price, std::optional<double> last);

// Whether the alert fires on this last: it has not fired, a last is known,
// and the last is at the price or through it from the alert's side (an exact
// touch counts; so does a gap past it).
bool alert_due(const PriceAlert& alert, std::optional<double> last);

// The alerts that fire on the quotes as they are now, by index in `alerts`.
std::vector<size_t> due_alerts(const std::vector<PriceAlert>& alerts,
                               const std::unordered_map<std::string, PriceQuote>& quotes);

// What an alert at the typed price becomes: the alert to keep, or the words
// of the refusal (no number, no last to take the side from, at the last, the
// same alert already waiting).
std::variant<PriceAlert, std::string> new_alert(const std::string& symbol, std::optional<double> price,
                                                std::optional<double> last, const std::vector<PriceAlert>& alerts);

// The indices of the symbol's alerts, in the order they were set.
std::vector<size_t> alerts_of(const std::vector<PriceAlert>& alerts, std::string_view symbol);

// The symbols of alerts still waiting, each once, in the order set: their
// quotes are wanted.
std::vector<std::string> armed_alert_symbols(const std::vector<PriceAlert>& alerts);

// "105.00", "0.1235": at least two decimals, more when the price has them.
std::string alert_price_text(double price);
// "≥105.00" above, "≤98.50" below: the alert as the lists show it.
std::string alert_mark(const PriceAlert& alert);
// The watchlist's cell of a symbol: its waiting alerts' marks, the one
// nearest the last first ("≤98.00 ≥105.00"; "" when none waits), and where
// the row is short of room the nearest and how many more ("≤98.00 +1"; ""
// when that is no shorter). A mark is never cut: a cut price reads as another.
struct WatchAlertMarks {
    std::string all;
    std::string nearest;
};
WatchAlertMarks watch_alert_marks(const std::vector<PriceAlert>& alerts, std::string_view symbol,
                                  std::optional<double> last);

// "Alert AAPL ≥ 105.00: last 105.02" — the footer's and the log's line.
std::string alert_fired_text(const PriceAlert& alert, double last);
// "Alert set: AAPL ≥ 105.00 (last 101.20)".
std::string alert_set_text(const PriceAlert& alert, double last);
// "Alert removed: AAPL ≥ 105.00".
std::string alert_removed_text(const PriceAlert& alert);

}  // namespace tavrik::tui
