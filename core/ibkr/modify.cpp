// IbkrHandle::modify_order: a placeOrder under the working order's own id,
// then a bounded wait for TWS to show the order with the new values or to
// refuse the change. The front-end's order desk is the one waiting.

#include <chrono>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "core/debug.h"
#include "core/ibkr/handle.h"
#include "core/ibkr/number_text.h"
#include "core/ibkr/order_mapping.h"

namespace tavrik::ibkr {

namespace {

enum class Reply { Changed, Refused, Finished, Pending };

struct ChangeReply {
    Reply reply = Reply::Pending;
    std::string detail;  // TWS's refusal text, or the status the order ended in
    std::optional<tws::Notice> refusal;
};

// TWS shows the order with the price and size that were sent.
bool shows_change(const tws::Order& shown, const tws::Order& sent) {
    const auto same = [](const std::optional<double>& a, const std::optional<double>& b) {
        return a && b && std::fabs(*a - *b) < 1e-9;
    };
    const bool price = sent.order_type == "STP" ? same(shown.aux_price, sent.aux_price)
                                                : same(shown.lmt_price, sent.lmt_price);
    return price && shown.total_quantity == sent.total_quantity;
}

ChangeReply classify(const tws::OrderUpdate& update, const tws::Order& sent) {
    if (const auto* record = std::get_if<tws::OpenOrder>(&update)) {
        // An echo of the order as it was (a download running meanwhile) is not the answer.
        if (shows_change(record->order, sent)) return {Reply::Changed, {}, {}};
        return {};
    }
    if (const auto* status = std::get_if<tws::OrderStatus>(&update)) {
        // The order reached an end (maybe before the change was sent): TWS
        // still answers the change, most likely with a refusal.
        if (status->status == "Filled" || status->status == "Cancelled" || status->status == "ApiCancelled" ||
            status->status == "Inactive") {
            return {Reply::Finished, status->status, {}};
        }
        return {};
    }
    if (const auto* notice = std::get_if<tws::Notice>(&update)) {
        if (notice->is_failure() || notice->code == kChangeStillProcessing) {
            return {Reply::Refused, notice->message, *notice};
        }
        if (notice->kind() == tws::NoticeClass::OrderEvent) return {Reply::Finished, "Cancelled", {}};
    }
    return {};
}

struct Outcome {
    Result<std::string> result;
    std::optional<tws::Notice> refusal;
    bool answered = true;
};

Outcome await_change(tws::Subscription<tws::OrderUpdate>& replies, std::int32_t order_id, const tws::Order& sent,
                     std::chrono::milliseconds bound) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + bound;
    std::string ended_as;  // the final status TWS reported meanwhile, if any
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        tws::Next<tws::OrderUpdate> next = replies.next(std::max(left, std::chrono::milliseconds(0)));
        if (next.is_record()) {
            ChangeReply reply = classify(next.value(), sent);
            switch (reply.reply) {
                case Reply::Changed: return {std::to_string(order_id), {}, true};
                case Reply::Refused:
                    return {Error::broker(fmt::format("Order {} refused: {}", order_id, reply.detail)),
                            std::move(reply.refusal), true};
                case Reply::Finished: ended_as = reply.detail; continue;
                case Reply::Pending: continue;
            }
        }
        if (next.is_failed() && next.error().code == tws::ErrorCode::Rejected) {
            return {Error::broker(fmt::format("Order {} refused: {}", order_id, next.error().message)), {}, true};
        }
        if (next.is_finished()) {
            return {Error::answer_lost(fmt::format("Order {} change not confirmed: the TWS session ended", order_id)),
                    {}, false};
        }
        // Nothing within the bound. An order that ended cannot be changed any more.
        if (!ended_as.empty()) {
            // TWS's own refusal may still come: it is told, not taken for the order's.
            return {Error::broker(fmt::format("Order {} not changed: TWS reports it {}", order_id, ended_as)), {}, false};
        }
        always_line("[ibkr] change of order {} not confirmed within {} ms", order_id, bound.count());
        return {Error::answer_lost(fmt::format("Order {} change sent; TWS has not confirmed it within {:g} s", order_id,
                                               static_cast<double>(bound.count()) / 1000.0)),
                {}, false};
    }
}

}  // namespace

Result<std::string> IbkrHandle::modify_order(const OrderChange& change) {
    if (is_tws_entered_order_id(change.order_id)) {
        return Error::broker("Order placed in TWS by another client — change it there");
    }
    const std::optional<std::int32_t> id = parse_int32(change.order_id);
    if (!id) return Error::broker(fmt::format("Invalid order ID: {}", change.order_id));
    // Orders entered by hand in TWS (id 0 or below) belong to no API client.
    if (*id <= 0) return Error::broker("Order placed in TWS by another client — change it there");
    auto client = this->client();
    if (!client) return client.error();
    // Only the API client that placed an order can change it by id.
    const std::optional<std::int32_t> owner = notes_.owner(*id);
    if (owner && *owner != (*client)->client_id()) {
        return Error::broker(fmt::format("Order {} was placed by API client {} — change it there", *id, *owner));
    }
    const std::optional<tws::OpenOrder> record = order_record(**client, *id);
    if (!record) return Error::broker(fmt::format("Order {} is not a working order of this TWS login", *id));
    if (record->order.client_id != 0 && record->order.client_id != (*client)->client_id()) {
        return Error::broker(fmt::format("Order {} was placed by API client {} — change it there", *id,
                                         record->order.client_id));
    }
    auto ticket = change_ticket(*record, change);
    if (!ticket) return ticket.error();
    if (auto guard = guard_live(ticket->order.account); !guard) return guard.error();

    auto changed = send_change(**client, *id, *ticket);
    if (!changed) return changed.error();

    // A bracket's stop and target follow their entry's size: left at the old
    // size, a larger entry would be partly unprotected, a smaller one
    // over-protected. TWS does not resize them by itself.
    if (ticket->order.total_quantity == record->order.total_quantity) return changed;
    for (const tws::OpenOrder& child : notes_.live_children(*id)) {
        OrderChange resize;
        resize.symbol = child.contract.symbol;
        resize.quantity = change.quantity;
        if (child.order.order_type == "STP") {
            resize.stop_price = child.order.aux_price.value_or(0.0);
        } else {
            resize.limit_price = child.order.lmt_price.value_or(0.0);
        }
        auto child_ticket = change_ticket(child, resize);
        Result<std::string> resized = child_ticket ? send_change(**client, child.order_id, *child_ticket)
                                                   : Result<std::string>(child_ticket.error());
        if (!resized) {
            std::string text = fmt::format("Order {} changed; resizing its {} order {} failed: {}", *id,
                                           child.order.order_type, child.order_id, resized.error().text());
            return resized.error().outcome_unknown() ? Error::answer_lost(std::move(text))
                                                     : Error::broker(std::move(text));
        }
    }
    return changed;
}

Result<std::string> IbkrHandle::send_change(tws::Client& client, std::int32_t order_id, const ChangeTicket& ticket) {
    notes_.change_sent(order_id);
    auto replies = client.modify_order(order_id, ticket.contract, ticket.order);
    if (!replies) {
        notes_.change_settled(order_id, std::nullopt, true);
        return Error::broker(fmt::format("Failed to change order: {}", replies.error().message));
    }
    debug_line("[ibkr] change of order {} sent: {} {} {}", order_id, ticket.order.total_quantity.to_string(),
               ticket.order.order_type, ticket.order.order_type == "STP" ? ticket.order.aux_price.value_or(0)
                                                                          : ticket.order.lmt_price.value_or(0));
    Outcome outcome = await_change(*replies, order_id, ticket.order, timings().modify_wait);
    notes_.change_settled(order_id, outcome.refusal, outcome.answered);
    return std::move(outcome.result);
}

}  // namespace tavrik::ibkr
