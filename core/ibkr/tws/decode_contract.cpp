// Decoders of the contract lookup replies: contractData and symbolSamples.

#include "core/ibkr/tws/incoming.h"

namespace tavrik::tws {
namespace {

// Returns 0 unless that many entries could still fit, so callers can loop on the result without
// testing it first. With two fields per entry and 5 fields left, a count of 2 passes (4 fields)
// while 3 needs 6 and fails the reader.
std::int32_t checked_count(FieldReader& r, const char* name, std::size_t fields_each) {
    std::int32_t count = r.int32(name);
    if (!r.ok()) return 0;
    // The sign test comes first so that the cast only ever sees a non-negative count.
    if (count < 0 || static_cast<std::size_t>(count) * fields_each > r.fields_left()) {
        r.fail(name, "count " + std::to_string(count) + " does not fit the message");
        return 0;
    }
    return count;
}

// "a;b;;c" → {"a", "b", "c"}
std::vector<std::string> split_sessions(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        auto end = text.find(';');
        // Without a further ';' the end is npos and substr takes the whole rest.
        std::string_view piece = text.substr(0, end);
        if (!piece.empty()) out.emplace_back(piece);
        // Has to stop before remove_prefix: npos + 1 wraps to 0, nothing would be removed and the
        // loop would never end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace

// The reads follow the wire layout, so their order is part of the format: moving, adding or
// dropping one shifts the meaning of those after it. A failed reader still produces a message,
// partly filled with neutral values, so the caller must check r.ok() before using it.
ContractDataMessage decode_contract_data(FieldReader& r) {
    ContractDataMessage out;
    out.req_id = r.int32("reqId");
    ContractDetails& d = out.details;
    Contract& c = d.contract;
    c.symbol = r.text("symbol");
    c.sec_type = r.text("secType");
    c.last_trade_date_or_contract_month = r.text("lastTradeDateOrContractMonth");
    d.last_trade_date = r.text("lastTradeDate");
    c.strike = r.number("strike");
    c.right = r.text("right");
    c.exchange = r.text("exchange");
    c.currency = r.text("currency");
    c.local_symbol = r.text("localSymbol");
    d.market_name = r.text("marketName");
    c.trading_class = r.text("tradingClass");
    c.con_id = r.int32("conId");
    d.min_tick = r.number("minTick");
    c.multiplier = r.text("multiplier");
    d.order_types = r.text("orderTypes");
    d.valid_exchanges = r.text("validExchanges");
    d.price_magnifier = r.int32("priceMagnifier");
    d.under_con_id = r.int32("underConId");
    d.long_name = r.unescaped_text("longName");
    c.primary_exchange = r.text("primaryExchange");
    d.contract_month = r.text("contractMonth");
    d.industry = r.text("industry");
    d.category = r.text("category");
    d.subcategory = r.text("subcategory");
    d.time_zone_id = r.text("timeZoneId");
    // The view from raw() points into the payload, but split_sessions copies every piece, so the
    // stored hours do not depend on the payload staying alive.
    d.trading_hours = split_sessions(r.raw("tradingHours"));
    d.liquid_hours = split_sessions(r.raw("liquidHours"));
    d.ev_rule = r.text("evRule");
    d.ev_multiplier = r.optional_number("evMultiplier");
    std::int32_t sec_ids = checked_count(r, "secIdListCount", 2);
    // The ok() test ends the loop at the first failed read; otherwise the remaining rounds would
    // append blank pairs.
    for (std::int32_t i = 0; i < sec_ids && r.ok(); ++i) {
        TagValue tv;
        tv.tag = r.text("secId.tag");
        tv.value = r.text("secId.value");
        d.sec_id_list.push_back(std::move(tv));
    }
    d.agg_group = r.int32("aggGroup");
    d.under_symbol = r.text("underSymbol");
    d.under_sec_type = r.text("underSecType");
    d.market_rule_ids = r.text("marketRuleIds");
    d.real_expiration_date = r.text("realExpirationDate");
    d.stock_type = r.text("stockType");
    d.min_size = r.decimal("minSize");
    d.size_increment = r.decimal("sizeIncrement");
    d.suggested_size_increment = r.decimal("suggestedSizeIncrement");
    // Depends on sec_type read near the top. For funds these 17 fields sit before the
    // ineligibility count, and leaving them in place would make the next line parse fund data as a
    // count.
    if (c.sec_type == "FUND") r.skip("fund data", 17);
    std::int32_t reasons = checked_count(r, "ineligibilityReasonCount", 2);
    for (std::int32_t i = 0; i < reasons && r.ok(); ++i) {
        TagValue tv;
        tv.tag = r.text("ineligibility.id");
        tv.value = r.text("ineligibility.description");
        d.ineligibility_reasons.push_back(std::move(tv));
    }
    return out;
}

// The layout is nested: each description carries its own list of derivative types between currency
// and description text. The minimum of 8 is the five leading fields, the derivative count, the
// description and the issuer id, with an empty list.
SymbolSamples decode_symbol_samples(FieldReader& r) {
    SymbolSamples out;
    out.req_id = r.int32("reqId");
    // Each description has at least 8 fields.
    std::int32_t count = checked_count(r, "count", 8);
    for (std::int32_t i = 0; i < count && r.ok(); ++i) {
        ContractDescription d;
        d.con_id = r.int32("conId");
        d.symbol = r.text("symbol");
        d.sec_type = r.text("secType");
        d.primary_exchange = r.text("primaryExchange");
        d.currency = r.text("currency");
        // The check is against everything left in the message, not this description alone, so it
        // is an upper bound.
        std::int32_t derivatives = checked_count(r, "derivativeSecTypesCount", 1);
        for (std::int32_t k = 0; k < derivatives && r.ok(); ++k) d.derivative_sec_types.push_back(r.text("derivativeSecType"));
        d.description = r.unescaped_text("description");
        d.issuer_id = r.text("issuerId");
        out.descriptions.push_back(std::move(d));
    }
    return out;
}

}  // namespace tavrik::tws
