// A placeOrder under the id of an order the gateway already has: TWS takes it
// as a change of price and size. The rest of the order must match what was
// placed; a finished order cannot be changed, nor one whose last change is
// still in process; a change with transmit 0 is staged, never applied.

#include <cmath>

#include <fmt/format.h>

#include "sim/tws/core.h"

namespace tavrik::sim {

void GatewayCore::modify_order(GatewayConnection& c, TrackedOrder& order, const twsgw::PlacedOrder& placed) {
    const std::int32_t id = placed.order_id;
    auto reject = [&](int code, const std::string& text) { send(c, twsgw::error_message(id, code, text, now_ms())); };
    const std::string status = current_status(order);
    if (status == "Filled") return reject(104, "Can't modify a filled order.");
    if (status == "Cancelled" || status == "Inactive" || order.reported_status == "PendingCancel") {
        return reject(104, "Can't modify a cancelled order.");
    }
    twsgw::OrderView& v = order.view;
    if (placed.symbol != v.instrument.symbol || placed.action != v.action || placed.order_type != v.order_type ||
        placed.account != v.account || placed.parent_id != v.parent_id) {
        return reject(105, "Order being modified does not match original order.");
    }
    if (auto refusal = size_and_price_refusal(placed, v.instrument)) return reject(refusal->first, refusal->second);
    const auto quantity = twsgw::read_number(placed.quantity);
    if (!quantity || *quantity <= 0) return reject(105, "Order being modified does not match original order.");
    if (auto why = stop_fields_refusal(placed)) return reject(201, "Order rejected - reason:" + *why);
    if (v.order_type == "LMT" && !placed.limit_price) {
        return reject(201, "Order rejected - reason:A limit order needs a limit price");
    }
    if (now_ms() < order.change_done_ms) {
        return reject(2102, "Unable to modify this order as it is still being processed.");
    }
    // Sent with transmit 0, a change is only staged in TWS: the market never
    // sees it and nothing is reported.
    if (!placed.transmit) return;

    const bool limit_kind = v.order_type == "LMT" || v.order_type == "STP LMT";
    const std::optional<double> limit = limit_kind ? placed.limit_price : std::nullopt;
    if (order.book_id != 0) {
        const std::int64_t now = now_ms();
        auto changed = market_.with([&](Book& book) { return book.modify(v.account, order.book_id, *quantity, limit, now); });
        if (!changed.ok()) return reject(201, "Order rejected - reason:" + changed.refusal().message);
    }
    order.request.quantity = *quantity;
    order.request.limit_price = limit;
    v.quantity = placed.quantity;
    v.limit_price = limit;
    if (twsgw::is_stop_type(v.order_type)) v.aux_price = placed.aux_price;
    if (twsgw::is_trail_type(v.order_type)) {
        // A new first stop moves the trail's stop there; it trails from there on.
        v.trailing_percent = placed.trailing_percent;
        if (placed.trail_stop_price) v.trail_stop_price = placed.trail_stop_price;
        if (placed.lmt_price_offset) v.lmt_price_offset = placed.lmt_price_offset;
    }
    v.remaining = *quantity - order.reported_filled;
    order.changed = true;
    order.change_done_ms = now_ms() + options_.change_processing.count();
    report_orders();
}

}  // namespace tavrik::sim
