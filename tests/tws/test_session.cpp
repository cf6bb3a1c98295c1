// A ready session against a scripted server: each reply reaches the request
// that waits for it, the order-update stream sees the order traffic, and the
// end of the session (close, malformed message, oversized frame) ends every
// waiting read.

#include <gtest/gtest.h>

#include <future>

#include "core/ibkr/tws/client.h"
#include "tests/tws/fake_tws.h"
#include "tests/tws/ready_session.h"
#include "tests/tws/vectors.h"

namespace tavrik::tws {
namespace {

using namespace std::chrono_literals;
using testing::FakeTws;
using testing::field;
using testing::Peer;

constexpr auto kWait = 5s;  // a deadline for things that do arrive; never reached when the code works

using Session = testing::ReadySession;

// Seven frames go in and six records come out, in the order sent. The tickPrice for id 9001 leaves
// no record, so the notice with code 1100 follows straight after the one with code 201. Error
// frames reach this stream when no request claims their id: 13 names an order here, and -1 names
// nothing.
TEST_F(Session, OrderUpdateStreamCarriesOrderTrafficAndUnclaimedNotices) {
    auto stream = client_->order_updates();
    ASSERT_TRUE(stream.ok());
    EXPECT_TRUE(stream->try_next().is_nothing_yet());
    // One order-update stream exists at a time. The second call answers Busy while the first is
    // alive, and the last line of the test shows that cancel() gives the place back.
    EXPECT_EQ(client_->order_updates().error().code, ErrorCode::Busy);

    peer_->send(vectors::kOpenOrderMarket);
    peer_->send("3|13|Filled|100|0|196.52|1376327563|0|196.52|100||0|");
    peer_->send(vectors::kExecDetailsFill);
    peer_->send("59|1|00025b46.63f8f39c.01.01|1.0|USD|1.7976931348623157E308|1.7976931348623157E308||");
    peer_->send("4|13|201|Order rejected - reason:no||1736951400123|");
    peer_->send("1|6|9001|1|150.25|100|0|");  // tickPrice: not ours, skipped by length
    peer_->send("4|-1|1100|Connectivity between IB and Trader Workstation has been lost.||1736951400123|");

    // std::get throws when the variant holds another kind, so each of these lines checks the kind
    // of the record and its place in the sequence as well as the value.
    EXPECT_EQ(std::get<OpenOrder>(record(*stream)).order_id, 13);
    EXPECT_EQ(std::get<OrderStatus>(record(*stream)).status, "Filled");
    EXPECT_EQ(std::get<Execution>(record(*stream)).exec_id, "00025b46.63f8f39c.01.01");
    EXPECT_EQ(std::get<CommissionReport>(record(*stream)).commission, 1.0);
    EXPECT_EQ(std::get<Notice>(record(*stream)).code, 201);
    EXPECT_EQ(std::get<Notice>(record(*stream)).code, 1100);
    // The tickPrice was sent before the 1100 notice, so once that notice has been read the skipped
    // frame has been handled too, and an empty stream here means it left nothing behind.
    EXPECT_TRUE(stream->try_next().is_nothing_yet());

    stream->cancel();
    EXPECT_TRUE(stream->try_next().is_ended());
    EXPECT_TRUE(client_->order_updates().ok());  // free again once cancelled
}

TEST_F(Session, PlaceOrderPutsTheOrderOnTheSocketWithoutWaiting) {
    Order order;
    order.action = "BUY";
    order.total_quantity = Decimal::from_int(100);
    order.order_type = "LMT";
    order.lmt_price = 150.25;
    order.account = "DU1234567";
    std::int32_t id = client_->next_order_id();
    // The counter gives out 43, yet the order below goes out under 7: place_order() uses the id
    // its caller passes and does not take one from the counter.
    ASSERT_EQ(id, 43);
    ASSERT_TRUE(client_->place_order(7, stock_contract("AAPL"), order).ok());
    // The server has answered nothing when place_order() returns ok, so ok means that the order
    // was written, not that TWS accepted it. Acceptance or rejection arrives later as order
    // traffic.
    EXPECT_EQ(peer_->read_frame(), vectors::kPlaceOrderLimit);

    // Refused before anything is written.
    auto refused = client_->place_order(8, stock_contract(std::string("AA\0PL", 5)), order);
    // The explicit length 5 keeps the NUL inside the symbol; built from the bare literal the
    // string would stop at "AA" and be valid. A NUL ends a field on the wire, so this symbol would
    // turn into two fields and shift all that follow.
    EXPECT_EQ(refused.error().code, ErrorCode::InvalidArgument);
    client_->disconnect();
    // The same contract and order were accepted above, so the error comes from the state of the
    // session and not from the arguments.
    EXPECT_EQ(client_->place_order(9, stock_contract("AAPL"), order).error().code, ErrorCode::Disconnected);
}

// The counter takes the larger of its own next value and the one received. After 43 is handed out
// it stands at 44; 100 raises it to 100, and 50 changes nothing. The next two calls therefore give
// 100 and 101. Lowering it would hand out order ids that may already be in use.
TEST_F(Session, LaterNextValidIdRaisesTheCounterButNeverLowersIt) {
    EXPECT_EQ(client_->next_order_id(), 43);
    auto stream = client_->order_updates();  // a marker to know the reader got this far
    peer_->send("9|1|100|");
    peer_->send("9|1|50|");
    peer_->send("4|-1|2104|marker||0|");
    // Frames are handled in the order they arrive, so reading the 2104 notice proves that both "9"
    // frames before it have been applied. Without this wait next_order_id() could run ahead of the
    // reader and still give 44.
    record(*stream);
    EXPECT_EQ(client_->next_order_id(), 100);
    EXPECT_EQ(client_->next_order_id(), 101);
}

TEST_F(Session, PnlRecordsGoToTheirOwnRequestOnly) {
    auto first = client_->pnl("DU111");
    auto second = client_->pnl("U222");
    ASSERT_TRUE(first.ok() && second.ok());
    std::string req1 = peer_->read_frame();
    std::string req2 = peer_->read_frame();
    // field() counts from zero: field 0 is the message id, field 1 the request id, field 2 the
    // account. The tests take request ids from the frame because the client chooses them.
    EXPECT_EQ(field(req1, 0), "92");
    EXPECT_EQ(field(req1, 2), "DU111");
    std::string id1 = field(req1, 1);
    std::string id2 = field(req2, 1);
    EXPECT_NE(id1, id2);
    // An error frame has one id field for orders and requests alike ("4|13|201" for an order,
    // "4|id|321" for a request). If the two ranges met, an error could not be assigned to the
    // right one.
    EXPECT_GT(std::stoll(id1), 43) << "request ids must not collide with order ids";

    // The replies come in the opposite order to the requests, so a client that matched them by
    // arrival instead of by id would give each stream the other's numbers.
    peer_->send("94|" + id2 + "|-1|-2|-3|");
    // 1.7976931348623157E308 is the largest double, which TWS sends for "no value". It must come
    // out as an empty optional, as the nullopt in the comparison below shows, and not as a huge
    // profit.
    peer_->send("94|" + id1 + "|0.1|0.2|1.7976931348623157E308|");
    EXPECT_EQ(record(*first), (PnL{std::stoi(id1), 0.1, 0.2, std::nullopt}));
    EXPECT_EQ(record(*second).daily_pnl, -1.0);

    // Cancelling the first request writes a "93" frame with its own id and leaves the second one
    // running. The error that follows reaches the second by id and ends it as Rejected, keeping
    // the TWS code and text.
    first->cancel();
    EXPECT_EQ(peer_->read_frame(), "93|" + id1 + "|");
    peer_->send("4|" + id2 + "|321|Error validating request.-'bW' : cause - no account||0|");
    auto failed = second->next(kWait);
    ASSERT_TRUE(failed.is_failed());
    EXPECT_EQ(failed.error().code, ErrorCode::Rejected);
    EXPECT_EQ(failed.error().tws_code, 321);
    EXPECT_NE(failed.error().message.find("TWS error 321: Error validating request"), std::string::npos);
}

TEST_F(Session, MarketDataReachesItsRequestUntilCancelledAndIdsAreNeverReused) {
    ASSERT_TRUE(client_->set_market_data_type(market_data_type::kDelayed).ok());
    EXPECT_EQ(peer_->read_frame(), "59|1|3|");
    // Type 5 is refused inside the client. Had it been written, the read_frame() after the next
    // request would return that frame and the comparison with the "1|11|" request would fail.
    EXPECT_EQ(client_->set_market_data_type(5).error().code, ErrorCode::InvalidArgument);

    auto aapl = client_->market_data(stock_contract("AAPL"));
    ASSERT_TRUE(aapl.ok());
    const std::string request = peer_->read_frame();
    const std::string id = field(request, 2);
    EXPECT_EQ(request, "1|11|" + id + "|0|AAPL|STK||0|||SMART||USD|||0||0|0||");

    // The kinds of market data message carry their request id in different places: field 1 in the
    // error and "81" frames, field 2 in the others. All of them must land in the one stream in the
    // order sent, notices included.
    peer_->send("4|" + id + "|10167|Requested market data is not subscribed. Displaying delayed market data.||0|");
    peer_->send("58|1|" + id + "|3|");
    peer_->send("81|" + id + "|0.01|9c0001|3|");
    peer_->send("1|6|" + id + "|66|189.20|300|0|");
    peer_->send("2|6|" + id + "|70|200|");
    peer_->send("46|6|" + id + "|88|1736951460|");
    peer_->send("45|6|" + id + "|90|0.0|");
    peer_->send("1|6|77|1|1.5|1|0|");  // an id nobody asked for: dropped
    EXPECT_EQ(std::get<Notice>(record(*aapl)).code, 10167);  // a notice: the request goes on
    EXPECT_EQ(std::get<MarketDataType>(record(*aapl)).type, 3);
    EXPECT_EQ(std::get<TickReqParams>(record(*aapl)).min_tick, 0.01);
    EXPECT_EQ(std::get<TickPrice>(record(*aapl)).price, 189.20);
    EXPECT_EQ(std::get<TickSize>(record(*aapl)).tick_type, tick::kDelayedAskSize);
    EXPECT_EQ(std::get<TickString>(record(*aapl)).value, "1736951460");
    EXPECT_EQ(std::get<TickGeneric>(record(*aapl)).tick_type, 90);
    EXPECT_TRUE(aapl->try_next().is_nothing_yet());

    // Switching symbols: the old request is cancelled at TWS, and whatever TWS
    // had already sent for it is dropped; the new one has a new id.
    aapl->cancel();
    EXPECT_EQ(peer_->read_frame(), "2|2|" + id + "|");
    auto msft = client_->market_data(stock_contract("MSFT"));
    ASSERT_TRUE(msft.ok());
    const std::string next_id = field(peer_->read_frame(), 2);
    // The new id is what makes a late tick harmless. The 189.30 below still carries the old id and
    // is sent ahead of the new request's first tick, yet the first record msft gives is 415.20.
    EXPECT_NE(next_id, id);
    peer_->send("1|6|" + id + "|1|189.30|100|0|");
    peer_->send("1|6|" + next_id + "|1|415.20|100|0|");
    EXPECT_EQ(std::get<TickPrice>(record(*msft)).price, 415.20);
    // The late tick was sent before the one just read from msft, so it has been handled by now.
    // The cancelled stream still answers "ended", which shows the tick did not get into it.
    EXPECT_TRUE(aapl->try_next().is_ended());

    // The same symbol again gets yet another id.
    auto again = client_->market_data(stock_contract("AAPL"));
    ASSERT_TRUE(again.ok());
    const std::string third_id = field(peer_->read_frame(), 2);
    // Going back to a symbol must not bring back its first id, or ticks still on their way for the
    // old AAPL request would be taken for answers to the new one.
    EXPECT_NE(third_id, id);
    EXPECT_NE(third_id, next_id);
}

TEST_F(Session, MarketDataErrorThatEndsTheRequestFailsItOnce) {
    auto spy = client_->market_data(stock_contract("SPY"));
    ASSERT_TRUE(spy.ok());
    const std::string id = field(peer_->read_frame(), 2);
    peer_->send("4|" + id + "|2119|Market data farm is connecting:usfarm||0|");  // a warning: goes on
    peer_->send("4|" + id + "|354|Requested market data is not subscribed.Delayed market data is available.||0|");
    peer_->send("1|6|" + id + "|1|500.0|1|0|");  // after the end: dropped
    // What was queued before the end is still delivered: the 2119 warning comes first as a record,
    // and the failure with 354 after it. Unlike the warning, the code that ends the request is not
    // given as a notice here.
    EXPECT_EQ(std::get<Notice>(record(*spy)).code, 2119);
    auto ended = spy->next(kWait);
    ASSERT_TRUE(ended.is_failed());
    EXPECT_EQ(ended.error().code, ErrorCode::Rejected);
    EXPECT_EQ(ended.error().tws_code, 354);
    EXPECT_NE(ended.error().message.find("Requested market data is not subscribed"), std::string::npos);
    // The failure stays. A further read answers it again instead of "nothing yet" or the 500.0
    // tick that was sent after the end.
    EXPECT_TRUE(spy->try_next().is_failed());

    // An ended request is gone at TWS: dropping it sends no cancel.
    spy->cancel();
    auto marker = client_->market_data(stock_contract("QQQ"));
    // Frames are read in the order written, so a cancel sent by spy->cancel() would be read here
    // as a "2" frame before the QQQ request. The tests use such a marker request wherever they
    // show that nothing was written, since silence itself cannot be waited for.
    EXPECT_EQ(field(peer_->read_frame(), 0), "1") << "no cancelMktData before the next request";
}

// Both notices carry id -1 and so name no request, but 1101 acts on all market data requests while
// 1102 does not. The 1102 goes first on purpose: if it ended the requests, their tws_code below
// would be 1102 instead of 1101.
TEST_F(Session, DataLostEndsEveryMarketDataRequest) {
    auto aapl = client_->market_data(stock_contract("AAPL"));
    auto msft = client_->market_data(stock_contract("MSFT"));
    ASSERT_TRUE(aapl.ok() && msft.ok());
    const std::string aapl_id = field(peer_->read_frame(), 2);
    // The unused request frames still have to be read. Left in the socket, they would be returned
    // by the last read_frame() of the test, which is meant to see the SPY request.
    peer_->read_frame();
    auto pnl = client_->pnl("DU111");  // not market data: untouched
    peer_->read_frame();
    peer_->send("4|-1|1102|Connectivity between IB and Trader Workstation has been restored - data maintained.||0|");
    peer_->send("4|-1|1101|Connectivity between IB and Trader Workstation has been restored - data lost.||0|");
    peer_->send("1|6|" + aapl_id + "|1|189.20|300|1|");  // dropped: the request is gone
    // The loop goes over pointers so that the subscriptions themselves are read and later
    // cancelled, not copies of them.
    for (auto* data : {&*aapl, &*msft}) {
        auto ended = data->next(kWait);
        ASSERT_TRUE(ended.is_failed());
        EXPECT_EQ(ended.error().tws_code, 1101);
    }
    // The loop above has already seen 1101 take effect, so "nothing yet" means that the P&L
    // request survived it.
    EXPECT_TRUE(pnl->try_next().is_nothing_yet());
    // Gone at TWS too: dropping them sends no cancel.
    aapl->cancel();
    msft->cancel();
    auto next = client_->market_data(stock_contract("SPY"));
    EXPECT_EQ(field(peer_->read_frame(), 0), "1");
}

TEST_F(Session, AccountSummaryRowsThenEndThenCancel) {
    auto summary = client_->account_summary("All", "NetLiquidation,AccountType");
    ASSERT_TRUE(summary.ok());
    std::string request = peer_->read_frame();
    std::string id = field(request, 2);
    EXPECT_EQ(request, "62|1|" + id + "|All|NetLiquidation,AccountType|");
    peer_->send("63|1|" + id + "|DU111|NetLiquidation|1012345.67|USD|");
    // This notice carries the summary's own id but neither ends it nor shows up among its rows:
    // the record after NetLiquidation is AccountType.
    peer_->send("4|" + id + "|2100|account data subscription replaced||0|");  // notice: not a failure
    peer_->send("63|1|" + id + "|DU111|AccountType|INDIVIDUAL||");
    peer_->send("64|1|" + id + "|");
    peer_->send("63|1|" + id + "|DU111|NetLiquidation|2.0|USD|");  // after the end: dropped
    EXPECT_EQ(record(*summary).value, "1012345.67");
    EXPECT_EQ(record(*summary).tag, "AccountType");
    EXPECT_TRUE(summary->next(kWait).is_ended());
    // A summary that reached its end must still be cancelled, because the end closes only the
    // first set of rows and not the subscription at TWS. This differs from a request that TWS
    // refused, where no cancel follows. The outgoing "63" is unrelated to the incoming "63" row:
    // the two directions number their messages separately.
    summary->cancel();
    EXPECT_EQ(peer_->read_frame(), "63|1|" + id + "|");
}

// Position rows and their end carry no request id, so two downloads at once could not be told
// apart. The client therefore lets the second caller wait for its turn, and the wait has to happen
// on another thread because this one plays the server.
TEST_F(Session, PositionsEndAtPositionEndAndConcurrentRequestsTakeTurns) {
    auto first = client_->positions();
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(peer_->read_frame(), "61|1|");
    // A second caller (another thread) must wait for the first download.
    auto second = std::async(std::launch::async, [&] { return client_->positions(); });

    peer_->send("61|3|DU111|76792991|TSLA|STK||0.0|||NASDAQ|USD|TSLA|NMS|500|196.77|");
    peer_->send("61|3|U222|265598|AAPL|STK||0.0|||NASDAQ|USD|AAPL|NMS|-10|150|");
    peer_->send("62|1|");
    EXPECT_EQ(record(*first).contract.symbol, "TSLA");
    EXPECT_EQ(record(*first).position, Decimal::from_int(-10));
    // No cancel() is called on the first download. Reaching its end is enough to send the "64"
    // read below and to pass the turn to the waiting caller.
    EXPECT_TRUE(first->next(kWait).is_ended());

    // The cancel of the first reaches TWS before the second request.
    EXPECT_EQ(peer_->read_frame(), "64|1|");
    EXPECT_EQ(peer_->read_frame(), "61|1|");
    // The result is fetched after the second "61" frame has been seen, so get() does not wait for
    // a turn that has yet to come. The end then arrives without rows, and an empty download simply
    // ends.
    auto turn = second.get();
    ASSERT_TRUE(turn.ok());
    peer_->send("62|1|");
    EXPECT_TRUE(turn->next(kWait).is_ended());
}

TEST_F(Session, PositionsBusyWhenTheOtherRequestNeverFinishes) {
    auto first = client_->positions();
    ASSERT_TRUE(first.ok());
    // The argument is how long to wait for the turn. With 0ms the call gives up at once with Busy,
    // and it writes nothing: the frames read below are one request and one cancel, with no second
    // "61" between them.
    auto second = client_->positions(0ms);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().code, ErrorCode::Busy);
    first->cancel();  // dropped early: TWS is told to stop
    EXPECT_EQ(peer_->read_frame(), "61|1|");
    EXPECT_EQ(peer_->read_frame(), "64|1|");
    // cancel() frees the turn before it returns, since this call allows no waiting time and still
    // succeeds.
    EXPECT_TRUE(client_->positions(0ms).ok());
}

// Followed positions: the picture, its end, then each change as TWS sends
// it; a download beside it leaves TWS's subscription running, and only the
// follower's end cancels it.
TEST_F(Session, FollowedPositionsGiveThePictureThenEveryChange) {
    auto follow = client_->position_updates();
    ASSERT_TRUE(follow.ok()) << follow.error().message;
    EXPECT_EQ(peer_->read_frame(), "61|1|");
    // There is room for one follower only. This differs from a second download, which waits for
    // its turn.
    EXPECT_EQ(client_->position_updates().error().code, ErrorCode::Busy);

    peer_->send("61|3|DU1234567|76792991|TSLA|STK||0.0|||NASDAQ|USD|TSLA|NMS|500|196.77|");
    peer_->send("62|1|");
    // A closed position comes as a row with size 0. The follower gets it as an ordinary record,
    // and its owner has to treat it as a removal.
    peer_->send("61|3|DU1234567|76792991|TSLA|STK||0.0|||NASDAQ|USD|TSLA|NMS|0|0|");  // closed
    const auto row = std::get<Position>(record(*follow));
    EXPECT_EQ(row.contract.con_id, 76792991);
    EXPECT_EQ(row.position, Decimal::from_int(500));
    EXPECT_DOUBLE_EQ(row.avg_cost, 196.77);
    // PositionsComplete separates the picture from the changes. Position rows look the same before
    // and after it, so the reader needs this record to know when the picture is whole.
    EXPECT_TRUE(std::holds_alternative<PositionsComplete>(record(*follow)));
    EXPECT_EQ(std::get<Position>(record(*follow)).position, Decimal::from_int(0));

    // A download while followed renews the one subscription (cancel, then
    // request: the whole picture comes again); its rows and end reach both,
    // and its end does not cancel what the follower still wants.
    auto download = client_->positions();
    ASSERT_TRUE(download.ok());
    EXPECT_EQ(peer_->read_frame(), "64|1|");
    EXPECT_EQ(peer_->read_frame(), "61|1|");
    peer_->send("61|3|U222|265598|AAPL|STK||0.0|||NASDAQ|USD|AAPL|NMS|-10|150|");
    peer_->send("62|1|");
    EXPECT_EQ(record(*download).contract.symbol, "AAPL");
    EXPECT_TRUE(download->next(kWait).is_ended());
    // The follower receives the renewed picture as well, with a second PositionsComplete, so its
    // owner must accept that record more than once in the life of a subscription.
    EXPECT_EQ(std::get<Position>(record(*follow)).contract.symbol, "AAPL");
    EXPECT_TRUE(std::holds_alternative<PositionsComplete>(record(*follow)));
    // This call writes its frame at once and so serves as the marker: a "64" sent at the end of
    // the download would be read here first.
    ASSERT_TRUE(client_->set_market_data_type(market_data_type::kDelayed).ok());
    EXPECT_EQ(peer_->read_frame().substr(0, 3), "59|") << "no cancelPositions after the download";

    follow->cancel();
    EXPECT_EQ(peer_->read_frame(), "64|1|");
    EXPECT_TRUE(client_->position_updates().ok()) << "free again once cancelled";
}

// A download asked for while the follower's picture is still coming would
// end at the follower's positionEnd, half read: it waits for it, then asks.
TEST_F(Session, ADownloadWaitsForTheFollowersPictureToEnd) {
    auto follow = client_->position_updates();
    ASSERT_TRUE(follow.ok());
    EXPECT_EQ(peer_->read_frame(), "61|1|");
    auto download = std::async(std::launch::async, [&] { return client_->positions(); });
    // The outcome does not depend on when the other thread starts. If it asks before this picture
    // ends it waits, and if it asks later it goes ahead at once; in both cases the next frames are
    // "64" and then "61".
    peer_->send("61|3|U222|265598|AAPL|STK||0.0|||NASDAQ|USD|AAPL|NMS|-10|150|");
    peer_->send("62|1|");
    EXPECT_EQ(peer_->read_frame(), "64|1|") << "the download's own request renews the follower's";
    EXPECT_EQ(peer_->read_frame(), "61|1|");
    auto own = download.get();
    ASSERT_TRUE(own.ok());
    peer_->send("61|3|DU1234567|76792991|TSLA|STK||0.0|||NASDAQ|USD|TSLA|NMS|500|196.77|");
    peer_->send("62|1|");
    // The AAPL row belonged to the follower's first picture. A download that had joined too early
    // would give it here, or would already have ended at the first "62".
    EXPECT_EQ(record(*own).contract.symbol, "TSLA") << "only its own picture";
    EXPECT_TRUE(own->next(kWait).is_ended());
}

TEST_F(Session, AllOpenOrdersYieldsOrdersAndStatusesUntilOpenOrderEnd) {
    // The stream is opened before the download so that it is there for the whole of the traffic.
    // Each order frame is then given to both readers, and reading it from one does not take it
    // from the other.
    auto stream = client_->order_updates();
    auto orders = client_->all_open_orders();
    ASSERT_TRUE(orders.ok());
    EXPECT_EQ(peer_->read_frame(), "16|1|");
    peer_->send("3|13|PreSubmitted|0|100|0|1376327563|0|0|100||0|");
    peer_->send(vectors::kOpenOrderMarket);
    peer_->send("53|1|");
    EXPECT_EQ(std::get<OrderStatus>(record(*orders)).order_id, 13);
    EXPECT_EQ(std::get<OpenOrder>(record(*orders)).state.status, "PreSubmitted");
    EXPECT_TRUE(orders->next(kWait).is_ended());
    // The same traffic also updates the order stream.
    EXPECT_TRUE(std::holds_alternative<OrderStatus>(record(*stream)));
    EXPECT_TRUE(std::holds_alternative<OpenOrder>(record(*stream)));
}

TEST_F(Session, CancelFollowsTheOrderUntilItIsCancelled) {
    auto cancel = client_->cancel_order(41);
    ASSERT_TRUE(cancel.ok());
    EXPECT_EQ(peer_->read_frame(), "4|41|||2147483647|");
    // Order 40's final status is sent first. If the subscription did not filter by order id, its
    // first record would be "Cancelled" and it would end before order 41 had answered.
    peer_->send("3|40|Cancelled|0|100|0|1|0|0|7||0|");  // another order
    peer_->send("3|41|PendingCancel|0|100|0|71270927|0|0|7||0|");
    peer_->send("3|41|Cancelled|0|100|0|71270927|0|0|7||0|");
    // PendingCancel is passed on but does not end the subscription. The final status is itself
    // delivered as a record, and the end comes on the read after it.
    EXPECT_EQ(std::get<OrderStatus>(record(*cancel)).status, "PendingCancel");
    EXPECT_EQ(std::get<OrderStatus>(record(*cancel)).status, "Cancelled");
    EXPECT_TRUE(cancel->next(kWait).is_ended());
}

// The final answers differ in outcome: a fill or the 202 confirmation ends the subscription
// normally, while 10147 fails it. Order 50 is used in all three rounds, so a finished cancel must
// also leave its order id free for the next one.
TEST_F(Session, CancelEndsOnEveryFinalAnswer) {
    struct Case {
        const char* reply;
        bool failed;
    };
    const Case cases[] = {
        {"3|50|Filled|100|0|10|1|0|10|7||0|", false},              // filled before the cancel arrived
        {"4|50|202|Order Canceled - reason:||1736951460000|", false},  // cancel confirmation
        {"4|50|10147|OrderId 50 that needs to be cancelled is not found.||0|", true},
    };
    for (const Case& c : cases) {
        auto cancel = client_->cancel_order(50);
        ASSERT_TRUE(cancel.ok());
        peer_->read_frame();
        peer_->send(c.reply);
        auto next = cancel->next(kWait);
        // An answer may be delivered as a record before the end, so one record is passed over. If
        // a second record came, is_finished() below would be false and the case would fail.
        if (next.is_record()) next = cancel->next(kWait);
        EXPECT_EQ(next.is_failed(), c.failed) << c.reply;
        EXPECT_TRUE(next.is_finished()) << c.reply;
    }
}

// A change goes out as a placeOrder under the order's own id; its
// subscription sees that order's records and notices (a final status, 202
// and 2102 among them, none of which ends it) until TWS refuses the change.
TEST_F(Session, ModifyFollowsTheOrderUntilTwsAnswers) {
    Order order;
    order.action = "BUY";
    order.total_quantity = Decimal::from_double(100);
    order.order_type = "LMT";
    order.lmt_price = 151.5;
    order.account = "DU1234567";
    auto change = client_->modify_order(13, stock_contract("TSLA"), order);
    ASSERT_TRUE(change.ok()) << change.error().message;
    const std::string sent = peer_->read_frame();
    EXPECT_EQ(field(sent, 0), "3");
    EXPECT_EQ(field(sent, 1), "13") << "the order's own id";
    EXPECT_EQ(field(sent, 19), "151.5");
    // Order 12's status must not appear: the first record read below is the openOrder of order 13.
    peer_->send("3|12|Submitted|0|100|0|1|0|0|7||0|");  // another order
    peer_->send(vectors::kOpenOrderMarket);             // order 13
    // A final status and a 202 (maybe sent before the change) do not end it.
    peer_->send("3|13|Cancelled|0|100|0|1376327563|0|0|7||0|");
    peer_->send("4|13|202|Order Canceled - reason:||1736951460000|");
    peer_->send("4|13|2102|Unable to modify this order as it is still being processed.||1736951460000|");
    // The refusal is delivered twice, first as a notice with code 104 and then as the failure that
    // ends the subscription with the same code. In cancel_order() the status "Cancelled" and code
    // 202 are final; here they pass as records, because they may answer something older than the
    // change.
    peer_->send("4|13|104|Can't modify a filled order.||1736951460000|");
    EXPECT_EQ(std::get<OpenOrder>(record(*change)).order_id, 13);
    EXPECT_EQ(std::get<OrderStatus>(record(*change)).status, "Cancelled");
    EXPECT_EQ(std::get<Notice>(record(*change)).code, 202);
    EXPECT_EQ(std::get<Notice>(record(*change)).code, 2102);
    EXPECT_EQ(std::get<Notice>(record(*change)).code, 104);
    const auto end = change->next(kWait);
    ASSERT_TRUE(end.is_failed());
    EXPECT_EQ(end.error().tws_code, 104);
}

TEST_F(Session, MatchingSymbolsAnswerErrorAndTimeout) {
    // matching_symbols() blocks until its answer arrives, so it runs on another thread while this
    // one reads the request and plays the server. The reply must repeat the id from field 1 of the
    // request.
    auto answer = std::async(std::launch::async, [&] { return client_->matching_symbols("AAP"); });
    std::string request = peer_->read_frame();
    EXPECT_EQ(field(request, 2), "AAP");
    peer_->send("79|" + field(request, 1) + "|1|265598|AAPL|STK|NASDAQ|USD|0|Apple Inc.||");
    auto found = answer.get();
    ASSERT_TRUE(found.ok()) << found.error().message;
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].symbol, "AAPL");

    auto refused = std::async(std::launch::async, [&] { return client_->matching_symbols("X"); });
    request = peer_->read_frame();
    peer_->send("4|" + field(request, 1) + "|162|pacing violation||0|");
    EXPECT_EQ(refused.get().error().tws_code, 162);

    // No reply is sent, so this call can run on the test's own thread: the 50ms limit brings it
    // back.
    auto silent = client_->matching_symbols("Y", 50ms);
    ASSERT_FALSE(silent.ok());
    EXPECT_EQ(silent.error().code, ErrorCode::Timeout);
}

TEST_F(Session, ContractDetailsCollectUntilTheEndOrFail) {
    auto answer = std::async(std::launch::async, [&] { return client_->contract_details(stock_contract("TSLA")); });
    std::string request = peer_->read_frame();
    std::string id = field(request, 2);
    EXPECT_EQ(request, "9|8|" + id + "|0|TSLA|STK||0|||SMART||USD|||0||||");
    std::string data(vectors::kContractDataTsla);
    // The seven characters replaced are "10|9001": two for the message id, one separator, four for
    // the request id. A vector with a shorter or longer id would need another count.
    data.replace(0, 7, "10|" + id);  // the vector's request id 9001 → ours
    peer_->send(data);
    // The same details are sent twice and give two entries, so the client collects them as they
    // come and does not drop duplicates.
    peer_->send(data);
    peer_->send("52|1|" + id + "|");
    auto details = answer.get();
    ASSERT_TRUE(details.ok()) << details.error().message;
    EXPECT_EQ(details->size(), 2u);

    auto missing = std::async(std::launch::async, [&] { return client_->contract_details(stock_contract("NOPE")); });
    id = field(peer_->read_frame(), 2);
    peer_->send("4|" + id + "|200|No security definition has been found for the request||0|");
    auto error = missing.get();
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.error().tws_code, 200);

    // An end without any details is a successful, empty answer. It must stay distinct from code
    // 200 above, which makes the call fail.
    auto none = std::async(std::launch::async, [&] { return client_->contract_details(stock_contract("NONE")); });
    id = field(peer_->read_frame(), 2);
    peer_->send("52|1|" + id + "|");
    auto empty = none.get();
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

TEST_F(Session, HistoricalBarsCollectUntilTheEndAndAMangledAnswerKeepsTheSession) {
    auto answer = std::async(std::launch::async, [&] { return client_->historical_bars(stock_contract("AAPL")); });
    std::string request = peer_->read_frame();
    std::string id = field(request, 1);
    EXPECT_EQ(request, "20|" + id + "|0|AAPL|STK||0|||SMART||USD|||0||1 min|1 D|0|TRADES|2|0||");
    // The first frame promises two bars, but the second has "x" for a number and is left out. The
    // next frame promises three and holds one, 1765872120 with close 100.9. That makes two bars,
    // so bars[1] is the one from the second frame, and two problems: one for the "x" and one for
    // the cut-off frame, however many bars it lacks.
    peer_->send("17|" + id + "|2|1765872000|100|101|99|100.5|10|100.2|3|1765872060|x|101|99|100.7|10|100.4|2|");
    peer_->send("17|" + id + "|3|1765872120|100|101|99|100.9|10|100.2|3|");  // cut short
    peer_->send("108|" + id + "|20251216 08:00:00|20251216 08:03:00|");
    auto bars = answer.get();
    ASSERT_TRUE(bars.ok()) << bars.error().message;
    ASSERT_EQ(bars->bars.size(), 2u);
    EXPECT_DOUBLE_EQ(bars->bars[1].close, 100.9);
    EXPECT_EQ(bars->problems.size(), 2u);
    // Damage inside the bars is reported in the answer and the connection stays up. A malformed
    // order status, in contrast, ends the session, as the cases further down show.
    EXPECT_TRUE(client_->is_connected());

    auto refused = std::async(std::launch::async, [&] { return client_->historical_bars(stock_contract("AAPL")); });
    id = field(peer_->read_frame(), 1);
    peer_->send("4|" + id + "|162|Historical Market Data Service error message:No market data permissions.||0|");
    auto error = refused.get();
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.error().tws_code, 162);

    auto silent = client_->historical_bars(stock_contract("AAPL"), {}, 50ms);
    ASSERT_FALSE(silent.ok());
    EXPECT_EQ(silent.error().code, ErrorCode::Timeout);
    id = field(peer_->read_frame(), 1);
    // When the time runs out the client also cancels the request at TWS, under the same id. Both
    // frames are read after the call has returned; they were waiting in the socket.
    EXPECT_EQ(peer_->read_frame(), "25|1|" + id + "|");
}

// One way for a session to end: what the server does, the error code the blocked reader must get,
// and a part of the message it must contain.
struct EndCase {
    const char* name;
    std::function<void(Peer&)> server_does;
    ErrorCode code;
    const char* text;
};

class SessionEnd : public Session, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SessionEnd, EveryWaitingReadEndsWithTheReason) {
    auto pnl = client_->pnl("DU111");
    auto stream = client_->order_updates();
    ASSERT_TRUE(pnl.ok() && stream.ok());
    // A blocking read on another thread, as the P&L loop does it.
    auto blocked = std::async(std::launch::async, [&] { return pnl->next(); });
    auto details = std::async(std::launch::async, [&] { return client_->contract_details(stock_contract("TSLA")); });
    // Both requests are read before the server acts, so they have been written by then. Their
    // content does not matter here.
    peer_->read_frame();
    peer_->read_frame();

    GetParam().server_does(*peer_);

    auto pnl_end = blocked.get();
    ASSERT_TRUE(pnl_end.is_failed());
    EXPECT_EQ(pnl_end.error().code, GetParam().code);
    EXPECT_NE(pnl_end.error().message.find(GetParam().text), std::string::npos) << pnl_end.error().message;
    EXPECT_TRUE(stream->next(kWait).is_failed());
    EXPECT_FALSE(details.get().ok());
    EXPECT_FALSE(client_->is_connected());
    // A call made after the end answers Disconnected whatever the cause was, including the cases
    // where the waiting reads got Protocol.
    EXPECT_EQ(client_->positions().error().code, ErrorCode::Disconnected);
}

// Raw bytes are given with their length because they contain NULs. The cut message has a four-byte
// length of 0x20, so 32 bytes are announced and three follow, 7 in all. Its literal is split
// because "\x20" directly before "94" would be read as one longer hex escape. The last case
// announces 0x01000000, or 16777216 bytes, and is refused on the length alone. The final lambda
// makes each name part of the test's name, so names must be unique and contain no spaces.
INSTANTIATE_TEST_SUITE_P(
    Causes, SessionEnd,
    ::testing::Values(
        EndCase{"ServerCloses", [](Peer& p) { p.close(); }, ErrorCode::Disconnected, "TWS closed the connection"},
        EndCase{"ServerClosesMidMessage",
                [](Peer& p) {
                    p.send_bytes(std::string("\0\0\0\x20" "94|", 7));
                    p.close();
                },
                ErrorCode::Disconnected, "TWS closed the connection"},
        EndCase{"ShortMessage", [](Peer& p) { p.send("3|13|Filled|"); }, ErrorCode::Protocol,
                "malformed orderStatus message (id 3): field 3 (filled): missing"},
        EndCase{"NonNumericNumber", [](Peer& p) { p.send("9|1|4.3.2|"); }, ErrorCode::Protocol,
                "'4.3.2' is not a 32-bit integer"},
        EndCase{"OversizedFrame", [](Peer& p) { p.send_bytes(std::string("\x01\0\0\0", 4)); }, ErrorCode::Protocol,
                "exceeds the limit"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Session, DisconnectEndsWaitingReadsAndOutlivedSubscriptionsStaySafe) {
    auto pnl = client_->pnl("DU111");
    auto cancel = client_->cancel_order(5);
    ASSERT_TRUE(pnl.ok() && cancel.ok());
    auto blocked = std::async(std::launch::async, [&] { return pnl->next(); });
    client_->disconnect();
    // A second disconnect() must do no harm, since callers may close a session that has already
    // ended.
    client_->disconnect();
    auto end = blocked.get();
    ASSERT_TRUE(end.is_failed());
    EXPECT_EQ(end.error().code, ErrorCode::Disconnected);
    EXPECT_TRUE(cancel->next(kWait).is_failed());
    client_.reset();  // the session is gone; dropping the subscriptions must not touch it
    pnl->cancel();
    EXPECT_EQ(field(peer_->read_frame(), 0), "92");
    EXPECT_EQ(peer_->read_frame(), "4|5|||2147483647|");
    // The two requests are the whole traffic. A "93" frame from pnl->cancel() would stand here in
    // place of the end of the connection.
    EXPECT_EQ(peer_->read_frame(), "<eof>");  // no cancel written into a closed session
}

}  // namespace
}  // namespace tavrik::tws
