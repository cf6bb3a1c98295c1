/*
 * Turns the book's records into the JSON the platform sends, and wraps pushed messages for the
 * channel. The builders keep no state: each reads its arguments and returns a new value. Json is
 * an ordered type, so the order of the assignments is the order of the fields on the wire. For a
 * push, built JSON becomes the body in envelope(), and frame() puts the length in front of the
 * resulting text.
 */
#include "sim/dxtrade/wire.h"

#include <cmath>

#include <fmt/format.h>

#include "sim/book/positions.h"

namespace tavrik::sim::wire {

namespace {

// The platform writes "NaN" where a price is not known yet.
Json price_or_nan(const std::optional<double>& price) {
    // The library writes non-finite numbers as null, so a stored NaN or infinity takes the same
    // path as a missing price and becomes the string.
    if (price && std::isfinite(*price)) return *price;
    return "NaN";
}

// A working order counts as a fill once anything has traded: 40 of 100 filled gives FILL, 0 of 100
// gives NEW. A cancelled order gives CANCEL even when part of it was filled.
const char* action_code(const SimOrder& o) {
    switch (o.status) {
        case OrderStatus::Working: return o.filled > 0 ? "FILL" : "NEW";
        case OrderStatus::Filled: return "FILL";
        case OrderStatus::Cancelled: return "CANCEL";
        case OrderStatus::Rejected: return "REJECT";
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new status is not handled above.
    return "NEW";
}

}  // namespace

Json account(const AccountSpec& a) {
    Json j;
    j["id"] = a.id;
    j["accountCode"] = a.code;
    j["paperMoney"] = a.paper;
    j["cashType"] = "MARGIN";
    // Plain strings in braces make a JSON array; only a list of pairs that each begin with a
    // string becomes an object.
    j["tradeAssetTypes"] = {"STOCK", "ETF"};
    j["currency"] = a.currency;
    return j;
}

// Some figures go out under several names: equity also as netLiquidation, balance as both
// cashWithoutLoan and settledFunds, open_pl as both openPl and dayOpenPl. A change to one source
// therefore moves all its fields.
Json metrics(const Figures& f) {
    Json j;
    j["availableFunds"] = f.available_funds;
    j["openPl"] = f.open_pl;
    j["equity"] = f.equity;
    j["initialMargin"] = f.initial_margin;
    j["maintenanceMargin"] = f.maintenance_margin;
    j["netLiquidation"] = f.equity;
    j["cashWithoutLoan"] = f.balance;
    j["stockBuyingPower"] = f.buying_power;
    j["settledFunds"] = f.balance;
    j["dayClosedPl"] = f.day_closed_pl;
    // The one figure computed here: 120.50 closed and -20.25 open give 100.25. Rounding removes
    // the binary residue of the addition.
    j["dayNetPl"] = round_money(f.day_closed_pl + f.open_pl);
    j["dayOpenPl"] = f.open_pl;
    return j;
}

Json instrument(const InstrumentSpec& s) {
    // The smallest price step follows from the decimals: precision 2 gives 0.01, precision 0 gives
    // 1. It serves as both pipsSize and priceIncrement.
    const double tick = std::pow(10.0, -s.precision);
    Json j;
    j["id"] = s.id;
    j["symbol"] = s.symbol;
    j["description"] = s.description;
    j["type"] = s.type;
    j["subtype"] = s.type == "ETF" ? "FUND" : "COMMON";
    j["currency"] = s.currency;
    j["currencyPrecision"] = 2;
    j["precision"] = s.precision;
    j["pipsSize"] = tick;
    j["quantityIncrement"] = s.quantity_increment;
    j["quantityPrecision"] = 0;
    j["priceIncrement"] = tick;
    j["lotSize"] = 1;
    j["multiplier"] = 1;
    j["open"] = true;
    j["tradingHours"] = "Mon-Fri 09:30-16:00 America/New_York";
    // shortable is the text "true" or "false", not a JSON boolean.
    j["additionalFields"] = {{"exchange", s.exchange}, {"shortable", s.borrowable ? "true" : "false"}};
    return j;
}

// Only the two quantity fields carry the sign. A sell of 100 with 40 filled has quantity -100 on
// the order and its leg, while filledQuantity stays 40.
Json order(const SimOrder& o, int64_t chain_offset) {
    // Direction travels in the sign of the quantity; side, tif and the text
    // times are left to the client to derive, as the platform does.
    const double sign = o.side == Side::Buy ? 1.0 : -1.0;
    Json leg;
    leg["instrument"] = o.symbol;
    leg["positionEffect"] = o.position_effect;
    leg["price"] = price_or_nan(o.limit_price);
    leg["legRatio"] = 1;
    leg["quantity"] = sign * o.quantity;
    leg["filledQuantity"] = o.filled;
    leg["remainingQuantity"] = o.remaining();
    leg["averagePrice"] = price_or_nan(o.average_price);

    Json j;
    j["account"] = o.account;
    j["orderId"] = o.id;
    j["orderCode"] = fmt::format("O{}", o.id);
    j["version"] = o.version;
    j["clientOrderId"] = o.request_id;
    j["actionCode"] = action_code(o);
    j["legCount"] = 1;
    j["type"] = to_string(o.type);
    j["instrument"] = o.symbol;
    j["status"] = to_string(o.status);
    j["finalStatus"] = o.is_final();
    // The explicit array() guarantees a one-element array; bare braces around a single Json value
    // may be taken as a copy of it by some compilers.
    j["legs"] = Json::array({leg});
    // Order 1001 with an offset of 500 is filed under chain 1501.
    j["orderChainId"] = o.id + chain_offset;
    j["quantity"] = sign * o.quantity;
    j["limitPrice"] = price_or_nan(o.limit_price);
    j["averagePrice"] = price_or_nan(o.average_price);
    j["filledQuantity"] = o.filled;
    j["remainingQuantity"] = o.remaining();
    j["timeInForce"] = to_string(o.tif);
    // An object keyed by symbol, such as {"ABC":{"id":7,"symbol":"ABC"}}, not an array.
    j["instruments"] = {{o.symbol, {{"id", o.instrument_id}, {"symbol", o.symbol}}}};
    j["createdTime"] = o.created_ms;
    j["modifiedTime"] = o.modified_ms;
    // The key is absent until the first fill, and rejectReason is absent without a reason; neither
    // is sent as null.
    if (o.last_fill_ms) j["lastFillTime"] = *o.last_fill_ms;
    if (!o.reject_reason.empty()) j["rejectReason"] = o.reject_reason;
    return j;
}

// Fifty shares short at 20.10 give cost and openCost of -1005 and a costBasis of 20.10. The margin
// rate and login are supplied by the caller.
Json position(const SimPosition& p, double margin_rate, std::string_view login) {
    // No symbol: clients find it through the instrument id of the key.
    const double cost = round_money(p.quantity * p.average_price);
    Json j;
    j["uid"] = p.code;
    j["accountId"] = p.account;
    j["positionKey"] = {{"instrumentId", p.instrument_id}, {"positionCode", p.code}};
    j["quantity"] = p.quantity;
    // cost and openCost are totals, signed with the quantity; costBasis is
    // the average price per share, as a positions table shows it.
    j["cost"] = cost;
    j["costBasis"] = p.average_price;
    j["openCost"] = cost;
    j["marginRate"] = margin_rate;
    j["time"] = p.opened_ms;
    j["modifiedTime"] = p.modified_ms;
    j["userLogin"] = login;
    j["takeProfit"] = nullptr;
    j["stopLoss"] = nullptr;
    return j;
}

Json quote(const MarketQuote& q) {
    Json j;
    j["symbol"] = q.symbol;
    j["bid"] = q.bid;
    j["ask"] = q.ask;
    j["markPrice"] = q.mid;
    j["date"] = q.time_ms;
    return j;
}

// volume is the running total from the caller, quantity the size of this print: 200 shares that
// bring the day to 15200 give volume 15200 and quantity 200.
Json trade(const TradePrint& t, int64_t day_volume) {
    Json j;
    j["symbol"] = t.symbol;
    j["last"] = t.price;
    j["volume"] = day_volume;
    j["quantity"] = t.size;
    j["time"] = t.time_ms;
    j["lastDirection"] = t.direction;
    return j;
}

Json summary(const InstrumentSpec& instrument, int64_t day_volume) {
    Json j;
    j["symbol"] = instrument.symbol;
    j["dayOpen"] = instrument.start_price;
    if (instrument.previous_close > 0) j["prevDayClose"] = instrument.previous_close;
    // Here quantity is the whole day's volume, unlike in trade().
    j["quantity"] = day_volume;
    return j;
}

const char* locate_state_word(LocateState state) {
    switch (state) {
        case LocateState::PriceInquired: return "PRICE_INQUIRED";
        case LocateState::OfferReceived: return "LOCATE_OFFER_RECEIVED";
        case LocateState::OfferAccepted: return "LOCATE_OFFER_ACCEPTED";
        case LocateState::Filled: return "LOCATE_FILLED";
        case LocateState::Declined: return "DECLINED";
        case LocateState::Expired: return "EXPIRED";
        case LocateState::Rejected: return "REJECTED";
    }
    return "PRICE_INQUIRED";
}

Json locate_order(const SimLocate& l, std::string_view account_code) {
    Json j;
    j["orderId"] = l.id;
    j["accountId"] = l.account;
    j["accountCode"] = account_code;
    j["createdTime"] = l.created_ms;
    j["state"] = locate_state_word(l.state);
    j["symbol"] = l.symbol;
    j["requestedQuantity"] = l.requested;
    j["offerQuantity"] = l.offer_quantity;
    j["filledQuantity"] = l.filled;
    j["offerPrice"] = l.offer_price;
    // Stays 0 until something is filled, then equals the offer price: an offer at 0.02 shows 0.0
    // with nothing filled and 0.02 after 100 shares.
    j["fillPrice"] = l.filled > 0 ? l.offer_price : 0.0;
    j["totalPrice"] = l.total_price;
    j["provider"] = l.provider;
    j["expiresIn"] = l.expires_ms;
    // Without a reason the key is still sent, as null, unlike in order(). Both branches are
    // wrapped in Json because the conditional operator needs a common type.
    j["rejectReason"] = l.reject_reason.empty() ? Json(nullptr) : Json(l.reject_reason);
    return j;
}

// The id is text here but a number in locate_order(). The status word comes from the caller and is
// not derived from the locate's state.
Json locate_status(const SimLocate& l, std::string_view status) {
    Json j;
    j["id"] = std::to_string(l.id);
    j["symbol"] = l.symbol;
    j["requestedQuantity"] = l.requested;
    j["destination"] = l.provider;
    j["status"] = status;
    j["createdTime"] = l.created_ms;
    return j;
}

std::string envelope(std::string_view type, std::string_view account_id, const Json& body) {
    Json j;
    j["type"] = type;
    if (!account_id.empty()) j["accountId"] = account_id;
    j["body"] = body;
    // dump() without arguments writes no whitespace, and throws if a string is not valid UTF-8.
    return j.dump();
}

// The length counts the message's bytes and leaves out the bar: {"a":1} becomes 7|{"a":1}.
std::string frame(std::string_view message) {
    return fmt::format("{}|{}", message.size(), message);
}

// The inner text is framed like any message, its closing bar included in the length: id "abc" at
// time 5 gives 8|abc|5|X|.
std::string handshake_frame(std::string_view tracking_id, int64_t now_ms) {
    return frame(fmt::format("{}|{}|X|", tracking_id, now_ms));
}

}  // namespace tavrik::sim::wire
