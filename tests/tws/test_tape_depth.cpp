// Time & sales and level 2 on the wire: the requests field for field, the
// reference's vectors decode, and a session hands each print and row to its
// own request, keeps a depth request through 316/317 and ends one on the
// refusals (309, 10189, 10190) without a cancel afterwards.

#include <gtest/gtest.h>

#include "core/ibkr/tws/client.h"
#include "core/ibkr/tws/incoming.h"
#include "core/ibkr/tws/outgoing.h"
#include "sim/tws/messages.h"
#include "tests/tws/decode_as.h"
#include "tests/tws/ready_session.h"
#include "tests/tws/wire_text.h"

namespace tavrik::tws {
namespace {

using namespace std::chrono_literals;
using testing::decode_as;
using testing::field;
using testing::readable;
using testing::wire;

// The payload is compared as text, with "|" for the end of each field, so a missing or extra empty
// field shows up. Encoding a request gives a result that can fail, as the combo does; the cancel
// takes only an id and gives its payload directly.
TEST(TapeWire, RequestAndCancel) {
    auto payload = encode_req_tick_by_tick(9201, stock_contract("AAPL"));
    ASSERT_TRUE(payload.ok());
    // The reference's vector names NASDAQ as primary exchange; ours leaves it to SMART.
    EXPECT_EQ(readable(*payload), "97|9201|0|AAPL|STK||0|||SMART||USD|||AllLast|0|0|");
    Contract with_primary = stock_contract("AAPL");
    with_primary.primary_exchange = "NASDAQ";
    // The primary exchange has its own field between SMART and USD. It is sent empty when not set,
    // so the fields behind it keep their places either way.
    EXPECT_EQ(readable(*encode_req_tick_by_tick(9201, with_primary)),
              "97|9201|0|AAPL|STK||0|||SMART|NASDAQ|USD|||AllLast|0|0|");
    EXPECT_EQ(readable(encode_cancel_tick_by_tick(9201)), "98|9201|");
    Contract combo = stock_contract("AAPL");
    combo.sec_type = "BAG";
    EXPECT_FALSE(encode_req_tick_by_tick(1, combo).ok());
}

TEST(TapeWire, TheReferenceVectorsOfEveryKindDecode) {
    // Field 2 decides how the rest is read: 2 is a print with price, size, flags, exchange and
    // conditions; 3 a quote with both prices before both sizes; 4 a single midpoint price. The
    // leading blank in " T" belongs to the value and must not be trimmed.
    const TickByTick print = decode_as<TickByTick>("99|9201|2|1765872061|189.25|100|0|NASDAQ| T|");
    EXPECT_EQ(print.req_id, 9201);
    EXPECT_EQ(print.tick_type, tick_by_tick::kAllLast);
    EXPECT_EQ(print.time, 1765872061);
    EXPECT_DOUBLE_EQ(print.price, 189.25);
    EXPECT_EQ(print.size.to_string(), "100");
    EXPECT_EQ(print.exchange, "NASDAQ");
    EXPECT_EQ(print.special_conditions, " T");
    EXPECT_FALSE(print.past_limit());
    EXPECT_FALSE(print.unreported());

    const TickByTick quote = decode_as<TickByTick>("99|9202|3|1765872061|189.24|189.26|300|200|0|");
    EXPECT_DOUBLE_EQ(quote.bid_price, 189.24);
    EXPECT_DOUBLE_EQ(quote.ask_price, 189.26);
    EXPECT_EQ(quote.bid_size.to_string(), "300");
    EXPECT_EQ(quote.ask_size.to_string(), "200");

    const TickByTick mid = decode_as<TickByTick>("99|9203|4|1765872061|189.25|");
    EXPECT_DOUBLE_EQ(mid.price, 189.25);
}

TEST(TapeWire, AttributeBitsAndOddSizes) {
    struct Case {
        const char* vector;
        bool past_limit, unreported;
        const char* size;
    };
    // The flags are bits in one number: 1 sets past_limit, 2 sets unreported, and 3 is 1 + 2, so
    // both. The last vector has kind 1 instead of 2 and shows that both kinds share one layout.
    // Sizes are compared as text because 0.5 must come through exactly, neither rounded nor cut to
    // a whole number.
    const Case cases[] = {
        {"99|1|2|1765872061|189.25|100|1|ARCA||", true, false, "100"},
        {"99|1|2|1765872061|189.25|100|2|FINRA|I|", false, true, "100"},
        {"99|1|1|1765872061|189.25|0.5|3|IEX||", true, true, "0.5"},  // a fractional share, both flags
    };
    for (const Case& c : cases) {
        const TickByTick t = decode_as<TickByTick>(c.vector);
        EXPECT_EQ(t.past_limit(), c.past_limit) << c.vector;
        EXPECT_EQ(t.unreported(), c.unreported) << c.vector;
        EXPECT_EQ(t.size.to_string(), c.size) << c.vector;
    }
    // A cut-off print is a malformed message, named as such.
    auto cut = decode_message(wire("99|1|2|1765872061|189.25|"));
    // The vector stops after the price, where the size should follow. Decoding has to fail here; a
    // default of 0 would pass for a real print of no shares.
    ASSERT_FALSE(cut.ok());
    EXPECT_NE(cut.error().message.find("tickByTick"), std::string::npos);
}

TEST(DepthWire, RequestAndCancel) {
    // The two fields near the end are the number of rows and the smart-depth flag: "10|1" here,
    // "10|0" for ISLAND. The cancel repeats the flag, so whoever opens a book has to remember how
    // it was asked for. A request for 0 rows is refused before anything is encoded.
    EXPECT_EQ(readable(*encode_req_mkt_depth(9302, stock_contract("AAPL"), 10, true)),
              "10|5|9302|0|AAPL|STK||0|||SMART||USD|||10|1||");
    Contract island = stock_contract("AAPL");
    island.exchange = "ISLAND";
    EXPECT_EQ(readable(*encode_req_mkt_depth(9301, island, 10, false)), "10|5|9301|0|AAPL|STK||0|||ISLAND||USD|||10|0||");
    EXPECT_EQ(readable(encode_cancel_mkt_depth(9302, true)), "11|1|9302|1|");
    EXPECT_FALSE(encode_req_mkt_depth(1, stock_contract("AAPL"), 0, true).ok());
}

TEST(DepthWire, BothUpdateLayoutsDecode) {
    const DepthUpdate plain = decode_as<DepthUpdate>("12|1|9301|0|0|1|189.20|300|");
    EXPECT_EQ(plain.req_id, 9301);
    EXPECT_EQ(plain.position, 0);
    EXPECT_EQ(plain.operation, depth::kInsert);
    EXPECT_EQ(plain.side, depth::kBid);
    EXPECT_DOUBLE_EQ(plain.price, 189.20);
    EXPECT_EQ(plain.size.to_string(), "300");
    // Message 12 has no field for the market maker or the smart-depth flag, so these keep their
    // empty and false defaults.
    EXPECT_EQ(plain.market_maker, "");
    EXPECT_FALSE(plain.smart_depth);

    // In 13 the market maker comes between position and operation.
    const DepthUpdate l2 = decode_as<DepthUpdate>("13|1|9302|0|NSDQ|0|1|189.20|300|1|");
    EXPECT_EQ(l2.market_maker, "NSDQ");
    EXPECT_EQ(l2.operation, depth::kInsert);
    EXPECT_EQ(l2.side, depth::kBid);
    EXPECT_DOUBLE_EQ(l2.price, 189.20);
    EXPECT_TRUE(l2.smart_depth);

    // Operation 2 takes out the row at position 3, and side 0 is the ask. The price and the size
    // of 0 are still in the frame, so the layout is the same for all operations.
    const DepthUpdate removal = decode_as<DepthUpdate>("13|1|9302|3|ARCA|2|0|189.31|0|1|");
    EXPECT_EQ(removal.position, 3);
    EXPECT_EQ(removal.operation, depth::kDelete);
    EXPECT_EQ(removal.side, depth::kAsk);
}

TEST(DepthWire, WhichErrorsEndARequest) {
    struct Case {
        int code;
        bool ends_depth, ends_tape;
    };
    // The columns differ for 316 and 317 alone: a depth request lives through a halt or reset,
    // while for the tape these count like any other error. The 21xx codes are warnings and end
    // neither. The session relies on these two functions agreeing with TWS, since a request
    // wrongly taken for ended is no longer cancelled.
    const Case cases[] = {
        {309, true, true},      {316, false, true},     {317, false, true},    {10189, true, true},
        {10190, true, true},    {200, true, true},      {2119, false, false},  {2104, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ends_market_depth(c.code), c.ends_depth) << c.code;
        EXPECT_EQ(ends_tick_by_tick(c.code), c.ends_tape) << c.code;
    }
}

// The paper gateway's openOrder of a trail and our decoder agree on where
// the trail's fields stand (after the delta-neutral block TWS always sends).
TEST(TrailWire, AGatewaysTrailLimitReadsBackWhole) {
    // The text goes from the simulated gateway's encoder into the client's decoder. The trail
    // values 1.5, 187.25 and 0.1 all differ, so a decoder that is one field off would put a wrong
    // number into at least one of the checks below.
    sim::twsgw::OrderView view;
    view.order_id = 42;
    view.instrument.symbol = "AAPL";
    view.instrument.currency = "USD";
    view.action = "SELL";
    view.order_type = "TRAIL LIMIT";
    view.tif = "GTC";
    view.account = "DU111";
    view.quantity = "100";
    view.trailing_percent = 1.5;
    view.trail_stop_price = 187.25;
    view.lmt_price_offset = 0.1;
    view.status = "Submitted";
    const OpenOrder order = decode_as<OpenOrder>(testing::readable(sim::twsgw::open_order(view)));
    EXPECT_EQ(order.order.order_type, "TRAIL LIMIT");
    EXPECT_EQ(order.order.trailing_percent, 1.5);
    EXPECT_EQ(order.order.trail_stop_price, 187.25);
    EXPECT_EQ(order.order.lmt_price_offset, 0.1);
    EXPECT_FALSE(order.order.aux_price) << "a trail by percent has no amount";
    EXPECT_EQ(order.order.trigger_method, 0);
}

using TapeDepthSession = testing::ReadySession;

TEST_F(TapeDepthSession, PrintsAndRowsReachTheirOwnRequestUntilCancelled) {
    auto tape = client_->tick_by_tick(stock_contract("AAPL"));
    ASSERT_TRUE(tape.ok());
    // The request id stands in field 1 of a tick-by-tick request but in field 2 of a depth
    // request, which has a version field before it.
    const std::string tape_id = field(peer_->read_frame(), 1);
    auto book = client_->market_depth(stock_contract("AAPL"));
    ASSERT_TRUE(book.ok());
    const std::string book_request = peer_->read_frame();
    const std::string book_id = field(book_request, 2);
    EXPECT_EQ(book_request, "10|5|" + book_id + "|0|AAPL|STK||0|||SMART||USD|||10|1||");
    EXPECT_NE(tape_id, book_id);

    // A known id is not enough: the kind of message must fit the request too. This print and the
    // row under the tape's id further down are both dropped, so the first record from the tape is
    // the 189.25 print.
    peer_->send("99|" + book_id + "|2|1765872061|1|1|0|X||");  // a print under the book's id: dropped
    peer_->send("99|" + tape_id + "|2|1765872061|189.25|100|0|NASDAQ| T|");
    peer_->send("13|1|" + book_id + "|0|NSDQ|0|1|189.20|300|1|");
    peer_->send("12|1|" + tape_id + "|0|0|1|1|1|");  // a row under the tape's id: dropped
    // A book asked for with smart depth also accepts the short layout of message 12. This row is
    // sent last, so once it has been read both misdirected frames have been handled, and the two
    // "nothing yet" checks below are conclusive.
    peer_->send("12|1|" + book_id + "|0|0|0|189.30|200|");
    EXPECT_DOUBLE_EQ(std::get<TickByTick>(record(*tape)).price, 189.25);
    EXPECT_EQ(std::get<DepthUpdate>(record(*book)).market_maker, "NSDQ");
    EXPECT_EQ(std::get<DepthUpdate>(record(*book)).side, depth::kAsk);
    EXPECT_TRUE(tape->try_next().is_nothing_yet());
    EXPECT_TRUE(book->try_next().is_nothing_yet());

    // Reset and halt do not end the book: its owner clears it or asks again.
    peer_->send("4|" + book_id + "|317|Market depth data has been RESET. Please empty deep book contents before "
                                 "applying any new entries.||0|");
    peer_->send("4|" + book_id + "|316|Market depth data has been HALTED. Please re-subscribe.||0|");
    EXPECT_EQ(std::get<Notice>(record(*book)).code, 317);
    EXPECT_EQ(std::get<Notice>(record(*book)).code, 316);

    tape->cancel();
    EXPECT_EQ(peer_->read_frame(), "98|" + tape_id + "|");
    // The book is still open at TWS after 317 and 316, so cancelling it writes a frame, flag
    // included. After a refusal it would write none.
    book->cancel();
    EXPECT_EQ(peer_->read_frame(), "11|1|" + book_id + "|1|");
    peer_->send("99|" + tape_id + "|2|1765872062|189.26|100|0|NASDAQ||");
    EXPECT_TRUE(tape->try_next().is_ended());
}

TEST_F(TapeDepthSession, RefusalsEndTheRequestAndNoCancelFollows) {
    struct Case {
        bool tape;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {true, 10190, "Max number of tick-by-tick requests has been reached."},
        {true, 10189, "Failed to request tick-by-tick data. No market data permissions for NASDAQ.NMS"},
        {false, 309, "Max number (3) of market depth requests has been reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The two subscriptions have different types, so each round fills one of these and leaves
        // the other empty. They live inside the loop, which gives every case a fresh request.
        std::optional<Subscription<TapeData>> tape;
        std::optional<Subscription<DepthData>> book;
        std::string id;
        if (c.tape) {
            tape.emplace(std::move(*client_->tick_by_tick(stock_contract("AAPL"))));
            id = field(peer_->read_frame(), 1);
        } else {
            book.emplace(std::move(*client_->market_depth(stock_contract("AAPL"))));
            id = field(peer_->read_frame(), 2);
        }
        peer_->send("4|" + id + "|2119|Market data farm is connecting:usfarm||0|");
        peer_->send("4|" + id + "|" + std::to_string(c.code) + "|" + c.text + "||0|");
        // A generic lambda lets one set of checks serve both subscription types. ASSERT_TRUE
        // returns from the lambda only, so after a failure the round still goes on to the marker
        // request below. The warning is sent first to show that the request was alive until the
        // refusal.
        const auto ended = [&](auto& sub) {
            EXPECT_EQ(std::get<Notice>(record(sub)).code, 2119) << c.code;  // a warning: goes on
            auto next = sub.next(5s);
            ASSERT_TRUE(next.is_failed()) << c.code;
            EXPECT_EQ(next.error().tws_code, c.code);
            EXPECT_NE(next.error().message.find(c.text), std::string::npos);
            sub.cancel();
        };
        if (tape) ended(*tape);
        else ended(*book);
        // Gone at TWS: the next frame is the next request, not a cancel.
        auto marker = client_->market_data(stock_contract("QQQ"));
        EXPECT_EQ(field(peer_->read_frame(), 0), "1") << c.code;
        // The marker is cancelled and its "2" frame read, so the socket is empty when the next
        // case reads the id of its own request.
        marker->cancel();
        EXPECT_EQ(field(peer_->read_frame(), 0), "2");
    }
}

}  // namespace
}  // namespace tavrik::tws
