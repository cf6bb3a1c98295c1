// Order operations of the DXtrade handle: place (with its pre-check), cancel,
// close, and the replay of an order history through the push channel.

#include "core/debug.h"
#include "core/dxtrade/endpoints.h"
#include "core/dxtrade/handle.h"
#include "core/dxtrade/order_body.h"
#include "core/dxtrade/types.h"
#include "core/json.h"

namespace tavrik::dxtrade {

namespace {

// The new order's id from the platform's answer ({"orderId":500006,…}); the
// whole answer is on standard error. Empty when the answer names none.
std::string placed_order_id(const Json& parsed) {
    if (!parsed.is_object()) return {};
    for (const char* member : {"orderId", "orderChainId"}) {
        const auto found = parsed.find(member);
        if (found != parsed.end() && (found->is_number_integer() || found->is_string())) return value_to_string(*found);
    }
    return {};
}

// An order the platform created but rejected at once ({"status":"REJECTED",
// "rejectReason":"Insufficient funds"}) is a failure, with its reason: it
// must never read as placed.
std::optional<Error> rejection(const Json& parsed, const std::string& order_id, const std::string& symbol) {
    if (!parsed.is_object()) return std::nullopt;
    const auto status = parsed.find("status");
    if (status == parsed.end() || !status->is_string() || status->get<std::string>() != "REJECTED") return std::nullopt;
    const auto reason = parsed.find("rejectReason");
    const std::string why = reason != parsed.end() && reason->is_string() && !reason->get<std::string>().empty()
                                ? reason->get<std::string>()
                                : "no reason given";
    const std::string order = order_id.empty() ? "Order" : "Order " + order_id;
    return Error::broker(fmt::format("{} {} rejected: {}", order, symbol, why));
}

}  // namespace

Result<std::string> DxTradeHandle::place_order(const std::string& symbol, const std::string& side, double quantity,
                                               const std::string& order_type, std::optional<double> limit_price,
                                               const std::string& tif, std::optional<std::string> position_effect,
                                               std::optional<std::string> instrument_id) {
    OrderTicket ticket{symbol, side, quantity, order_type, limit_price, tif, std::move(position_effect),
                       std::move(instrument_id)};
    if (Status checked = check_ticket(ticket); !checked) return checked.error();

    Result<std::string> body = body_text(order_body(ticket, account_id_or_empty(), request_id(tracking_id_)));
    if (!body) return body.error();
    always_line("[order] payload: {}", *body);

    // The pre-check only informs the log: whatever it answers, the order goes.
    always_line("[order] POST {}{} (pre-check)", base_url_, endpoints::kOrderPreCheck);
    Result<HttpResponse> check = send("POST", endpoints::kOrderPreCheck, *body);
    if (check.ok() && !check->is_error_status())
        always_line("[order] pre-check response: {:.500}", check->body);
    else
        always_line("[order] pre-check failed (continuing): {}", failure_description(check));

    always_line("[order] POST {}{} (order)", base_url_, endpoints::kOrder);
    Result<HttpResponse> answer = send_checked("POST", endpoints::kOrder, std::move(*body), Resend::Never);
    if (!answer) return answer.error();
    always_line("[order] response: {}", answer->body);
    const Json parsed = Json::parse(answer->body, nullptr, false);
    const std::string order_id = placed_order_id(parsed);
    if (std::optional<Error> rejected = rejection(parsed, order_id, symbol)) return *rejected;
    return order_id;
}

Result<std::string> DxTradeHandle::cancel_order(const std::string& account_id, const std::string& order_id) {
    // The caller's account: the order belongs to the account on screen, which
    // the platform may have switched away from the handle's own. Only a
    // caller that knows no account gets the handle's.
    const std::string account = account_id.empty() ? account_id_or_empty() : account_id;
    Result<HttpResponse> answer =
        send_checked("DELETE", endpoints::cancel_order(account, order_id), std::nullopt, Resend::Never);
    if (!answer) return answer.error();
    return std::move(answer->body);
}

Result<std::string> DxTradeHandle::close_position(const std::string& position_id, const std::string& symbol) {
    Result<std::string> body =
        body_text(close_position_body(account_id(), position_id, symbol, request_id(random_uuid_text())));
    if (!body) return body.error();
    Result<HttpResponse> answer = send_checked("POST", endpoints::kClosePosition, std::move(*body), Resend::Never);
    if (!answer) return answer.error();
    return std::move(answer->body);
}

Status DxTradeHandle::request_order_history(int64_t from_ms, int64_t to_ms) {
    const std::string path = endpoints::order_history(from_ms, to_ms);
    debug_line("[orders] POST {}{}", base_url_, path);
    Result<HttpResponse> answer = send("POST", path, std::string());
    if (answer.ok() && !answer->is_error_status())
        debug_line("[orders] historyToOrders request accepted");
    else
        debug_line("[orders] historyToOrders failed: {}", failure_description(answer));
    // The orders come later as ORDERS messages; a failed replay only leaves
    // the day's list as it is.
    return {};
}

}  // namespace tavrik::dxtrade
