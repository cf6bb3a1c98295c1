// Short-locate operations of the DXtrade handle: issue a locate request, and
// accept or decline the offer. Progress arrives through the push channel.

#include <fmt/format.h>

#include "core/debug.h"
#include "core/dxtrade/endpoints.h"
#include "core/dxtrade/handle.h"

namespace tavrik::dxtrade {

namespace {

// "Short locate {what} failed: …", keeping a lost answer recognisable as one,
// and a refusal's status and answer beside the text, so that the screen can
// say the platform's reason ("Unknown instrument AAPLX") and not only its status.
Error locate_failure(const char* what, const Result<HttpResponse>& answer) {
    std::string text = fmt::format("Short locate {} failed: {}", what, failure_description(answer));
    if (!answer.ok() && answer.error().outcome_unknown()) return Error::answer_lost(std::move(text));
    if (answer.ok() && answer->is_error_status()) return Error::http(std::move(text)).with_http_answer(answer->status, answer->body);
    return Error::http(std::move(text));
}

}  // namespace

Status DxTradeHandle::request_short_locate(const std::string& symbol, int64_t quantity) {
    const std::string path = endpoints::locate_issue(account_id_or_empty(), symbol, quantity);
    debug_line("[sls] POST {}{}", base_url_, path);
    // Never sent again by itself: if only the answer was lost, a repeat could ask for the same
    // locate twice.
    Result<HttpResponse> answer = send("POST", path, std::string(), Resend::Never);
    // An answer can arrive and still carry an error status, so both are tested. Success means that
    // the request was taken, not that an offer exists.
    if (answer.ok() && !answer->is_error_status()) {
        // The format precision cuts the logged body to 500 characters.
        debug_line("[sls] issue response: {:.500}", answer->body);
        return {};
    }
    debug_line("[sls] issue failed: {}", failure_description(answer));
    return locate_failure("issue", answer);
}

// The path is built with the account the handle holds at the time of the call, so the locate must
// belong to that account.
Status DxTradeHandle::accept_short_locate(const std::string& locate_id) {
    const std::string path = endpoints::locate_accept(account_id_or_empty(), locate_id);
    debug_line("[sls] POST {}{} (accept)", base_url_, path);
    // Not repeated, for the same reason as the issue request: the first attempt may already have
    // accepted the offer.
    Result<HttpResponse> answer = send("POST", path, std::string(), Resend::Never);
    if (answer.ok() && !answer->is_error_status()) return {};
    debug_line("[sls] accept failed: {}", failure_description(answer));
    return locate_failure("accept", answer);
}

Status DxTradeHandle::decline_short_locate(const std::string& locate_id) {
    const std::string path = endpoints::locate_decline(account_id_or_empty(), locate_id);
    debug_line("[sls] POST {}{} (decline)", base_url_, path);
    Result<HttpResponse> answer = send("POST", path, std::string(), Resend::Never);
    // The response body is not read; any status that is not an error counts as success.
    if (answer.ok() && !answer->is_error_status()) return {};
    debug_line("[sls] decline failed: {}", failure_description(answer));
    return locate_failure("decline", answer);
}

}  // namespace tavrik::dxtrade
