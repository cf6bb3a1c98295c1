#pragma once
// JSON reading and writing of the broker-neutral records.
//
// Read rules: unknown keys are ignored, null reads as absent, a value of the
// wrong type fails the record, integers accept only JSON integers.
// `string_or_number` turns numbers and other values into text;
// `nan_as_none` (Order and OrderLeg decimals) turns anything that is not a
// number into "absent" and never fails.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "core/types.h"

namespace tavrik {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Parses JSON text; a key that occurs twice in one object fails the parse with
// a "duplicate field `name`" message. Never throws.
Result<Json> parse_json(std::string_view text);

Result<Order> order_from_json(const Json& value);
Result<OrderLeg> order_leg_from_json(const Json& value);
Result<Position> position_from_json(const Json& value);
Result<PositionKey> position_key_from_json(const Json& value);
Result<Instrument> instrument_from_json(const Json& value);
Result<AccountMetrics> account_metrics_from_json(const Json& value);

// Field-level rules, exposed for the adapters' own wire records.
// Both return absent for a missing key or null.
std::optional<std::string> string_or_number(const Json& object, const char* key);
std::optional<double> nan_as_none(const Json& object, const char* key);

// Compact form with exactly the 23 written keys, in fixed order.
std::string order_to_json(const Order& order);

// Shortest text that reads back to the same double, with at least one
// fractional digit ("1.0", "0.1", "1e+300" stays as the shortest form).
std::string format_decimal(double value);

}  // namespace tavrik
