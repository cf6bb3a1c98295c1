#pragma once
// How big the order is that replaces a cancelled one (the platform has no
// amend: a change is a cancel and a new order). What filled of the
// cancelled order stays filled, so the new one carries only the rest; and
// an order that is itself a replacement carries at most what was left of
// its chain when it was placed. So however many changes follow one another
// — pressed while one is in flight, folded into one, each meeting a fill —
// the chain never has more working than the first order asked for.

#include <optional>

namespace tavrik::dxtrade {

// `asked`: the change's quantity. `placed`: the size this session gave the
// cancelled order when it placed it as a replacement (none when it was not
// one). `filled`: what of the cancelled order filled before the cancel took.
// Nothing (0) when nothing is left.
double replacement_size(double asked, std::optional<double> placed, double filled);

}  // namespace tavrik::dxtrade
