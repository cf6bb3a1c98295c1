// Decoding of pushed DXtrade envelopes into typed messages and broker events.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dxtrade/short_locate_convert.h"
#include "core/dxtrade/price_scanner.h"
#include "core/dxtrade/trade_tape.h"
#include "core/dxtrade/types.h"
#include "core/state.h"

#include <fmt/format.h>

namespace tavrik::dxtrade {
namespace {

// Takes envelope texts through the decoding chain and checks each stage: parse_envelope() gives an
// envelope, into_message() a typed DxTradeMessage, and into_broker_events() the events that the
// application state applies. A known type whose body does not fit becomes Unknown and yields no
// events. QUOTE and TRADE texts can also be read directly into prices, and those tests run the
// general JSON reader on the same text and demand the same outcome. The helpers decode(),
// decode_as() and events_of() wrap the chain; on a mismatch they record a test failure and carry
// on with an empty value.
DxTradeMessage decode(const std::string& text) {
    Result<WsEnvelope> envelope = parse_envelope(text);
    EXPECT_TRUE(envelope.ok()) << text << ": " << (envelope.ok() ? "" : envelope.error().display());
    if (!envelope.ok()) return msg::Unknown{};
    return into_message(std::move(*envelope));
}

// EXPECT is used because ASSERT returns without a value and so works only in void functions. On a
// wrong variant the caller gets a default T, so tests that index into its lists still need their
// own size check.
template <typename T>
T decode_as(const std::string& text) {
    DxTradeMessage m = decode(text);
    EXPECT_TRUE(std::holds_alternative<T>(m)) << text << " decoded as variant " << m.index();
    return std::holds_alternative<T>(m) ? std::get<T>(std::move(m)) : T{};
}

// An empty list is ambiguous here: it comes from an Unknown message, but also from a good one with
// nothing to report, such as a SUMMARY without a previous close. Tests that care check the variant
// too.
std::vector<BrokerEvent> events_of(const std::string& text) { return into_broker_events(decode(text)); }

// ---------------------------------------------------------------------------
// Every message type, and how a body of the wrong shape ends up.

struct TypeCase {
    // Shown by SCOPED_TRACE when a case fails, so it should tell the cases apart.
    const char* name;
    std::string text;
    size_t variant;  // index in DxTradeMessage
    size_t events;   // number of broker events
};

// These numbers repeat the order of the alternatives in DxTradeMessage. Inserting or moving an
// alternative there shifts the indexes, and this list must change with it.
constexpr size_t kAccounts = 0, kSwitched = 1, kMetrics = 2, kOrders = 3, kPositions = 4, kInstruments = 5,
                 kQuotes = 6, kTrades = 7, kSummaries = 8, kDestinations = 9, kLocateUpdate = 10, kLocateOrders = 11,
                 kUnknown = 12;

// Good and malformed bodies side by side, each with the variant and event count it must give. One
// bad element turns the whole message into Unknown, even when its neighbours are fine, as in the
// QUOTE whose second bid is text. Missing and null can differ: an absent availableAccounts is
// accepted, a null one is not. Event counts follow the type: ORDERS gives one event for the whole
// list, SHORT_LOCATE_ORDER one for each element, and QUOTE one for each element with a symbol,
// hence two events from three quotes.
std::vector<TypeCase> type_cases() {
    return {
        {"accounts", R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":"A1"},"availableAccounts":[{"id":"A1"},{"id":2}]}})",
         kAccounts, 1},
        {"accounts without list", R"({"type":"ACCOUNTS","body":{}})", kAccounts, 1},
        {"accounts list null", R"({"type":"ACCOUNTS","body":{"availableAccounts":null}})", kUnknown, 0},
        {"account without id", R"({"type":"ACCOUNTS","body":{"availableAccounts":[{"accountCode":"X"}]}})", kUnknown, 0},
        {"account paperMoney as text", R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":1,"paperMoney":"true"}}})",
         kUnknown, 0},
        {"switched", R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":"A2"}})", kSwitched, 1},
        {"switched, body a string", R"({"type":"ACCOUNT_SWITCHED","body":"A2"})", kSwitched, 1},
        {"metrics", R"({"type":"ACCOUNT_METRICS","accountId":"A1","body":{"allMetrics":{"equity":1000.5}}})", kMetrics,
         1},
        {"metrics without figures", R"({"type":"ACCOUNT_METRICS","body":{"allMetrics":null}})", kUnknown, 0},
        {"metrics with a text figure", R"({"type":"ACCOUNT_METRICS","body":{"allMetrics":{"equity":"NaN"}}})", kUnknown,
         0},
        {"metrics body not an object", R"({"type":"ACCOUNT_METRICS","body":[1]})", kUnknown, 0},
        {"orders", R"({"type":"ORDERS","body":[{"orderId":1},{"orderId":"2"}]})", kOrders, 1},
        {"orders, empty", R"({"type":"ORDERS","body":[]})", kOrders, 1},
        {"orders body an object", R"({"type":"ORDERS","body":{"orderId":1}})", kUnknown, 0},
        {"order version with fraction", R"({"type":"ORDERS","body":[{"orderId":1},{"version":3.5}]})", kUnknown, 0},
        {"positions", R"({"type":"POSITIONS","body":[{"uid":"p1","quantity":5,"extra":1}]})", kPositions, 1},
        {"position quantity NaN", R"({"type":"POSITIONS","body":[{"uid":"p1","quantity":"NaN"}]})", kUnknown, 0},
        {"positions body null", R"({"type":"POSITIONS"})", kUnknown, 0},
        {"instruments", R"({"type":"INSTRUMENTS","body":[{"id":7,"symbol":"AAPL"}]})", kInstruments, 1},
        {"instrument precision text", R"({"type":"INSTRUMENTS","body":[{"precision":"2"}]})", kUnknown, 0},
        {"quote", R"({"type":"QUOTE","body":[{"symbol":"A","bid":1},{"symbol":"B","ask":2},{"bid":3}]})", kQuotes, 2},
        {"quote bid NaN", R"({"type":"QUOTE","body":[{"symbol":"A","bid":1},{"symbol":"B","bid":"NaN"}]})", kUnknown, 0},
        {"quote date with fraction", R"({"type":"QUOTE","body":[{"symbol":"A","date":1.5}]})", kUnknown, 0},
        {"quote element not an object", R"({"type":"QUOTE","body":["A"]})", kUnknown, 0},
        {"trade", R"({"type":"TRADE","body":[{"symbol":"A","last":5.5,"volume":10,"lastDirection":-1}]})", kTrades, 1},
        {"trade volume text", R"({"type":"TRADE","body":[{"symbol":"A","volume":"10"}]})", kUnknown, 0},
        {"summary", R"({"type":"SUMMARY","body":[{"symbol":"A","dayHigh":5,"openInterest":3}]})", kSummaries, 0},
        {"summary with bad figure", R"({"type":"SUMMARY","body":[{"symbol":"A","dayHigh":"x"}]})", kUnknown, 0},
        {"destinations", R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":["LOC1","LOC2"]}})",
         kDestinations, 1},
        {"destinations missing", R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{}})", kDestinations, 1},
        {"destinations numbers", R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":[1]}})", kUnknown, 0},
        {"locate orders", R"({"type":"SHORT_LOCATE_ORDER","body":[{"orderId":1},{"orderId":2,"state":"EXPIRED"}]})",
         kLocateOrders, 2},
        {"locate order without id", R"({"type":"SHORT_LOCATE_ORDER","body":[{"state":"EXPIRED"}]})", kUnknown, 0},
        {"locate order null member", R"({"type":"SHORT_LOCATE_ORDER","body":[{"orderId":1,"symbol":null}]})", kUnknown,
         0},
        {"locate order null reject reason", R"({"type":"SHORT_LOCATE_ORDER","body":[{"orderId":1,"rejectReason":null}]})",
         kLocateOrders, 1},
        {"locate update", R"({"type":"SHORT_LOCATE_UPDATE","body":{"id":"L1"}})", kLocateUpdate, 1},
        {"locate quote", R"({"type":"SHORT_LOCATE_QUOTE","body":{"requestId":"L1"}})", kLocateUpdate, 1},
        {"locate status", R"({"type":"SHORT_LOCATE_STATUS","body":{"id":"L1","status":"FILLED"}})", kLocateUpdate, 1},
        {"locate request", R"({"type":"SHORT_LOCATE_REQUEST","body":{"id":"L1"}})", kLocateUpdate, 1},
        {"locate update without id", R"({"type":"SHORT_LOCATE_UPDATE","body":{"symbol":"A"}})", kUnknown, 0},
        {"locate update quantity text", R"({"type":"SHORT_LOCATE_UPDATE","body":{"id":"L1","quantity":"5"}})", kUnknown,
         0},
        {"unknown type", R"({"type":"NEWS","body":{"headline":"x"}})", kUnknown, 0},
        {"type in lower case", R"({"type":"quote","body":[{"symbol":"A"}]})", kUnknown, 0},
    };
}

TEST(DxTradeMessages, EveryTypeDecodesToItsVariantAndEvents) {
    for (const TypeCase& c : type_cases()) {
        SCOPED_TRACE(c.name);
        DxTradeMessage m = decode(c.text);
        // The index is read before the message is moved into into_broker_events() on the next
        // line. Both numbers are needed: a SUMMARY and an Unknown can each give zero events, and
        // only the variant separates them.
        EXPECT_EQ(m.index(), c.variant);
        EXPECT_EQ(into_broker_events(std::move(m)).size(), c.events);
    }
}

TEST(DxTradeMessages, FailedBodyKeepsTypeAndBodyInUnknown) {
    auto unknown = decode_as<msg::Unknown>(R"({"type":"QUOTE","body":[{"symbol":"B","bid":"NaN"}]})");
    EXPECT_EQ(unknown.type, "QUOTE");
    // The keys come out sorted, bid before symbol, although the text had them the other way round.
    // The body is kept as parsed JSON, not as the original characters.
    EXPECT_EQ(unknown.body.dump(), R"([{"bid":"NaN","symbol":"B"}])");
}

// ---------------------------------------------------------------------------
// QUOTE and TRADE envelopes are read straight into prices; whatever the text,
// the result must be the one of the general reader.

std::string summary_of(const DxTradeMessage& m) {
    // The variant index leads, so two messages of different types never read the same even when
    // both carry no prices.
    std::string out = std::to_string(m.index());
    // Writes one group per quote as symbol:bid/ask/last/time, with a dash for a value that is
    // absent. The first case below reads "6 AAPL:189.5/189.52/189.51/1700000000123", where 6 is
    // the index of Quotes. The dash keeps a missing price apart from a price of zero.
    auto add_quotes = [&](const std::vector<PriceQuote>& quotes) {
        for (const PriceQuote& q : quotes)
            out += fmt::format(" {}:{}/{}/{}/{}", q.symbol, q.bid ? fmt::format("{}", *q.bid) : "-",
                               q.ask ? fmt::format("{}", *q.ask) : "-", q.last ? fmt::format("{}", *q.last) : "-",
                               q.time ? std::to_string(*q.time) : "-");
    };
    if (auto* q = std::get_if<msg::Quotes>(&m)) add_quotes(q->quotes);
    if (auto* t = std::get_if<msg::Trades>(&m)) {
        add_quotes(t->quotes);
        // Trade sizes live in a list beside the quotes, so they are appended separately; a reader
        // that lost or shifted one would give a different text.
        for (const std::optional<int64_t>& size : t->sizes) out += " ×" + (size ? std::to_string(*size) : "-");
    }
    // Type and body are included, so a message that failed to decode must keep the same content
    // whichever reader handled it.
    if (auto* u = std::get_if<msg::Unknown>(&m)) out += " " + u->type + " " + u->body.dump();
    return out;
}

TEST(DxTradePriceReader, AgreesWithTheGeneralReader) {
    struct Case {
        const char* text;
        // True when parse_envelope() must fill prices by itself. False covers both a text passed
        // on to the general reader and one that is refused altogether.
        bool direct;  // taken by the direct reader
    };
    // The message type decides which fields are checked: a QUOTE with text in last or true in
    // volume is read directly, since it uses neither, while a fractional volume in a TRADE is left
    // to the general reader. The two large dates lie on either side of the int64 limit:
    // 9223372036854775807 is taken, one more is not. Unused fields may hold nested objects, but a
    // key repeated at any depth rules out the direct way.
    const Case cases[] = {
        {R"({"accountId":null,"type":"QUOTE","body":[{"symbol":"AAPL","bid":189.5,"ask":189.52,"markPrice":189.51,"date":1700000000123,"bidSize":100,"currency":"USD"}]})",
         true},
        {R"({"body":[{"symbol":"AAPL","bid":1,"ask":2}],"type":"QUOTE","accountId":"A1"})", true},
        {R"({"type":"TRADE","accountId":12345,"body":[{"symbol":"A","last":5.5,"volume":10,"quantity":1,"time":7,"lastDirection":-1}]})",
         true},
        {R"({"type":"QUOTE","body":[]})", true},
        {R"({"type":"QUOTE","body":[{"bid":1},{"symbol":null,"ask":2},{"symbol":"B\u00e9","extra":{"x":[1,{"y":2}]}}]})",
         true},
        {R"({"type":"QUOTE","body":[{"symbol":"A","last":"text","volume":true,"date":9223372036854775807}]})", true},
        {R"({"type":"TRADE","body":[{"symbol":"A","bid":"NaN","markPrice":[1]}]})", false},
        {" {\"type\":\"QUOTE\",\"body\":[{\"symbol\":\"A\",\"bid\":-0.0}]}\n\t ", true},
        // Everything below is left to the general reader, with the same outcome.
        {R"({"type":"QUOTE","body":[{"symbol":"A","bid":"NaN"}]})", false},
        {R"({"type":"QUOTE","body":[{"symbol":"A","date":1.5}]})", false},
        {R"({"type":"QUOTE","body":[{"symbol":"A","date":9223372036854775808}]})", false},
        {R"({"type":"TRADE","body":[{"symbol":"A","volume":-1.0}]})", false},
        {R"({"type":"QUOTE","body":[{"symbol":5}]})", false},
        {R"({"type":"QUOTE","body":[{"symbol":["A"]}]})", false},
        {R"({"type":"QUOTE","body":["A"]})", false},
        {R"({"type":"QUOTE","body":[[1]]})", false},
        {R"({"type":"QUOTE","body":{"symbol":"A"}})", false},
        {R"({"type":"QUOTE","body":null})", false},
        {R"({"type":"QUOTE"})", false},
        {R"({"type":"QUOTE","accountId":{"id":1},"body":[]})", false},
        {R"({"type":"QUOTE","accountId":true,"body":[]})", true},
        {R"({"type":"TRADE","accountId":false,"body":[{"symbol":"A","last":1}]})", true},
        {R"({"type":"QUOTE","accountId":2.5,"body":[]})", true},
        {R"({"type":"ORDERS","body":[]})", false},
        {R"({"type":"QUOTE","type":"QUOTE","body":[]})", false},
        {R"({"type":"QUOTE","body":[{"symbol":"A","symbol":"B"}]})", false},
        {R"({"type":"QUOTE","body":[{"symbol":"A","x":1,"x":2}]})", false},
        {R"({"type":"QUOTE","body":[{"symbol":"A","x":{"y":1,"y":2}}]})", false},
        {R"({"type":"QUOTE","body":[],"body":[]})", false},
        {R"({"type":"QUOTE","body":[{"symbol":"A"}]} x)", false},
        {R"({"type":"QUOTE","body":[{"symbol":"A"})", false},
        {R"([{"type":"QUOTE"}])", false},
        {"\"QUOTE\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The same text takes two routes: parse_envelope(), which may use the direct reader, and
        // parse_json() with envelope_from_json(), which never does. The second serves as the
        // reference.
        Result<WsEnvelope> direct = parse_envelope(c.text);
        Result<Json> tree = parse_json(c.text);
        // A parse error is passed on as the result of the general route, so both routes can be
        // compared by ok() and error() without a special case.
        Result<WsEnvelope> general = tree.ok() ? envelope_from_json(std::move(*tree)) : Result<WsEnvelope>(tree.error());
        ASSERT_EQ(direct.ok(), general.ok());
        if (!direct.ok()) {
            // Even the errors must be equal, so a caller cannot tell from a failure which reader
            // met it. With no envelope on either side there is nothing further to compare.
            EXPECT_EQ(direct.error(), general.error());
            EXPECT_FALSE(c.direct);
            continue;
        }
        EXPECT_EQ(direct->prices.has_value(), c.direct);
        // Has to come before the next check, which moves both envelopes away.
        EXPECT_EQ(direct->accountId, general->accountId);
        // Comparing the finished messages instead of the envelopes is deliberate: one envelope
        // holds prices and the other a JSON body, and they become comparable only after
        // into_message().
        EXPECT_EQ(summary_of(into_message(std::move(*direct))), summary_of(into_message(std::move(*general))));
    }
}

// The one-pass scanner takes the platform's plain form and declines the
// rest; what it takes reads as the general reader reads it.
TEST(DxTradePriceScanner, TakesThePlainFormAndDeclinesTheRest) {
    struct Case {
        const char* text;
        // Whether scan_price_envelope() returns a value. Without one it says nothing about the
        // reason: the text may be broken, or just not in the plain form.
        bool taken;
    };
    const Case cases[] = {
        {R"({"type":"QUOTE","body":[{"symbol":"AAPL","bid":189.5,"ask":189.52,"markPrice":189.51,"date":1700000000123,"bidSize":100,"currency":"USD","open":true,"x":null}]})",
         true},
        {R"({"type":"TRADE","accountId":12345,"body":[{"symbol":"A","last":-5,"volume":10,"quantity":1,"time":7,"lastDirection":-1}]})",
         true},
        {R"( { "accountId" : "A1" , "body" : [ ] , "type" : "QUOTE" } )", true},
        {R"({"type":"QUOTE","accountId":-7,"body":[{"bid":1e2},{"symbol":null,"ask":-0.5E-1}]})", true},
        {R"({"type":"QUOTE","body":[{"symbol":"A","bid":-0}]})", false},
        {R"({"type":"QUOTE","body":[{"symbol":"B\u00e9"}]})", false},
        {R"({"type":"QUOTE","body":[{"symbol":"A","extra":{"x":1}}]})", false},
        {R"({"type":"QUOTE","body":[{"symbol":"A","bid":01}]})", false},
        {R"({"type":"QUOTE","body":[{"symbol":"A","bid":1.}]})", false},
        {R"({"type":"QUOTE","body":[{"symbol":"A","bid":1,}]})", false},
        {R"({"type":"QUOTE","body":[{"symbol":"A","date":1.0}]})", false},
        {R"({"type":"QUOTE","body":[{"symbol":"A","date":99999999999999999999}]})", false},
        {R"({"type":"QUOTE","accountId":true,"body":[]})", false},
        {R"({"type":"QUOTE","body":[{"symbol":"A","symbol":"B"}]})", false},
        {R"({"type":"QUOTE","body":[{"symbol":"A","x":1,"x":2}]})", false},
        {R"({"type":"QUOTE","other":1,"other":2,"body":[]})", false},
        {R"({"type":"QUOTE","body":[]} x)", false},
        {R"({"type":"ORDERS","body":[]})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<PriceEnvelope> scanned = scan_price_envelope(c.text);
        EXPECT_EQ(scanned.has_value(), c.taken);
        // A declined text leaves no scanned result, so there is nothing to hold against the
        // general reader.
        if (!scanned) continue;
        Result<Json> tree = parse_json(c.text);
        // Whatever the scanner takes must also be valid JSON. The scanner builds no tree, so this
        // is the check that it does not accept more than the full parser would.
        ASSERT_TRUE(tree.ok());
        Result<WsEnvelope> general = envelope_from_json(std::move(*tree));
        ASSERT_TRUE(general.ok());
        EXPECT_EQ(scanned->accountId, general->accountId);
        // Builds by hand the envelope that a scan stands for, so both results pass through the
        // same into_message(). The trade sizes have to be copied too, or the TRADE case would
        // differ in its size list.
        WsEnvelope direct;
        direct.type = scanned->type;
        direct.accountId = scanned->accountId;
        direct.prices = scanned->quotes;
        direct.trade_sizes = scanned->trade_sizes;
        EXPECT_EQ(summary_of(into_message(std::move(direct))), summary_of(into_message(std::move(*general))));
    }
}

// ---------------------------------------------------------------------------
// The envelope itself.

TEST(DxTradeEnvelope, ReadsOrRefuses) {
    struct Case {
        const char* text;
        bool ok;
    };
    // Only type is required, and it must be text; a missing body is accepted at this stage.
    // Trailing white space is fine but further text is not. A repeated key is refused at the top
    // level as well as inside a body element, so the last value never silently wins.
    const Case cases[] = {
        {R"({"type":"QUOTE"})", true},
        {"{\"type\":\"QUOTE\",\"extra\":[1,2]}  \n", true},
        {R"({"type":"QUOTE","type":"TRADE"})", false},
        {R"({"type":"QUOTE","body":[{"symbol":"A","symbol":"B"}]})", false},
        {R"({"body":[]})", false},
        {R"({"type":5})", false},
        {R"(["QUOTE"])", false},
        {R"({"type":"QUOTE"} x)", false},
        {R"({"type":"QUOTE")", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Result<WsEnvelope> envelope = parse_envelope(c.text);
        EXPECT_EQ(envelope.ok(), c.ok);
        if (!envelope.ok()) {
            // Broken syntax, a wrong shape, a missing type and empty input all share one error
            // kind, so a caller need not tell them apart.
            EXPECT_EQ(envelope.error().kind(), ErrorKind::JsonError);
        }
    }
    Result<WsEnvelope> dup = parse_envelope(R"({"type":"QUOTE","type":"TRADE"})");
    ASSERT_FALSE(dup.ok());
    // The message names the repeated field, which is what makes such a refusal traceable from a
    // log.
    EXPECT_NE(dup.error().text().find("duplicate field `type`"), std::string::npos) << dup.error().text();
}

TEST(DxTradeEnvelope, AccountIdIsReadAsText) {
    // Holds only the body member, without the closing brace of the envelope. Each text below is a
    // prefix, this piece and a final "}", so only the accountId part varies.
    const char* body = R"("body":[{"orderId":1}])";
    EXPECT_EQ(decode_as<msg::Orders>(std::string(R"({"type":"ORDERS","accountId":12345,)") + body + "}").account_id,
              "12345");
    EXPECT_EQ(decode_as<msg::Orders>(std::string(R"({"type":"ORDERS","accountId":"ACC-1",)") + body + "}").account_id,
              "ACC-1");
    // An absent accountId and a null one both come out as empty text, so an empty account_id means
    // that the envelope named no account.
    EXPECT_EQ(decode_as<msg::Orders>(std::string(R"({"type":"ORDERS",)") + body + "}").account_id, "");
    EXPECT_EQ(decode_as<msg::Orders>(std::string(R"({"type":"ORDERS","accountId":null,)") + body + "}").account_id, "");

    auto positions = decode_as<msg::Positions>(R"({"type":"POSITIONS","accountId":12345,"body":[{"uid":"p"}]})");
    EXPECT_EQ(positions.account_id, "12345");
    // Positions are taken as sent; nothing is filled in from the envelope.
    ASSERT_EQ(positions.positions.size(), 1u);
    EXPECT_FALSE(positions.positions[0].accountId);
}

TEST(DxTradeEnvelope, ValueToString) {
    struct Case {
        const char* json;
        const char* text;
    };
    // A string loses its quotes and null becomes empty; other values keep their JSON text. 1.0
    // stays "1.0" and does not shrink to "1", and 18446744073709551615, the largest unsigned
    // 64-bit number, keeps all its digits, which a double could not do. Object keys come out
    // sorted, so {"b":1,"a":2} reads as {"a":2,"b":1}.
    const Case cases[] = {
        {"null", ""},          {R"("abc")", "abc"},    {"42", "42"},           {"-7", "-7"},
        {"1.5", "1.5"},        {"1.0", "1.0"},         {"true", "true"},       {"[1,\"a\"]", "[1,\"a\"]"},
        {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},      {"18446744073709551615", "18446744073709551615"},
    };
    for (const Case& c : cases) EXPECT_EQ(value_to_string(Json::parse(c.json)), c.text) << c.json;
}

// ---------------------------------------------------------------------------
// Contents of the individual messages.

TEST(DxTradeMessages, AccountsAreNormalized) {
    // One id is a number and the other is text, and both must end up as text, so that 1001 in the
    // current account and 1001 in the list compare equal as "1001".
    auto events = events_of(R"({"type":"ACCOUNTS","body":{
        "currentAccount":{"id":1001,"accountCode":"D1","paperMoney":true,"currency":"USD"},
        "availableAccounts":[{"id":1001,"paperMoney":true},{"id":"L-2","paperMoney":false,"cashType":"MARGIN",
                              "tradeAssetTypes":["STOCK","OPTION"]}]}})");
    ASSERT_EQ(events.size(), 1u);
    const auto& accounts = std::get<events::Accounts>(events[0]);
    ASSERT_EQ(accounts.accounts.size(), 2u);
    EXPECT_EQ(accounts.accounts[0].id, "1001");
    EXPECT_EQ(accounts.accounts[1].id, "L-2");
    // Comparing the optional with false passes only when the value is present and false.
    // EXPECT_FALSE on the optional itself would instead mean that it is absent, which is how the
    // currency is checked below.
    EXPECT_EQ(accounts.accounts[1].paperMoney, false);
    EXPECT_EQ(accounts.accounts[1].cashType, "MARGIN");
    EXPECT_EQ(accounts.accounts[1].tradeAssetTypes, (std::vector<std::string>{"STOCK", "OPTION"}));
    EXPECT_FALSE(accounts.accounts[1].currency);
    ASSERT_TRUE(accounts.current);
    EXPECT_EQ(accounts.current->id, "1001");
    EXPECT_EQ(accounts.current->accountCode, "D1");
    EXPECT_EQ(accounts.current->paperMoney, true);

    // A null current account and a missing list still produce one event, carrying nothing.
    // Receivers therefore have to cope with an empty account list.
    auto none = std::get<events::Accounts>(events_of(R"({"type":"ACCOUNTS","body":{"currentAccount":null}})")[0]);
    EXPECT_FALSE(none.current);
    EXPECT_TRUE(none.accounts.empty());
}

TEST(DxTradeMessages, AccountSwitchedTakesOnlyATextAccount) {
    struct Case {
        const char* body;
        const char* account;
    };
    // Only text inside a body object counts. The number 7 gives an empty account, not "7", which
    // is stricter than the envelope's own accountId, where 12345 is read as "12345". The event is
    // sent in any case, with an empty account where none could be read.
    const Case cases[] = {
        {R"({"accountId":"A2"})", "A2"}, {R"({"accountId":7})", ""}, {R"("A2")", ""}, {"null", ""}, {"{}", ""},
    };
    for (const Case& c : cases) {
        // The envelope's own accountId plays no part.
        auto events = events_of(std::string(R"({"type":"ACCOUNT_SWITCHED","accountId":"ENV","body":)") + c.body + "}");
        ASSERT_EQ(events.size(), 1u) << c.body;
        EXPECT_EQ(std::get<events::AccountSwitched>(events[0]).account_id, c.account) << c.body;
    }
}

TEST(DxTradeMessages, MetricsCarryTheEnvelopeAccount) {
    auto events = events_of(
        R"({"type":"ACCOUNT_METRICS","accountId":"A1","body":{"allMetrics":{"equity":1000.5,"openPl":-3}}})");
    ASSERT_EQ(events.size(), 1u);
    const auto& metrics = std::get<events::Metrics>(events[0]);
    // The body holds only figures, so the account they belong to has to come from the envelope.
    EXPECT_EQ(metrics.account_id, "A1");
    EXPECT_EQ(metrics.metrics.equity, 1000.5);
    // Sent as the integer -3 and stored as a floating-point figure, so whole numbers are as good
    // as decimals. A figure that was not sent stays empty and does not become zero.
    EXPECT_EQ(metrics.metrics.openPl, -3.0);
    EXPECT_FALSE(metrics.metrics.availableFunds);
}

TEST(DxTradeMessages, QuotesAndTradesBecomePriceUpdates) {
    auto events = events_of(R"({"type":"QUOTE","body":[
        {"symbol":"AAPL","bid":189.5,"ask":189.52,"markPrice":10.5,"date":1700000000123},
        {"bid":1,"ask":2},
        {"symbol":"MSFT","markPrice":401}]})");
    // Three elements give two events: the one without a symbol is dropped alone, without spoiling
    // the others, and the order of the rest is kept.
    ASSERT_EQ(events.size(), 2u);
    // A QUOTE has its last price under markPrice and its time under date, and both land in the
    // common fields last and time.
    EXPECT_EQ(std::get<events::PriceUpdate>(events[0]).quote,
              (PriceQuote{"AAPL", 189.5, 189.52, 10.5, int64_t{1700000000123}}));
    EXPECT_EQ(std::get<events::PriceUpdate>(events[1]).quote,
              (PriceQuote{"MSFT", std::nullopt, std::nullopt, 401.0, std::nullopt}));

    auto trades = events_of(
        R"({"type":"TRADE","body":[{"symbol":"AAPL","last":189.51,"volume":100,"quantity":5,"time":1700000000456,"lastDirection":1}]})");
    ASSERT_EQ(trades.size(), 1u);
    // A TRADE supplies last and time under those names, and bid and ask stay empty. Volume and
    // quantity are not part of the price update.
    EXPECT_EQ(std::get<events::PriceUpdate>(trades[0]).quote,
              (PriceQuote{"AAPL", std::nullopt, std::nullopt, 189.51, int64_t{1700000000456}}));
}

// A summary gives the previous close of each symbol that has a usable one,
// as an update carrying nothing else; the day's other figures are dropped.
TEST(DxTradeMessages, SummariesGiveThePreviousClose) {
    // Six elements, two usable: NEW has no previous close, ZERO and NEG have one that is not above
    // zero, and the fifth has no symbol. Such elements are well formed, so they are skipped one by
    // one, unlike the malformed element further down.
    auto events = events_of(R"({"type":"SUMMARY","body":[
        {"symbol":"AAPL","dayHigh":190.1,"dayLow":187.2,"dayOpen":188,"prevDayClose":187.6,"quantity":12000},
        {"symbol":"NEW","dayOpen":10},
        {"symbol":"ZERO","prevDayClose":0},
        {"symbol":"NEG","prevDayClose":-3.5},
        {"prevDayClose":5},
        {"symbol":"MSFT","prevDayClose":418}]})");
    ASSERT_EQ(events.size(), 2u);
    PriceQuote aapl{"AAPL", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // Set by name after the other fields were left empty: the expected update carries the close
    // and nothing else, so applying it cannot overwrite a price.
    aapl.previousClose = 187.6;
    PriceQuote msft{"MSFT", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    msft.previousClose = 418.0;
    EXPECT_EQ(std::get<events::PriceUpdate>(events[0]).quote, aapl);
    EXPECT_EQ(std::get<events::PriceUpdate>(events[1]).quote, msft);

    // One malformed element spoils the message: nothing of it is taken.
    EXPECT_TRUE(events_of(R"({"type":"SUMMARY","body":[{"symbol":"AAPL","prevDayClose":187.6},
        {"symbol":"MSFT","prevDayClose":"418"}]})")
                    .empty());
    // The body must be an array even for a single symbol; a bare object is not taken as a list of
    // one.
    EXPECT_TRUE(events_of(R"({"type":"SUMMARY","body":{"symbol":"AAPL","prevDayClose":187.6}})").empty());

    // The state keeps the prices and gains the close.
    AppState state;
    // The quote is applied first and the summary second, so the checks show both that an empty bid
    // in an update leaves the stored one alone and that the close is added to the same entry.
    for (const char* text : {R"({"type":"QUOTE","body":[{"symbol":"AAPL","bid":189.0,"ask":189.2,"markPrice":189.1}]})",
                             R"({"type":"SUMMARY","body":[{"symbol":"AAPL","prevDayClose":187.6}]})"})
        for (BrokerEvent& e : into_broker_events(decode(text))) state.apply(std::move(e));
    EXPECT_EQ(state.quotes.at("AAPL").bid, 189.0);
    EXPECT_EQ(state.quotes.at("AAPL").previousClose, 187.6);
}

TEST(DxTradeMessages, TradeKeepsTheStatesBidAndAsk) {
    AppState state;
    // The trade brings only a last price. It must replace 1.1 with 1.15 while bid 1.0 and ask 1.2
    // from the earlier quote stay; storing the update as a whole would wipe them.
    for (const char* text : {R"({"type":"QUOTE","body":[{"symbol":"AAPL","bid":1.0,"ask":1.2,"markPrice":1.1}]})",
                             R"({"type":"TRADE","body":[{"symbol":"AAPL","last":1.15}]})"})
        for (BrokerEvent& e : into_broker_events(decode(text))) state.apply(std::move(e));
    // Stops the test when the symbol is missing, as at() on the next line would throw.
    ASSERT_EQ(state.quotes.count("AAPL"), 1u);
    const PriceQuote& q = state.quotes.at("AAPL");
    EXPECT_EQ(q.bid, 1.0);
    EXPECT_EQ(q.ask, 1.2);
    EXPECT_EQ(q.last, 1.15);
}

// ---------------------------------------------------------------------------
// Orders: the fields the platform leaves empty are derived.

Order decode_one_order(const std::string& order_json, const char* account = "\"ACC\"") {
    // The account argument is raw JSON, which is why the default carries its own quotation marks.
    // That lets a test pass null as well as text.
    auto orders = decode_as<msg::Orders>(std::string(R"({"type":"ORDERS","accountId":)") + account + R"(,"body":[)" +
                                         order_json + "]}");
    EXPECT_EQ(orders.orders.size(), 1u);
    // With no order decoded the caller gets a default Order, so the failure recorded above is
    // followed by failed comparisons and not by a crash.
    return orders.orders.empty() ? Order{} : orders.orders[0];
}

TEST(DxTradeOrderCompletion, DerivesSideFromQuantity) {
    struct Case {
        const char* order;
        std::optional<std::string> side;
    };
    // The sign alone decides: -5 is SELL, and zero or more is BUY. Negative zero counts as BUY
    // because -0.0 is not less than 0. Without a numeric quantity there is no side. Unlike a
    // position, an order with the text "NaN" as quantity still decodes and just lacks what would
    // be derived from it. A side that was sent wins over the sign, as in the last case.
    const Case cases[] = {
        {R"({"quantity":-5})", "SELL"},
        {R"({"quantity":0})", "BUY"},
        {R"({"quantity":-0.0})", "BUY"},
        {R"({"quantity":12.5})", "BUY"},
        {R"({})", std::nullopt},
        {R"({"quantity":"NaN"})", std::nullopt},
        {R"({"quantity":-5,"side":"BUY"})", "BUY"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_one_order(c.order).side, c.side) << c.order;
}

TEST(DxTradeOrderCompletion, DerivesAccountInstrumentTifAndTimes) {
    // The instruments member is an object keyed by name, and the envelope's account is "ACC" by
    // default. The order has none of the derived fields itself, so each value checked below must
    // come from another member.
    Order o = decode_one_order(R"({"orderId":5,"instruments":{"MSFT":{"id":2},"AAPL":{"id":1}},
        "timeInForce":"GTC","createdTime":0,"modifiedTime":1700000000999})");
    EXPECT_EQ(o.account, "ACC");
    EXPECT_EQ(o.orderId, "5");
    EXPECT_EQ(o.instrument, "AAPL");  // the smallest name, not the first written
    EXPECT_EQ(o.tif, "GTC");
    // Zero is a real time here, the start of the epoch, and not a sign for "no time given".
    EXPECT_EQ(o.issueTime, "1970-01-01T00:00:00Z");
    // The times are in milliseconds and the text has whole seconds: the 999 milliseconds are cut
    // off, not rounded up to the next second.
    EXPECT_EQ(o.transactionTime, "2023-11-14T22:13:20Z");

    // The last fill wins over the modification time.
    EXPECT_EQ(decode_one_order(R"({"lastFillTime":1000,"modifiedTime":1700000000999})").transactionTime,
              "1970-01-01T00:00:01Z");

    // What the platform sends is kept.
    Order kept = decode_one_order(R"({"account":"OWN","instrument":"IBM","instruments":{"AAPL":{}},"tif":"DAY",
        "timeInForce":"GTC","issueTime":"x","transactionTime":"y","createdTime":0,"lastFillTime":0})");
    // Each of these fields has a competing source in the same text, such as AAPL against IBM or
    // GTC against DAY, so a derivation that ran regardless would show. The times "x" and "y" are
    // kept without being checked for form.
    EXPECT_EQ(kept.account, "OWN");
    EXPECT_EQ(kept.instrument, "IBM");
    EXPECT_EQ(kept.tif, "DAY");
    EXPECT_EQ(kept.issueTime, "x");
    EXPECT_EQ(kept.transactionTime, "y");

    // Nothing to derive from.
    Order bare = decode_one_order(R"({"instruments":{}})", "null");
    // With a null account in the envelope, the order's account stays absent and is not set to
    // empty text.
    EXPECT_FALSE(bare.account);
    EXPECT_FALSE(bare.instrument);
    EXPECT_FALSE(bare.tif);
    EXPECT_FALSE(bare.issueTime);
    EXPECT_FALSE(bare.transactionTime);
    // An array in place of the object gives no instrument name, but the order as a whole still
    // decodes.
    EXPECT_FALSE(decode_one_order(R"({"instruments":["AAPL"]})").instrument);
}

TEST(DxTradeOrderCompletion, ARejectedOrderCarriesItsReason) {
    const struct {
        const char* order;
        // A null pointer asks for an absent reason, which the loop checks in a different way from
        // a text.
        const char* reason;  // null: none
    } cases[] = {
        {R"({"orderId":500006,"status":"REJECTED","rejectReason":"Insufficient funds"})", "Insufficient funds"},
        {R"({"orderId":500007,"status":"REJECTED"})", nullptr},
        {R"({"orderId":500008,"status":"REJECTED","rejectReason":null})", nullptr},
        {R"({"orderId":500009,"status":"REJECTED","rejectReason":42})", nullptr},
    };
    for (const auto& c : cases) {
        // A reason that is missing, null or a number such as 42 leaves the field empty; the number
        // is not turned into text, and the order itself is still accepted.
        const Order o = decode_one_order(c.order);
        if (c.reason) EXPECT_EQ(o.rejectReason, c.reason) << c.order;
        else EXPECT_FALSE(o.rejectReason) << c.order;
    }
}

// ---------------------------------------------------------------------------
// Short locates.

ShortLocateRequest locate_of(const std::string& text) {
    // Expects exactly one event and returns its request. An empty list gives a default request, so
    // the caller's comparisons fail in place of an access out of range.
    auto events = events_of(text);
    EXPECT_EQ(events.size(), 1u) << text;
    return events.empty() ? ShortLocateRequest{} : std::get<events::ShortLocateUpdate>(events[0]).request;
}

TEST(DxTradeShortLocates, OrderElementConverts) {
    ShortLocateRequest r = locate_of(R"({"type":"SHORT_LOCATE_ORDER","body":[{"orderId":-42,"accountId":"A",
        "createdTime":1700000000000,"state":"LOCATE_OFFER_RECEIVED","symbol":"GME","requestedQuantity":100,
        "offerQuantity":80,"offerPrice":0.05,"totalPrice":4.0,"provider":"LOC1","expiresIn":1700000060000,
        "rejectReason":null}]})");
    // Here expiresIn is a point in time, not a duration: 1700000060000 is 60 seconds after the
    // creation time, hence 22:14:20 against 22:13:20. The numeric id -42 becomes text, the
    // provider is the third value, and a null rejectReason does no harm.
    EXPECT_EQ(r, (ShortLocateRequest{"-42", "GME", "LOC1", "2023-11-14T22:13:20Z",
                                     ShortLocateQuote{"2023-11-14T22:14:20Z", 80, 0.05, 4.0}, 100,
                                     ShortLocateStatus::Quoted}));
}

TEST(DxTradeShortLocates, OrderElementWithoutOfferOrTimes) {
    // Two stamps taken around the call bracket the time it may have used. They can be compared as
    // plain text because ISO times of one format sort in time order.
    const std::string before = now_iso();
    ShortLocateRequest r =
        locate_of(R"({"type":"SHORT_LOCATE_ORDER","body":[{"orderId":7,"offerQuantity":0,"offerPrice":0.5}]})");
    const std::string after = now_iso();
    // An offered quantity of 0 means no offer, even though a price of 0.5 is given.
    EXPECT_FALSE(r.quote);
    EXPECT_EQ(r.status, ShortLocateStatus::Pending);
    EXPECT_LE(before, r.createdAt);
    EXPECT_LE(r.createdAt, after);

    ShortLocateRequest zero = locate_of(
        R"({"type":"SHORT_LOCATE_ORDER","body":[{"orderId":7,"createdTime":0,"offerQuantity":1,"expiresIn":0}]})");
    // A createdTime of 0 counts as not given and is replaced by the current time. That differs
    // from ORDERS, where 0 is the start of the epoch.
    EXPECT_LE(before, zero.createdAt);
    ASSERT_TRUE(zero.quote);
    // In the same way an expiresIn of 0 leaves the expiry empty instead of naming 1970, while the
    // quote itself still stands because one share is offered.
    EXPECT_EQ(zero.quote->expiresAt, "");
}

TEST(DxTradeShortLocates, StateWords) {
    using S = ShortLocateStatus;
    // Words must match in full and in upper case; "expired" and anything unknown fall back to
    // Pending. DECLINED is unknown in this table although the update table below has it, so the
    // two functions cannot stand in for each other.
    const std::pair<const char*, S> cases[] = {
        {"PRICE_INQUIRED", S::Pending},      {"LOCATE_OFFER_RECEIVED", S::Quoted}, {"LOCATE_OFFER_ACCEPTED", S::Accepted},
        {"LOCATE_FILLED", S::Accepted},      {"REJECTED", S::Failed},              {"EXPIRED", S::Expired},
        {"DECLINED", S::Pending},            {"", S::Pending},                     {"expired", S::Pending},
    };
    for (const auto& [word, status] : cases) EXPECT_EQ(locate_status_from_state(word), status) << word;
}

TEST(DxTradeShortLocates, UpdateStatusWords) {
    using S = ShortLocateStatus;
    // Whole words are compared, not beginnings: REJECTED is Failed, but REJECTED_BY_USER is
    // Declined. LOCATE_FILLED belongs to the state words of locate orders and falls back to
    // Pending here.
    const std::pair<const char*, S> cases[] = {
        {"PENDING", S::Pending},    {"SUBMITTED", S::Pending},         {"PROCESSING", S::Pending},
        {"QUOTED", S::Quoted},      {"OFFER", S::Quoted},              {"AVAILABLE", S::Quoted},
        {"ACCEPTED", S::Accepted},  {"FILLED", S::Accepted},           {"CONFIRMED", S::Accepted},
        {"DECLINED", S::Declined},  {"REJECTED_BY_USER", S::Declined}, {"EXPIRED", S::Expired},
        {"TIMEOUT", S::Expired},    {"FAILED", S::Failed},             {"REJECTED", S::Failed},
        {"ERROR", S::Failed},       {"LOCATE_FILLED", S::Pending},     {"", S::Pending},
    };
    for (const auto& [word, status] : cases) EXPECT_EQ(locate_status_from_update(word), status) << word;
    // A missing status is treated like an unknown word, so an update without one reads as Pending.
    EXPECT_EQ(locate_status_from_update(std::nullopt), S::Pending);
}

TEST(DxTradeShortLocates, UpdateBodyConverts) {
    struct Case {
        const char* name;
        const char* body;
        ShortLocateRequest expected;  // createdAt checked only when not empty
    };
    // Where names compete, the table fixes which wins: id over requestId, ratePerShare over rate,
    // totalCost over a computed total, expiresAt over expirationTime. A total that was not sent is
    // quantity times rate: 100 × 0.02 = 2.0 for R1 and 10 × 0.5 = 5.0 for L2. L1 keeps its 7.5,
    // although 50 × 0.1 would be 5.0. An expirationTime of -1000 is one second before the epoch,
    // and -1, not being a whole second, gives an empty expiry. L4 shows that a total and an expiry
    // alone make no quote.
    const Case cases[] = {
        {"quote by rate, total computed",
         R"({"requestId":"R1","availableQuantity":100,"rate":0.02,"createdTime":0})",
         {"R1", "", "", "1970-01-01T00:00:00Z", ShortLocateQuote{"", 100, 0.02, 2.0}, 0, ShortLocateStatus::Pending}},
        {"id wins over requestId, per-share rate over rate, given total and expiry text",
         R"({"id":"L1","requestId":"R1","symbol":"GME","destination":"LOC1","quantity":50,"ratePerShare":0.1,
             "rate":9,"totalCost":7.5,"expiresAt":"soon","expirationTime":1000,"status":"QUOTED","createdTime":1000})",
         {"L1", "GME", "LOC1", "1970-01-01T00:00:01Z", ShortLocateQuote{"soon", 50, 0.1, 7.5}, 50,
          ShortLocateStatus::Quoted}},
        {"requested wins over quantity; expiry from the time",
         R"({"id":"L2","requestedQuantity":10,"quantity":99,"rate":0.5,"expirationTime":-1000,"createdTime":1})",
         {"L2", "", "", "1970-01-01T00:00:00Z", ShortLocateQuote{"1969-12-31T23:59:59Z", 10, 0.5, 5.0}, 10,
          ShortLocateStatus::Pending}},
        {"expiry before the epoch that is not a whole second",
         R"({"id":"L3","availableQuantity":1,"expirationTime":-1,"createdTime":-1,"status":"DECLINED"})",
         {"L3", "", "", "", ShortLocateQuote{"", 1, 0.0, 0.0}, 0, ShortLocateStatus::Declined}},
        {"no quote fields, no quote", R"({"id":"L4","totalCost":5,"expiresAt":"x","status":"FILLED","createdTime":0})",
         {"L4", "", "", "1970-01-01T00:00:00Z", std::nullopt, 0, ShortLocateStatus::Accepted}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each body is sent as SHORT_LOCATE_QUOTE. The UPDATE, STATUS and REQUEST types decode to
        // the same variant, as the table of types checks, so one of them is enough here.
        ShortLocateRequest r = locate_of(std::string(R"({"type":"SHORT_LOCATE_QUOTE","body":)") + c.body + "}");
        EXPECT_EQ(r, c.expected);
    }
}

TEST(DxTradeShortLocates, UpdateWithoutCreationTimeIsStampedNow) {
    // Same bracketing as for locate orders: the body has no createdTime, so the stamp must fall
    // between two readings of the clock.
    const std::string before = now_iso();
    ShortLocateRequest r = locate_of(R"({"type":"SHORT_LOCATE_STATUS","body":{"id":"L1","status":"EXPIRED"}})");
    const std::string after = now_iso();
    EXPECT_EQ(r.status, ShortLocateStatus::Expired);
    EXPECT_LE(before, r.createdAt);
    EXPECT_LE(r.createdAt, after);
}

TEST(DxTradeShortLocates, DestinationsAndOrdersInOrder) {
    // B before A on purpose: sorted output would show. The order sent by the platform is kept.
    auto destinations = events_of(R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":["B","A"]}})");
    ASSERT_EQ(destinations.size(), 1u);
    EXPECT_EQ(std::get<events::ShortLocateDestinations>(destinations[0]).destinations,
              (std::vector<std::string>{"B", "A"}));

    auto updates = events_of(R"({"type":"SHORT_LOCATE_ORDER","body":[{"orderId":2},{"orderId":1}]})");
    // One event for each element, in the order of the array and not by id, so the order with id 2
    // is reported first.
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(std::get<events::ShortLocateUpdate>(updates[0]).request.id, "2");
    EXPECT_EQ(std::get<events::ShortLocateUpdate>(updates[1]).request.id, "1");
}

// The followed symbol's trades as its tape, read by either reader: a price
// above zero, the trade's size (0 where none was given) and its time.
TEST(DxTradeTradeTape, TheFollowedSymbolsTradesBecomePrintsByEitherReader) {
    // Four trades, each there for one rule: a complete one, one for another symbol, one at price
    // zero and one without a quantity.
    const std::string text =
        R"({"type":"TRADE","body":[{"symbol":"AAPL","last":189.5,"volume":900,"quantity":300,"time":1700000000123,"lastDirection":1},)"
        R"({"symbol":"MSFT","last":410.0,"quantity":5,"time":1700000000124},)"
        R"({"symbol":"AAPL","last":0,"quantity":1,"time":1700000000125},)"
        R"({"symbol":"AAPL","last":189.6,"time":1700000000126}]})";
    Result<WsEnvelope> direct = parse_envelope(text);
    ASSERT_TRUE(direct.ok());
    // Without this check the direct reader could decline the text, and both passes of the loop
    // would then test the general one.
    ASSERT_TRUE(direct->prices) << "the direct reader takes it";
    Result<Json> parsed = parse_json(text);
    ASSERT_TRUE(parsed.ok());
    Result<WsEnvelope> general = envelope_from_json(std::move(*parsed));
    ASSERT_TRUE(general.ok());
    // Pointers let one loop body serve both envelopes. Each is moved from in its pass and must not
    // be used again.
    for (WsEnvelope* envelope : {&*direct, &*general}) {
        DxTradeMessage message = into_message(std::move(*envelope));
        const auto* trades = std::get_if<msg::Trades>(&message);
        ASSERT_TRUE(trades);
        std::optional<events::Tape> tape = trade_prints(*trades, "AAPL");
        ASSERT_TRUE(tape);
        EXPECT_EQ(tape->symbol, "AAPL");
        // The size is the trade's quantity, 300, and not its volume of 900. The AAPL trade at
        // price 0 is dropped, and the last one stays with size 0 and its own time. The fourth
        // value is empty although the first trade has a lastDirection of 1.
        EXPECT_EQ(tape->prints, (std::vector<events::TapePrint>{{1700000000123, 189.5, 300, ""},
                                                                 {1700000000126, 189.6, 0, ""}}));
        // A symbol with no trade in the message gives no tape at all, not one with an empty list,
        // so the caller can skip it with a single test.
        EXPECT_FALSE(trade_prints(*trades, "NVDA"));
        // An empty symbol means that nothing is followed, and it matches none of the trades.
        EXPECT_FALSE(trade_prints(*trades, ""));
    }
}

}  // namespace
}  // namespace tavrik::dxtrade
