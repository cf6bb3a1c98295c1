#include "core/dxtrade/initial_picture.h"

namespace tavrik::dxtrade {

void InitialPicture::note(const DxTradeMessage& message) {
    if (const auto* m = std::get_if<msg::AccountMetrics>(&message)) metrics_.insert(m->account_id);
    if (const auto* m = std::get_if<msg::Positions>(&message)) positions_.insert(m->account_id);
    if (const auto* m = std::get_if<msg::Orders>(&message)) orders_.insert(m->account_id);
}

bool InitialPicture::complete_for(const std::optional<std::string>& current) const {
    if (!current) return false;
    const auto has = [&](const std::set<std::string>& seen) { return seen.count(*current) || seen.count(""); };
    return has(metrics_) && has(positions_) && has(orders_);
}

}  // namespace tavrik::dxtrade
