// Encoders and decoders of the market-depth messages.

#include "core/ibkr/tws/depth.h"

#include "core/ibkr/tws/contract_fields.h"
#include "core/ibkr/tws/field_writer.h"
#include "core/ibkr/tws/outgoing.h"

namespace tavrik::tws {

// Fields are read in wire order with no check in between: after a bad field the reader keeps the
// first error and later reads give neutral values, so the record counts only if r.ok() still holds
// afterwards.
DepthUpdate decode_update_mkt_depth(FieldReader& r) {
    DepthUpdate u;
    r.skip("version");
    u.req_id = r.int32("reqId");
    u.position = r.int32("position");
    u.operation = r.int32("operation");
    u.side = r.int32("side");
    u.price = r.number("price");
    u.size = r.decimal("size");
    return u;
}

DepthUpdate decode_update_mkt_depth_l2(FieldReader& r) {
    // The market maker comes before the operation here, unlike in 12.
    DepthUpdate u;
    r.skip("version");
    u.req_id = r.int32("reqId");
    u.position = r.int32("position");
    u.market_maker = r.text("marketMaker");
    u.operation = r.int32("operation");
    u.side = r.int32("side");
    u.price = r.number("price");
    u.size = r.decimal("size");
    u.smart_depth = r.boolean("isSmartDepth");
    return u;
}

bool ends_market_depth(int code) {
    // Tested before classification, so 316 and 317 keep the request alive whatever class
    // classify_error_code gives them.
    if (code == depth_error::kHalted || code == depth_error::kReset) return false;
    return classify_error_code(code) == NoticeClass::Failure;
}

Result<std::string> encode_req_mkt_depth(std::int32_t req_id, const Contract& c, std::int32_t rows, bool smart_depth) {
    if (c.sec_type == "BAG") return Error{ErrorCode::InvalidArgument, "market depth for combo contracts is not supported"};
    if (rows <= 0) return Error{ErrorCode::InvalidArgument, "market depth needs at least one row"};
    FieldWriter w;
    w.int32(msg_out::kReqMktDepth).raw("5").int32(req_id);
    write_contract(w, c);
    // The empty field still writes its terminator; with 5 rows and smart depth on, the payload
    // ends in "5", "1" and "", each followed by 0x00.
    w.int32(rows).boolean(smart_depth).empty();  // mktDepthOptions: always empty
    return std::move(w).finish();
}

std::string encode_cancel_mkt_depth(std::int32_t req_id, bool smart_depth) {
    FieldWriter w;
    w.int32(msg_out::kCancelMktDepth).raw("1").int32(req_id).boolean(smart_depth);
    // Only integers, a constant and a flag are written, no caller text that the writer could
    // refuse, so the Result is unwrapped unchecked.
    return std::move(w).finish().value();
}

}  // namespace tavrik::tws
