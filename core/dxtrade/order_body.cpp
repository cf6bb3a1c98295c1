/*
 * Turns order, close and subscription arguments into JSON values, which body_text then writes out
 * as text. Nothing here sends or stores anything; the only lasting state is a random generator per
 * thread. The builders do not validate: check_ticket has to run before order_body if bad numbers
 * are to be refused. Both ask sends_limit_price, so the price that is checked is exactly the price
 * that would be sent.
 */
#include "core/dxtrade/order_body.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

namespace tavrik::dxtrade {

namespace {

// A price on another order type, such as MARKET, is ignored entirely: it is not sent, and
// check_ticket does not refuse it even when it is NaN.
bool sends_limit_price(const OrderTicket& t) {
    return t.limit_price && (t.order_type == "LIMIT" || t.order_type == "STOP_LIMIT");
}

// This is 2^53. The next whole number, 9007199254740993, has no double of its own; the limit
// itself is still accepted.
constexpr double kLargestExactQuantity = 9007199254740992.0;

// Casting a double outside the int64_t range is undefined, so both bounds are tested before the
// cast. NaN would pass both tests and must not get here; signed_quantity keeps it out because
// trunc(NaN) == NaN is false.
int64_t saturate_to_i64(double whole) {
    // 2^63 is exact in a double; INT64_MAX is not.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (whole >= kTwo63) return std::numeric_limits<int64_t>::max();
    if (whole <= -kTwo63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(whole);
}

boost::uuids::uuid random_uuid() {
    // One generator per thread: the generator itself is not thread-safe.
    thread_local boost::uuids::random_generator generator;
    return generator();
}

// Starts from an explicit array so that an empty list is written as [] and not as null.
OrderedJson symbol_array(const std::vector<std::string>& symbols) {
    OrderedJson array = OrderedJson::array();
    for (const std::string& s : symbols) array.push_back(s);
    return array;
}

}  // namespace

// The sign of the argument is dropped first: BUY with -3 gives 3, SELL with 3 gives -3, and SELL
// with 0.5 gives -0.5.
OrderedJson signed_quantity(std::string_view side, double quantity) {
    double value = std::fabs(quantity);
    if (side == "SELL") value = -value;
    if (value != 0.0 && std::trunc(value) == value) return OrderedJson(saturate_to_i64(value));
    return OrderedJson(value);
}

std::optional<int64_t> parse_instrument_id(std::string_view text) {
    // One sign at most; from_chars takes "-" but not "+".
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    // A minus is looked for only when no plus was removed, so "+-7" fails at the digit check,
    // while "+42" gives 42 and "-7" gives -7. A sign alone or an empty text gives no id.
    const size_t digits_from = !plus && !text.empty() && text.front() == '-' ? 1 : 0;
    if (text.size() == digits_from) return std::nullopt;
    for (size_t i = digits_from; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone do not ensure a fit: "9223372036854775808" is one past the largest value, so
    // from_chars reports an error and there is no id.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Status check_ticket(const OrderTicket& t) {
    // Has to be a test of its own, since NaN compares false with the limit below and would pass
    // it.
    if (!std::isfinite(t.quantity))
        return Error::json(fmt::format("order quantity {} is not a finite number; order not sent", t.quantity));
    // Beyond 2^53 a double skips whole numbers: the size would not go out as asked.
    if (std::fabs(t.quantity) > kLargestExactQuantity)
        return Error::json(fmt::format("order quantity {:.0f} is more than the platform can take; order not sent",
                                       t.quantity));
    if (sends_limit_price(t) && !std::isfinite(*t.limit_price))
        return Error::json(fmt::format("limit price {} is not a finite number; order not sent", *t.limit_price));
    return {};
}

OrderedJson order_body(const OrderTicket& t, const std::string& account_id, const std::string& request_id) {
    OrderedJson leg = OrderedJson::object();
    // An id that is not a plain 64-bit integer is left out, and the leg then names its instrument
    // by symbol alone.
    if (t.instrument_id)
        if (auto id = parse_instrument_id(*t.instrument_id)) leg["instrumentId"] = *id;
    leg["positionEffect"] = t.position_effect.value_or("OPENING");
    leg["ratioQuantity"] = 1;
    leg["symbol"] = t.symbol;

    // Members are added in alphabetical order, here and in the leg; a new one belongs at its
    // sorted place.
    OrderedJson body = OrderedJson::object();
    body["accountId"] = account_id;
    body["directExchange"] = false;
    body["legs"] = OrderedJson::array({std::move(leg)});
    if (sends_limit_price(t)) {
        double price = *t.limit_price;
        // Infinity and NaN have no JSON form, so a ticket that skipped check_ticket gets an
        // explicit null here.
        body["limitPrice"] = std::isfinite(price) ? OrderedJson(price) : OrderedJson(nullptr);
    }
    body["orderSide"] = t.side;
    body["orderType"] = t.order_type;
    body["quantity"] = signed_quantity(t.side, t.quantity);
    body["requestId"] = request_id;
    body["timeInForce"] = t.tif;
    return body;
}

OrderedJson close_position_body(const std::optional<std::string>& account_id, const std::string& position_code,
                                const std::string& symbol, const std::string& request_id) {
    OrderedJson key = OrderedJson::object();
    if (account_id) key["accountId"] = *account_id;
    key["positionCode"] = position_code;
    key["symbol"] = symbol;

    OrderedJson body = OrderedJson::object();
    body["positionKey"] = std::move(key);
    body["requestId"] = request_id;
    return body;
}

std::string request_id(const std::array<uint8_t, 16>& uuid_bytes, std::string_view suffix) {
    // (a * 256 + b) mod m, byte by byte, equals the 128-bit value mod m.
    unsigned remainder = 0;
    // The remainder stays below 9000, so a step reaches at most 8999 * 256 + 255 = 2303999 and
    // cannot overflow. If only the last two bytes are set, to 35 and 40, the value is 9000, the
    // remainder 0 and the number 1000.
    for (uint8_t byte : uuid_bytes) remainder = (remainder * 256 + byte) % 9000;
    return fmt::format("gwt-uid-{}-{}", remainder + 1000, suffix);
}

std::string request_id(std::string_view suffix) {
    boost::uuids::uuid uuid = random_uuid();
    std::array<uint8_t, 16> bytes{};
    std::copy(uuid.begin(), uuid.end(), bytes.begin());
    return request_id(bytes, suffix);
}

std::string random_uuid_text() { return boost::uuids::to_string(random_uuid()); }

Result<std::string> body_text(const OrderedJson& body) {
    try {
        return body.dump();
    } catch (const OrderedJson::exception& e) {
        return Error::json(e.what());
    }
}

OrderedJson subscribe_instruments_body(const std::vector<std::string>& symbols) {
    OrderedJson body = OrderedJson::object();
    body["instruments"] = symbol_array(symbols);
    return body;
}

OrderedJson subscribe_marketdata_body(const std::vector<std::string>& symbols) {
    OrderedJson body = OrderedJson::object();
    body["symbolsToAdd"] = symbol_array(symbols);
    // Sent as an empty array: this request only adds symbols.
    body["symbolsToRemove"] = OrderedJson::array();
    return body;
}

}  // namespace tavrik::dxtrade
