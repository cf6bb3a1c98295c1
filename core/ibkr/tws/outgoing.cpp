/*
 * Turns client requests into payload strings of 0x00-terminated fields, starting with the message
 * id. Requests without caller input are assembled from literals; the others go through a
 * FieldWriter, whose finish() yields the payload or the first refusal. Fields carry no tags, so
 * their order is the layout. The hello alone brings its own length prefix; the other payloads
 * still need framing.
 */
#include "core/ibkr/tws/outgoing.h"

#include "core/ibkr/tws/contract_fields.h"
#include "core/ibkr/tws/field_writer.h"

namespace tavrik::tws {
namespace {

// Requests of fixed text that need no caller input.
std::string fixed(std::initializer_list<std::string_view> fields) {
    // The last field gets its terminator too: {"17", "1"} becomes the five bytes 1, 7, 0, 1, 0.
    std::string out;
    for (std::string_view f : fields) {
        out.append(f);
        out.push_back('\0');
    }
    return out;
}

}  // namespace

// Sends 17 bytes: four for "API" and its zero byte, four for the length 9, nine for the range.
// Framing the result again would put a length before "API".
std::string client_hello() {
    constexpr std::string_view version_range = "v100..200";
    std::string out("API", 3);
    out.push_back('\0');
    out += frame(version_range);
    return out;
}

Result<std::string> encode_start_api(std::int32_t client_id, std::string_view optional_capabilities) {
    FieldWriter w;
    w.int32(msg_out::kStartApi).raw("2").int32(client_id).text(optional_capabilities, "optionalCapabilities");
    return std::move(w).finish();
}

// These ids are literals that must agree with the msg_out constants; changing a constant does not
// change them.
std::string encode_req_ids() { return fixed({"8", "1", "1"}); }
std::string encode_req_managed_accounts() { return fixed({"17", "1"}); }
std::string encode_req_positions() { return fixed({"61", "1"}); }
std::string encode_cancel_positions() { return fixed({"64", "1"}); }
std::string encode_req_all_open_orders() { return fixed({"16", "1"}); }

Result<std::string> encode_req_account_summary(std::int32_t req_id, std::string_view group, std::string_view tags) {
    FieldWriter w;
    w.int32(msg_out::kReqAccountSummary).raw("1").int32(req_id).text(group, "group").text(tags, "tags");
    return std::move(w).finish();
}

std::string encode_cancel_account_summary(std::int32_t req_id) {
    FieldWriter w;
    w.int32(msg_out::kCancelAccountSummary).raw("1").int32(req_id);
    // value() is taken unchecked because only integers and a constant were written; adding caller
    // text here would call for returning a Result.
    return std::move(w).finish().value();
}

Result<std::string> encode_req_pnl(std::int32_t req_id, std::string_view account, std::string_view model_code) {
    FieldWriter w;
    w.int32(msg_out::kReqPnl).int32(req_id).text(account, "account").text(model_code, "modelCode");
    return std::move(w).finish();
}

std::string encode_cancel_pnl(std::int32_t req_id) {
    FieldWriter w;
    w.int32(msg_out::kCancelPnl).int32(req_id);
    return std::move(w).finish().value();
}

Result<std::string> encode_req_matching_symbols(std::int32_t req_id, std::string_view pattern) {
    FieldWriter w;
    w.int32(msg_out::kReqMatchingSymbols).int32(req_id).text(pattern, "pattern");
    return std::move(w).finish();
}

Result<std::string> encode_req_contract_details(std::int32_t req_id, const Contract& c) {
    FieldWriter w;
    w.int32(msg_out::kReqContractDetails).raw("8").int32(req_id);
    write_contract(w, c);
    w.boolean(false)  // includeExpired
        .text(c.sec_id_type, "secIdType")
        .text(c.sec_id, "secId")
        .empty();  // issuerId
    return std::move(w).finish();
}

Result<std::string> encode_cancel_order(std::int32_t order_id, std::string_view manual_order_cancel_time) {
    FieldWriter w;
    // Unlike the account summary requests, no constant field stands between message id and order
    // id.
    w.int32(msg_out::kCancelOrder)
        .int32(order_id)
        .text(manual_order_cancel_time, "manualOrderCancelTime")
        .empty()  // extOperator
        .raw(kUnsetIntText);  // manualOrderIndicator
    return std::move(w).finish();
}

}  // namespace tavrik::tws
