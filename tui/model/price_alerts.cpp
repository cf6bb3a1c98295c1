/*
 * Decides on which side of the last price an alert waits, when it is due, and how it is worded.
 * new_alert checks a typed price, takes its side from alert_side and hands the alert back for the
 * caller to keep; due_alerts later tests the kept alerts against the quotes. The alerts are only
 * read here, so setting `fired` is up to the caller, and an alert left unmarked comes up as due
 * again. Indices returned refer to the vector as it was passed in.
 */
#include "tui/model/price_alerts.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tavrik::tui {

namespace {

// Prices arrive as decimals read from text: a last that prints the alert's
// price may differ from it in the last bits, and a touch must still count.
bool at_or_beyond(double last, double price, AlertSide side) {
    // The slack grows with the price above 1 and stays at 1e-9 below it. At 200 it is 2e-7, so a
    // last of 199.9999999 still touches an alert set above.
    const double slack = 1e-9 * std::max(1.0, std::fabs(price));
    return side == AlertSide::Above ? last >= price - slack : last <= price + slack;
}

const char* side_sign(AlertSide side) { return side == AlertSide::Above ? "≥" : "≤"; }

}  // namespace

std::optional<AlertSide> alert_side(double price, std::optional<double> last) {
    if (!last || !std::isfinite(*last) || !std::isfinite(price)) return std::nullopt;
    // Both tests hold only when the last is within the slack of the price, which is what counts as
    // being at it.
    if (at_or_beyond(*last, price, AlertSide::Above) && at_or_beyond(*last, price, AlertSide::Below))
        return std::nullopt;
    return price > *last ? AlertSide::Above : AlertSide::Below;
}

bool alert_due(const PriceAlert& alert, std::optional<double> last) {
    if (alert.fired || !last || !std::isfinite(*last)) return false;
    return at_or_beyond(*last, alert.price, alert.side);
}

std::vector<size_t> due_alerts(const std::vector<PriceAlert>& alerts,
                               const std::unordered_map<std::string, PriceQuote>& quotes) {
    std::vector<size_t> due;
    for (size_t i = 0; i < alerts.size(); ++i) {
        if (alerts[i].fired) continue;
        const auto quote = quotes.find(alerts[i].symbol);
        // A symbol without a quote, or whose quote has no last, is passed over and its alert goes
        // on waiting.
        if (quote != quotes.end() && alert_due(alerts[i], quote->second.last)) due.push_back(i);
    }
    return due;
}

std::variant<PriceAlert, std::string> new_alert(const std::string& symbol, std::optional<double> price,
                                                std::optional<double> last, const std::vector<PriceAlert>& alerts) {
    if (!price || !std::isfinite(*price) || *price <= 0) return std::string("Alert price must be a number above 0");
    if (!last) return fmt::format("No last price for {} yet — an alert's side is set from it", symbol);
    const std::optional<AlertSide> side = alert_side(*price, last);
    if (!side) return fmt::format("{} last is {} — set the alert above or below it", symbol, alert_price_text(*last));
    PriceAlert alert{symbol, *price, *side, false};
    for (const PriceAlert& kept : alerts) {
        // Prices are compared as they print, so 105 and 105.0000001 are the same alert, both
        // reading 105.00. A fired alert does not block setting the same one again.
        if (!kept.fired && kept.symbol == symbol && kept.side == alert.side &&
            alert_price_text(kept.price) == alert_price_text(alert.price))
            return fmt::format("Alert {} {} {} is already set", symbol, side_sign(alert.side),
                               alert_price_text(alert.price));
    }
    return alert;
}

std::vector<size_t> alerts_of(const std::vector<PriceAlert>& alerts, std::string_view symbol) {
    std::vector<size_t> out;
    for (size_t i = 0; i < alerts.size(); ++i) {
        // Fired alerts are included here, unlike in armed_alert_symbols.
        if (alerts[i].symbol == symbol) out.push_back(i);
    }
    return out;
}

std::vector<std::string> armed_alert_symbols(const std::vector<PriceAlert>& alerts) {
    std::vector<std::string> symbols;
    for (const PriceAlert& alert : alerts) {
        if (!alert.fired && std::find(symbols.begin(), symbols.end(), alert.symbol) == symbols.end())
            symbols.push_back(alert.symbol);
    }
    return symbols;
}

std::string alert_price_text(double price) {
    std::string text = fmt::format("{:.6f}", price);
    // Trailing zeros go, but never below two decimals.
    const size_t point = text.find('.');
    // Infinity and NaN print without a point and are returned as they are.
    if (point == std::string::npos) return text;
    // The bound keeps the point and two digits: 98.125000 becomes 98.125, while 105.000000 stops
    // at 105.00.
    size_t end = text.size();
    while (end > point + 3 && text[end - 1] == '0') --end;
    text.resize(end);
    return text;
}

std::string alert_mark(const PriceAlert& alert) { return side_sign(alert.side) + alert_price_text(alert.price); }

WatchAlertMarks watch_alert_marks(const std::vector<PriceAlert>& alerts, std::string_view symbol,
                                  std::optional<double> last) {
    std::vector<const PriceAlert*> waiting;
    for (const PriceAlert& alert : alerts) {
        if (!alert.fired && alert.symbol == symbol) waiting.push_back(&alert);
    }
    // Without a last there is no distance to sort by, and the marks stay in the order of `alerts`.
    // With a last of 100, an alert at 98 goes before one at 105; the stable sort leaves equally
    // distant ones in their order.
    if (last) {
        std::stable_sort(waiting.begin(), waiting.end(), [&](const PriceAlert* a, const PriceAlert* b) {
            return std::fabs(a->price - *last) < std::fabs(b->price - *last);
        });
    }
    WatchAlertMarks marks;
    for (const PriceAlert* alert : waiting) {
        if (!marks.all.empty()) marks.all += ' ';
        marks.all += alert_mark(*alert);
    }
    // A single waiting alert leaves `nearest` empty, since `all` is already just its mark. The
    // count leaves out the one shown, so three waiting end in +2.
    if (waiting.size() > 1) marks.nearest = fmt::format("{} +{}", alert_mark(*waiting.front()), waiting.size() - 1);
    return marks;
}

std::string alert_fired_text(const PriceAlert& alert, double last) {
    return fmt::format("Alert {} {} {}: last {}", alert.symbol, side_sign(alert.side), alert_price_text(alert.price),
                       alert_price_text(last));
}

std::string alert_set_text(const PriceAlert& alert, double last) {
    return fmt::format("Alert set: {} {} {} (last {})", alert.symbol, side_sign(alert.side),
                       alert_price_text(alert.price), alert_price_text(last));
}

std::string alert_removed_text(const PriceAlert& alert) {
    return fmt::format("Alert removed: {} {} {}", alert.symbol, side_sign(alert.side), alert_price_text(alert.price));
}

}  // namespace tavrik::tui
