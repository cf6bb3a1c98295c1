// Request bodies and paths of the DXtrade order, position, quote and locate
// requests.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <set>

#include "core/dxtrade/endpoints.h"
#include "core/dxtrade/order_body.h"

namespace tavrik::dxtrade {
namespace {

// Checks the exact JSON text and URL paths that the DXtrade request builders return. Most order
// cases start from this helper's AAPL day ticket, change a field or two, pass it through
// order_body and compare the dumped text, so a different member order, number form or left-out
// member fails a test. check_ticket and body_text are tested as separate guards that answer with a
// JsonError instead of text. Request ids, subscription bodies and endpoint paths are compared
// against literal strings in the same way.
OrderTicket ticket(std::string side, double quantity, std::string type = "LIMIT",
                   std::optional<double> limit = 10.0) {
    return OrderTicket{"AAPL", std::move(side), quantity, std::move(type), limit, "DAY", std::nullopt, std::nullopt};
}

TEST(DxTradeOrderBody, QuantityIsSignedBySideAndWrittenByForm) {
    struct Case {
        const char* side;
        double quantity;
        const char* json;
    };
    // Whole quantities other than zero are written as integers and fractions as floating-point
    // numbers. Zero takes the floating form, and selling it keeps the minus sign as -0.0. 1e300
    // does not fit in 64 bits, so the text stops at the largest or smallest signed 64-bit value
    // instead of overflowing.
    const Case cases[] = {
        {"BUY", 100, "100"},
        {"SELL", 100, "-100"},
        {"SELL", -100, "-100"},  // the sign comes from the side alone
        {"BUY", -100, "100"},
        {"BUY", 0.5, "0.5"},
        {"SELL", 0.5, "-0.5"},
        {"BUY", 0, "0.0"},
        {"SELL", 0, "-0.0"},
        {"sell", 3, "3"},  // only exactly "SELL" sells
        {"BUY", 1e300, "9223372036854775807"},
        {"SELL", 1e300, "-9223372036854775808"},
        {"BUY", 9007199254740992.0, "9007199254740992"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(signed_quantity(c.side, c.quantity).dump(), c.json) << c.side << " " << c.quantity;
}

TEST(DxTradeOrderBody, FullBodyInSortedMemberOrder) {
    OrderTicket t = ticket("SELL", 100, "LIMIT", 189.5);
    t.tif = "GTC";
    t.position_effect = "CLOSING";
    t.instrument_id = "12345";
    // Members are alphabetical at both levels, so this one string fixes their order as well as
    // their values. The ticket's 100 becomes -100 because the side is SELL, and the instrument id
    // text becomes a bare number.
    EXPECT_EQ(order_body(t, "ACC-1", "gwt-uid-1234-abc").dump(),
              R"({"accountId":"ACC-1","directExchange":false,"legs":[{"instrumentId":12345,"positionEffect":"CLOSING",)"
              R"("ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":189.5,"orderSide":"SELL","orderType":"LIMIT",)"
              R"("quantity":-100,"requestId":"gwt-uid-1234-abc","timeInForce":"GTC"})");

    // No account known: the empty text, not a missing member.
    EXPECT_EQ(order_body(ticket("BUY", 1, "MARKET", std::nullopt), "", "r").dump(),
              R"({"accountId":"","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,)"
              R"("symbol":"AAPL"}],"orderSide":"BUY","orderType":"MARKET","quantity":1,"requestId":"r",)"
              R"("timeInForce":"DAY"})");
}

TEST(DxTradeOrderBody, LimitPriceOnlyForLimitOrdersThatHaveOne) {
    struct Case {
        const char* type;
        std::optional<double> limit;
        bool sent;
    };
    // The type must match LIMIT or STOP_LIMIT exactly: STOP and lower-case "limit" drop the price
    // even though the ticket holds one. A LIMIT ticket without a price still yields a body, just
    // without the member.
    const Case cases[] = {
        {"LIMIT", 10.25, true},       {"STOP_LIMIT", 10.25, true}, {"MARKET", 10.25, false},
        {"LIMIT", std::nullopt, false}, {"STOP", 10.25, false},    {"limit", 10.25, false},
    };
    for (const Case& c : cases) {
        OrderedJson body = order_body(ticket("BUY", 1, c.type, c.limit), "A", "r");
        EXPECT_EQ(body.contains("limitPrice"), c.sent) << c.type;
        if (c.sent) {
            EXPECT_EQ(body["limitPrice"].dump(), "10.25");
        }
    }
    // A whole price stays a floating-point number.
    EXPECT_EQ(order_body(ticket("BUY", 1, "LIMIT", 12.0), "A", "r")["limitPrice"].dump(), "12.0");
}

TEST(DxTradeOrderBody, InstrumentIdOnlyWhenItIsAnInteger) {
    struct Case {
        std::optional<std::string> id;
        const char* leg;
    };
    // An id counts only if the whole text is one optional sign followed by digits that fit a
    // signed 64-bit integer. "+7" is written as 7, while 9223372036854775808 is one past the
    // maximum and is dropped. A dropped id raises no error; the leg goes out with the symbol and
    // no instrumentId.
    const Case cases[] = {
        {"12345", R"({"instrumentId":12345,"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"})"},
        {"-7", R"({"instrumentId":-7,"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"})"},
        {"+7", R"({"instrumentId":7,"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"})"},
        {"12a45", R"({"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"})"},
        {"-", R"({"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"})"},
        {"+", R"({"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"})"},
        {"", R"({"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"})"},
        {" 5", R"({"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"})"},
        {"+-5", R"({"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"})"},
        {"9223372036854775808", R"({"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"})"},
        {std::nullopt, R"({"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"})"},
    };
    for (const Case& c : cases) {
        OrderTicket t = ticket("BUY", 1);
        t.instrument_id = c.id;
        EXPECT_EQ(order_body(t, "A", "r")["legs"][0].dump(), c.leg) << c.id.value_or("(none)");
    }
}

TEST(DxTradeOrderBody, NonFiniteNumbersAreRefusedBeforeSending) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        OrderTicket ticket;
        bool ok;
    };
    // Tickets built without a type and price are LIMIT at 10.0, so in those rows the quantity
    // alone decides the result. The check is about finite numbers, which is why a quantity of zero
    // passes.
    const Case cases[] = {
        {ticket("BUY", 1, "LIMIT", 10.0), true},
        {ticket("BUY", nan), false},
        {ticket("SELL", inf), false},
        {ticket("BUY", 1, "LIMIT", nan), false},
        {ticket("BUY", 1, "STOP_LIMIT", -inf), false},
        {ticket("BUY", 1, "MARKET", nan), true},  // a market order sends no price
        {ticket("BUY", 0), true},
    };
    for (const Case& c : cases) {
        Status status = check_ticket(c.ticket);
        EXPECT_EQ(status.ok(), c.ok) << c.ticket.quantity << " " << c.ticket.order_type;
        if (!status.ok()) {
            EXPECT_EQ(status.error().kind(), ErrorKind::JsonError);
        }
    }
}

TEST(DxTradeOrderBody, BodyTextRefusesTextThatIsNotUtf8) {
    OrderTicket t = ticket("BUY", 1);
    // The byte 0xff cannot occur in valid UTF-8. order_body still accepts it; the refusal comes
    // from body_text, when the JSON is turned into text.
    t.symbol = "AA\xff";
    Result<std::string> text = body_text(order_body(t, "A", "r"));
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().kind(), ErrorKind::JsonError);
}

TEST(DxTradeOrderBody, ClosePositionBody) {
    EXPECT_EQ(close_position_body(std::string("ACC"), "PC-9", "AAPL", "gwt-uid-1000-x").dump(),
              R"({"positionKey":{"accountId":"ACC","positionCode":"PC-9","symbol":"AAPL"},"requestId":"gwt-uid-1000-x"})");
    // Without an account the member is left out here, unlike in order_body, which writes an empty
    // accountId.
    EXPECT_EQ(close_position_body(std::nullopt, "PC-9", "AAPL", "r").dump(),
              R"({"positionKey":{"positionCode":"PC-9","symbol":"AAPL"},"requestId":"r"})");
}

TEST(DxTradeOrderBody, RequestIdNumberIsTheUuidModulo9000Plus1000) {
    std::array<uint8_t, 16> zero{};
    EXPECT_EQ(request_id(zero, "trk"), "gwt-uid-1000-trk");
    // The 16 bytes are read as one big-endian number, so index 15 is the lowest byte. 8995 is
    // below 9000 and stays as it is, and adding 1000 gives 9995. Results run from 1000 to 9999, so
    // the number has four digits whatever the UUID.
    std::array<uint8_t, 16> small{};
    small[15] = 0x23;  // 35
    small[14] = 0x23;  // + 0x23 * 256 = 8960 → 8995
    EXPECT_EQ(request_id(small, ""), "gwt-uid-9995-");
    std::array<uint8_t, 16> ones;
    ones.fill(0xff);  // (2^128 - 1) mod 9000 = 7455
    EXPECT_EQ(request_id(ones, "x"), "gwt-uid-8455-x");

    // The fixed 4 and the [89ab] group are the version and variant marks of a random UUID.
    // regex_match needs the whole id to fit, so extra text at either end fails.
    const std::regex form("gwt-uid-[1-9][0-9]{3}-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // A set drops duplicates, so a size of 5 proves that all five ids differ.
    std::set<std::string> seen;
    for (int i = 0; i < 5; ++i) {
        std::string id = request_id(random_uuid_text());
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 5u);
}

TEST(DxTradeOrderBody, SubscriptionBodies) {
    EXPECT_EQ(subscribe_instruments_body({"AAPL", "MSFT"}).dump(), R"({"instruments":["AAPL","MSFT"]})");
    EXPECT_EQ(subscribe_marketdata_body({"AAPL"}).dump(), R"({"symbolsToAdd":["AAPL"],"symbolsToRemove":[]})");
    // Empty lists are written as [] and not left out, and the market data body carries both
    // members even when there is nothing to add or remove.
    EXPECT_EQ(subscribe_instruments_body({}).dump(), R"({"instruments":[]})");
    EXPECT_EQ(subscribe_marketdata_body({}).dump(), R"({"symbolsToAdd":[],"symbolsToRemove":[]})");
}

TEST(DxTradeEndpoints, QueryValuesAreEncoded) {
    struct Case {
        std::string path;
        const char* expected;
    };
    // Letters, digits and - . _ ~ pass unchanged; the other characters used here become %XX, with
    // a space as %20. Without this, "OC&x=1" would end the order chain id at OC and add a
    // parameter x. An empty account keeps its accountId= parameter. Accept and decline name the
    // locate id differently, shortLocateOrderId and locateId, so the two paths cannot share one
    // parameter name.
    const Case cases[] = {
        {endpoints::cancel_order("ACC 1", "OC&x=1"), "/api/orders/cancel?accountId=ACC%201&orderChainId=OC%26x%3D1"},
        {endpoints::cancel_order("", "9"), "/api/orders/cancel?accountId=&orderChainId=9"},
        {endpoints::order_history(-5, 1700000000000), "/api/orders/historyToOrders?from=-5&to=1700000000000"},
        {endpoints::suggest("BRK.B a~_-"), "/api/suggest?text=BRK.B%20a~_-"},
        {endpoints::instrument_info("A/B?#"),
         "/api/instruments/info?symbol=A%2FB%3F%23&timezoneOffset=-300&withExDividends=true"},
        {endpoints::locate_issue("A", "GME", 100), "/api/shortlocate/issue?accountId=A&symbol=GME&quantity=100"},
        {endpoints::locate_accept("A", "L+1"), "/api/shortlocate/accept?accountId=A&shortLocateOrderId=L%2B1"},
        {endpoints::locate_decline("A", "L+1"), "/api/shortlocate/decline?accountId=A&locateId=L%2B1"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.path, c.expected);
}

}  // namespace
}  // namespace tavrik::dxtrade
