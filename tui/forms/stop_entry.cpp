/*
 * Maps the form's order type to the fields it uses and, on Enter, to a decision. The type lives in
 * two members, is_market and stop_kind, and a set stop_kind takes precedence. field_applies holds
 * the rule for which fields belong to a type, and next_field follows it when moving the focus.
 * decide_form_stop fills a StopOrder from the form text, then checks it against the quote, the
 * order limits and the loss lock; the first refusal ends the decision.
 */
#include "tui/forms/stop_entry.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "tui/forms/text_input.h"
#include "tui/model/limit_price.h"
#include "tui/model/loss_lock.h"
#include "tui/model/order_limits.h"

namespace tavrik::tui {

namespace {

using Kind = StopOrder::Kind;

// The order matters: a kind's position here plus 2 is its place in the type ring of
// cycle_order_type.
constexpr std::array<Kind, 4> kStopKinds{Kind::Stop, Kind::StopLimit, Kind::Trail, Kind::TrailLimit};

bool trailing(const OrderEntry& form) {
    return form.stop_kind == Kind::Trail || form.stop_kind == Kind::TrailLimit;
}

// A price field read, on the instrument's tick: the value, or the words.
std::optional<std::string> read_price(const std::string& text, const char* what, const std::string& symbol,
                                      const TradeSteps& steps, bool zero_ok, std::optional<double>& out) {
    // A returned string is the problem and nullopt means success, with out written only then. Zero
    // passes only when zero_ok is set, and it skips the tick check.
    const std::optional<double> value = parse_decimal(text);
    if (!value || !(*value > 0 || (zero_ok && *value == 0))) return fmt::format("Enter valid {}", what);
    if (*value > 0) {
        if (std::optional<std::string> problem = price_off_tick(*value, symbol, steps)) return problem;
    }
    out = round_price(*value, steps);
    return std::nullopt;
}


}  // namespace

std::string order_type_name(const OrderEntry& form) {
    if (form.stop_kind) return stop_kind_name(*form.stop_kind);
    return form.is_market ? "MARKET" : "LIMIT";
}

void cycle_order_type(OrderEntry& form, bool stops, int step) {
    // LIMIT, MARKET, then the stop kinds: one ring.
    const int count = stops ? 6 : 2;
    // Places in the ring: LIMIT 0, MARKET 1, STOP 2, STOP LIMIT 3, TRAIL 4, TRAIL LIMIT 5.
    int at = form.stop_kind ? 2 + int(std::find(kStopKinds.begin(), kStopKinds.end(), *form.stop_kind) - kStopKinds.begin())
                            : form.is_market ? 1 : 0;
    // A stop kind left in the form where stops are not offered counts as LIMIT before the step is
    // taken.
    if (at >= count) at = 0;
    // The second addition of count is for negative steps, as % keeps the sign in C++. From LIMIT
    // with six types, step -1 gives -1, then 5: TRAIL LIMIT.
    at = ((at + step) % count + count) % count;
    form.is_market = at == 1;
    form.stop_kind = at >= 2 ? std::optional<Kind>(kStopKinds[at - 2]) : std::nullopt;
}

// Comparing an empty stop_kind with a kind is false, so LIMIT and MARKET fall out of the stop
// cases by themselves. The default covers the fields each type shows.
bool field_applies(const OrderEntry& form, int field) {
    switch (field) {
        case OrderEntry::kPrice: return !form.stop_kind || form.stop_kind == Kind::StopLimit;
        case OrderEntry::kStop:
            return !form.changing && (form.stop_kind == Kind::Stop || form.stop_kind == Kind::StopLimit);
        case OrderEntry::kTrail: return !form.changing && trailing(form);
        case OrderEntry::kOffset: return !form.changing && form.stop_kind == Kind::TrailLimit;
        default: return true;
    }
}

int next_field(const OrderEntry& form, int step) {
    // A new field must be entered here as well: if kFieldCount grows alone, the missing entry is
    // silently filled with 0.
    static constexpr std::array<int, OrderEntry::kFieldCount> kTabOrder{
        OrderEntry::kSymbol, OrderEntry::kQuantity, OrderEntry::kStop, OrderEntry::kTrail, OrderEntry::kPrice,
        OrderEntry::kOffset, OrderEntry::kSide,     OrderEntry::kType, OrderEntry::kTimeInForce};
    const int n = int(kTabOrder.size());
    int at = int(std::find(kTabOrder.begin(), kTabOrder.end(), form.focused_field) - kTabOrder.begin());
    if (at >= n) at = 0;
    // Walks at most one full round, skipping fields that do not apply. On a LIMIT form, Tab from
    // quantity passes over stop and trail and lands on price.
    for (int i = 0; i < n; ++i) {
        at = ((at + step) % n + n) % n;
        if (field_applies(form, kTabOrder[at])) return kTabOrder[at];
    }
    return form.focused_field;
}

// The form must have a stop_kind, which is read without a check. Only the prices the kind uses are
// set on the order; the others stay as StopOrder leaves them, and the valuation below depends on
// that.
Decision decide_form_stop(const OrderEntry& form, const std::string& symbol, double quantity,
                          const TradeSteps& steps, const AppState& state, const AccountConfig& limits,
                          std::optional<double> loss_lock, const ExposureBook& book) {
    StopOrder order;
    order.symbol = symbol;
    order.side = form.is_sell ? "SELL" : "BUY";
    order.quantity = quantity;
    order.kind = *form.stop_kind;
    order.tif = form.is_gtc ? "GTC" : "DAY";
    if (field_applies(form, OrderEntry::kStop)) {
        if (auto why = read_price(form.stop_price, "stop price", symbol, steps, false, order.stop_price)) {
            return Decision::refuse(std::move(*why));
        }
    }
    if (order.kind == Kind::StopLimit) {
        if (auto why = read_price(form.price, "limit price", symbol, steps, false, order.limit_price)) {
            return Decision::refuse(std::move(*why));
        }
    }
    if (trailing(form)) {
        const std::string_view trail = trim(form.trail);
        const char* const words = "Enter valid trail: an amount, or a percent such as 1.5%";
        // The percent sign picks the field: "1.5%" sets trail_percent to 1.5, while "0.25" is an
        // amount that must be on the tick.
        if (trail.ends_with('%')) {
            const std::optional<double> percent = parse_decimal(trail.substr(0, trail.size() - 1));
            if (!percent) return Decision::refuse(words);
            order.trail_percent = *percent;
        } else if (auto why = read_price(std::string(trail), "trail", symbol, steps, false, order.trail_amount)) {
            // read_price's own "Enter valid" reply is swapped for the fuller words, while a tick
            // problem passes unchanged. The test depends on how that reply begins, so the two must
            // change together.
            return Decision::refuse(why->starts_with("Enter") ? std::string(words) : std::move(*why));
        }
    }
    if (order.kind == Kind::TrailLimit) {
        if (auto why = read_price(form.limit_offset, "limit offset", symbol, steps, true, order.limit_offset)) {
            return Decision::refuse(std::move(*why));
        }
    }
    // The stop on the right side of the market, as the quote stands now.
    if (auto problem = stop_problem_at_quote(order, state)) {
        return Decision::refuse(std::move(*problem));
    }
    // Valued at its stop, or its limit; a trail at the quote of its side.
    std::optional<double> value_price = order.limit_price ? order.limit_price : order.stop_price;
    if (!value_price) value_price = get_limit_price(state, symbol, !form.is_sell, std::nullopt);
    if (auto refused = order_limit_refusal(limits, symbol, quantity, value_price)) {
        return Decision::refuse(std::move(*refused));
    }
    if (auto refused = loss_lock_refusal(
            loss_lock, {TradeKind::Order, !form.is_sell, quantity, exposure_of(state.positions, book, symbol)})) {
        return Decision::refuse(std::move(*refused));
    }
    return Decision::send(
        PlaceStop{std::move(order), StopOrigin::Form, price_digits(steps), state.current_account_id().value_or("")});
}

}  // namespace tavrik::tui
