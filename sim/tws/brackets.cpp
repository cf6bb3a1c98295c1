// Orders the gateway holds before the book sees them, as TWS does: a
// bracket staged with transmit 0 until its last order transmits it, the
// children held until their entry fills, stops watched against the price
// walk, and one-cancels-other groups.

#include <cmath>

#include <fmt/format.h>

#include "sim/tws/core.h"
#include "sim/tws/messages.h"

namespace tavrik::sim {

bool GatewayCore::place_in_book(TrackedOrder& order) {
    const std::int64_t now = now_ms();
    auto outcome = market_.with([&](Book& book) { return book.place(order.request, now); });
    if (!outcome.ok()) {
        send_to_client(order.view.client_id,
                       twsgw::error_message(order.view.order_id, 201,
                                            "Order rejected - reason:" + outcome.refusal().message, now));
        return false;
    }
    order.book_id = outcome.value();
    order.hold = Hold::None;
    if (options_.fill_immediately && order.request.type == OrderType::Limit) {
        // Move the market just far enough for the touch to reach the limit.
        const OrderRequest& request = order.request;
        market_.with([&](Book& book) {
            const SimOrder* o = book.find_order(order.book_id);
            auto quote = book.quote(request.symbol);
            if (!o || o->is_final() || !quote) return;
            double half = (quote->ask - quote->bid) / 2;
            double limit = *request.limit_price;
            book.set_mid(request.symbol, request.side == Side::Buy ? limit - half : limit + half, now);
        });
    }
    return true;
}

void GatewayCore::transmit_group(std::int32_t client_id, std::int32_t parent_id) {
    auto parent = orders_.find({client_id, parent_id});
    if (parent == orders_.end() || parent->second.hold != Hold::Staged) return;
    TrackedOrder& entry = parent->second;
    if (twsgw::is_stop_type(entry.view.order_type)) {
        entry.hold = Hold::StopArmed;
    } else if (!place_in_book(entry)) {
        entry.hold = Hold::Cancelled;
    }
    for (auto& [key, order] : orders_) {
        if (key.first == client_id && order.hold == Hold::Staged && order.view.parent_id == parent_id) {
            order.hold = Hold::AwaitsParent;
        }
    }
}

bool GatewayCore::settle_links() {
    bool changed = release_children();
    changed = fire_stops() || changed;
    return cancel_oca_siblings() || changed;
}

bool GatewayCore::release_children() {
    bool changed = false;
    for (auto& [key, order] : orders_) {
        if (order.hold != Hold::AwaitsParent) continue;
        auto parent = orders_.find({key.first, order.view.parent_id});
        const std::string status = parent == orders_.end() ? "Cancelled" : current_status(parent->second);
        if (status == "Filled") {
            // The entry is in: the stop starts watching, the target goes to the book.
            if (twsgw::is_stop_type(order.view.order_type)) {
                order.hold = Hold::StopArmed;
            } else if (!place_in_book(order)) {
                order.hold = Hold::Cancelled;
            }
            changed = true;
        } else if (status == "Cancelled" || status == "Inactive") {
            order.hold = Hold::Cancelled;  // no entry, nothing to protect
            changed = true;
        }
    }
    return changed;
}

bool GatewayCore::fire_stops() {
    bool changed = false;
    for (auto& [key, order] : orders_) {
        if (order.hold != Hold::StopArmed) continue;
        twsgw::OrderView& v = order.view;
        const bool trail = twsgw::is_trail_type(v.order_type);
        if (!trail && !v.aux_price) continue;
        // The fuzz build's clang 14 cannot capture a structured binding in a lambda.
        const std::string& symbol = order.request.symbol;
        const auto quote = market_.with([&](Book& book) { return book.quote(symbol); });
        if (!quote) continue;
        const bool sell = order.request.side == Side::Sell;
        if (trail) {
            // The stop follows the best price by the trail and never comes back.
            const double best = sell ? quote->bid : quote->ask;
            const double distance = v.trailing_percent ? best * *v.trailing_percent / 100 : v.aux_price.value_or(0);
            const double follow = sell ? best - distance : best + distance;
            if (!v.trail_stop_price || (sell ? follow > *v.trail_stop_price : follow < *v.trail_stop_price)) {
                v.trail_stop_price = follow;
                order.changed = true;  // its openOrder shows where the stop stands now
                changed = true;
            }
        }
        const double stop = trail ? *v.trail_stop_price : *v.aux_price;
        // A sell stop fires when the bid falls to it, a buy stop when the ask rises to it.
        const bool reached = sell ? quote->bid <= stop + 1e-9 : quote->ask >= stop - 1e-9;
        if (!reached) continue;
        if (v.order_type == "TRAIL LIMIT") {
            const double offset = v.lmt_price_offset.value_or(0);
            order.request.limit_price = sell ? stop - offset : stop + offset;
        }
        if (!place_in_book(order)) order.hold = Hold::Cancelled;
        changed = true;
    }
    return changed;
}

bool GatewayCore::cancel_oca_siblings() {
    bool changed = false;
    for (auto& [key, order] : orders_) {
        // Only a fill already told: the sibling's cancel is reported after it.
        if (order.view.oca_group.empty() || order.oca_settled || order.reported_filled <= 0) continue;
        order.oca_settled = true;  // the rest of the group is cancelled once, now
        for (auto& [other_key, other] : orders_) {
            if (&other == &order || other_key.first != key.first || other.view.oca_group != order.view.oca_group) {
                continue;
            }
            if (cancel_tracked(other)) changed = true;
        }
    }
    return changed;
}

}  // namespace tavrik::sim
