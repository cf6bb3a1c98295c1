/*
 * Builds one typed record from each kind of JSON object the platform sends. Each function reads
 * its members through a FieldReader and ends in finish, which returns either the record or the
 * first mismatch. Nested objects and lists are handed to their own record functions, whose errors
 * are returned at once. The mode given with each read decides whether a missing or null member is
 * accepted; keys that are not read are ignored.
 */
#include "core/dxtrade/wire_records.h"

#include "core/dxtrade/wire_reader.h"

namespace tavrik::dxtrade {

namespace {

// The single check that makes the unchecked reads sound: after a mismatch the record is only
// partly filled, and it is dropped here in favour of the error.
template <typename T>
Result<T> finish(const FieldReader& r, T record) {
    if (!r.ok()) return r.error();
    return record;
}

}  // namespace

Result<DxTradeAccount> dxtrade_account_from_json(const Json& value) {
    FieldReader r(value, "DxTradeAccount");
    DxTradeAccount a;
    // Required asks only that the key be present. An id of null passes and is copied as a JSON
    // null.
    if (const Json* id = r.value("id", Field::Required)) a.id = *id;
    a.accountCode = r.text("accountCode");
    a.paperMoney = r.boolean("paperMoney");
    a.cashType = r.text("cashType");
    a.tradeAssetTypes = r.text_list("tradeAssetTypes");
    a.currency = r.text("currency");
    return finish(r, std::move(a));
}

Result<AccountsBody> accounts_body_from_json(const Json& value) {
    FieldReader r(value, "AccountsBody");
    AccountsBody body;
    // A missing or null current account leaves the field absent. If the body itself is not an
    // object, both reads return nullptr and finish reports it.
    if (const Json* current = r.value("currentAccount")) {
        Result<DxTradeAccount> account = dxtrade_account_from_json(*current);
        if (!account) return account.error();
        body.currentAccount = std::move(*account);
    }
    // A missing list keeps the record's default, while a null one reaches read_array and fails as
    // "invalid type: null, expected a sequence". One bad account in the list fails the whole body.
    if (const Json* available = r.value("availableAccounts", Field::NullIsError)) {
        Result<std::vector<DxTradeAccount>> list =
            read_array<DxTradeAccount>(*available, dxtrade_account_from_json);
        if (!list) return list.error();
        body.availableAccounts = std::move(*list);
    }
    return finish(r, std::move(body));
}

Result<AccountMetricsBody> account_metrics_body_from_json(const Json& value) {
    FieldReader r(value, "AccountMetricsBody");
    AccountMetricsBody body;
    // Null and missing are alike here: allMetrics stays unset and the body is still valid.
    if (const Json* metrics = r.value("allMetrics")) {
        Result<AccountMetrics> read = account_metrics_from_json(*metrics);
        if (!read) return read.error();
        body.allMetrics = std::move(*read);
    }
    return finish(r, std::move(body));
}

// No member is required, so {} is a valid quote with nothing set. A member of the wrong type still
// fails the record: a bid sent as the string "NaN" is an error, not an absent price.
Result<QuoteWire> quote_wire_from_json(const Json& value) {
    FieldReader r(value, "QuoteWire");
    QuoteWire q;
    q.symbol = r.text("symbol");
    q.bid = r.number("bid");
    q.ask = r.number("ask");
    q.markPrice = r.number("markPrice");
    q.date = r.integer("date");
    return finish(r, std::move(q));
}

Result<TradeWire> trade_wire_from_json(const Json& value) {
    FieldReader r(value, "TradeWire");
    TradeWire t;
    t.symbol = r.text("symbol");
    t.last = r.number("last");
    // Read as an integer, so a volume of 100 is accepted and 100.0 fails the trade, whereas `last`
    // takes either form.
    t.volume = r.integer("volume");
    t.quantity = r.integer("quantity");
    t.time = r.integer("time");
    t.lastDirection = r.integer("lastDirection");
    return finish(r, std::move(t));
}

Result<SummaryWire> summary_wire_from_json(const Json& value) {
    FieldReader r(value, "SummaryWire");
    SummaryWire s;
    s.symbol = r.text("symbol");
    s.dayHigh = r.number("dayHigh");
    s.dayLow = r.number("dayLow");
    s.dayOpen = r.number("dayOpen");
    s.dayClosePrice = r.number("dayClosePrice");
    s.prevDayClose = r.number("prevDayClose");
    s.openInterest = r.integer("openInterest");
    s.quantity = r.integer("quantity");
    return finish(r, std::move(s));
}

Result<ShortLocateDestinationsBody> short_locate_destinations_from_json(const Json& value) {
    FieldReader r(value, "ShortLocateDestinationsBody");
    ShortLocateDestinationsBody body;
    // The list is replaced only when the key held a valid array; a missing key keeps the default,
    // and a null is an error that finish returns.
    if (auto codes = r.text_list("destinationCodes", Field::NullIsError)) body.destinationCodes = std::move(*codes);
    return finish(r, std::move(body));
}

Result<ShortLocateOrderWire> short_locate_order_from_json(const Json& value) {
    // With this mode a missing member takes the zero or empty value given to value_or, but an
    // explicit null fails the order. A reader of the record therefore cannot tell a missing
    // filledQuantity from one sent as 0.
    constexpr Field kStrict = Field::NullIsError;
    FieldReader r(value, "ShortLocateOrderWire");
    ShortLocateOrderWire w;
    // The 0 never leaves this function as an id: a missing orderId also records an error, and
    // finish then discards the record. value_or merely lets the remaining reads run.
    w.orderId = r.integer("orderId", Field::Required).value_or(0);
    w.accountId = r.text("accountId", kStrict).value_or("");
    w.accountCode = r.text("accountCode", kStrict).value_or("");
    w.createdTime = r.integer("createdTime", kStrict).value_or(0);
    w.state = r.text("state", kStrict).value_or("");
    w.symbol = r.text("symbol", kStrict).value_or("");
    w.requestedQuantity = r.integer("requestedQuantity", kStrict).value_or(0);
    w.offerQuantity = r.integer("offerQuantity", kStrict).value_or(0);
    w.filledQuantity = r.integer("filledQuantity", kStrict).value_or(0);
    w.offerPrice = r.number("offerPrice", kStrict).value_or(0.0);
    w.fillPrice = r.number("fillPrice", kStrict).value_or(0.0);
    w.totalPrice = r.number("totalPrice", kStrict).value_or(0.0);
    w.provider = r.text("provider", kStrict).value_or("");
    w.expiresIn = r.integer("expiresIn", kStrict).value_or(0);
    // Read in the default mode, unlike the members above: null is accepted and stays absent, as
    // the record keeps this one optional.
    w.rejectReason = r.text("rejectReason");
    return finish(r, std::move(w));
}

// Members stay optional in the record instead of falling back to zero, so code that uses it can
// tell "not sent" from 0. An empty object decodes successfully; whether the body identifies a
// request is not checked here.
Result<ShortLocateUpdateBody> short_locate_update_from_json(const Json& value) {
    FieldReader r(value, "ShortLocateUpdateBody");
    ShortLocateUpdateBody b;
    b.id = r.text("id");
    b.requestId = r.text("requestId");
    b.symbol = r.text("symbol");
    b.requestedQuantity = r.integer("requestedQuantity");
    b.quantity = r.integer("quantity");
    b.destination = r.text("destination");
    b.status = r.text("status");
    b.availableQuantity = r.integer("availableQuantity");
    b.rate = r.number("rate");
    b.ratePerShare = r.number("ratePerShare");
    b.totalCost = r.number("totalCost");
    b.expiresAt = r.text("expiresAt");
    // This expiry is an integer while expiresAt is text; both are kept as sent, with neither
    // converted nor preferred.
    b.expirationTime = r.integer("expirationTime");
    b.createdTime = r.integer("createdTime");
    b.message = r.text("message");
    return finish(r, std::move(b));
}

Result<DxTradeSuggest> suggest_from_json(const Json& value) {
    FieldReader r(value, "DxTradeSuggest");
    DxTradeSuggest s;
    // A missing id and a null one end alike, with the record's default kept, so a suggestion
    // without an id does not fail.
    if (const Json* id = r.value("id")) s.id = *id;
    s.name = r.text("name");
    s.description = r.text("description");
    s.type = r.text("type");
    return finish(r, std::move(s));
}

Result<SuggestResponse> suggest_response_from_json(const Json& value) {
    FieldReader r(value, "SuggestResponse");
    SuggestResponse response;
    if (const Json* list = r.value("suggests", Field::NullIsError)) {
        // read_array stops at the first bad element, so one malformed suggestion fails the
        // response rather than being skipped.
        Result<std::vector<DxTradeSuggest>> read = read_array<DxTradeSuggest>(*list, suggest_from_json);
        if (!read) return read.error();
        response.suggests = std::move(*read);
    }
    return finish(r, std::move(response));
}

}  // namespace tavrik::dxtrade
