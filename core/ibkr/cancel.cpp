// IbkrHandle::cancel_order: sends the cancel and waits, for a bounded time,
// for TWS to say what became of the order. The front-end thread is the one
// waiting, so a TWS that never answers must not hold the screen.

#include <chrono>
#include <variant>

#include <fmt/format.h>

#include "core/debug.h"
#include "core/ibkr/handle.h"
#include "core/ibkr/number_text.h"
#include "core/ibkr/order_mapping.h"

namespace tavrik::ibkr {

namespace {

enum class Reply { Confirmed, Refused, Finished, Pending };

struct CancelReply {
    Reply reply = Reply::Pending;
    std::string detail;  // TWS's refusal text, or the status the order ended in
};

CancelReply classify(const tws::OrderUpdate& update) {
    if (const auto* status = std::get_if<tws::OrderStatus>(&update)) {
        if (status->status == "Cancelled" || status->status == "ApiCancelled") return {Reply::Confirmed, {}};
        // The order reached another end before the cancel took effect.
        if (status->status == "Filled" || status->status == "Inactive") return {Reply::Finished, status->status};
        return {};
    }
    if (const auto* notice = std::get_if<tws::Notice>(&update)) {
        if (notice->kind() == tws::NoticeClass::OrderEvent) return {Reply::Confirmed, {}};  // 202: cancelled
        if (notice->is_failure()) return {Reply::Refused, notice->message};
    }
    return {};
}

Result<std::string> await_cancel(tws::Subscription<tws::OrderUpdate>& replies, std::int32_t order_id,
                                 std::chrono::milliseconds bound) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        tws::Next<tws::OrderUpdate> next = replies.next(std::max(left, std::chrono::milliseconds(0)));
        if (next.is_record()) {
            const CancelReply reply = classify(next.value());
            switch (reply.reply) {
                case Reply::Confirmed: return fmt::format("Order {} cancelled", order_id);
                case Reply::Refused:
                    return Error::broker(fmt::format("Order {} cancel refused by TWS: {}", order_id, reply.detail));
                case Reply::Finished:
                    return Error::broker(fmt::format("Order {} not cancelled: TWS reports it {}", order_id, reply.detail));
                case Reply::Pending: continue;
            }
        }
        if (next.is_failed()) {
            return Error::broker(fmt::format("Order {} cancel refused by TWS: {}", order_id, next.error().message));
        }
        if (next.is_ended()) {
            return Error::broker(fmt::format("Order {} cancel not confirmed: the TWS session ended", order_id));
        }
        // Nothing within the bound: the cancel is on its way, TWS is slow.
        always_line("[ibkr] cancel of order {} not confirmed within {} ms", order_id, bound.count());
        return fmt::format("Order {} cancel sent; TWS has not confirmed it within {:g} s", order_id,
                           static_cast<double>(bound.count()) / 1000.0);
    }
}

}  // namespace

Result<std::string> IbkrHandle::cancel_order(const std::string& /*account_id*/, const std::string& order_id) {
    if (is_tws_entered_order_id(order_id)) {
        return Error::broker("Order placed in TWS by another client — cancel it there");
    }
    const std::optional<std::int32_t> id = parse_int32(order_id);
    if (!id) return Error::broker(fmt::format("Invalid order ID: {}", order_id));
    // TWS reports orders entered by hand in TWS (or bound to another client)
    // with id 0 or below; only the client that owns an order can cancel it,
    // and a cancel of such an id would at best cancel nothing.
    if (*id <= 0) return Error::broker("Order placed in TWS by another client — cancel it there");
    auto client = this->client();
    if (!client) return client.error();
    // Only the API client that placed an order can cancel it by id.
    const std::optional<std::int32_t> owner = notes_.owner(*id);
    if (owner && *owner != (*client)->client_id()) {
        return Error::broker(fmt::format("Order {} was placed by API client {} — cancel it there", *id, *owner));
    }
    auto replies = (*client)->cancel_order(*id);
    if (!replies) return Error::broker(fmt::format("Failed to cancel order: {}", replies.error().message));
    return await_cancel(*replies, *id, timings().cancel_wait);
}

}  // namespace tavrik::ibkr
