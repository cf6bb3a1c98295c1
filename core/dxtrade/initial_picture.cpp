/*
 * Each kind of message has its own set of account ids, and ids are only added, so a picture once
 * complete for an account stays complete.
 */
#include "core/dxtrade/initial_picture.h"

namespace tavrik::dxtrade {

void InitialPicture::note(const DxTradeMessage& message) {
    if (const auto* m = std::get_if<msg::AccountMetrics>(&message)) metrics_.insert(m->account_id);
    if (const auto* m = std::get_if<msg::Positions>(&message)) positions_.insert(m->account_id);
    if (const auto* m = std::get_if<msg::Orders>(&message)) orders_.insert(m->account_id);
}

bool InitialPicture::complete_for(const std::optional<std::string>& current) const {
    return current && !missing_for(*current).any();
}

Awaited InitialPicture::missing_for(const std::string& current) const {
    // The three answers are given by position, so their order must match the members of Awaited.
    const auto lacks = [&](const std::set<std::string>& seen) { return !seen.count(current) && !seen.count(""); };
    return {lacks(metrics_), lacks(positions_), lacks(orders_)};
}

}  // namespace tavrik::dxtrade
