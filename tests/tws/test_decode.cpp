// Incoming messages: every reference vector decodes completely (nothing
// missing, nothing left over), key fields land where they belong, and
// malformed messages fail with a message naming the field.

#include <gtest/gtest.h>

#include <random>

#include "core/ibkr/tws/framing.h"
#include "core/ibkr/tws/incoming.h"
#include "tests/tws/decode_as.h"
#include "tests/tws/vectors.h"
#include "tests/tws/wire_text.h"

namespace tavrik::tws {
namespace {

using testing::decode_as;
using testing::wire;


// The name becomes the last part of the test's name, so gtest needs it unique, non-empty and free
// of spaces or punctuation. The vector stays in '|'-text here and is turned into wire bytes inside
// the test.
struct VectorCase {
    const char* name;
    std::string_view vector;
    std::size_t alternative;  // index in Incoming
};

// Asks the variant itself where T sits, so the table names types and stays right when the
// alternatives of Incoming are reordered or new ones are put between them.
template <typename T>
constexpr std::size_t index_of() {
    return Incoming(T{}).index();
}

class EveryVector : public ::testing::TestWithParam<VectorCase> {};

// The reader is kept outside decode_message so that its position can be checked afterwards. A
// decoder that stopped a few fields early would still return a good-looking record of the right
// kind; only the count of fields left would give it away.
TEST_P(EveryVector, DecodesWithNothingMissingAndNothingLeftOver) {
    std::string payload = wire(GetParam().vector);
    FieldReader reader(payload);
    auto message = decode_message(reader);
    ASSERT_TRUE(message.ok()) << message.error().message;
    EXPECT_EQ(message->index(), GetParam().alternative);
    EXPECT_EQ(reader.fields_left(), 0u);
    EXPECT_TRUE(reader.at_end());
}

// These rows check kind and completeness only; the values of the fields are compared in the tests
// further down. Several rows may share a kind: ids 49 and 109 both give CurrentTime, and a kind
// with optional content has a row for each shape, such as the pnl row whose last figure is the
// largest double. A new row needs the '|' after its last field too, because a payload without a
// closing terminator is refused.
INSTANTIATE_TEST_SUITE_P(
    Reference, EveryVector,
    ::testing::Values(
        VectorCase{"nextValidId", "9|1|43|", index_of<NextValidId>()},
        VectorCase{"managedAccounts", "15|1|DU1234567,DU7654321|", index_of<ManagedAccounts>()},
        VectorCase{"currentTime", "49|1|1678890000|", index_of<CurrentTime>()},
        VectorCase{"currentTimeInMillis", "109|1678890000123|", index_of<CurrentTime>()},
        VectorCase{"farmNotice", "4|-1|2104|Market data farm connection is OK:usfarm||1736951400123|", index_of<Notice>()},
        VectorCase{"cancelConfirm", "4|41|202|Order Canceled - reason:||1736951460000|", index_of<Notice>()},
        VectorCase{"duplicateClientId",
                   "4|-1|326|Unable to connect as the client id is already in use. Retry with a unique client id.||"
                   "1736951400123|",
                   index_of<Notice>()},
        VectorCase{"noSecurity", "4|9003|200|No security definition has been found for the request||1736951400456|",
                   index_of<Notice>()},
        VectorCase{"statusWorking", "3|13|PreSubmitted|0|100|0|1376327563|0|0|100||0|", index_of<OrderStatus>()},
        VectorCase{"statusFilled", "3|13|Filled|100|0|196.52|1376327563|0|196.52|100||0|", index_of<OrderStatus>()},
        VectorCase{"statusCancelled", "3|41|Cancelled|0|100|0|71270927|0|0|100||0|", index_of<OrderStatus>()},
        VectorCase{"openOrderEnd", "53|1|", index_of<OpenOrderEnd>()},
        VectorCase{"position", "61|3|DU1234567|76792991|TSLA|STK||0.0|||NASDAQ|USD|TSLA|NMS|500|196.77|",
                   index_of<Position>()},
        VectorCase{"positionEnd", "62|1|", index_of<PositionEnd>()},
        VectorCase{"summaryMoney", "63|1|9001|DU1234567|NetLiquidation|1012345.67|USD|", index_of<AccountSummaryRow>()},
        VectorCase{"summaryText", "63|1|9000|DU1234567|AccountType|FA||", index_of<AccountSummaryRow>()},
        VectorCase{"summaryEnd", "64|1|9001|", index_of<AccountSummaryEnd>()},
        VectorCase{"pnl", "94|9004|0.1|0.2|0.3|", index_of<PnL>()},
        VectorCase{"pnlUnsetRealized", "94|9004|-123.45|456.78|1.7976931348623157E308|", index_of<PnL>()},
        VectorCase{"symbolSamples",
                   "79|9002|2|265598|AAPL|STK|NASDAQ|USD|2|OPT|WAR|Apple Inc.|AAPL123|276821|MSFT|STK|NASDAQ|USD|1|"
                   "OPT|Microsoft Corporation|MSFT456|",
                   index_of<SymbolSamples>()},
        VectorCase{"contractDataEnd", "52|1|9003|", index_of<ContractDataEnd>()},
        VectorCase{"execDetailsEnd", "55|1|9005|", index_of<ExecDetailsEnd>()},
        VectorCase{"commissionReport",
                   "59|1|00025b46.63f8f39c.01.01|1.0|USD|1.7976931348623157E308|1.7976931348623157E308||",
                   index_of<CommissionReport>()},
        VectorCase{"orderBound", "100|1376327563|0|-5|", index_of<OrderBound>()},
        VectorCase{"openOrderMarket", vectors::kOpenOrderMarket, index_of<OpenOrder>()},
        VectorCase{"openOrderAlgoCondition", vectors::kOpenOrderAlgoCondition, index_of<OpenOrder>()},
        VectorCase{"execDetails", vectors::kExecDetailsFill, index_of<Execution>()},
        VectorCase{"contractData", vectors::kContractDataTsla, index_of<ContractDataMessage>()},
        // Market data, as logged from live TWS traffic.
        VectorCase{"loggedMarketDataType", "58|1|9004|1|", index_of<MarketDataType>()},
        VectorCase{"loggedTickReqParams", "81|9004|0.01|9c0001|3|", index_of<TickReqParams>()},
        VectorCase{"loggedTickStringTime", "46|6|9004|45|1744742860|", index_of<TickString>()},
        VectorCase{"loggedTickPriceLast", "1|6|9004|4|252.50|1|0|", index_of<TickPrice>()},
        VectorCase{"loggedTickGenericHalted", "45|6|9004|49|0.0|", index_of<TickGeneric>()},
        VectorCase{"loggedTickSizeVolume", "2|6|9004|8|663944|", index_of<TickSize>()},
        VectorCase{"loggedTickPriceHigh", "1|6|9004|6|258.75|0|0|", index_of<TickPrice>()},
        VectorCase{"loggedCancelUnknown", "4|9003|300|Can't find EId with tickerId:9003||1744742860093|",
                   index_of<Notice>()},
        // Market data, constructed.
        VectorCase{"tickPriceBid", "1|6|9101|1|189.20|300|1|", index_of<TickPrice>()},
        VectorCase{"tickSizeAsk", "2|6|9101|3|200|", index_of<TickSize>()},
        VectorCase{"marketDataTypeDelayed", "58|1|9101|3|", index_of<MarketDataType>()},
        VectorCase{"tickReqParams", "81|9101|0.01|9c0001|3|", index_of<TickReqParams>()},
        VectorCase{"tickPriceDelayedBid", "1|6|9101|66|189.20|300|0|", index_of<TickPrice>()},
        VectorCase{"tickSnapshotEnd", "57|1|9101|", index_of<TickSnapshotEnd>()},
        VectorCase{"delayedNotice",
                   "4|9101|10167|Requested market data is not subscribed. Displaying delayed market data.||"
                   "1736951400456|",
                   index_of<Notice>()}),
    [](const auto& info) { return std::string(info.param.name); });

// The delta-neutral type in this vector is the word None, not an empty field, and that word is
// enough to bring an 8-field block with it. Besides the values compared here, decode_as checks
// that no field is left over, which would show a block that was skipped by mistake.
TEST(OpenOrderDecoding, MarketOrderWithDeltaNeutralPlaceholderBlock) {
    auto o = decode_as<OpenOrder>(vectors::kOpenOrderMarket);
    EXPECT_EQ(o.order_id, 13);
    EXPECT_EQ(o.contract.con_id, 76792991);
    EXPECT_EQ(o.contract.symbol, "TSLA");
    EXPECT_EQ(o.contract.right, "?");
    EXPECT_EQ(o.contract.exchange, "SMART");
    EXPECT_EQ(o.contract.trading_class, "NMS");
    EXPECT_EQ(o.order.action, "BUY");
    EXPECT_EQ(o.order.total_quantity, Decimal::from_int(100));
    EXPECT_EQ(o.order.order_type, "MKT");
    EXPECT_EQ(o.order.lmt_price, 0.0);
    EXPECT_EQ(o.order.tif, "DAY");
    EXPECT_EQ(o.order.account, "DU1234567");
    EXPECT_EQ(o.order.client_id, 100);
    EXPECT_EQ(o.order.perm_id, 1376327563);
    EXPECT_EQ(o.order.parent_id, 0);
    // A price that was never set must come out as no value, since a number would be taken for a
    // real price. The limit price above is different: for this market order it is a plain 0.0.
    EXPECT_FALSE(o.order.trail_stop_price.has_value());
    EXPECT_EQ(o.state.status, "PreSubmitted");
    EXPECT_FALSE(o.state.commission_and_fees.has_value());
    EXPECT_FALSE(o.order.include_overnight);
}

// Only a few plain fields are compared. That the algo parameters and the condition were read to
// their end rests on decode_as finding nothing left over.
TEST(OpenOrderDecoding, LimitOrderWithAlgoParametersAndPriceCondition) {
    auto o = decode_as<OpenOrder>(vectors::kOpenOrderAlgoCondition);
    EXPECT_EQ(o.order_id, 14);
    EXPECT_EQ(o.order.order_type, "LMT");
    EXPECT_EQ(o.order.lmt_price, 195.5);
    EXPECT_EQ(o.order.tif, "GTC");
    EXPECT_EQ(o.state.status, "Submitted");
}

TEST(OpenOrderDecoding, ShiftedLayoutIsCaughtNotSilentlyMisread) {
    // With the "None" delta-neutral type emptied, the 8-field block is not
    // expected any more and every later field shifts by 8: a count then lands
    // on a sentinel, and the message is refused instead of showing wrong values.
    std::string vector(vectors::kOpenOrderMarket);
    // Six characters give way to two, so the field is still there but empty and the number of
    // fields does not change. If the vector ever lost its |None|, find would return npos and
    // replace would throw, so the test cannot pass on an unchanged vector.
    vector.replace(vector.find("|None|"), 6, "||");
    auto message = decode_message(wire(vector));
    ASSERT_FALSE(message.ok());
    // Asking for the field's name proves that the refusal came from the count that met a wrong
    // value, not from some other error in the message.
    EXPECT_NE(message.error().message.find("orderAllocationsCount"), std::string::npos) << message.error().message;
}

TEST(ExecDetailsDecoding, LiveFill) {
    auto e = decode_as<Execution>(vectors::kExecDetailsFill);
    // A request id of -1 marks a fill that TWS sent on its own, not in answer to a request.
    EXPECT_EQ(e.req_id, -1);
    EXPECT_EQ(e.order_id, 13);
    EXPECT_EQ(e.exec_id, "00025b46.63f8f39c.01.01");
    // The time stays the text that was sent, with both spaces between date and time, so code that
    // parses it must allow for them.
    EXPECT_EQ(e.time, "20230224  12:04:56");
    EXPECT_EQ(e.side, "BOT");
    EXPECT_EQ(e.shares, Decimal::from_int(100));
    EXPECT_EQ(e.price, 196.52);
    EXPECT_EQ(e.perm_id, 1376327563);
    EXPECT_EQ(e.client_id, 100);
    EXPECT_EQ(e.cum_qty, Decimal::from_int(100));
    EXPECT_FALSE(e.ev_multiplier.has_value());
    EXPECT_EQ(e.last_liquidity, 2);
}

TEST(ContractDataDecoding, StockDetails) {
    auto m = decode_as<ContractDataMessage>(vectors::kContractDataTsla);
    const ContractDetails& d = m.details;
    EXPECT_EQ(m.req_id, 9001);
    EXPECT_EQ(d.contract.symbol, "TSLA");
    EXPECT_EQ(d.contract.con_id, 76792991);
    EXPECT_EQ(d.contract.exchange, "SMART");
    EXPECT_EQ(d.contract.primary_exchange, "NASDAQ");
    EXPECT_EQ(d.contract.currency, "USD");
    EXPECT_EQ(d.contract.multiplier, "");
    EXPECT_EQ(d.min_tick, 0.01);
    EXPECT_EQ(d.long_name, "TESLA INC");
    // The comma belongs to the text. Only the field terminator separates fields, so an industry
    // name like this must arrive in one piece.
    EXPECT_EQ(d.industry, "Consumer, Cyclical");
    EXPECT_EQ(d.time_zone_id, "US/Eastern");
    // The size is asserted before the entries are read, because indexing past the end of a vector
    // is undefined. The same goes for the list of security ids below.
    ASSERT_EQ(d.trading_hours.size(), 6u);
    EXPECT_EQ(d.trading_hours[0], "20221229:0400-20221229:2000");
    // A closed day keeps its own entry instead of being dropped, so the index still counts days:
    // entry 0 is 29 December and entry 2 is 31 December.
    EXPECT_EQ(d.trading_hours[2], "20221231:CLOSED");
    ASSERT_EQ(d.sec_id_list.size(), 1u);
    // The extra parentheses keep the macro from taking the comma inside the braces as the start of
    // another argument.
    EXPECT_EQ(d.sec_id_list[0], (TagValue{"ISIN", "US88160R1014"}));
    EXPECT_EQ(d.stock_type, "COMMON");
    EXPECT_EQ(d.suggested_size_increment, Decimal::from_int(100));
    EXPECT_TRUE(d.ineligibility_reasons.empty());
}

TEST(SmallMessageDecoding, FieldsLandWhereTheyBelong) {
    EXPECT_EQ(decode_as<NextValidId>("9|1|43|").order_id, 43);
    // Empty names in the comma list are dropped, wherever they stand: the trailing comma in
    // "DU111," adds no account, and "DU1,,U2" gives two accounts, not three.
    EXPECT_EQ(decode_as<ManagedAccounts>("15|1|DU111,|").accounts, (std::vector<std::string>{"DU111"}));
    EXPECT_EQ(decode_as<ManagedAccounts>("15|1|DU1,,U2|").accounts, (std::vector<std::string>{"DU1", "U2"}));
    // Message 49 carries whole seconds while the record holds milliseconds, so 1678890000 becomes
    // 1678890000000.
    EXPECT_EQ(decode_as<CurrentTime>("49|1|1678890000|").epoch_ms, 1678890000000);

    // This message has no version field: the order id 13 follows the message id 3 directly, unlike
    // in message 9 above, where a 1 stands between them.
    auto status = decode_as<OrderStatus>("3|13|Filled|100|0|196.52|1376327563|0|196.52|100||0|");
    EXPECT_EQ(status.order_id, 13);
    EXPECT_EQ(status.status, "Filled");
    EXPECT_EQ(status.filled, Decimal::from_int(100));
    EXPECT_EQ(status.remaining, Decimal::from_int(0));
    EXPECT_EQ(status.avg_fill_price, 196.52);
    EXPECT_EQ(status.client_id, 100);

    // The negative quantity is a short position and must keep its sign. The empty fields between
    // STK and NASDAQ count as fields too; skipping one would put the wrong text into the exchange.
    auto position = decode_as<Position>("61|3|DU1234567|76792991|TSLA|STK||0.0|||NASDAQ|USD|TSLA|NMS|-500|196.77|");
    EXPECT_EQ(position.account, "DU1234567");
    EXPECT_EQ(position.contract.con_id, 76792991);
    EXPECT_EQ(position.contract.exchange, "NASDAQ");
    EXPECT_EQ(position.position, Decimal::from_int(-500));
    EXPECT_EQ(position.avg_cost, 196.77);

    // Comparing the whole record also covers the empty last field: a text value such as FA has no
    // currency, and that must read as an empty string, not as an error.
    EXPECT_EQ(decode_as<AccountSummaryRow>("63|1|9000|DU1234567|AccountType|FA||"),
              (AccountSummaryRow{9000, "DU1234567", "AccountType", "FA", ""}));

    // The largest double stands for a figure that does not apply, so the realised profit becomes
    // nullopt while the two real figures pass through unchanged.
    EXPECT_EQ(decode_as<PnL>("94|9004|-123.45|456.78|1.7976931348623157E308|"),
              (PnL{9004, -123.45, 456.78, std::nullopt}));

    auto report = decode_as<CommissionReport>(
        "59|1|00025b46.63f8f39c.01.01|1.0|USD|1.7976931348623157E308|1.7976931348623157E308||");
    EXPECT_EQ(report.commission, 1.0);
    EXPECT_FALSE(report.realized_pnl.has_value());
    EXPECT_EQ(report.yield_redemption_date, 0);

    EXPECT_EQ(decode_as<OrderBound>("100|1376327563|0|-5|"), (OrderBound{1376327563, 0, -5}));
}

// A closing execution's report carries the profit it realised; an opening
// one's carries TWS's "not applicable" (the largest double), which is no
// figure, nor is an empty field.
TEST(SmallMessageDecoding, CommissionReportRealisedProfitOrNone) {
    // Each row gives a report and what must come of its last three fields. The row with 0.0 guards
    // the line between two cases that are easily mixed up: a profit of exactly zero is a figure
    // and must stay one, while the largest double and the empty field must both give nullopt. An
    // empty redemption date reads as 0, not as a missing value.
    struct Case {
        const char* wire;
        std::optional<double> realized_pnl;
        int yield_redemption_date;
    } cases[] = {
        {"59|1|00025b46.63f8f39c.01.01|1.0|USD|1.7976931348623157E308|1.7976931348623157E308||", std::nullopt, 0},
        {"59|1|0000e9b5.6555a859.02.01|1.0|USD|8.23|1.7976931348623157E308||", 8.23, 0},
        {"59|1|0000e9b5.6555a859.03.01|1.02|USD|-120.5|1.7976931348623157E308|20250117|", -120.5, 20250117},
        {"59|1|0000e9b5.6555a859.04.01|1.0|USD||||", std::nullopt, 0},
        {"59|1|0000e9b5.6555a859.05.01|1.0|USD|0.0|1.7976931348623157E308||", 0.0, 0},
    };
    for (const Case& c : cases) {
        const auto report = decode_as<CommissionReport>(c.wire);
        EXPECT_EQ(report.realized_pnl, c.realized_pnl) << c.wire;
        // No row carries a real yield: it is the largest double in four of them and empty in the
        // other, and both forms must read as no value.
        EXPECT_FALSE(report.yield.has_value()) << c.wire;
        EXPECT_EQ(report.yield_redemption_date, c.yield_redemption_date) << c.wire;
    }
}

// Each contract brings its own count of derivative types, and the count decides where the list
// ends. For AAPL the 2 takes in OPT and WAR, so the next field is the description; for MSFT the 1
// takes in OPT alone. A count off by one would move a description into the list or a type into the
// description, and shift every contract after it.
TEST(SmallMessageDecoding, SymbolSamplesWithDerivativeLists) {
    auto samples = decode_as<SymbolSamples>(
        "79|9002|2|265598|AAPL|STK|NASDAQ|USD|2|OPT|WAR|Apple Inc.|AAPL123|276821|MSFT|STK|NASDAQ|USD|1|OPT|"
        "Microsoft Corporation|MSFT456|");
    ASSERT_EQ(samples.descriptions.size(), 2u);
    EXPECT_EQ(samples.descriptions[0],
              (ContractDescription{265598, "AAPL", "STK", "NASDAQ", "USD", {"OPT", "WAR"}, "Apple Inc.", "AAPL123"}));
    EXPECT_EQ(samples.descriptions[1].derivative_sec_types, (std::vector<std::string>{"OPT"}));
    EXPECT_EQ(samples.descriptions[1].description, "Microsoft Corporation");
}

TEST(SmallMessageDecoding, ErrorTextEscapesBecomeUtf8) {
    auto notice = decode_as<Notice>("4|7|201|Order rejected - reason: caf\\u00e9 \\ud83d\\ude00 \\uzzzz||1736951400123|");
    EXPECT_EQ(notice.id, 7);
    EXPECT_EQ(notice.code, 201);
    EXPECT_EQ(notice.message, "Order rejected - reason: caf\xc3\xa9 \xf0\x9f\x98\x80 \\uzzzz");
    EXPECT_EQ(notice.time_ms, 1736951400123);
    EXPECT_TRUE(notice.is_failure());
}

TEST(NoticeClasses, CodesAreSortedIntoNoticesWarningsAndFailures) {
    struct Case {
        int code;
        NoticeClass expected;
    };
    // The codes are chosen to lie close together where the class changes, since the 2100s are not
    // one plain range: 2104 and 2158 are Info, yet 2109 and 2137 between them are Warning. 2169 is
    // still a Warning and 2170 already a Failure. Likewise 202 is an OrderEvent right after the
    // failures 200 and 201.
    for (Case c : {Case{2104, NoticeClass::Info}, Case{2158, NoticeClass::Info}, Case{2103, NoticeClass::Info},
                   Case{2109, NoticeClass::Warning}, Case{2137, NoticeClass::Warning}, Case{2169, NoticeClass::Warning},
                   Case{399, NoticeClass::Warning}, Case{1100, NoticeClass::System}, Case{1102, NoticeClass::System},
                   Case{202, NoticeClass::OrderEvent}, Case{200, NoticeClass::Failure}, Case{201, NoticeClass::Failure},
                   Case{326, NoticeClass::Failure}, Case{10147, NoticeClass::Failure}, Case{2170, NoticeClass::Failure}}) {
        EXPECT_EQ(classify_error_code(c.code), c.expected) << c.code;
    }
}

TEST(MarketDataDecoding, FieldsLandWhereTheyBelong) {
    // The 6 after the message id is a version and does not reach the record. The rest follows in
    // order: request 9101, tick type 1 for the bid, price 189.20, size 300 and a closing 1.
    EXPECT_EQ(decode_as<TickPrice>("1|6|9101|1|189.20|300|1|"),
              (TickPrice{9101, tick::kBid, 189.20, Decimal::from_int(300), 1}));
    EXPECT_EQ(decode_as<TickPrice>("1|6|9004|4|252.50|1|0|"),
              (TickPrice{9004, tick::kLast, 252.5, Decimal::from_int(1), 0}));
    // Delayed ticks have type numbers of their own: a delayed bid is 66 where a live one is 1. The
    // decoder keeps the number that was sent and does not fold the two together.
    EXPECT_EQ(decode_as<TickPrice>("1|6|9101|66|189.20|300|0|").tick_type, tick::kDelayedBid);
    // -1: no value right now; a size sentinel reads as unset.
    EXPECT_EQ(decode_as<TickPrice>("1|6|9101|2|-1|2147483647|0|"),
              (TickPrice{9101, tick::kAsk, -1.0, Decimal(), 0}));
    EXPECT_EQ(decode_as<TickSize>("2|6|9101|3|200|"), (TickSize{9101, tick::kAskSize, Decimal::from_int(200)}));
    EXPECT_EQ(decode_as<TickSize>("2|6|9004|8|663944|"), (TickSize{9004, tick::kVolume, Decimal::from_int(663944)}));
    // The value of a string tick stays text even when it is all digits; turning it into a time is
    // left to whoever reads the record.
    EXPECT_EQ(decode_as<TickString>("46|6|9004|45|1744742860|"), (TickString{9004, 45, "1744742860"}));
    EXPECT_EQ(decode_as<TickGeneric>("45|6|9004|49|0.0|"), (TickGeneric{9004, 49, 0.0}));
    EXPECT_EQ(decode_as<MarketDataType>("58|1|9101|3|"), (MarketDataType{9101, market_data_type::kDelayed}));
    // Message 81 has no version field, so the request id comes straight after the message id. The
    // increment is a number, but 9c0001 must stay text.
    EXPECT_EQ(decode_as<TickReqParams>("81|9101|0.01|9c0001|3|"), (TickReqParams{9101, 0.01, "9c0001", 3}));
    EXPECT_EQ(decode_as<TickSnapshotEnd>("57|1|9101|").req_id, 9101);
    auto notice = decode_as<Notice>(
        "4|9101|10167|Requested market data is not subscribed. Displaying delayed market data.||1736951400456|");
    EXPECT_EQ(notice.id, 9101);
    EXPECT_EQ(notice.code, 10167);
}

// The first four bytes of a frame are the payload's length, highest byte first. In the first row
// 0x18 is 24, which is the length of "1|6|9101|1|189.20|300|1|" with each bar counted as one zero
// byte.
TEST(MarketDataDecoding, FramedReferenceBytesCutAndDecode) {
    struct Case {
        std::string_view hex;
        std::string_view vector;
    };
    const Case cases[] = {
        {"00 00 00 18 31 00 36 00 39 31 30 31 00 31 00 31 38 39 2E 32 30 00 33 30 30 00 31 00",
         "1|6|9101|1|189.20|300|1|"},
        {"00 00 00 0F 32 00 36 00 39 31 30 31 00 33 00 32 30 30 00", "2|6|9101|3|200|"},
        {"00 00 00 0C 35 38 00 31 00 39 31 30 31 00 33 00", "58|1|9101|3|"},
        {"00 00 00 16 38 31 00 39 31 30 31 00 30 2E 30 31 00 39 63 30 30 30 31 00 33 00", "81|9101|0.01|9c0001|3|"},
    };
    // All frames are joined and handed over at once, so the buffer has to find each boundary from
    // the length alone and give the messages back in the order they came.
    std::string stream;
    for (const Case& c : cases) stream += testing::from_hex(c.hex);
    FrameBuffer buffer(1 << 24);
    buffer.append(stream);
    for (const Case& c : cases) {
        auto frame = buffer.next();
        // next() can succeed and still hold nothing when no whole frame is there yet, so both
        // layers are checked before the double dereference below.
        ASSERT_TRUE(frame.ok() && *frame) << c.vector;
        EXPECT_EQ(testing::readable(**frame), c.vector);
        EXPECT_TRUE(decode_message(**frame).ok()) << c.vector;
    }
}

// The vectors fail in two ways: some lack their last field, others have text where a number
// belongs. Note that 3OO is a three followed by two capital letters O, so a parser that stopped at
// the first bad character would wrongly read a size of 3.
TEST(MarketDataDecoding, ShortOrMalformedTicksAreRefused) {
    for (std::string_view vector : {"1|6|9101|1|189.20|300|", "1|6|9101|1|x|300|1|", "1|6|9101|1|189.20|3OO|1|",
                                    "2|6|9101|3|", "58|1|9101|", "81|9101|0.01|9c0001|", "45|6|9004|49|halted|"}) {
        EXPECT_FALSE(decode_message(wire(vector)).ok()) << vector;
    }
}

TEST(MarketDataErrors, WhichCodesEndARequest) {
    struct Case {
        int code;
        int requested_type;
        bool ends;
    };
    // Code 10089 is listed with both outcomes: it ends a request for live data (type 1), but not
    // one for types 3 and 4, which can still be served with delayed data. This is why the function
    // needs the requested type as well as the code.
    for (Case c : {Case{10167, 3, false}, Case{10090, 1, false}, Case{10089, 3, false}, Case{10089, 4, false},
                   Case{10089, 1, true}, Case{2104, 3, false}, Case{2119, 3, false}, Case{2150, 1, false},
                   Case{354, 1, true}, Case{10168, 3, true}, Case{10197, 3, true}, Case{200, 3, true},
                   Case{101, 3, true}, Case{322, 3, true}}) {
        EXPECT_EQ(ends_market_data(c.code, c.requested_type), c.ends) << c.code << " with type " << c.requested_type;
    }
}

// The first field is a message id, so 201 here has nothing to do with the error code 201 used
// above. Ids without a decoder must give Unhandled, however many fields follow, even none; an
// error would make a harmless message look like a broken stream.
TEST(UnknownMessages, AreSkippedWholeNotRejected) {
    for (std::string_view vector : {"14|1|9001|1|news|NYSE|", "106|9|x|", "201|", "77|1|"}) {
        auto message = decode_message(wire(vector));
        ASSERT_TRUE(message.ok()) << vector;
        EXPECT_TRUE(std::holds_alternative<Unhandled>(*message)) << vector;
    }
}

// The payload is an owned string already in wire form, unlike the '|'-text of VectorCase, because
// rows build theirs with wire() or by cutting a message, and a view of such a temporary would
// dangle.
struct MalformedCase {
    const char* name;
    std::string payload;
    std::string expected_text;  // part of the error message
};

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, FailsWithAMessageNamingTheField) {
    auto message = decode_message(GetParam().payload);
    ASSERT_FALSE(message.ok());
    EXPECT_EQ(message.error().code, ErrorCode::Protocol);
    EXPECT_NE(message.error().message.find(GetParam().expected_text), std::string::npos) << message.error().message;
}

// An openOrder cut after `keep` fields (each still terminated).
std::string truncated_open_order(std::size_t keep) {
    std::string payload = wire(vectors::kOpenOrderMarket);
    std::size_t at = 0;
    // Each step moves past one terminator, so a keep of 60 leaves fields 0 to 59 and the error
    // must name field 60 as the first one missing. Keep must not exceed the number of fields: past
    // the last terminator find returns npos, and npos + 1 wraps round to 0.
    for (std::size_t i = 0; i < keep; ++i) at = payload.find('\0', at) + 1;
    return payload.substr(0, at);
}

// Fields are counted from zero with the message id as field 0, so "9|1|" has fields 0 and 1 and
// lacks field 2. Out-of-range numbers are refused, not wrapped: 99999999999 does not fit 32 bits,
// and 16788767929919000 seconds would overflow 64 bits once multiplied by 1000. Counts must be
// refused when negative or far larger than the fields that follow could fill.
INSTANTIATE_TEST_SUITE_P(
    Messages, Malformed,
    ::testing::Values(
        MalformedCase{"empty", "", "does not end with a field terminator"},
        MalformedCase{"unterminated", wire("9|1|43"), "does not end with a field terminator"},
        MalformedCase{"idNotNumber", wire("x9|1|43|"), "field 0 (msgId)"},
        MalformedCase{"tooFewFields", wire("9|1|"), "field 2 (orderId): missing"},
        MalformedCase{"statusTooShort", wire("3|13|Filled|100|0|196.52|"), "malformed orderStatus"},
        MalformedCase{"nonNumericInt", wire("9|1|4x3|"), "'4x3' is not a 32-bit integer"},
        MalformedCase{"intOutOfRange", wire("9|1|99999999999|"), "not a 32-bit integer"},
        MalformedCase{"timeOutOfRange", wire("49|1|16788767929919000|"), "field 2 (time): 16788767929919000 seconds"},
        MalformedCase{"nonNumericDouble", wire("94|9004|abc|0|0|"), "field 2 (dailyPnL)"},
        MalformedCase{"badDecimal", wire("3|13|Filled|1O0|0|196.52|1|0|196.52|100||0|"), "not a decimal number"},
        MalformedCase{"negativeCount", wire("79|9002|-1|"), "count -1"},
        MalformedCase{"hugeCount", wire("79|9002|2000000000|1|A|"), "count 2000000000"},
        MalformedCase{"openOrderCutShort", truncated_open_order(60), "malformed openOrder message (id 5): field 60"},
        MalformedCase{"openOrderCutAtEnd", truncated_open_order(155), "field 155 (imbalanceOnly): missing"},
        MalformedCase{"unknownCondition",
                      [] {
                          std::string v(vectors::kOpenOrderAlgoCondition);
                          // Only the second number, the condition's type, changes from 1 to 9. The
                          // long pattern ties the change to the condition, as a short one like
                          // |1|1| could match earlier in the message. Both texts have 15
                          // characters, so nothing else moves.
                          v.replace(v.find("|1|1|a|1|200.0|"), 15, "|1|9|a|1|200.0|");
                          return wire(v);
                      }(),
                      "unknown condition type 9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MalformedInput, EveryStrictPrefixOfAMessageIsRefused) {
    // Each decoder reads its whole layout, so any message cut short (inside a
    // field or at a field boundary) must fail, never yield a partial record.
    for (std::string_view vector : {vectors::kOpenOrderMarket, vectors::kOpenOrderAlgoCondition,
                                    vectors::kExecDetailsFill, vectors::kContractDataTsla}) {
        std::string payload = wire(vector);
        // Starts with the empty payload and stops one byte short of the whole, since the full
        // message is valid and would break the expectation.
        for (std::size_t cut = 0; cut < payload.size(); ++cut) {
            auto message = decode_message(std::string_view(payload).substr(0, cut));
            EXPECT_FALSE(message.ok()) << "cut at " << cut << " of " << vector.substr(0, 12);
        }
    }
}

TEST(MalformedInput, CorruptedBytesGiveARecordOrAnErrorNeverACrash) {
    // The seed is fixed and the standard defines what mt19937 yields, so a round that fails will
    // fail again in the next run.
    std::mt19937 random(20250115);
    const std::string payload = wire(vectors::kOpenOrderAlgoCondition);
    // The zero byte matters most: it ends a field early and shifts all that follow. In wire form
    // '|' is an ordinary character, so it tests stray text, and \xff is a byte that no valid UTF-8
    // contains. The elements are single bytes, so sizeof below is also their number.
    const char replacements[] = {'\0', '9', '-', 'x', '.', '|', '\xff'};
    for (int round = 0; round < 3000; ++round) {
        std::string corrupted = payload;
        // Changes one to four bytes, going round in turn: round 0 changes one, round 3 four and
        // round 4 one again. Every round starts from a fresh copy, so damage does not add up.
        for (int flips = 1 + round % 4; flips > 0; --flips) {
            corrupted[random() % corrupted.size()] = replacements[random() % sizeof replacements];
        }
        auto message = decode_message(corrupted);
        // Success is accepted too, because a changed digit can still make a valid message. What
        // counts is that the call returns and that an error has a text to show.
        if (!message.ok()) {
            EXPECT_FALSE(message.error().message.empty());
        }
    }
}

// The hello has no message id, so its shape has to identify it: exactly two fields, the first a
// number. The three refusals each break one part of that: one field, three fields, and two fields
// with a version that is not a number. The time is kept as sent, including a zone name with spaces
// in it.
TEST(ServerHello, OnlyATwoFieldFrameIsTheHello) {
    auto hello = decode_server_hello(wire("200|20250115 09:30:00 China Standard Time|"));
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(hello->version, 200);
    EXPECT_EQ(hello->connection_time, "20250115 09:30:00 China Standard Time");
    EXPECT_FALSE(decode_server_hello(wire("200|")).has_value());
    EXPECT_FALSE(decode_server_hello(wire("15|1|DU1|")).has_value());
    EXPECT_FALSE(decode_server_hello(wire("abc|x|")).has_value());
}

}  // namespace
}  // namespace tavrik::tws
