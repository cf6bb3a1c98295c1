// Reading the records from the platform's JSON, writing orders back, and the
// time text of orders.

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/types.h"

namespace tavrik {
namespace {

// Text that fails to parse is reported and replaced by a null value, so the calling test goes on
// without touching an empty result. EXPECT is used because ASSERT can only return from a void
// function.
Json parse(std::string_view text) {
    auto parsed = parse_json(text);
    EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.ok() ? "" : parsed.error().display());
    return parsed.ok() ? std::move(*parsed) : Json();
}

// Chains parse() and the order reader. A failed read is reported and gives a default Order, which
// looks just like one read from "{}", so the reported failure is what tells them apart.
Order read_order(std::string_view text) {
    auto order = order_from_json(parse(text));
    EXPECT_TRUE(order.ok()) << text << ": " << (order.ok() ? "" : order.error().display());
    return order.ok() ? std::move(*order) : Order();
}

// Parses and reads with `read`; the error's text, or nothing when both succeeded.
using Reader = std::function<std::optional<Error>(const Json&)>;

// Gives readers with different result types one signature, so a single table can mix record kinds.
// The record itself is thrown away and only the error is passed on.
template <typename T>
Reader reader(Result<T> (*read)(const Json&)) {
    // The function pointer is captured by value because the closure outlives this call.
    return [read](const Json& value) -> std::optional<Error> {
        auto result = read(value);
        if (result.ok()) return std::nullopt;
        return result.error();
    };
}

// These live at namespace scope because the tables below hold references to them rather than
// copies.
const Reader kOrder = reader(order_from_json);
const Reader kPosition = reader(position_from_json);
const Reader kInstrument = reader(instrument_from_json);
const Reader kMetrics = reader(account_metrics_from_json);
const Reader kLeg = reader(order_leg_from_json);

// ---------------------------------------------------------------- parse_json

TEST(ParseJson, RejectsARepeatedKeyAtAnyDepth) {
    // The message names only the key, not the path to it: the repeat inside "a" is reported as
    // plain `b`. A repeat counts whatever its value, as the `y` row shows with a null.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"status":"WORKING","status":"FILLED"})", "duplicate field `status`"},
        {R"({"a":{"b":1,"c":2,"b":3}})", "duplicate field `b`"},
        {R"([{"x":1},{"y":2,"y":null}])", "duplicate field `y`"},
        {R"({"legs":[{"price":1,"price":2}]})", "duplicate field `price`"},
        // Keys are compared as written, after unescaping.
        {R"({"k":1,"\u006b":2})", "duplicate field `k`"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_json(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.error().kind(), ErrorKind::JsonError);
        EXPECT_EQ(parsed.error().text(), c.message) << c.text;
    }
}

// The check is per object. The last "id" comes after four nested ones have been closed, so keys
// seen in inner objects must not leak into the outer one. The keys are already in sorted order,
// which lets dump() match the input exactly.
TEST(ParseJson, KeepsEqualKeysInSeparateObjects) {
    const Json value = parse(R"({"a":{"id":1},"b":{"id":2},"c":[{"id":3},{"id":4}],"id":5})");
    EXPECT_EQ(value.dump(), R"({"a":{"id":1},"b":{"id":2},"c":[{"id":3},{"id":4}],"id":5})");
}

// Looking for repeated keys must not change what gets built. The text holds every JSON type, the
// largest unsigned 64-bit integer, escapes, and empty and nested containers.
TEST(ParseJson, BuildsTheSameValueAsThePlainParser) {
    const char* text =
        R"({"n":null,"t":true,"f":false,"i":-7,"u":18446744073709551615,"d":2.5e-3,)"
        R"("s":"\"h\u00e9\"\n","a":[[],{},[1,[2,[3]]]],"o":{"p":{"q":"r"}}})";
    EXPECT_EQ(parse(text), Json::parse(text));
}

TEST(ParseJson, FailsCleanlyOnMalformedInput) {
    // Arrays 100000 deep and objects 5000 deep, none of them closed: the parser has to come back
    // with an error instead of running out of stack.
    const std::string deep_array(100000, '[');
    std::string deep_object;
    for (int i = 0; i < 5000; ++i) deep_object += "{\"a\":";
    // Strings rather than C strings, so that one row can carry a NUL inside its seven bytes.
    // "1e400" is well-formed JSON but exceeds the largest double, about 1.8e308, and must fail
    // rather than become infinity. "{} {}" fails because text follows a complete value.
    const std::string cases[] = {
        "",
        "   ",
        "{",
        "{\"a\":}",
        "{\"a\":1,}",
        "[1,2",
        "{} {}",
        "nul",
        "\"unterminated",
        "\"bad \xff utf8\"",
        "\"ctrl \x01\"",
        "1e400",
        "{'single':1}",
        std::string("{\"a\":\0}", 7),
        deep_array,
        deep_object,
    };
    for (const auto& text : cases) {
        const auto parsed = parse_json(text);
        // Cut to 20 characters so that a failure on the deep rows does not print 100000 brackets.
        ASSERT_FALSE(parsed.ok()) << text.substr(0, 20);
        EXPECT_EQ(parsed.error().kind(), ErrorKind::JsonError);
        EXPECT_FALSE(parsed.error().text().empty());
        // The JSON library starts its messages with this tag. It must be gone from the error,
        // whose text is meant for the user.
        EXPECT_EQ(parsed.error().text().find("[json.exception"), std::string::npos) << parsed.error().text();
    }
}

// Sets a floor for any nesting limit: 100 arrays inside one another have to parse.
TEST(ParseJson, AcceptsReasonableNesting) {
    const std::string text = std::string(100, '[') + std::string(100, ']');
    EXPECT_TRUE(parse_json(text).ok());
}

// ------------------------------------------------------- field read rules

TEST(ReadRules, StringOrNumberTurnsAnyValueIntoText) {
    // A string is taken without its quotes; any other value becomes its compact JSON text, so
    // 1e300 reads as "1e+300" and the array loses its space. Only null gives nothing, while ""
    // stays a present, empty text.
    const struct {
        const char* value;
        std::optional<std::string> text;
    } cases[] = {
        {R"("12345")", "12345"},
        {"12345", "12345"},
        {"-42", "-42"},
        {"1.5", "1.5"},
        {"3.0", "3.0"},
        {"1e300", "1e+300"},
        {"18446744073709551615", "18446744073709551615"},
        {"true", "true"},
        {"false", "false"},
        {"[1, \"a\"]", R"([1,"a"])"},
        {R"({"x": {"y": null}})", R"({"x":{"y":null}})"},
        {R"("")", ""},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        // The value is spliced in as raw JSON, which is why string rows bring their own quotes.
        const Json object = parse(std::string(R"({"id":)") + c.value + "}");
        EXPECT_EQ(string_or_number(object, "id"), c.text) << c.value;
    }
    EXPECT_EQ(string_or_number(parse("{}"), "id"), std::nullopt);
    // A value that is not an object has no keys, so the answer is nothing rather than an error.
    EXPECT_EQ(string_or_number(parse("[1]"), "id"), std::nullopt);
}

TEST(ReadRules, NanAsNoneKeepsOnlyNumbers) {
    // Anything but a JSON number reads as absent and never as an error. That includes "12.5",
    // since text is not converted even when it looks like a number.
    const struct {
        const char* value;
        std::optional<double> number;
    } cases[] = {
        {"12", 12.0},
        {"-3", -3.0},
        {"18446744073709551615", 18446744073709551615.0},
        {"0.25", 0.25},
        {"-1e-9", -1e-9},
        {R"("NaN")", std::nullopt},
        {R"("12.5")", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
        {"[1]", std::nullopt},
        {R"({"v":1})", std::nullopt},
    };
    for (const auto& c : cases) {
        const Json object = parse(std::string(R"({"limitPrice":)") + c.value + "}");
        EXPECT_EQ(nan_as_none(object, "limitPrice"), c.number) << c.value;
        // Runs the same table through a whole order, which shows that limitPrice follows this rule
        // and that a "NaN" there does not fail the record.
        EXPECT_EQ(read_order(std::string(R"({"limitPrice":)") + c.value + "}").limitPrice, c.number) << c.value;
    }
    EXPECT_EQ(nan_as_none(parse("{}"), "limitPrice"), std::nullopt);
}

// ------------------------------------------------------------- records

TEST(ReadOrder, ReadsEveryField) {
    // The input mixes the forms a field may take: a numeric identifier, "NaN" and null decimals,
    // whole numbers for decimals, and unknown keys both at the top level and inside a leg.
    const Order order = read_order(R"({
        "account": "ACC-1", "orderId": 981, "orderCode": "OC7", "version": -2,
        "clientOrderId": "cli-1", "actionCode": "NEW", "legCount": 1, "type": "LIMIT",
        "instrument": "AAPL", "status": "WORKING", "finalStatus": false, "side": "BUY",
        "tif": "DAY",
        "legs": [{"instrument": "AAPL", "positionEffect": "OPEN", "price": 187.25, "legRatio": 1,
                  "quantity": 100, "filledQuantity": "NaN", "remainingQuantity": 100,
                  "averagePrice": null, "extra": [1, 2]}],
        "issueTime": "2024-03-01T14:30:00Z", "transactionTime": "2024-03-01T14:30:01Z",
        "orderChainId": "chain-9", "quantity": 100, "limitPrice": 187.25, "averagePrice": "NaN",
        "filledQuantity": 0, "remainingQuantity": 100.0, "timeInForce": "GTC",
        "instruments": [ {"symbol" : "AAPL", "id" : 3} ],
        "createdTime": 1709303400000, "modifiedTime": 1709303401000, "lastFillTime": null,
        "unknownKey": {"deep": [true]}
    })");

    // What is left unset below is checked too. The order's averagePrice and lastFillTime and the
    // leg's filledQuantity and averagePrice must all compare as absent.
    Order expected;
    expected.account = "ACC-1";
    expected.orderId = "981";
    expected.orderCode = "OC7";
    expected.version = -2;
    expected.clientOrderId = "cli-1";
    expected.actionCode = "NEW";
    expected.legCount = 1;
    expected.type = "LIMIT";
    expected.instrument = "AAPL";
    expected.status = "WORKING";
    expected.finalStatus = false;
    expected.side = "BUY";
    expected.tif = "DAY";
    OrderLeg leg;
    leg.instrument = "AAPL";
    leg.positionEffect = "OPEN";
    leg.price = 187.25;
    leg.legRatio = 1.0;
    leg.quantity = 100.0;
    leg.remainingQuantity = 100.0;
    expected.legs = std::vector<OrderLeg>{leg};
    expected.issueTime = "2024-03-01T14:30:00Z";
    expected.transactionTime = "2024-03-01T14:30:01Z";
    expected.orderChainId = "chain-9";
    expected.quantity = 100.0;
    expected.limitPrice = 187.25;
    expected.filledQuantity = 0.0;
    expected.remainingQuantity = 100.0;
    // tif and timeInForce are separate fields. The input gives them different values, DAY and GTC,
    // so reading one into the other would show.
    expected.timeInForce = "GTC";
    // Kept as JSON text, not as a structure. The keys come out sorted, so "id" now precedes
    // "symbol".
    expected.instruments = R"([{"id":3,"symbol":"AAPL"}])";
    expected.createdTime = 1709303400000;
    expected.modifiedTime = 1709303401000;
    EXPECT_EQ(order, expected);
}

TEST(ReadOrder, NullAndMissingKeysLeaveFieldsAbsent) {
    // A missing key and a null one give the same order, equal to a default one.
    EXPECT_EQ(read_order("{}"), Order());
    EXPECT_EQ(read_order(R"({"account":null,"orderId":null,"version":null,"legs":null,"finalStatus":null,)"
                         R"("limitPrice":null,"instruments":null,"createdTime":null})"),
              Order());
    // An empty array is not the same as null: the legs are present and there are none of them.
    const Order empty_legs = read_order(R"({"legs":[]})");
    ASSERT_TRUE(empty_legs.legs.has_value());
    EXPECT_TRUE(empty_legs.legs->empty());
}

TEST(ReadOrder, IdentifiersReadTheSameAsNumberOrString) {
    EXPECT_EQ(read_order(R"({"orderId":12345})").orderId, read_order(R"({"orderId":"12345"})").orderId);
    // Identifiers take even a boolean, as its text, where a plain string field such as status
    // would reject it.
    EXPECT_EQ(read_order(R"({"orderChainId":true})").orderChainId, "true");
    EXPECT_EQ(read_order(R"({"orderId":null})").orderId, std::nullopt);
}

// The unknown keys are dropped at both levels, "x" inside positionKey as well as the two at the
// end, and the numeric instrumentId becomes text.
TEST(ReadPosition, ReadsNestedKeyRawAttachmentsAndDropsUnknownKeys) {
    auto position = position_from_json(parse(R"({
        "uid": "p-1", "accountId": "ACC-1", "positionKey": {"instrumentId": 3438, "positionCode": "PC1", "x": 1},
        "quantity": -50, "cost": 1000.5, "costBasis": 20.01, "openCost": 1000, "marginRate": 0.25,
        "time": 1709303400000, "modifiedTime": 0, "userLogin": "trader",
        "takeProfit": {"price": 25.5, "type": "LIMIT"}, "stopLoss": false, "symbol": "MSFT",
        "notAField": "dropped", "anotherOne": [1, {"a": 2}]
    })"));
    ASSERT_TRUE(position.ok()) << position.error().display();
    Position expected;
    expected.uid = "p-1";
    expected.accountId = "ACC-1";
    expected.positionKey = PositionKey{"3438", "PC1"};
    expected.quantity = -50.0;
    expected.cost = 1000.5;
    expected.costBasis = 20.01;
    expected.openCost = 1000.0;
    expected.marginRate = 0.25;
    expected.time = 1709303400000;
    // Zero is a value of its own and must not be taken for an absent time.
    expected.modifiedTime = 0;
    expected.userLogin = "trader";
    expected.takeProfit = R"({"price":25.5,"type":"LIMIT"})";
    // The raw fields hold the JSON text of whatever was sent, so false is kept as "false" and does
    // not count as absent.
    expected.stopLoss = "false";
    expected.symbol = "MSFT";
    EXPECT_EQ(*position, expected);
}

// The integers include a negative precision and 2147483647, the largest 32-bit value, so the
// reader may not clamp or reject either of them.
TEST(ReadInstrument, ReadsEveryFieldIncludingTheTextMap) {
    auto instrument = instrument_from_json(parse(R"({
        "id": 3438, "symbol": "EURUSD", "description": "Euro vs Dollar", "type": "FOREX",
        "subtype": "MAJOR", "currency": "USD", "currencyPrecision": 2, "precision": -5,
        "pipsSize": 0.0001, "quantityIncrement": 1000, "quantityPrecision": 2147483647,
        "priceIncrement": 0.00001, "lotSize": 100000, "multiplier": 1, "open": true,
        "tradingHours": "Sun 17:00 - Fri 17:00", "additionalFields": {"isin": "EU0009652759", "cfi": ""}
    })"));
    ASSERT_TRUE(instrument.ok()) << instrument.error().display();
    EXPECT_EQ(instrument->id, "3438");
    EXPECT_EQ(instrument->precision, -5);
    EXPECT_EQ(instrument->quantityPrecision, 2147483647);
    EXPECT_EQ(instrument->quantityIncrement, 1000.0);
    EXPECT_EQ(instrument->open, true);
    EXPECT_EQ(instrument->tradingHours, "Sun 17:00 - Fri 17:00");
    // An empty text is kept: "cfi" must be in the map with "" as its value.
    const std::map<std::string, std::string> fields{{"isin", "EU0009652759"}, {"cfi", ""}};
    EXPECT_EQ(instrument->additionalFields, fields);
}

// Each figure has a different value, so two fields read into each other's place would show up.
TEST(ReadAccountMetrics, ReadsAllTwelveFigures) {
    auto metrics = account_metrics_from_json(parse(R"({
        "availableFunds": 1, "openPl": -2.5, "equity": 3, "initialMargin": 4, "maintenanceMargin": 5,
        "netLiquidation": 6, "cashWithoutLoan": 7, "stockBuyingPower": 8, "settledFunds": 9,
        "dayClosedPl": 10, "dayNetPl": 11, "dayOpenPl": 12.75, "foreign": "ignored"
    })"));
    ASSERT_TRUE(metrics.ok()) << metrics.error().display();
    // Filled by position, so this depends on the order of the members in AccountMetrics. They are
    // all decimals, so reordering them would still compile while changing what is expected here.
    const AccountMetrics expected{1.0, -2.5, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.75};
    EXPECT_EQ(*metrics, expected);
}

// A value of the wrong JSON type gives "invalid type", an integer that does not fit gives "invalid
// value". A number written with a fraction or exponent counts as floating point even when it is
// whole: 3.0 fails, and so does 1e2, reported as `100.0`. The 32-bit fields accept their smallest
// value, -2147483648, while the 64-bit ones refuse theirs.
TEST(ReadRecords, IntegerFieldsAcceptOnlyIntegersInRange) {
    const struct {
        const Reader& read;
        const char* text;
        std::optional<std::string> error;  // nothing: reads fine
    } cases[] = {
        {kOrder, R"({"version":-2})", std::nullopt},
        {kOrder, R"({"version":9223372036854775807})", std::nullopt},
        {kOrder, R"({"version":-9223372036854775807})", std::nullopt},
        // The smallest i64 is what the compact record keeps for "absent".
        {kOrder, R"({"version":-9223372036854775808})",
         "invalid value: integer `-9223372036854775808`, expected i64 at field `version`"},
        {kOrder, R"({"lastFillTime":-9223372036854775808})",
         "invalid value: integer `-9223372036854775808`, expected i64 at field `lastFillTime`"},
        {kOrder, R"({"version":3.5})", "invalid type: floating point `3.5`, expected i64 at field `version`"},
        {kOrder, R"({"version":3.0})", "invalid type: floating point `3.0`, expected i64 at field `version`"},
        {kOrder, R"({"version":1e2})", "invalid type: floating point `100.0`, expected i64 at field `version`"},
        {kOrder, R"({"legCount":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at field `legCount`"},
        {kOrder, R"({"createdTime":18446744073709551615})",
         "invalid value: integer `18446744073709551615`, expected i64 at field `createdTime`"},
        {kOrder, R"({"version":"3"})", R"(invalid type: string "3", expected i64 at field `version`)"},
        {kOrder, R"({"version":true})", "invalid type: boolean `true`, expected i64 at field `version`"},
        {kPosition, R"({"time":[1]})", "invalid type: array, expected i64 at field `time`"},
        {kInstrument, R"({"precision":2147483647})", std::nullopt},
        {kInstrument, R"({"precision":-2147483648})", std::nullopt},
        {kInstrument, R"({"precision":2147483648})",
         "invalid value: integer `2147483648`, expected i32 at field `precision`"},
        {kInstrument, R"({"currencyPrecision":-2147483649})",
         "invalid value: integer `-2147483649`, expected i32 at field `currencyPrecision`"},
        {kInstrument, R"({"quantityPrecision":1.5})",
         "invalid type: floating point `1.5`, expected i32 at field `quantityPrecision`"},
    };
    for (const auto& c : cases) {
        const auto error = c.read(parse(c.text));
        if (!c.error) {
            EXPECT_FALSE(error.has_value()) << c.text << ": " << error->display();
            continue;
        }
        ASSERT_TRUE(error.has_value()) << c.text;
        EXPECT_EQ(error->kind(), ErrorKind::JsonError);
        // Compares text(), not display(), which would put "JSON error: " in front.
        EXPECT_EQ(error->text(), *c.error);
    }
}

// One bad field fails the whole record; it is not quietly left absent. The message gives the path
// down to the value, as in `legs[1].positionEffect`, and has no "at field" part when the record
// itself is of the wrong type. Null is accepted for the field `legs` but not for an element in it,
// nor for a value inside additionalFields.
TEST(ReadRecords, WrongTypesFailTheWholeRecord) {
    const struct {
        const Reader& read;
        const char* text;
        const char* error;
    } cases[] = {
        // Plain decimals outside Order and OrderLeg do not forgive "NaN".
        {kPosition, R"({"quantity":"NaN"})", R"(invalid type: string "NaN", expected f64 at field `quantity`)"},
        {kInstrument, R"({"pipsSize":"NaN"})", R"(invalid type: string "NaN", expected f64 at field `pipsSize`)"},
        {kMetrics, R"({"equity":"NaN"})", R"(invalid type: string "NaN", expected f64 at field `equity`)"},
        {kMetrics, R"({"dayOpenPl":false})", "invalid type: boolean `false`, expected f64 at field `dayOpenPl`"},
        {kOrder, R"({"status":7})", "invalid type: integer `7`, expected a string at field `status`"},
        {kOrder, R"({"finalStatus":"true"})", R"(invalid type: string "true", expected a boolean at field `finalStatus`)"},
        {kOrder, R"({"finalStatus":1})", "invalid type: integer `1`, expected a boolean at field `finalStatus`"},
        {kOrder, R"({"legs":{}})", "invalid type: object, expected an array at field `legs`"},
        {kOrder, R"({"legs":[{"instrument":"A"},null]})",
         "invalid type: null, expected struct OrderLeg at field `legs[1]`"},
        {kOrder, R"({"legs":[{},{"positionEffect":{}}]})",
         "invalid type: object, expected a string at field `legs[1].positionEffect`"},
        {kLeg, R"({"instrument":1.25})", "invalid type: floating point `1.25`, expected a string at field `instrument`"},
        {kPosition, R"({"positionKey":"3438"})",
         R"(invalid type: string "3438", expected struct PositionKey at field `positionKey`)"},
        {kPosition, R"({"uid":-1})", "invalid type: integer `-1`, expected a string at field `uid`"},
        {kInstrument, R"({"additionalFields":[]})", "invalid type: array, expected an object of strings at field `additionalFields`"},
        {kInstrument, R"({"additionalFields":{"a":"x","b":2}})",
         "invalid type: integer `2`, expected a string at field `additionalFields.b`"},
        {kInstrument, R"({"additionalFields":{"a":null}})",
         "invalid type: null, expected a string at field `additionalFields.a`"},
        {kInstrument, R"({"open":"yes"})", R"(invalid type: string "yes", expected a boolean at field `open`)"},
        {kOrder, "[]", "invalid type: array, expected struct Order"},
        {kOrder, "null", "invalid type: null, expected struct Order"},
        {kPosition, "42", "invalid type: integer `42`, expected struct Position"},
        {kMetrics, R"("x")", R"(invalid type: string "x", expected struct AccountMetrics)"},
    };
    for (const auto& c : cases) {
        const auto error = c.read(parse(c.text));
        ASSERT_TRUE(error.has_value()) << c.text;
        EXPECT_EQ(error->kind(), ErrorKind::JsonError);
        EXPECT_EQ(error->text(), c.error);
    }
}

TEST(ReadRecords, LongStringsAreCutInMessages) {
    // The message quotes the offending value, so without a cut these 5000 characters would all
    // land in the error text.
    const std::string long_text(5000, 'x');
    const auto error = kOrder(parse(R"({"version":")" + long_text + "\"}"));
    ASSERT_TRUE(error.has_value());
    EXPECT_LT(error->text().size(), 120u) << error->text();
}

// The text is written anew from the parsed value, not copied from the input: spaces go, keys are
// sorted, 2.50 becomes 2.5 and an escaped é becomes the character itself.
TEST(ReadRecords, RawFieldsKeepTheCompactText) {
    const struct {
        const char* value;
        const char* raw;
    } cases[] = {
        {R"( { "b" : [ 1 , 2.50 ], "a" : "\u00e9" } )", R"({"a":"é","b":[1,2.5]})"},
        {"[ ]", "[]"},
        {"0", "0"},
        {R"("text")", R"("text")"},
        {"true", "true"},
    };
    for (const auto& c : cases) {
        const Order order = read_order(std::string(R"({"instruments":)") + c.value + "}");
        EXPECT_EQ(order.instruments, c.raw) << c.value;
    }
}

// ------------------------------------------------------------- the writer

TEST(WriteOrder, EmptyOrderWritesEveryKeyAsNull) {
    // Absent fields are written as null, never left out, and the key order is fixed. The raw
    // instruments and the three epoch times have no key in this layout.
    EXPECT_EQ(order_to_json(Order()),
              R"({"account":null,"orderId":null,"orderCode":null,"version":null,"clientOrderId":null,)"
              R"("actionCode":null,"legCount":null,"type":null,"instrument":null,"status":null,)"
              R"("finalStatus":null,"side":null,"tif":null,"legs":null,"issueTime":null,)"
              R"("transactionTime":null,"orderChainId":null,"quantity":null,"limitPrice":null,)"
              R"("averagePrice":null,"filledQuantity":null,"remainingQuantity":null,"timeInForce":null})");
}

// Shared by the writer tests. It holds the awkward cases: a quote inside an identifier, a leg with
// no fields, a negative zero and a very large price. The instruments and epoch times are set so
// that the tests can show they are not written.
Order full_order() {
    return read_order(R"({
        "account": "ACC-1", "orderId": 981, "orderCode": "OC7", "version": 3,
        "clientOrderId": "cli \"1\"", "actionCode": "NEW", "legCount": 2, "type": "LIMIT",
        "instrument": "AAPL", "status": "FILLED", "finalStatus": true, "side": "SELL", "tif": "GTC",
        "legs": [{"instrument": "AAPL", "positionEffect": "CLOSE", "price": 187.25, "legRatio": 1,
                  "quantity": 100, "filledQuantity": 100, "remainingQuantity": 0, "averagePrice": 187.3},
                 {}],
        "issueTime": "2024-03-01T14:30:00Z", "transactionTime": "2024-03-01T14:30:01Z",
        "orderChainId": 77, "quantity": 100, "limitPrice": 0.1, "averagePrice": 1e300,
        "filledQuantity": 12.5, "remainingQuantity": -0.0, "timeInForce": "GOOD_TILL_CANCEL",
        "instruments": [1], "createdTime": 1, "modifiedTime": 2, "lastFillTime": 3
    })");
}

TEST(WriteOrder, FullOrderWritesTheFixedLayout) {
    // Decimals always show a fraction or an exponent, so a quantity of 100 is written as 100.0,
    // while the integers version and legCount stay bare. Negative zero keeps its sign. The empty
    // second leg still gets all eight of its keys, as nulls.
    EXPECT_EQ(order_to_json(full_order()),
              R"({"account":"ACC-1","orderId":"981","orderCode":"OC7","version":3,"clientOrderId":"cli \"1\"",)"
              R"("actionCode":"NEW","legCount":2,"type":"LIMIT","instrument":"AAPL","status":"FILLED",)"
              R"("finalStatus":true,"side":"SELL","tif":"GTC","legs":[)"
              R"({"instrument":"AAPL","positionEffect":"CLOSE","price":187.25,"legRatio":1.0,"quantity":100.0,)"
              R"("filledQuantity":100.0,"remainingQuantity":0.0,"averagePrice":187.3},)"
              R"({"instrument":null,"positionEffect":null,"price":null,"legRatio":null,"quantity":null,)"
              R"("filledQuantity":null,"remainingQuantity":null,"averagePrice":null}],)"
              R"("issueTime":"2024-03-01T14:30:00Z","transactionTime":"2024-03-01T14:30:01Z",)"
              R"("orderChainId":"77","quantity":100.0,"limitPrice":0.1,"averagePrice":1e+300,)"
              R"("filledQuantity":12.5,"remainingQuantity":-0.0,"timeInForce":"GOOD_TILL_CANCEL"})");

    // What the adapters add (the IBKR record's figures, a rejection's reason) is no part of the stored layout.
    Order adapted = full_order();
    adapted.stopPrice = 186.5;
    adapted.parentOrderId = "980";
    adapted.realisedPnl = 8.23;
    adapted.rejectReason = "Insufficient funds";
    EXPECT_EQ(order_to_json(adapted), order_to_json(full_order()));
}

TEST(WriteOrder, ReadsBackToTheSameOrder) {
    Order order = full_order();
    const Order back = read_order(order_to_json(order));
    // The writer leaves these four out, so they are cleared here before the comparison. Every
    // other field that full_order() sets has to survive the trip.
    order.instruments.reset();
    order.createdTime.reset();
    order.modifiedTime.reset();
    order.lastFillTime.reset();
    EXPECT_EQ(back, order);
}

// JSON has no notation for NaN or the infinities, and writing them as they are would make the
// whole order unreadable. They become null, in legs as well, and so read back as absent.
TEST(WriteOrder, NonFiniteDecimalsAreNull) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Order order;
    order.limitPrice = nan;
    order.quantity = inf;
    order.averagePrice = -inf;
    OrderLeg leg;
    leg.price = nan;
    order.legs = std::vector<OrderLeg>{leg};
    const Json written = parse(order_to_json(order));
    EXPECT_TRUE(written["limitPrice"].is_null());
    EXPECT_TRUE(written["quantity"].is_null());
    EXPECT_TRUE(written["averagePrice"].is_null());
    EXPECT_TRUE(written["legs"][0]["price"].is_null());
}

TEST(WriteOrder, AlwaysWritesExactlyTheTwentyThreeKeysAsValidJson) {
    Order odd;
    // The NUL is appended as a char because a C string literal would end at it. The quote, the
    // backslash and the control characters have to be escaped for the output to parse.
    odd.account = std::string("tab\t nl\n quote\" back\\ nul") + '\0' + " del\x7f";
    // These bytes are not valid UTF-8, and the parser rejects such text, so the writer cannot pass
    // them through unchanged.
    odd.orderId = "\xff\xfe not utf-8 \xc3";
    odd.instrument = "Zürich €";
    odd.side = "";
    // The smallest integer itself is a record's "absent".
    odd.version = std::numeric_limits<int64_t>::min() + 1;
    odd.legCount = std::numeric_limits<int64_t>::max();
    odd.quantity = std::numeric_limits<double>::denorm_min();
    odd.limitPrice = std::numeric_limits<double>::max();
    odd.legs = std::vector<OrderLeg>{};
    // This field is not written, so bad text in it must have no effect on the output.
    odd.instruments = "not even json";

    for (const Order& order : {Order(), full_order(), odd}) {
        const std::string text = order_to_json(order);
        const auto parsed = parse_json(text);
        ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error().display();
        // Together with the parser's refusal of repeated keys, this size proves 23 distinct keys
        // at the top level.
        EXPECT_EQ(parsed->size(), 23u);
    }
    const Json written = parse(order_to_json(odd));
    // orderId is missing from these checks because its invalid bytes cannot come back as they
    // were. The other strings and numbers must return exactly, the extremes included.
    EXPECT_EQ(written["account"], *odd.account);
    EXPECT_EQ(written["instrument"], "Zürich €");
    EXPECT_EQ(written["side"], "");
    EXPECT_EQ(written["version"], std::numeric_limits<int64_t>::min() + 1);
    EXPECT_EQ(written["legCount"], std::numeric_limits<int64_t>::max());
    EXPECT_EQ(written["quantity"], std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(written["limitPrice"], std::numeric_limits<double>::max());
    EXPECT_EQ(written["legs"], Json::array());
    EXPECT_FALSE(written.contains("instruments"));
}

// The text is the shortest that reads back to the same double, with ".0" added when it would
// otherwise look like an integer. A number in exponent form already reads as a decimal, so 1e+300
// gets no ".0".
TEST(FormatDecimal, ShortestRoundTripWithAFraction) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},       {0.1, "0.1"},       {12.5, "12.5"},         {-3.0, "-3.0"},
        {0.0, "0.0"},       {-0.0, "-0.0"},     {187.3, "187.3"},       {123456789.0, "123456789.0"},
        {1e300, "1e+300"},  {1e-7, "1e-07"},    {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_decimal(c.value), c.text) << c.value;
}

TEST(FormatDecimal, EveryFiniteValueReadsBackExactly) {
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(20240301);
    // The edges of the double range, and values that do not come out as typed: 9007199254740993 is
    // 2^53 + 1, which a double cannot hold, so the value stored is the neighbour 9007199254740992.
    std::vector<double> values = {std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::denorm_min(), 9007199254740993.0, 1e16, 1e15,
                                  5e-324, 0.1 + 0.2};
    for (int i = 0; i < 2000; ++i) {
        double value;
        const uint64_t bits = random();
        // Taking 64 random bits as a double reaches every size of number, tiny and huge, which a
        // uniform range would hardly do. Some patterns are NaN or infinity, and the next line
        // skips those.
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) values.push_back(value);
        // Adds values shaped like money: the shift leaves 44 bits, so these run up to about 175.9
        // billion, in steps of a cent.
        values.push_back(static_cast<double>(static_cast<int64_t>(bits >> 20)) / 100.0);
    }
    for (const double value : values) {
        const std::string text = format_decimal(value);
        const auto parsed = parse_json(text);
        ASSERT_TRUE(parsed.ok()) << text;
        // The text must come back as a decimal, not as an integer, which is what the added ".0" is
        // for.
        ASSERT_TRUE(parsed->is_number_float()) << text;
        EXPECT_EQ(parsed->get<double>(), value) << text;
    }
}

// ------------------------------------------------------------- whatever comes in

TEST(ReadRecords, NeverFailHardOnDamagedInput) {
    // Starts from valid output so that much of each damaged text still looks like an order and
    // gets past the first few bytes.
    const std::string good = order_to_json(full_order());
    std::mt19937 random(7);
    const char noise[] = {'"', '{', '}', '[', ']', ',', ':', '1', '.', 'e', '-', 'n', '\\', '\0', '\xff'};
    std::vector<std::string> inputs;
    // Cuts at every third byte, beginning with the empty text.
    for (size_t cut = 0; cut < good.size(); cut += 3) inputs.push_back(good.substr(0, cut));
    for (int i = 0; i < 1500; ++i) {
        std::string damaged = good;
        // Overwrites up to three bytes, fewer if a position is drawn twice, and keeps the length.
        // The noise is mostly JSON punctuation and parts of numbers, which has a better chance
        // than random bytes of giving text that parses but means something else. `sizeof noise` is
        // its element count, as the elements are chars.
        for (int k = 0; k < 3; ++k) damaged[random() % damaged.size()] = noise[random() % sizeof noise];
        inputs.push_back(damaged);
    }
    size_t read = 0;
    for (const auto& text : inputs) {
        auto parsed = parse_json(text);
        if (!parsed.ok()) continue;
        // The results are ignored on purpose. Each reader only has to return, with a record or an
        // error, for any value that parses, including one made for another record.
        for (const Reader* r : {&kOrder, &kPosition, &kInstrument, &kMetrics, &kLeg}) (*r)(*parsed);
        if (auto order = order_from_json(*parsed); order.ok()) {
            ++read;
            // Whatever the reader accepts, the writer must be able to turn into valid JSON again.
            EXPECT_TRUE(parse_json(order_to_json(*order)).ok());
        }
    }
    // Guards against an empty pass: if no damaged text read as an order, the check inside the loop
    // would never have run.
    EXPECT_GT(read, 0u);
}

// ------------------------------------------------------------- times and small helpers

TEST(EpochMsToIso, FormatsUtcSecondsAndDropsMilliseconds) {
    // Milliseconds are cut off, so 1709303400999 gives the same second as 1709303400000. Before
    // 1970 only whole seconds are formatted: -1000 is 23:59:59 of the day before, but -1 and -1500
    // give an empty text. Years run from 0000 to 9999, and one step past either end gives an empty
    // text too. The row with min() + 808 divides evenly by 1000, so only the range check can stop
    // it.
    const struct {
        int64_t ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {999, "1970-01-01T00:00:00Z"},
        {1709303400999, "2024-03-01T14:30:00Z"},
        {951782400000, "2000-02-29T00:00:00Z"},
        {-1000, "1969-12-31T23:59:59Z"},
        {-86400000, "1969-12-31T00:00:00Z"},
        {-86401000, "1969-12-30T23:59:59Z"},
        {-1, ""},
        {-1500, ""},
        {253402300799999, "9999-12-31T23:59:59Z"},
        {253402300800000, ""},
        {-62167219200000, "0000-01-01T00:00:00Z"},
        {-62167219201000, ""},
        {std::numeric_limits<int64_t>::max(), ""},
        {std::numeric_limits<int64_t>::min(), ""},
        {std::numeric_limits<int64_t>::min() + 808, ""},  // a whole second, far out of range
    };
    for (const auto& c : cases) EXPECT_EQ(epoch_ms_to_iso(c.ms), c.text) << c.ms;
}

// With neither identifier there is no key. The chain identifier wins as soon as it is present,
// even when empty: the last step gives "" and does not fall back to the orderId "5".
TEST(OrderKey, PrefersTheChainIdentifier) {
    Order order;
    EXPECT_EQ(order_key(order), std::nullopt);
    order.orderId = "5";
    EXPECT_EQ(order_key(order), "5");
    order.orderChainId = "chain";
    EXPECT_EQ(order_key(order), "chain");
    order.orderChainId = "";  // present but empty: the caller skips it
    EXPECT_EQ(order_key(order), "");
}

TEST(ShortLocateStatus, TextIsTheValueName) {
    // STREQ compares the characters; a plain EXPECT_EQ on C strings would compare their addresses.
    EXPECT_STREQ(to_string(ShortLocateStatus::Pending), "Pending");
    EXPECT_STREQ(to_string(ShortLocateStatus::Quoted), "Quoted");
    EXPECT_STREQ(to_string(ShortLocateStatus::Accepted), "Accepted");
    EXPECT_STREQ(to_string(ShortLocateStatus::Declined), "Declined");
    EXPECT_STREQ(to_string(ShortLocateStatus::Expired), "Expired");
    EXPECT_STREQ(to_string(ShortLocateStatus::Failed), "Failed");
}

}  // namespace
}  // namespace tavrik
