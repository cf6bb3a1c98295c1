/*
 * Turns the text of a pushed message into an envelope, and the platform's account record into the
 * broker-neutral one. Text goes first to the price reader; what that does not take goes through
 * the general JSON parser and envelope_from_json. Ids may be any JSON value, so they are brought
 * to text by value_to_string.
 */
#include "core/dxtrade/types.h"

#include "core/dxtrade/price_reader.h"
#include "core/dxtrade/wire_reader.h"

namespace tavrik::dxtrade {

std::string value_to_string(const Json& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    try {
        return value.dump();
    } catch (const Json::exception&) {
        return "";  // parsed values are valid UTF-8; this guards hand-built ones
    }
}

Result<WsEnvelope> envelope_from_json(Json value) {
    FieldReader r(value, "WsEnvelope");
    std::optional<std::string> type = r.text("type", Field::Required);
    if (!r.ok()) return r.error();

    WsEnvelope envelope;
    // Field::Required together with the ok() check above guarantees that `type` holds a value
    // here.
    envelope.type = std::move(*type);
    if (auto it = value.find("accountId"); it != value.end()) envelope.accountId = std::move(*it);
    if (auto it = value.find("body"); it != value.end()) envelope.body = std::move(*it);
    return envelope;
}

Result<WsEnvelope> parse_envelope(std::string_view text) {
    // No result here is not an error: the same text is then parsed from its start as general JSON,
    // which also supplies the error message.
    if (std::optional<PriceEnvelope> prices = read_price_envelope(text)) {
        WsEnvelope envelope;
        envelope.type = std::move(prices->type);
        envelope.accountId = std::move(prices->accountId);
        envelope.prices = std::move(prices->quotes);
        envelope.trade_sizes = std::move(prices->trade_sizes);
        return envelope;
    }
    Result<Json> parsed = parse_json(text);
    if (!parsed) return parsed.error();
    return envelope_from_json(std::move(*parsed));
}

Account into_normalized(DxTradeAccount account) {
    Account out;
    // The number 500006 and the string "500006" give the same id text.
    out.id = value_to_string(account.id);
    out.accountCode = std::move(account.accountCode);
    out.cashType = std::move(account.cashType);
    out.tradeAssetTypes = std::move(account.tradeAssetTypes);
    out.currency = std::move(account.currency);
    out.paperMoney = account.paperMoney;
    return out;
}

}  // namespace tavrik::dxtrade
