// Encoders and decoder of the tick-by-tick messages.

#include "core/ibkr/tws/tape.h"

#include "core/ibkr/tws/contract_fields.h"
#include "core/ibkr/tws/field_writer.h"
#include "core/ibkr/tws/outgoing.h"

namespace tavrik::tws {

// Converts tick-by-tick messages to and from their wire fields. The decoder takes fields strictly
// in wire order, and the tick type it reads third from last in the shared prefix decides which
// reads follow. The encoders append fields in sending order; a cancel names its request by the
// same req_id.
TickByTick decode_tick_by_tick(FieldReader& r) {
    // No version field: reqId follows the message id at once.
    TickByTick t;
    t.req_id = r.int32("reqId");
    t.tick_type = r.int32("tickType");
    t.time = r.int64("time");
    // Members a kind does not carry keep their defaults: type 4 fills price alone, so bid_price
    // stays 0.0.
    switch (t.tick_type) {
        case tick_by_tick::kLast:
        case tick_by_tick::kAllLast:
            t.price = r.number("price");
            t.size = r.decimal("size");
            t.attr_mask = r.int32("attrMask");
            t.exchange = r.text("exchange");
            t.special_conditions = r.text("specialConditions");
            break;
        case tick_by_tick::kBidAsk:
            t.bid_price = r.number("bidPrice");
            t.ask_price = r.number("askPrice");
            t.bid_size = r.decimal("bidSize");
            t.ask_size = r.decimal("askSize");
            // Bits differ from a print's: mask 1 means bidPastLow here, though past_limit() would
            // return true.
            t.attr_mask = r.int32("attrMask");
            break;
        case tick_by_tick::kMidPoint:
            t.price = r.number("midPoint");
            break;
        default:
            break;  // 0 carries nothing; an unknown kind's fields are left over
    }
    return t;
}

Result<std::string> encode_req_tick_by_tick(std::int32_t req_id, const Contract& c, std::string_view tick_type) {
    // Refused before anything is written, so the caller gets an error instead of a message to
    // send.
    if (c.sec_type == "BAG") {
        return Error{ErrorCode::InvalidArgument, "tick-by-tick data for combo contracts is not supported"};
    }
    FieldWriter w;
    w.int32(msg_out::kReqTickByTickData).int32(req_id);
    write_contract(w, c);
    w.text(tick_type, "tickType")
        .raw("0")         // numberOfTicks: no history first
        .boolean(false);  // ignoreSize
    return std::move(w).finish();
}

std::string encode_cancel_tick_by_tick(std::int32_t req_id) {
    FieldWriter w;
    w.int32(msg_out::kCancelTickByTickData).int32(req_id);
    // Unwrapped directly: unlike the request, this message holds two integers and no caller text.
    return std::move(w).finish().value();
}

// Classes other than Failure leave the subscription running.
bool ends_tick_by_tick(int code) { return classify_error_code(code) == NoticeClass::Failure; }

}  // namespace tavrik::tws
