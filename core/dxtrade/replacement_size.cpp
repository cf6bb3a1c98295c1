#include "core/dxtrade/replacement_size.h"

#include <algorithm>

namespace tavrik::dxtrade {

double replacement_size(double asked, std::optional<double> placed, double filled) {
    // A change decided on an earlier order of the chain (one in line behind
    // the change that replaced it) still names that order's size: what is
    // left of the chain is the most it can now be.
    const double left = placed ? std::min(asked, *placed) : asked;
    return std::max(0.0, left - filled);
}

}  // namespace tavrik::dxtrade
