/*
 * Draws request faults and push channel endings from one seeded generator, so the order of calls
 * shapes the outcome. The generator has no lock; only the pause flag and the counters are atomic.
 */
#include "sim/dxtrade/faults.h"

#include <algorithm>

namespace tavrik::sim {

FaultPlan::FaultPlan(FaultOptions options) : options_(options), random_(options.seed) {}

FaultPlan::Action FaultPlan::next_request() {
    // Returns before drawing, so these requests do not advance the generator.
    if (!options_.enabled || paused_) return Action::Answer;
    const double roll = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
    if (roll < options_.refuse_share) {
        ++refused_;
        return Action::Refuse;
    }
    // One roll covers both shares: at 0.02 each, 0.01 refuses, 0.03 stalls and 0.50 answers.
    if (roll < options_.refuse_share + options_.stall_share) {
        ++stalled_;
        return Action::Stall;
    }
    return Action::Answer;
}

std::chrono::milliseconds FaultPlan::next_drop_gap() {
    const int64_t low = std::chrono::milliseconds(options_.drop_gap_min).count();
    // A maximum below the minimum is raised to it, since the distribution needs low <= high.
    const int64_t high = std::max(low, int64_t(std::chrono::milliseconds(options_.drop_gap_max).count()));
    return std::chrono::milliseconds(std::uniform_int_distribution<int64_t>(low, high)(random_));
}

bool FaultPlan::next_drop_is_abrupt() {
    const bool abrupt = std::bernoulli_distribution(0.5)(random_);
    ++(abrupt ? push_dropped_ : push_closed_);
    return abrupt;
}

FaultCounts FaultPlan::counts() const {
    return FaultCounts{refused_, stalled_, push_closed_, push_dropped_};
}

}  // namespace tavrik::sim
