// Reading the broker-neutral records from the platform's JSON objects.

#include "core/json.h"
#include "core/json_read.h"

namespace tavrik {

using json_read::FieldReader;

std::optional<std::string> string_or_number(const Json& object, const char* key) {
    // A FieldReader has already checked for an object, but a direct caller may not have; anything
    // else reads as absent.
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    // Returned before compact(), which would add JSON quotes; this way "42" and 42 both give the
    // text 42.
    if (it->is_string()) return it->get<std::string>();
    // Numbers print as the JSON writer prints them (42, 1.5); anything else
    // becomes its compact JSON text (true, [1,2]).
    return json_read::compact(*it);
}

std::optional<double> nan_as_none(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    // The platform sends "NaN" for prices it does not have.
    if (it == object.end() || !it->is_number()) return std::nullopt;
    // Integers pass is_number() too and are converted, so 10 gives 10.0; the string "1.5" has
    // already been turned into absent above.
    return it->get<double>();
}

namespace {

// Serves a single leg, with an empty path, and each item of an order's `legs`, with a path such as
// `legs[0]`. A wrong type in the two text fields fails the leg; in the six decimals it just leaves
// the field absent.
Result<OrderLeg> read_order_leg(const Json& value, const std::string& path) {
    FieldReader in(value, "OrderLeg", path);
    OrderLeg leg;
    in.text("instrument", leg.instrument);
    in.text("positionEffect", leg.positionEffect);
    in.lenient_decimal("price", leg.price);
    in.lenient_decimal("legRatio", leg.legRatio);
    in.lenient_decimal("quantity", leg.quantity);
    in.lenient_decimal("filledQuantity", leg.filledQuantity);
    in.lenient_decimal("remainingQuantity", leg.remainingQuantity);
    in.lenient_decimal("averagePrice", leg.averagePrice);
    // The reads above do nothing after a failure, so the status must be checked before the leg,
    // perhaps half filled, is returned.
    if (auto status = in.finish(); !status) return status.error();
    return leg;
}

// One bad text, integer, flag or leg discards the whole order, while bad decimals only go missing.
Result<Order> read_order(const Json& value, const std::string& path) {
    FieldReader in(value, "Order", path);
    Order order;
    in.text("account", order.account);
    in.text_or_number("orderId", order.orderId);
    in.text("orderCode", order.orderCode);
    in.integer("version", order.version);
    in.text("clientOrderId", order.clientOrderId);
    in.text("actionCode", order.actionCode);
    in.integer("legCount", order.legCount);
    in.text("type", order.type);
    in.text("instrument", order.instrument);
    in.text("status", order.status);
    in.boolean("finalStatus", order.finalStatus);
    in.text("side", order.side);
    in.text("tif", order.tif);
    // An item that is null or not an object fails the order with that item's path, such as
    // `legs[1]`. A missing `legs` leaves the list absent, whereas [] gives a present, empty one.
    in.list("legs", order.legs, read_order_leg);
    in.text("issueTime", order.issueTime);
    in.text("transactionTime", order.transactionTime);
    in.text_or_number("orderChainId", order.orderChainId);
    in.lenient_decimal("quantity", order.quantity);
    in.lenient_decimal("limitPrice", order.limitPrice);
    in.lenient_decimal("averagePrice", order.averagePrice);
    in.lenient_decimal("filledQuantity", order.filledQuantity);
    in.lenient_decimal("remainingQuantity", order.remainingQuantity);
    in.text("timeInForce", order.timeInForce);
    // order_to_json writes neither this field nor the three times below, so an order read back
    // from its output has all four absent.
    in.raw("instruments", order.instruments);
    in.integer("createdTime", order.createdTime);
    in.integer("modifiedTime", order.modifiedTime);
    in.integer("lastFillTime", order.lastFillTime);
    if (auto status = in.finish(); !status) return status.error();
    return order;
}

// Both parts go through text_or_number, so a wrong type inside the key does not fail it; a value
// that is not an object does.
Result<PositionKey> read_position_key(const Json& value, const std::string& path) {
    FieldReader in(value, "PositionKey", path);
    PositionKey key;
    in.text_or_number("instrumentId", key.instrumentId);
    in.text_or_number("positionCode", key.positionCode);
    if (auto status = in.finish(); !status) return status.error();
    return key;
}

Result<Position> read_position(const Json& value, const std::string& path) {
    FieldReader in(value, "Position", path);
    Position position;
    in.text("uid", position.uid);
    in.text("accountId", position.accountId);
    in.record("positionKey", position.positionKey, read_position_key);
    // These decimals are strict, unlike those of an order: "NaN" in `quantity` fails the position
    // instead of reading as absent.
    in.decimal("quantity", position.quantity);
    in.decimal("cost", position.cost);
    in.decimal("costBasis", position.costBasis);
    in.decimal("openCost", position.openCost);
    in.decimal("marginRate", position.marginRate);
    in.integer("time", position.time);
    in.integer("modifiedTime", position.modifiedTime);
    in.text("userLogin", position.userLogin);
    // Kept as JSON text whatever its type: the number 1.5 is stored as 1.5, an object as its
    // compact form.
    in.raw("takeProfit", position.takeProfit);
    in.raw("stopLoss", position.stopLoss);
    in.text("symbol", position.symbol);
    if (auto status = in.finish(); !status) return status.error();
    return position;
}

Result<Instrument> read_instrument(const Json& value, const std::string& path) {
    FieldReader in(value, "Instrument", path);
    Instrument instrument;
    in.text_or_number("id", instrument.id);
    in.text("symbol", instrument.symbol);
    in.text("description", instrument.description);
    in.text("type", instrument.type);
    in.text("subtype", instrument.subtype);
    in.text("currency", instrument.currency);
    // A precision must be a JSON integer within 32 bits; 2.0 fails the instrument.
    in.integer32("currencyPrecision", instrument.currencyPrecision);
    in.integer32("precision", instrument.precision);
    in.decimal("pipsSize", instrument.pipsSize);
    in.decimal("quantityIncrement", instrument.quantityIncrement);
    in.integer32("quantityPrecision", instrument.quantityPrecision);
    in.decimal("priceIncrement", instrument.priceIncrement);
    in.decimal("lotSize", instrument.lotSize);
    in.decimal("multiplier", instrument.multiplier);
    in.boolean("open", instrument.open);
    in.text("tradingHours", instrument.tradingHours);
    // One value that is not a string, null included, fails the whole instrument, with a path such
    // as `additionalFields.name`.
    in.text_map("additionalFields", instrument.additionalFields);
    if (auto status = in.finish(); !status) return status.error();
    return instrument;
}

// Strict decimals throughout: a string such as "NaN" for `equity` fails the record, so no metric
// is returned. A missing metric stays absent and is not turned into 0.
Result<AccountMetrics> read_account_metrics(const Json& value, const std::string& path) {
    FieldReader in(value, "AccountMetrics", path);
    AccountMetrics metrics;
    in.decimal("availableFunds", metrics.availableFunds);
    in.decimal("openPl", metrics.openPl);
    in.decimal("equity", metrics.equity);
    in.decimal("initialMargin", metrics.initialMargin);
    in.decimal("maintenanceMargin", metrics.maintenanceMargin);
    in.decimal("netLiquidation", metrics.netLiquidation);
    in.decimal("cashWithoutLoan", metrics.cashWithoutLoan);
    in.decimal("stockBuyingPower", metrics.stockBuyingPower);
    in.decimal("settledFunds", metrics.settledFunds);
    in.decimal("dayClosedPl", metrics.dayClosedPl);
    in.decimal("dayNetPl", metrics.dayNetPl);
    in.decimal("dayOpenPl", metrics.dayOpenPl);
    if (auto status = in.finish(); !status) return status.error();
    return metrics;
}

// Library failures (allocation) become a JSON error instead of crossing the boundary.
template <typename T>
Result<T> guarded(Result<T> (*read)(const Json&, const std::string&), const Json& value) {
    try {
        // The empty path makes errors name fields from the top, as in `equity`, and drops the
        // field suffix when the value itself is not an object.
        return read(value, std::string());
    } catch (const std::exception& failure) {
        return Error::json(failure.what());
    }
}

}  // namespace

// The public readers differ only in the function they pass; guarded deduces T from it, so a new
// reader must have the same (value, path) signature.
Result<Order> order_from_json(const Json& value) { return guarded(read_order, value); }
Result<OrderLeg> order_leg_from_json(const Json& value) { return guarded(read_order_leg, value); }
Result<Position> position_from_json(const Json& value) { return guarded(read_position, value); }
Result<PositionKey> position_key_from_json(const Json& value) { return guarded(read_position_key, value); }
Result<Instrument> instrument_from_json(const Json& value) { return guarded(read_instrument, value); }
Result<AccountMetrics> account_metrics_from_json(const Json& value) {
    return guarded(read_account_metrics, value);
}

}  // namespace tavrik
