// An IBKR session against the paper gateway over loopback: connect and the
// first state, the live-account guard, the three stream threads, orders,
// cancels, account switches, lookups and the end of a session.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/ibkr/handle.h"
#include "tests/ibkr/gateway_fixture.h"

namespace tavrik::ibkr {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::fast_options;
using testing::GatewayTest;

using Session = GatewayTest;

// Gives the index of the first logged request that starts with `prefix`, or -1 when there is none.
// The result is signed so that a missing request sorts before any real index and callers can
// compare positions directly. Pass the id with its closing bar: with {"61|1|", "16|1|"} the prefix
// "16|" gives 1, and "6|" gives -1 instead of matching "61|".
std::ptrdiff_t first_request(const std::vector<std::string>& requests, const std::string& prefix) {
    const auto found = std::find_if(requests.begin(), requests.end(),
                                    [&](const std::string& r) { return r.starts_with(prefix); });
    return found == requests.end() ? -1 : found - requests.begin();
}

// Checks both halves of a connect: the state it hands back, filtered to the current account, and
// the order in which the requests reached the gateway.
TEST_F(Session, ConnectTakesTheSnapshotOfTheCurrentAccountBeforeSubscribing) {
    auto options = quiet_gateway();
    options.seed_activity = true;
    start_gateway(options);
    open_session();

    ASSERT_EQ(state.accounts.size(), 2u);
    EXPECT_EQ(state.accounts[0].id, "DU111");
    EXPECT_EQ(state.accounts[0].paperMoney, true);
    EXPECT_EQ(state.accounts[1].id, "U222");
    EXPECT_EQ(state.accounts[1].paperMoney, false);
    ASSERT_TRUE(state.currentAccount);
    EXPECT_EQ(state.currentAccount->id, "DU111");

    // DU111 bought 100 AAPL and sold 20 MSFT; U222's TSLA is not shown.
    ASSERT_EQ(state.positions.size(), 2u);
    for (const Position& position : state.positions) EXPECT_EQ(position.accountId, "DU111");
    const auto aapl = std::find_if(state.positions.begin(), state.positions.end(),
                                   [](const Position& p) { return p.symbol == "AAPL"; });
    // Must be an ASSERT: the lines below dereference the iterator, which is not valid at end().
    ASSERT_NE(aapl, state.positions.end());
    EXPECT_EQ(aapl->quantity, 100.0);
    // The uid joins the account id and the contract id with a dash; 1001 is the id the symbol
    // search gives for AAPL.
    EXPECT_EQ(aapl->uid, "DU111-1001");

    // The working order entered by hand in TWS.
    ASSERT_EQ(state.orders.size(), 1u);
    EXPECT_EQ(state.orders[0].instrument, "NVDA");
    EXPECT_EQ(state.orders[0].status, "WORKING");
    EXPECT_EQ(state.orders[0].limitPrice, 800.0);

    ASSERT_TRUE(state.metrics);
    EXPECT_TRUE(state.metrics->netLiquidation);
    EXPECT_TRUE(state.metrics->stockBuyingPower);

    // connect returns once the P&L request is sent; the gateway logs it a moment later.
    auto requests = gateway->requests();
    // The wait is bounded, so a P&L request that never comes fails the ASSERT_GE below instead of
    // hanging the test. The log is fetched again on each round, and the loop ends with the copy in
    // which the request was seen.
    const auto deadline = std::chrono::steady_clock::now() + testing::kDeadline;
    while (first_request(requests, "92|") < 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        requests = gateway->requests();
    }
    // The four indexes are taken from the same copy of the log, so comparing them compares the
    // order of arrival.
    const auto positions = first_request(requests, "61|");
    const auto open_orders = first_request(requests, "16|");
    const auto summary = first_request(requests, "62|");
    const auto pnl = first_request(requests, "92|");
    // An ASSERT because `pnl` is used as a subscript further down, where -1 would be out of range.
    ASSERT_GE(pnl, 0);
    // This check anchors the chain below it. With positions at 0 or later and each index greater
    // than the one before, none of the others can be -1, so a request that was never sent fails
    // one of the comparisons.
    EXPECT_GE(positions, 0);
    EXPECT_LT(positions, open_orders);
    EXPECT_LT(open_orders, summary);
    EXPECT_LT(summary, pnl);
    EXPECT_THAT(requests[pnl], HasSubstr("|DU111|"));
}

TEST_F(Session, ConnectToTheSecondAccountShowsOnlyItsOwnOrdersAndPositions) {
    auto options = quiet_gateway();
    options.seed_activity = true;
    start_gateway(options);
    // U222 is a live account, so the second argument, allow_live, has to be true for the connect
    // to get past the guard.
    open_session("U222", true);

    ASSERT_TRUE(state.currentAccount);
    EXPECT_EQ(state.currentAccount->id, "U222");
    ASSERT_EQ(state.positions.size(), 1u);
    EXPECT_EQ(state.positions[0].symbol, "TSLA");
    // DU111's working NVDA order is in TWS's download, but not U222's.
    EXPECT_TRUE(state.orders.empty()) << state.orders.size() << " orders listed";
}

// Runs several connects against one gateway, each with its own requested account and allow_live
// setting. A connect that succeeds must land on the expected account; a refused one must stop
// before the first download.
TEST_F(Session, LiveAccountGuard) {
    start_gateway();
    struct Case {
        std::optional<std::string> account;
        bool allow_live;
        const char* current;  // nullptr: refused by the guard
    };
    // The last row shows that the guard judges the account actually chosen: U999 is not among the
    // managed accounts, so the choice falls to DU111, a paper account, and the connect passes with
    // allow_live false.
    const Case cases[] = {
        {std::nullopt, false, "DU111"},
        {"U222", false, nullptr},
        {"U222", true, "U222"},
        {"U999", false, "DU111"},  // not managed: the first account
    };
    for (const Case& c : cases) {
        // The row before the refused one connects successfully and leaves its own "61|" in the
        // log, so without this the check for -1 would find that earlier request.
        gateway->clear_requests();
        auto session = connect(config(c.account, c.allow_live), fast_options());
        if (!c.current) {
            ASSERT_FALSE(session);
            EXPECT_EQ(session.error().display(),
                      "live account guard: account U222 is not a paper account (paperMoney=Some(false)). "
                      "Set allow_live = true to trade on live accounts.");
            EXPECT_EQ(first_request(gateway->requests(), "61|"), -1) << "nothing is asked after the guard";
            // A refused connect holds an error and no session, so the checks below must not run
            // for it.
            continue;
        }
        ASSERT_TRUE(session) << session.error().display();
        EXPECT_EQ(session->state.currentAccount->id, c.current);
        session->handle->disconnect();
    }
}

TEST_F(Session, PositionsArePolledForTheCurrentAccount) {
    start_gateway();
    open_session();
    ASSERT_THAT(handle->place_order("AAPL", "BUY", 5, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt).ok(),
                true);
    // Asks for exactly one row of quantity 5, so a list sent before the fill, still empty, does
    // not end the wait.
    auto polled = await([](const BrokerEvent& e) {
        const auto* positions = std::get_if<events::Positions>(&e);
        return positions && positions->account_id == "DU111" && positions->positions.size() == 1 &&
               positions->positions[0].quantity == 5.0;
    });
    ASSERT_TRUE(polled);
    EXPECT_EQ(state.positions.size(), 1u);
    EXPECT_EQ(state.positions[0].symbol, "AAPL");
}

// Follows one limit order from placing to fill while a second stays open, then checks that a fresh
// download agrees with what the events said.
TEST_F(Session, OrderPlacedReportedWorkingThenFilled) {
    start_gateway();
    open_session();

    const std::string id = submitted_id(
        handle->place_order("AAPL", "BUY", 10, "LIMIT", 100.0, "GTC", std::nullopt, std::nullopt));
    const std::string next = submitted_id(
        handle->place_order("MSFT", "SELL", 1, "LIMIT", 900.0, "DAY", std::nullopt, std::nullopt));
    // Two orders placed one after the other in a session get consecutive ids.
    EXPECT_EQ(std::stoi(next), std::stoi(id) + 1);

    auto working = await_order(id, "WORKING");
    ASSERT_TRUE(working);
    EXPECT_EQ(working->account, "DU111");
    EXPECT_EQ(working->instrument, "AAPL");
    EXPECT_EQ(working->side, "BUY");
    EXPECT_EQ(working->type, "LIMIT");
    EXPECT_EQ(working->tif, "GTC");
    EXPECT_EQ(working->limitPrice, 100.0);
    EXPECT_EQ(working->quantity, 10.0);

    // Moves the price below the buy limit of 100, which lets the resting order fill.
    ASSERT_TRUE(gateway->set_price("AAPL", 99.0));
    auto filled = await_order(id, "FILLED");
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->filledQuantity, 10.0);
    EXPECT_EQ(filled->remainingQuantity, 0.0);
    ASSERT_TRUE(filled->averagePrice);
    // A buy limit may fill at a better price but not above its limit, so the bound is 100 and not
    // an exact figure.
    EXPECT_LE(*filled->averagePrice, 100.0);

    // A fresh read lists the other order, still working (the filled one only
    // when its last updates came during the download, then as filled).
    auto orders = handle->get_orders();
    ASSERT_TRUE(orders);
    std::map<std::string, std::string> listed;
    // emplace reports false for a key already present, so this also checks that no order id is
    // listed twice.
    for (const Order& order : *orders) EXPECT_TRUE(listed.emplace(*order.orderId, *order.status).second);
    // If the order is missing, operator[] inserts an empty status, which is not "WORKING", so
    // absence fails here too.
    EXPECT_EQ(listed[next], "WORKING");
    // Looks with count() first, because operator[] would create the entry and make an order that
    // is rightly absent look like a wrong status.
    if (listed.count(id)) {
        EXPECT_EQ(listed[id], "FILLED");
    }
}

TEST_F(Session, CancelConfirmed) {
    start_gateway();
    open_session();
    const std::string id = submitted_id(
        handle->place_order("AAPL", "BUY", 1, "LIMIT", 100.0, "DAY", std::nullopt, std::nullopt));
    ASSERT_TRUE(await_order(id, "WORKING"));

    // The first argument plays no part in finding the order, and the id may carry a leading plus
    // sign; the answer below names the order without it.
    auto cancelled = handle->cancel_order("ignored", "+" + id);
    ASSERT_TRUE(cancelled) << cancelled.error().display();
    EXPECT_EQ(*cancelled, "Order " + id + " cancelled");
    EXPECT_TRUE(await_order(id, "CANCELLED"));
}

TEST_F(Session, CancelRefusedOrNeverConfirmed) {
    start_gateway();
    ConnectOptions options = fast_options();
    // Shortens the wait for a confirmation so that the last case returns quickly. The 200 ms set
    // here appear as "0.2 s" in the message checked at the end.
    options.timings.cancel_wait = std::chrono::milliseconds(200);
    open_session(std::nullopt, false, options);

    // Unknown to TWS: refused, and said so.
    auto unknown = handle->cancel_order("", "999");
    ASSERT_FALSE(unknown);
    EXPECT_THAT(unknown.error().display(), StartsWith("Order 999 cancel refused by TWS: "));

    // Filled before the cancel arrived.
    const std::string filled = submitted_id(
        handle->place_order("AAPL", "BUY", 1, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt));
    // The cancel must not go out before the fill is reported, or it could still succeed and the
    // refusal would not be tested.
    ASSERT_TRUE(await_order(filled, "FILLED"));
    auto late = handle->cancel_order("", filled);
    ASSERT_FALSE(late);
    EXPECT_THAT(late.error().display(), HasSubstr("Order " + filled + " cancel refused by TWS: "));

    // A TWS that never confirms: the call returns after the bound and says so.
    gateway->set_confirm_cancels(false);
    const std::string id = submitted_id(
        handle->place_order("AAPL", "BUY", 1, "LIMIT", 100.0, "DAY", std::nullopt, std::nullopt));
    ASSERT_TRUE(await_order(id, "WORKING"));
    auto unconfirmed = handle->cancel_order("", id);
    // A cancel that was sent but not confirmed is a successful result whose text says what is not
    // known. A caller that looks only at success cannot tell it from a confirmed cancel.
    ASSERT_TRUE(unconfirmed) << unconfirmed.error().display();
    EXPECT_EQ(*unconfirmed, "Order " + id + " cancel sent; TWS has not confirmed it within 0.2 s");
    // The order is left pending, not cancelled, since no confirmation came.
    EXPECT_TRUE(await_order(id, "PENDINGCANCEL"));
}

// Input that can be judged locally must be answered without a message to TWS, which the request
// log proves at the end.
TEST_F(Session, OrderInputErrorsSendNothing) {
    start_gateway();
    open_session();
    gateway->clear_requests();
    // The calls run while this array is being built, after the log was cleared, so the two checks
    // at the end cover them all. An id has to fit a signed 32-bit integer: 2147483647 is the
    // largest, and 2147483648 is refused as invalid instead of wrapping to a negative number. A
    // plus sign with no digits is refused as well.
    const std::pair<Result<std::string>, const char*> cases[] = {
        {handle->place_order("AAPL", "BUY", 1, "LIMIT", std::nullopt, "DAY", std::nullopt, std::nullopt),
         "Limit price required for LIMIT orders"},
        {handle->place_order("AAPL", "BUY", 1, "STOP", 10.0, "DAY", std::nullopt, std::nullopt),
         "Unsupported order type: STOP"},
        {handle->cancel_order("", "abc"), "Invalid order ID: abc"},
        {handle->cancel_order("", ""), "Invalid order ID: "},
        {handle->cancel_order("", "+"), "Invalid order ID: +"},
        {handle->cancel_order("", "2147483648"), "Invalid order ID: 2147483648"},
        {handle->close_position("DU111-1001", "AAPL"), "No open position in AAPL"},
    };
    for (const auto& [result, text] : cases) {
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error().display(), text);
    }
    // Message id 3 places an order and 4 cancels one; -1 means that neither was sent.
    EXPECT_EQ(first_request(gateway->requests(), "3|"), -1);
    EXPECT_EQ(first_request(gateway->requests(), "4|"), -1);
}

// Switches from DU111 to U222 and back, waiting at each step for an event labelled with the
// expected account before reading `state`. The order of the waits matters, because figures for the
// previous account can still be on their way when the switch is made.
TEST_F(Session, SwitchIsShownAndFiguresAndOrdersFollowTheNewAccount) {
    auto options = quiet_gateway();
    options.seed_activity = true;
    start_gateway(options);
    open_session(std::nullopt, /*allow_live=*/true);

    ASSERT_TRUE(handle->switch_account("U222"));
    ASSERT_TRUE(await([](const BrokerEvent& e) {
        const auto* switched = std::get_if<events::AccountSwitched>(&e);
        return switched && switched->account_id == "U222";
    }));
    ASSERT_TRUE(state.currentAccount);
    EXPECT_EQ(state.currentAccount->id, "U222");

    // The figures, positions and orders that follow belong to U222: its
    // net liquidation is near 5,000 where DU111's is near 100,000.
    ASSERT_TRUE(await([](const BrokerEvent& e) {
        const auto* metrics = std::get_if<events::Metrics>(&e);
        return metrics && metrics->account_id == "U222";
    }));
    ASSERT_TRUE(state.metrics && state.metrics->netLiquidation);
    // The bound of 10,000 lies between the two accounts' values, so figures of DU111 under the
    // label U222 would fail.
    EXPECT_LT(*state.metrics->netLiquidation, 10000.0);
    const auto requests = gateway->requests();
    // Searches the whole log, because the first "92|" in it belongs to DU111, asked for when the
    // session connected.
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const std::string& r) {
        return r.starts_with("92|") && r.find("|U222|") != std::string::npos;
    })) << "P&L is asked for the new account";
    ASSERT_TRUE(await([](const BrokerEvent& e) {
        const auto* positions = std::get_if<events::Positions>(&e);
        return positions && positions->account_id == "U222";
    }));
    ASSERT_EQ(state.positions.size(), 1u);
    EXPECT_EQ(state.positions[0].symbol, "TSLA");

    const std::string id = submitted_id(
        handle->place_order("AAPL", "BUY", 1, "LIMIT", 100.0, "DAY", std::nullopt, std::nullopt));
    // The order names no account when it is placed, so its label shows that the handle uses the
    // account switched to.
    auto working = await_order(id, "WORKING");
    ASSERT_TRUE(working);
    EXPECT_EQ(working->account, "U222");
    EXPECT_EQ(state.orders.size(), 1u) << "the order event is labelled with the shown account";

    // Back on DU111, its working orders are listed again at once.
    ASSERT_TRUE(handle->switch_account("DU111"));
    // Matches on the NVDA row and not just on the account, so a DU111 list that lacks the seeded
    // order does not count.
    ASSERT_TRUE(await([](const BrokerEvent& e) {
        const auto* orders = std::get_if<events::Orders>(&e);
        return orders && orders->account_id == "DU111" && orders->orders.size() == 1 &&
               orders->orders[0].instrument == "NVDA";
    }));
    EXPECT_EQ(state.currentAccount->id, "DU111");

    // An account this login does not manage is refused; nothing changes.
    auto unknown = handle->switch_account("U999");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().display(), "Account U999 is not managed by this TWS login");
    // The cast gives access to account_id() on the IBKR handle, which shows that the refused
    // switch left the handle's own account as it was.
    EXPECT_EQ(std::static_pointer_cast<IbkrHandle>(handle)->account_id(), "DU111");
}

// The session was opened without allow_live, and the guard applies to a later switch as it does to
// connect. U222 is managed by this login, so the error kind must be the guard's and not that of an
// unknown account.
TEST_F(Session, SwitchToALiveAccountNeedsAllowLive) {
    start_gateway();
    open_session();
    auto refused = handle->switch_account("U222");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::LiveAccountGuard);
    EXPECT_EQ(std::static_pointer_cast<IbkrHandle>(handle)->account_id(), "DU111");
}

TEST_F(Session, LookupsAndFreshReads) {
    start_gateway();
    open_session();

    auto found = handle->search_symbol("AAPL");
    ASSERT_TRUE(found) << found.error().display();
    const auto aapl = std::find_if(found->begin(), found->end(), [](const SymbolSuggest& s) { return s.symbol == "AAPL"; });
    ASSERT_NE(aapl, found->end());
    // The contract id is handed out as text, and the search and the instrument lookup must agree
    // on it.
    EXPECT_EQ(aapl->id, "1001");
    EXPECT_EQ(aapl->type, "Stock");

    auto instrument = handle->get_instrument_info("AAPL");
    ASSERT_TRUE(instrument) << instrument.error().display();
    EXPECT_EQ(instrument->id, "1001");
    EXPECT_EQ(instrument->symbol, "AAPL");
    EXPECT_EQ(instrument->type, "Stock");
    EXPECT_EQ(instrument->currency, "USD");
    EXPECT_TRUE(instrument->description);

    auto missing = handle->get_instrument_info("ZZZZ");
    ASSERT_FALSE(missing);
    // Only the start of the message is checked; the reason that follows it is left open.
    EXPECT_THAT(missing.error().display(), StartsWith("Contract details failed: "));

    auto positions = handle->get_positions();
    ASSERT_TRUE(positions);
    // Holding nothing is a successful read with an empty list, not an error.
    EXPECT_TRUE(positions->empty());

    auto locate = handle->request_short_locate("AAPL", 100);
    ASSERT_FALSE(locate);
    EXPECT_EQ(locate.error().display(), "Short locate not supported");
}

// After disconnect() the handle can still be called. Calls that need TWS return one fixed error,
// while those that can be answered locally still give their own answer.
TEST_F(Session, DisconnectEndsAllThreadsAndLeavesOnlyLocalAnswers) {
    start_gateway();
    open_session();
    handle->disconnect();
    EXPECT_TRUE(await_closed()) << "every stream thread ended";

    const std::string gone = "IBKR client disconnected";
    EXPECT_EQ(handle->place_order("AAPL", "BUY", 1, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt)
                  .error()
                  .display(),
              gone);
    EXPECT_EQ(handle->cancel_order("", "42").error().display(), gone);
    EXPECT_EQ(handle->search_symbol("AAPL").error().display(), gone);
    EXPECT_EQ(handle->get_instrument_info("AAPL").error().display(), gone);
    EXPECT_EQ(handle->get_positions().error().display(), gone);
    EXPECT_EQ(handle->get_orders().error().display(), gone);
    // Input errors and local answers come first.
    EXPECT_EQ(handle->place_order("AAPL", "BUY", 1, "LIMIT", std::nullopt, "DAY", std::nullopt, std::nullopt)
                  .error()
                  .display(),
              "Limit price required for LIMIT orders");
    EXPECT_EQ(handle->cancel_order("", "x").error().display(), "Invalid order ID: x");
    // With a live session and nothing held, the same call answers "No open position in AAPL"; here
    // the missing client is reported instead.
    EXPECT_EQ(handle->close_position("", "AAPL").error().display(), gone);
    EXPECT_EQ(handle->subscribe_quotes({"AAPL"}).error().display(), gone);
    EXPECT_EQ(handle->broker_name(), "ibkr");
    // DU111 is already the current account, so this switch succeeds even without a client.
    EXPECT_TRUE(handle->switch_account("DU111"));
    ::testing::internal::CaptureStderr();
    // The capture starts just before this call, so the message found in it comes from the second
    // disconnect and not from the first.
    handle->disconnect();  // a second time changes nothing
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("[ibkr] disconnect: client already gone\n"));

    // The gateway notices the closed connection in its own time, so the count is polled up to a
    // deadline instead of being read once.
    const auto deadline = std::chrono::steady_clock::now() + testing::kDeadline;
    while (gateway->client_count() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(gateway->client_count(), 0u) << "the TWS session is closed";
}

TEST_F(Session, GatewayThatDropsTheSocketEndsTheStream) {
    start_gateway();
    open_session();
    // Waits until the stream has delivered figures, so the drop hits a session that is already
    // running and not one still starting.
    ASSERT_TRUE(await([](const BrokerEvent& e) { return std::holds_alternative<events::Metrics>(e); }));
    gateway->drop_connections();
    EXPECT_TRUE(await_closed());
    auto placed = handle->place_order("AAPL", "BUY", 1, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt);
    ASSERT_FALSE(placed);
    // The handle was not disconnected by its owner here, so the error is that of a failed order
    // and not "IBKR client disconnected".
    EXPECT_THAT(placed.error().display(), StartsWith("Failed to place order: "));
}

// Covers two ways a connect can fail: a gateway that takes the connection but does not answer the
// handshake, and a port with no listener.
TEST_F(Session, ConnectFailures) {
    auto silent = quiet_gateway();
    silent.answer_hello = false;
    start_gateway(silent);
    ConnectOptions options = fast_options();
    // The gateway stays silent, so this timeout decides how long the first connect takes to fail.
    options.tws.handshake_timeout = std::chrono::milliseconds(200);
    auto unanswered = connect(config(), options);
    ASSERT_FALSE(unanswered);
    // The expected text stops at "client_id=" because the test does not fix the id that follows.
    EXPECT_THAT(unanswered.error().display(),
                StartsWith("Failed to connect to TWS/Gateway at " + gateway->address() + " (client_id="));

    // Nobody listens on the port any more.
    const std::string address = gateway->address();
    gateway->stop();
    Config closed = config();
    closed.broker.gateway_address = address;
    auto refused = connect(closed, options);
    ASSERT_FALSE(refused);
    // A loopback port without a listener refuses at once, so this failure carries the system's own
    // reason and does not depend on the handshake timeout.
    EXPECT_THAT(refused.error().display(), HasSubstr("Connection refused"));
    EXPECT_THAT(refused.error().display(),
                ::testing::EndsWith(" \u2014 is TWS/Gateway running and accepting API connections?"));
}

}  // namespace
}  // namespace tavrik::ibkr
