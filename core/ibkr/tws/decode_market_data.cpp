// Decoders of the market-data messages: ticks, data type, request parameters.

#include "core/ibkr/tws/incoming.h"

namespace tavrik::tws {

// Starts at the version field, so the message id must already have been consumed. The version is
// skipped without being parsed, but it still has to be stepped over or the request id would be
// read from it.
TickPrice decode_tick_price(FieldReader& r) {
    TickPrice t;
    r.skip("version");
    t.req_id = r.int32("reqId");
    t.tick_type = r.int32("tickType");
    t.price = r.number("price");
    t.size = r.decimal("size");
    t.attr_mask = r.int32("attrMask");
    return t;
}

TickSize decode_tick_size(FieldReader& r) {
    TickSize t;
    r.skip("version");
    t.req_id = r.int32("reqId");
    t.tick_type = r.int32("tickType");
    t.size = r.decimal("size");
    return t;
}

TickString decode_tick_string(FieldReader& r) {
    TickString t;
    r.skip("version");
    t.req_id = r.int32("reqId");
    t.tick_type = r.int32("tickType");
    t.value = r.text("value");
    return t;
}

TickGeneric decode_tick_generic(FieldReader& r) {
    TickGeneric t;
    r.skip("version");
    t.req_id = r.int32("reqId");
    t.tick_type = r.int32("tickType");
    t.value = r.number("value");
    return t;
}

MarketDataType decode_market_data_type(FieldReader& r) {
    MarketDataType m;
    r.skip("version");
    m.req_id = r.int32("reqId");
    m.type = r.int32("marketDataType");
    return m;
}

// Unlike the other decoders here, this one begins directly with the request id; skipping a version
// first would shift every field by one.
TickReqParams decode_tick_req_params(FieldReader& r) {
    TickReqParams p;
    p.req_id = r.int32("reqId");
    p.min_tick = r.number("minTick");
    p.bbo_exchange = r.text("bboExchange");
    p.snapshot_permissions = r.int32("snapshotPermissions");
    return p;
}

// Tells whether an error code means that no more data will come for a request. Codes not
// classified as Failure do not end it, and the exceptions below apply only to those that are.
bool ends_market_data(int code, int requested_type) {
    if (classify_error_code(code) != NoticeClass::Failure) return false;
    if (code == 10167 || code == 10090) return false;
    // The answer depends on the request: false if it asked for delayed or delayed-frozen data,
    // true for other types.
    if (code == 10089) return requested_type != market_data_type::kDelayed &&
                              requested_type != market_data_type::kDelayedFrozen;
    return true;
}

}  // namespace tavrik::tws
