// Outgoing messages: every reference vector is produced byte for byte, and text
// that cannot travel in a field is refused instead of being sent.

#include <gtest/gtest.h>

#include "core/ibkr/tws/field_writer.h"
#include "core/ibkr/tws/outgoing.h"
#include "tests/tws/vectors.h"
#include "tests/tws/wire_text.h"

namespace tavrik::tws {
namespace {

using testing::from_hex;
using testing::readable;
using testing::wire;

// Shared starting point. Tests change single members of a copy, so a difference in the output can
// be traced to that member.
Order limit_buy() {
    Order o;
    o.action = "BUY";
    o.total_quantity = Decimal::from_int(100);
    o.order_type = "LMT";
    o.lmt_price = 150.25;
    o.tif = "DAY";
    o.account = "DU1234567";
    return o;
}

TEST(PlaceOrder, LimitOrderMatchesTheReferenceByteForByte) {
    auto payload = encode_place_order(7, stock_contract("AAPL"), limit_buy());
    ASSERT_TRUE(payload.ok()) << payload.error().message;
    EXPECT_EQ(readable(*payload), vectors::kPlaceOrderLimit);
    // 321 is also what the frame's prefix must say: 00 00 01 41 is 256 + 65. The six bytes after
    // it are the fields "3", "7" and "0".
    EXPECT_EQ(payload->size(), 321u);
    // Every field ends with one zero byte, so counting them counts the fields. One field too many
    // or too few would shift the meaning of those after it.
    EXPECT_EQ(std::count(payload->begin(), payload->end(), '\0'), 119);
    EXPECT_EQ(frame(*payload).substr(0, 10), from_hex("00 00 01 41 33 00 37 00 30 00"));
}

TEST(PlaceOrder, MarketOrderMatchesTheReferenceByteForByte) {
    Order o = limit_buy();
    o.action = "SELL";
    o.order_type = "MKT";
    // Reset rather than set to 0: a missing price is written as an empty field, whereas 0 would be
    // written as "0".
    o.lmt_price.reset();
    o.tif = "GTC";
    auto payload = encode_place_order(8, stock_contract("AAPL"), o);
    ASSERT_TRUE(payload.ok());
    EXPECT_EQ(readable(*payload), vectors::kPlaceOrderMarket);
}

TEST(PlaceOrder, FractionalQuantityAndPriceAreWrittenExactly) {
    Order o = limit_buy();
    o.total_quantity = *Decimal::parse("0.5");
    o.lmt_price = 0.1;
    auto payload = encode_place_order(9, stock_contract("AAPL"), o);
    ASSERT_TRUE(payload.ok());
    // The price is written as the shortest text that reads back as the same double, so 0.1 does
    // not turn into a long fraction. The empty field after it is the unset auxiliary price.
    EXPECT_NE(readable(*payload).find("|BUY|0.5|LMT|0.1||DAY|"), std::string::npos);
}

// A bracket's stop: the same 119 fields with stop price, OCA group and type,
// parent and transmit in their places; a modify is the same message again
// under the order's own id.
TEST(PlaceOrder, AttachedStopCarriesParentTransmitAuxPriceAndOca) {
    Order stop = limit_buy();
    stop.action = "SELL";
    stop.order_type = "STP";
    stop.lmt_price.reset();
    stop.aux_price = 148.5;
    stop.oca_group = "bracket-7";
    stop.oca_type = 1;
    stop.transmit = false;
    stop.parent_id = 7;
    auto payload = encode_place_order(9, stock_contract("AAPL"), stop);
    ASSERT_TRUE(payload.ok()) << payload.error().message;
    const std::string text = readable(*payload);
    EXPECT_EQ(std::count(payload->begin(), payload->end(), '\0'), 119);
    // rfind with start position 0 can match just at the beginning, so this tests for a prefix.
    EXPECT_EQ(text.rfind("3|9|", 0), 0u);
    // The empty field after STP is the missing limit price, with the stop price in the next place.
    // Further on, "0|7" is transmit switched off, followed by the parent's id.
    EXPECT_NE(text.find("|SELL|100|STP||148.5|DAY|bracket-7|DU1234567||0||0|7|0|0|0|0|0|0|"), std::string::npos)
        << text;
    EXPECT_NE(text.find("|0||-1|1|||0|"), std::string::npos) << text;  // exemptCode, ocaType, rule80A

    // Modify: only the id and the changed price differ from the reference order.
    Order moved = limit_buy();
    moved.lmt_price = 150.26;
    auto modify = encode_place_order(7, stock_contract("AAPL"), moved);
    ASSERT_TRUE(modify.ok());
    std::string expected(vectors::kPlaceOrderLimit);
    // Old and new text have the same eight characters in length, and the separators on both sides
    // keep the match to a whole field.
    expected.replace(expected.find("|150.25|"), 8, "|150.26|");
    EXPECT_EQ(readable(*modify), expected);
}

// Each row breaks a valid order or contract in one way, and the message must say which. A zero
// byte inside a text is the worst case: it would end the field early and shift the fields behind
// it.
TEST(PlaceOrder, RefusesWhatCannotBeSentFaithfully) {
    struct Case {
        const char* name;
        Contract contract;
        Order order;
        const char* expected;
    };
    Order unset_quantity = limit_buy();
    unset_quantity.total_quantity = Decimal();
    Order peg = limit_buy();
    peg.order_type = "PEG BENCH";
    Order nan_price = limit_buy();
    nan_price.lmt_price = std::numeric_limits<double>::quiet_NaN();
    Order account_with_nul = limit_buy();
    // The literal is split so that \0 and 5 are not read together as the octal escape \05. The
    // explicit length 5 is needed because a plain C string would stop at the zero byte.
    account_with_nul.account = std::string("DU1\0" "5", 5);
    Contract bag = stock_contract("AAPL");
    bag.sec_type = "BAG";
    const Case cases[] = {
        {"field separator in symbol", stock_contract(std::string("AA\0PL", 5)), limit_buy(), "symbol contains"},
        {"field separator in account", stock_contract("AAPL"), account_with_nul, "account contains"},
        {"non-ASCII symbol", stock_contract("\xc3\xa9"), limit_buy(), "only printable ASCII"},
        {"no quantity", stock_contract("AAPL"), unset_quantity, "no quantity"},
        {"NaN price", stock_contract("AAPL"), nan_price, "lmtPrice is not a number"},
        {"pegged to benchmark", stock_contract("AAPL"), peg, "PEG BENCH"},
        {"combo", bag, limit_buy(), "combo"},
    };
    for (const Case& c : cases) {
        auto payload = encode_place_order(7, c.contract, c.order);
        ASSERT_FALSE(payload.ok()) << c.name;
        EXPECT_EQ(payload.error().code, ErrorCode::InvalidArgument) << c.name;
        EXPECT_NE(payload.error().message.find(c.expected), std::string::npos) << c.name << ": " << payload.error().message;
    }
}

// A stock contract with its primary exchange filled in, which shows up as the field after SMART in
// the market data vectors.
Contract nasdaq(std::string symbol) {
    Contract c = stock_contract(std::move(symbol));
    c.primary_exchange = "NASDAQ";
    return c;
}

TEST(Requests, MatchTheReferenceVectors) {
    Contract aapl = stock_contract("AAPL");
    struct Case {
        const char* name;
        std::string payload;
        std::string_view expected;
    };
    // Encoders that take caller text can fail, so their results are unwrapped with value(); those
    // with nothing to refuse return the string directly. Empty arguments still occupy a field: the
    // empty one in cancelOrder leaves "||" before the closing 2147483647.
    const Case cases[] = {
        {"startApi", encode_start_api(1).value(), "71|2|1||"},
        {"reqIds", encode_req_ids(), "8|1|1|"},
        {"reqManagedAccts", encode_req_managed_accounts(), "17|1|"},
        {"reqPositions", encode_req_positions(), "61|1|"},
        {"cancelPositions", encode_cancel_positions(), "64|1|"},
        {"reqAccountSummary",
         encode_req_account_summary(9001, "All", "NetLiquidation,TotalCashValue,BuyingPower").value(),
         "62|1|9001|All|NetLiquidation,TotalCashValue,BuyingPower|"},
        {"cancelAccountSummary", encode_cancel_account_summary(9001), "63|1|9001|"},
        {"reqAllOpenOrders", encode_req_all_open_orders(), "16|1|"},
        {"cancelOrder", encode_cancel_order(7, "").value(), "4|7|||2147483647|"},
        {"reqMatchingSymbols", encode_req_matching_symbols(9002, "AAP").value(), "81|9002|AAP|"},
        {"reqContractDetails", encode_req_contract_details(9003, aapl).value(),
         "9|8|9003|0|AAPL|STK||0|||SMART||USD|||0||||"},
        {"reqPnL", encode_req_pnl(9004, "DU1234567", "").value(), "92|9004|DU1234567||"},
        {"cancelPnL", encode_cancel_pnl(9004), "93|9004|"},
        {"reqMarketDataType", encode_req_market_data_type(3), "59|1|3|"},
        {"reqMktData", encode_req_mkt_data(9101, nasdaq("AAPL")).value(),
         "1|11|9101|0|AAPL|STK||0|||SMART|NASDAQ|USD|||0||0|0||"},
        {"reqMktDataMsft", encode_req_mkt_data(9102, nasdaq("MSFT")).value(),
         "1|11|9102|0|MSFT|STK||0|||SMART|NASDAQ|USD|||0||0|0||"},
        {"reqMktDataConId", encode_req_mkt_data(9101, [] {
             Contract c = nasdaq("AAPL");
             // With a contract id set, it replaces the 0 in the fourth field; the symbol and the
             // rest are still sent.
             c.con_id = 265598;
             return c;
         }()).value(),
         "1|11|9101|265598|AAPL|STK||0|||SMART|NASDAQ|USD|||0||0|0||"},
        {"reqMktDataPlainStock", encode_req_mkt_data(9103, aapl).value(),
         "1|11|9103|0|AAPL|STK||0|||SMART||USD|||0||0|0||"},
        {"cancelMktData", encode_cancel_mkt_data(9101), "2|2|9101|"},
    };
    for (const Case& c : cases) EXPECT_EQ(readable(c.payload), c.expected) << c.name;
}

TEST(Requests, FramedBytesMatchTheReference) {
    // The hello is not an ordinary frame: "API" and a zero byte come before the length, and the 9
    // bytes "v100..200" carry no terminator.
    EXPECT_EQ(client_hello(), from_hex("41 50 49 00 00 00 00 09 76 31 30 30 2E 2E 32 30 30"));
    // The eighth payload byte is the terminator of an empty last field. It counts towards the
    // length like the others.
    EXPECT_EQ(frame(encode_start_api(1).value()), from_hex("00 00 00 08 37 31 00 32 00 31 00 00"));
    EXPECT_EQ(frame(encode_req_ids()), from_hex("00 00 00 06 38 00 31 00 31 00"));
    EXPECT_EQ(frame(encode_cancel_order(7, "").value()),
              from_hex("00 00 00 11 34 00 37 00 00 00 32 31 34 37 34 38 33 36 34 37 00"));
    EXPECT_EQ(frame(encode_req_market_data_type(3)), from_hex("00 00 00 07 35 39 00 31 00 33 00"));
    EXPECT_EQ(frame(encode_req_mkt_data(9101, nasdaq("AAPL")).value()),
              from_hex("00 00 00 35 31 00 31 31 00 39 31 30 31 00 30 00 41 41 50 4C 00 53 54 4B 00 00 30 00 00 00 "
                       "53 4D 41 52 54 00 4E 41 53 44 41 51 00 55 53 44 00 00 00 30 00 00 30 00 30 00 00"));
    EXPECT_EQ(frame(encode_cancel_mkt_data(9101)), from_hex("00 00 00 09 32 00 32 00 39 31 30 31 00"));
}

TEST(Requests, MarketDataForWhatCannotBeSentIsRefused) {
    EXPECT_FALSE(encode_req_mkt_data(1, stock_contract(std::string("AA\0PL", 5))).ok());
    Contract bag = stock_contract("AAPL");
    bag.sec_type = "BAG";
    // Combos are refused here with the same error code as in encode_place_order.
    EXPECT_EQ(encode_req_mkt_data(1, bag).error().code, ErrorCode::InvalidArgument);
}

TEST(Requests, CallerTextWithAFieldSeparatorIsRefused) {
    // The zero byte is what makes this text unsendable. The '|' is a separator in the tests'
    // readable notation, not in the message.
    EXPECT_FALSE(encode_req_matching_symbols(1, std::string("AA\0" "1|", 5)).ok());
    EXPECT_FALSE(encode_req_pnl(1, std::string("DU1\0", 4), "").ok());
    EXPECT_FALSE(encode_req_account_summary(1, "All", "NetLiquidation\n\x01").ok());
    EXPECT_FALSE(encode_cancel_order(1, "\x7f").ok());
    // A tab is let through, although it is a control character like those refused above.
    EXPECT_TRUE(encode_req_matching_symbols(1, "tab\tok").ok());
}

TEST(DoubleText, ShortestRoundTripAndInfinity) {
    struct Case {
        double value;
        const char* text;
    };
    // The text follows the value and not a fixed format: 0.0 loses its point, 1e-5 takes exponent
    // form with two digits, and infinity is spelled out as a word.
    for (Case c : {Case{150.25, "150.25"}, Case{0.0, "0"}, Case{0.1, "0.1"}, Case{-3.5, "-3.5"},
                   Case{1e-5, "1e-05"}, Case{195.5, "195.5"},
                   Case{std::numeric_limits<double>::infinity(), "Infinity"}}) {
        EXPECT_EQ(format_double(c.value), c.text);
    }
}

}  // namespace
}  // namespace tavrik::tws
