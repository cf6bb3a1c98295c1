// Short-locate operations of the DXtrade handle: issue a locate request, and
// accept or decline the offer. Progress arrives through the push channel.

#include "core/debug.h"
#include "core/dxtrade/endpoints.h"
#include "core/dxtrade/handle.h"

namespace tavrik::dxtrade {

Status DxTradeHandle::request_short_locate(const std::string& symbol, int64_t quantity) {
    const std::string path = endpoints::locate_issue(account_id_or_empty(), symbol, quantity);
    debug_line("[sls] POST {}{}", base_url_, path);
    Result<HttpResponse> answer = send("POST", path, std::string());
    if (answer.ok() && !answer->is_error_status()) {
        debug_line("[sls] issue response: {:.500}", answer->body);
        return {};
    }
    const std::string failure = failure_description(answer);
    debug_line("[sls] issue failed: {}", failure);
    return Error::http("Short locate issue failed: " + failure);
}

Status DxTradeHandle::accept_short_locate(const std::string& locate_id) {
    const std::string path = endpoints::locate_accept(account_id_or_empty(), locate_id);
    debug_line("[sls] POST {}{} (accept)", base_url_, path);
    Result<HttpResponse> answer = send("POST", path, std::string());
    if (answer.ok() && !answer->is_error_status()) return {};
    const std::string failure = failure_description(answer);
    debug_line("[sls] accept failed: {}", failure);
    return Error::http("Short locate accept failed: " + failure);
}

Status DxTradeHandle::decline_short_locate(const std::string& locate_id) {
    const std::string path = endpoints::locate_decline(account_id_or_empty(), locate_id);
    debug_line("[sls] POST {}{} (decline)", base_url_, path);
    Result<HttpResponse> answer = send("POST", path, std::string());
    if (answer.ok() && !answer->is_error_status()) return {};
    const std::string failure = failure_description(answer);
    debug_line("[sls] decline failed: {}", failure);
    return Error::http("Short locate decline failed: " + failure);
}

}  // namespace tavrik::dxtrade
