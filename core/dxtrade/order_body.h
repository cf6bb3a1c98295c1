#pragma once
// Request bodies of the DXtrade order, position and market-data requests.
// Pure builders: the operations add the account, request id and transport.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace tavrik::dxtrade {

// What the trader asked for, as place_order receives it.
struct OrderTicket {
    std::string symbol;
    std::string side;  // "BUY" or "SELL"
    double quantity = 0.0;
    std::string order_type;  // "LIMIT", "MARKET", …
    std::optional<double> limit_price;
    std::string tif;  // "DAY", "GTC"
    std::optional<std::string> position_effect;
    std::optional<std::string> instrument_id;
};

// The quantity as the platform wants it: its size signed by the side alone
// (negative for "SELL"), a JSON integer when whole and not zero (saturating
// at the 64-bit bounds), otherwise a floating-point number (0.0, -0.0, 0.5).
OrderedJson signed_quantity(std::string_view side, double quantity);

// A signed 64-bit decimal integer with an optional sign, nothing else.
std::optional<int64_t> parse_instrument_id(std::string_view text);

// Checks that the ticket can be written as JSON at all: a quantity or a sent
// limit price that is NaN or infinite, or a quantity beyond 2^53 (where a
// double no longer holds every whole number), is refused (JsonError) rather
// than sent as null or as a saturated size.
Status check_ticket(const OrderTicket& ticket);

// The order body; members in sorted key order. `limitPrice` only for "LIMIT"
// and "STOP_LIMIT" orders that carry a price.
OrderedJson order_body(const OrderTicket& ticket, const std::string& account_id, const std::string& request_id);

// The position-closing body; `accountId` left out when there is no account.
OrderedJson close_position_body(const std::optional<std::string>& account_id, const std::string& position_code,
                                const std::string& symbol, const std::string& request_id);

// "gwt-uid-{1000..9999}-{suffix}", the number taken from the 16 bytes of a
// random UUID read as one big-endian integer, modulo 9000, plus 1000.
std::string request_id(const std::array<uint8_t, 16>& uuid_bytes, std::string_view suffix);
// The same with a fresh random UUID.
std::string request_id(std::string_view suffix);
// A fresh random UUID in its lowercase hyphenated form.
std::string random_uuid_text();

// Compact JSON text of a body; JsonError when a text in it is not UTF-8.
Result<std::string> body_text(const OrderedJson& body);

// Bodies of the two quote-subscription requests.
OrderedJson subscribe_instruments_body(const std::vector<std::string>& symbols);
OrderedJson subscribe_marketdata_body(const std::vector<std::string>& symbols);

}  // namespace tavrik::dxtrade
