#pragma once
// Pure rules of net positions and account figures.

#include <optional>
#include <vector>

#include "sim/book/types.h"

namespace tavrik::sim {

// Quantities closer to zero than this count as flat.
inline constexpr double kFlat = 1e-9;

struct FillEffect {
    double quantity = 0;       // signed quantity after the fill; 0 = flat
    double average_price = 0;  // average opening price of what remains
    double realised = 0;       // profit booked by the part that closed
    double closed = 0;         // size of that part (unsigned); 0 for a fill that only opens or adds
    bool reopened = false;     // the fill crossed through zero
};

// A fill of `signed_quantity` (buys positive) at `price` against a position
// of `quantity` at `average_price`. Adding keeps a weighted average; reducing
// books profit against the average and keeps it; crossing zero opens the
// remainder at the fill price.
FillEffect apply_fill(double quantity, double average_price, double signed_quantity, double price);

// How a fill of `quantity` splits on a hedging account: a closing order
// reduces the position on the other side (`held_against`, unsigned) as far
// as it goes; the rest, and the whole of an opening order, opens or adds to
// the order's own side.
struct HedgedFill {
    double closes = 0;
    double opens = 0;
};
HedgedFill split_hedged_fill(bool closing, double held_against, double quantity);

struct MarkedPosition {
    double quantity = 0;
    double average_price = 0;
    double mark = 0;
    double margin_rate = 0;
};

// Maintenance margin as a share of the initial margin.
inline constexpr double kMaintenanceShare = 0.8;

// Figures of an account from its cash, its realised profit of the day and its
// positions marked at the market. Money is rounded to 1/100 of a cent.
Figures compute_figures(double balance, double day_closed_pl, const std::vector<MarkedPosition>& positions);

double round_money(double value);

}  // namespace tavrik::sim
