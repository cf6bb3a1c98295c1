/*
 * Does the arithmetic of fills and account figures and holds no state: plain numbers go in,
 * results come back by value. Position quantities are signed, positive for long, so one formula
 * serves both directions.
 */
#include "sim/book/positions.h"

#include <algorithm>
#include <cmath>

namespace tavrik::sim {

double round_money(double value) {
    return std::round(value * 10000.0) / 10000.0;
}

FillEffect apply_fill(double quantity, double average_price, double signed_quantity, double price) {
    FillEffect out;
    const double after = quantity + signed_quantity;
    const bool flat_before = std::fabs(quantity) < kFlat;
    const bool same_direction = (quantity > 0) == (signed_quantity > 0);

    // A flat position needs its own test, since a quantity of 0 would not match a buy's direction.
    // Signs cancel in the average: -100 at 10 plus -50 at 13 gives -1650 / -150 = 11.
    if (flat_before || same_direction) {
        out.quantity = after;
        out.average_price = (quantity * average_price + signed_quantity * price) / after;
        return out;
    }

    // Reducing: the closed part books (price - average) per unit of the old
    // direction; for a short that is (average - price) per share.
    const double closed = std::fabs(signed_quantity) < std::fabs(quantity) ? -signed_quantity : quantity;
    // Long 100 at 10, selling 150 at 12: closed is 100 and books 200, and the remaining -50 opens
    // at 12.
    out.realised = round_money(closed * (price - average_price));
    out.closed = std::fabs(closed);
    // Floating-point residue is snapped to an exact zero, so it cannot survive as a tiny position.
    if (std::fabs(after) < kFlat) {
        out.quantity = 0;
        out.average_price = 0;
    } else if ((after > 0) == (quantity > 0)) {
        out.quantity = after;
        out.average_price = average_price;
    } else {
        out.quantity = after;
        out.average_price = price;
        out.reopened = true;
    }
    return out;
}

HedgedFill split_hedged_fill(bool closing, double held_against, double quantity) {
    HedgedFill out;
    // A closing 80 against 50 held closes 50 and opens 30; with nothing held, all of it opens.
    out.closes = closing ? std::min(quantity, std::max(held_against, 0.0)) : 0.0;
    out.opens = quantity - out.closes;
    if (out.opens < kFlat) out.opens = 0;
    return out;
}

Figures compute_figures(double balance, double day_closed_pl, const std::vector<MarkedPosition>& positions) {
    Figures f;
    f.balance = round_money(balance);
    f.day_closed_pl = round_money(day_closed_pl);
    double open_pl = 0;
    double margin = 0;
    for (const auto& p : positions) {
        open_pl += p.quantity * (p.mark - p.average_price);
        margin += std::fabs(p.quantity) * p.mark * p.margin_rate;
    }
    f.open_pl = round_money(open_pl);
    f.equity = round_money(balance + open_pl);
    f.initial_margin = round_money(margin);
    f.maintenance_margin = round_money(margin * kMaintenanceShare);
    // Can be negative, and buying power is then 0. With equity 10200 and margin 1300, 8900 is free
    // and buying power is 35600.
    f.available_funds = round_money(f.equity - f.initial_margin);
    // Buying power: what the free funds carry at the usual stock margin.
    f.buying_power = f.available_funds > 0 ? round_money(f.available_funds / 0.25) : 0;
    return f;
}

}  // namespace tavrik::sim
