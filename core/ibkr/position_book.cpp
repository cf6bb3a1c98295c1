#include "core/ibkr/position_book.h"

#include <cmath>
#include <utility>

#include "core/ibkr/fetch.h"

namespace tavrik::ibkr {

namespace {

// Share counts are whole or a few decimals; this is far below any of them.
constexpr double kSameQuantity = 1e-9;
// How far the order stream may lag the position stream: a change of TWS's
// row older than this is not taken for a fill still to be read.
constexpr std::int64_t kFillBehindRowMs = 5000;

double quantity_of(const tws::Position& row) { return row.position.is_set() ? row.position.to_double() : 0.0; }

}  // namespace

bool PositionBook::take_row(const tws::Position& row, std::int64_t at_ms) {
    std::lock_guard lock(mutex_);
    const Key key{row.account, row.contract.con_id};
    in_picture_.insert(key);
    Entry& entry = entries_[key];
    const double before = entry.from_tws ? quantity_of(entry.row) : 0.0;
    const double now = quantity_of(row);
    double shown_before = before;
    for (const CountedFill& fill : entry.ahead) shown_before += fill.quantity;

    if (std::fabs(now - before) > kSameQuantity) {
        // The row shows the oldest fills whose sum brings TWS's figure to its new one.
        double sum = before;
        std::size_t shown = 0;
        bool matched = false;
        while (shown < entry.ahead.size()) {
            sum += entry.ahead[shown++].quantity;
            if (std::fabs(sum - now) <= kSameQuantity) {
                matched = true;
                break;
            }
        }
        if (matched) {
            entry.ahead.erase(entry.ahead.begin(), entry.ahead.begin() + static_cast<std::ptrdiff_t>(shown));
        } else {
            // Something this session did not see (yet): TWS knows better.
            if (ready_) entry.unexplained = {now - sum, at_ms};
            entry.ahead.clear();
        }
    }
    const bool cost_changed = !entry.from_tws || std::fabs(entry.row.avg_cost - row.avg_cost) > kSameQuantity;
    entry.row = row;
    entry.from_tws = true;
    double shown_now = now;
    for (const CountedFill& fill : entry.ahead) shown_now += fill.quantity;
    return cost_changed || std::fabs(shown_now - shown_before) > kSameQuantity;
}

void PositionBook::picture_complete(std::int64_t stale_before_ms, const tws::PositionsComplete& complete) {
    std::lock_guard lock(mutex_);
    const std::uint64_t seq = complete.arrival.seq;
    if (seq > picture_seq_) picture_seq_ = seq;
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& entry = it->second;
        std::erase_if(entry.ahead, [&](const CountedFill& fill) {
            return fill.at_ms < stale_before_ms || (fill.seq != 0 && fill.seq < seq);
        });
        // Not in TWS's picture: TWS holds no such position (beyond fills still counted ahead).
        if (!in_picture_.contains(it->first) && entry.from_tws) {
            entry.row.position = tws::Decimal::from_int(0);
        }
        // A flat one goes, unless a fill its last row showed may still be read.
        const bool fill_due = entry.unexplained.quantity != 0.0 && entry.unexplained.at_ms >= stale_before_ms;
        if (entry.ahead.empty() && quantity_of(entry.row) == 0.0 && !fill_due) {
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    in_picture_.clear();
    ready_ = true;
}

bool PositionBook::count_fill(const tws::Execution& fill, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    if (!ready_ || fill.exec_id.empty() || !fill.shares.is_set()) return false;
    if (!counted_.insert(fill.exec_id).second) return false;
    // Read before the last whole picture: TWS made that picture after it.
    if (fill.arrival.seq != 0 && fill.arrival.seq < picture_seq_) return false;
    const double shares = fill.shares.to_double();
    if (!std::isfinite(shares) || shares <= 0) return false;
    const double signed_shares = fill.side == "BOT" ? shares : -shares;
    Entry& entry = entries_[{fill.account, fill.contract.con_id}];
    CountedFill& shown = entry.unexplained;
    if (now_ms - shown.at_ms <= kFillBehindRowMs && shown.quantity * signed_shares > 0 &&
        std::fabs(shown.quantity) + kSameQuantity >= shares) {
        shown.quantity -= signed_shares;  // TWS's row already has it
        return false;
    }
    if (!entry.from_tws && entry.ahead.empty()) {
        // A position TWS has not reported yet: named and priced by its fill.
        entry.row.account = fill.account;
        entry.row.contract = fill.contract;
        entry.row.avg_cost = fill.price;
    }
    entry.ahead.push_back({signed_shares, now_ms, fill.arrival.seq});
    return true;
}

bool PositionBook::ready() const {
    std::lock_guard lock(mutex_);
    return ready_;
}

std::vector<Position> PositionBook::positions_locked(const std::string& account) const {
    std::vector<Position> out;
    for (const auto& [key, entry] : entries_) {
        if (key.first != account) continue;
        double quantity = entry.from_tws ? quantity_of(entry.row) : 0.0;
        for (const CountedFill& fill : entry.ahead) quantity += fill.quantity;
        tws::Position row = entry.row;
        row.position = tws::Decimal::from_double(quantity);
        if (auto position = position_from_row(row, account)) out.push_back(std::move(*position));
    }
    return out;
}

std::vector<Position> PositionBook::positions_of(const std::string& account) const {
    std::lock_guard lock(mutex_);
    return positions_locked(account);
}

bool PositionBook::publish(const std::string& account, const EventSender& events) const {
    std::lock_guard lock(mutex_);
    if (!ready_) return true;
    return events.send(events::Positions{account, positions_locked(account)});
}

}  // namespace tavrik::ibkr
