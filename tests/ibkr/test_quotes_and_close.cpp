// Quotes of the active symbol and closing a position, in an IBKR session
// against the paper gateway over loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/ibkr/handle.h"
#include "tests/ibkr/gateway_fixture.h"

namespace tavrik::ibkr {
namespace {

using ::testing::HasSubstr;
using testing::fast_options;
using testing::GatewayTest;

using Quotes = GatewayTest;
using ClosePosition = GatewayTest;

// The returned pointer reaches into the event itself, so it is valid only while that event lives.
// Other kinds of event give null, which lets a predicate chain its tests as q && q->symbol == ....
const PriceQuote* price_update(const BrokerEvent& event) {
    const auto* update = std::get_if<events::PriceUpdate>(&event);
    return update ? &update->quote : nullptr;
}

// The request id of the newest reqMktData for `symbol` in the gateway's log.
std::string market_data_id(const std::vector<std::string>& requests, const std::string& symbol) {
    // Stays empty when no request matches, so callers can read an empty id as "not requested".
    std::string id;
    for (const std::string& r : requests) {
        // The bars around the symbol make the match exact: a search for A does not hit |AAPL|STK|.
        if (r.starts_with("1|11|") && r.find("|" + symbol + "|STK|") != std::string::npos) {
            // The prefix 1|11| is five characters long, so the id runs from index 5 to the next
            // bar: 1|11|42|... gives 42. A later match overwrites an earlier one, which is what
            // makes the result the newest.
            id = r.substr(5, r.find('|', 5) - 5);
        }
    }
    return id;
}

TEST_F(Quotes, TicksOfTheActiveSymbolReachTheChannelAndASwitchCancelsTheOldRequest) {
    start_gateway();
    open_session();
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}));
    // The predicate waits for an ask, not for the first price event, because a quote's fields are
    // optional and both sides are compared below.
    ASSERT_TRUE(await([](const BrokerEvent& e) {
        const PriceQuote* q = price_update(e);
        return q && q->symbol == "AAPL" && q->ask;
    }));
    ASSERT_TRUE(state.quotes.count("AAPL"));
    const PriceQuote& aapl = state.quotes.at("AAPL");
    ASSERT_TRUE(aapl.bid && aapl.ask);
    EXPECT_LT(*aapl.bid, *aapl.ask);
    EXPECT_EQ(aapl.feed, "live");
    const auto requests = gateway->requests();
    // The log is searched for the whole message, so a request for another data type would not be
    // counted here.
    EXPECT_TRUE(std::count(requests.begin(), requests.end(), "59|1|3|") == 1) << "live where subscribed, else delayed";
    const std::string first_id = market_data_id(requests, "AAPL");
    ASSERT_FALSE(first_id.empty());

    // The same symbol again changes nothing.
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}));

    // Ticks of AAPL in flight while the symbol changes never come through.
    gateway->step_market(50);
    ASSERT_TRUE(handle->subscribe_quotes({"MSFT"}));
    // The channel may still hold AAPL prices queued before the switch. Without emptying it, they
    // would land in symbols below and look like ticks of the cancelled request.
    std::optional<BrokerEvent> pending;
    while (events->try_recv(pending) == RecvStatus::Value) pending.reset();  // sent before the switch

    gateway->step_market(5);
    // Filled by both waits below, whichever symbol a price names, so a stray AAPL tick is recorded
    // even though neither predicate would stop at it.
    std::vector<std::string> symbols;
    ASSERT_TRUE(await([&](const BrokerEvent& e) {
        const PriceQuote* q = price_update(e);
        if (q) symbols.push_back(q->symbol);
        return q && q->symbol == "MSFT" && q->bid;
    }));
    // The wait above ends at the first MSFT bid, and a late AAPL tick could still be behind it. A
    // second round, read up to its metrics, covers that stretch too.
    gateway->step_market(5);
    ASSERT_TRUE(await([&](const BrokerEvent& e) {
        const auto* metrics = std::get_if<events::Metrics>(&e);
        const PriceQuote* q = price_update(e);
        if (q) symbols.push_back(q->symbol);
        return metrics != nullptr;  // the P&L of the last step comes after its ticks
    }));
    // all_of holds for an empty list as well; the first wait rules that out, since it succeeds
    // only after an MSFT price was pushed.
    EXPECT_TRUE(std::all_of(symbols.begin(), symbols.end(), [](const std::string& s) { return s == "MSFT"; }))
        << "a tick of the cancelled request came through";

    // A new copy of the log, which has not been cleared since the session opened: it holds the
    // first request, its cancel and the second request together.
    const auto after = gateway->requests();
    EXPECT_NE(std::find(after.begin(), after.end(), "2|2|" + first_id + "|"), after.end());
    const std::string second_id = market_data_id(after, "MSFT");
    EXPECT_NE(second_id, first_id);
    EXPECT_EQ(std::count(after.begin(), after.end(), "59|1|3|"), 1) << "the data type is sent once a session";

    // Back to AAPL: a new request with a new id.
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}));
    ASSERT_TRUE(await_request("2|2|" + second_id + "|"));
    // Counts the requests instead of asking for AAPL's newest id, because that lookup would go on
    // returning the first AAPL request until the new one is logged.
    const auto market_data_requests = [&] {
        const auto r = gateway->requests();
        return std::count_if(r.begin(), r.end(), [](const std::string& x) { return x.starts_with("1|11|"); });
    };
    // Bounds the polling, so a request that never arrives fails the assertion after the loop
    // instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + testing::kDeadline;
    while (market_data_requests() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // AAPL, MSFT and AAPL again make three; the repeated subscription to AAPL near the start added
    // none.
    ASSERT_EQ(market_data_requests(), 3);
    const std::string third_id = market_data_id(gateway->requests(), "AAPL");
    EXPECT_NE(third_id, first_id);
    EXPECT_NE(third_id, second_id);

    // A disconnect cancels the running request before the session closes.
    handle->disconnect();
    EXPECT_TRUE(await_request("2|2|" + third_id + "|"));
}

TEST_F(Quotes, DelayedDataIsLabelledDelayed) {
    start_gateway();
    // Set before the subscription, so AAPL's counterpart here, TSLA, is served delayed data from
    // its first tick.
    gateway->set_delayed_quotes(true);
    open_session();
    ASSERT_TRUE(handle->subscribe_quotes({"TSLA"}));
    ASSERT_TRUE(await([](const BrokerEvent& e) {
        const PriceQuote* q = price_update(e);
        return q && q->symbol == "TSLA" && q->ask;
    }));
    EXPECT_EQ(state.quotes.at("TSLA").feed, "delayed");
    EXPECT_TRUE(state.quotes.at("TSLA").bid);
    // An empty optional never equals a number, so this also proves that the close arrived.
    EXPECT_EQ(state.quotes.at("TSLA").previousClose, 181.40) << "the delayed close tick, 75";
}

// TWS's close tick (9; 75 when delayed, below) is the previous session's
// close: the base of the watchlist's change. It comes once, with the first
// prices.
TEST_F(Quotes, TheCloseTickGivesThePreviousClose) {
    start_gateway();
    open_session();
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}));
    ASSERT_TRUE(await([](const BrokerEvent& e) {
        const PriceQuote* q = price_update(e);
        return q && q->symbol == "AAPL" && q->previousClose;
    }));
    EXPECT_EQ(state.quotes.at("AAPL").previousClose, 187.60);  // the simulator's catalogue
    gateway->step_market(3);
    // Metrics follow the ticks of a step, so once they are read the moved prices have been read as
    // well, and the check below looks at the state after them.
    ASSERT_TRUE(await([](const BrokerEvent& e) { return std::holds_alternative<events::Metrics>(e); }));
    EXPECT_EQ(state.quotes.at("AAPL").previousClose, 187.60) << "prices that move leave it as it is";
}

TEST_F(Quotes, ConfiguredDataTypeIsAskedFor) {
    start_gateway();
    gateway->set_delayed_quotes(true);
    // The session is built by hand here because the data type has to be in the configuration
    // before connecting. The steps below fill the fixture's handle and events, which the rest of
    // the test uses.
    Config live_only = config();
    live_only.broker.market_data_type = 1;
    auto session = connect(live_only, fast_options());
    ASSERT_TRUE(session) << session.error().display();
    handle = session->handle;
    auto started = session->streamer->start();
    started->thread.detach();
    events.emplace(std::move(started->events));

    // Live data only, and the account has no subscription: TWS ends the
    // request, and the trader reads why, once.
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}));
    // The last field is the configured type: 1 here, where the default session in the first test
    // sends 3.
    EXPECT_TRUE(await_request("59|1|1|"));
    auto notice = await([](const BrokerEvent& e) { return std::holds_alternative<events::Notice>(e); });
    ASSERT_TRUE(notice);
    EXPECT_THAT(std::get<events::Notice>(*notice).text,
                ::testing::StartsWith("Quotes for AAPL stopped: TWS error 354: Requested market data is not subscribed"));
    // Moves the market after the refusal, so a request that was still running would have prices to
    // report.
    gateway->step_market(3);
    // Counts notices and prices alike up to the step's metrics: a second notice would fail the
    // test just as a quote would.
    int later = 0;
    ASSERT_TRUE(await([&](const BrokerEvent& e) {
        if (std::holds_alternative<events::Notice>(e) || price_update(e)) ++later;
        return std::holds_alternative<events::Metrics>(e);
    }));
    EXPECT_EQ(later, 0) << "the ended request said more";
}

// A watchlist: one request per symbol, no more than the account's market
// data lines, and those that leave the list are cancelled.
TEST_F(Quotes, EverySymbolStreamsUpToTheLinesAndThoseThatLeaveAreCancelled) {
    // Set ahead of the session, and one less than the number of symbols asked for below, so that
    // exactly one has to go without.
    max_market_data_lines = 3;
    start_gateway();
    open_session();
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL", "MSFT", "TSLA", "SPY"}));
    std::set<std::string> quoted;
    // The set ignores repeated ticks of a symbol and the wait ends at three different ones. Had
    // SPY taken a line, the comparison below would show it in place of another.
    ASSERT_TRUE(await([&](const BrokerEvent& e) {
        if (const PriceQuote* q = price_update(e)) quoted.insert(q->symbol);
        return quoted.size() == 3;
    })) << quoted.size();
    // Position in the list decides who gets a line: the first three are served and SPY, the
    // fourth, is left out.
    EXPECT_EQ(quoted, (std::set<std::string>{"AAPL", "MSFT", "TSLA"}));
    EXPECT_TRUE(market_data_id(gateway->requests(), "SPY").empty()) << "past the lines";
    // Both ids are taken before the list changes: MSFT's to recognise its cancel, AAPL's to show
    // that its request was not replaced.
    const std::string msft = market_data_id(gateway->requests(), "MSFT");
    const std::string aapl = market_data_id(gateway->requests(), "AAPL");

    // MSFT leaves: its request is cancelled, the others keep theirs, and SPY
    // gets the freed line.
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL", "TSLA", "SPY"}));
    ASSERT_TRUE(await_request("2|2|" + msft + "|"));
    const auto deadline = std::chrono::steady_clock::now() + testing::kDeadline;
    // Seeing MSFT's cancel does not prove that SPY's request is logged yet, so it is polled for
    // separately.
    while (market_data_id(gateway->requests(), "SPY").empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(market_data_id(gateway->requests(), "SPY").empty());
    // The lookup returns the newest request, so a cancelled and repeated AAPL subscription would
    // show up here as a different id.
    EXPECT_EQ(market_data_id(gateway->requests(), "AAPL"), aapl) << "a running request is kept";
    std::optional<BrokerEvent> pending;
    while (events->try_recv(pending) == RecvStatus::Value) pending.reset();  // sent before the change
    gateway->step_market(5);
    std::set<std::string> after;
    ASSERT_TRUE(await([&](const BrokerEvent& e) {
        if (const PriceQuote* q = price_update(e)) after.insert(q->symbol);
        // Metrics alone could arrive before SPY's first price. Asking for both keeps the wait
        // going until SPY has streamed and a step has been read to its end.
        return std::holds_alternative<events::Metrics>(e) && after.count("SPY");
    }));
    EXPECT_EQ(after.count("MSFT"), 0u) << "a tick of the cancelled request came through";

    // A symbol TWS does not know ends its request once and is not asked for again.
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL", "ZZZZ"}));
    auto notice = await([](const BrokerEvent& e) { return std::holds_alternative<events::Notice>(e); });
    ASSERT_TRUE(notice);
    EXPECT_EQ(std::get<events::Notice>(*notice).unknown_symbol, "ZZZZ");
    // The same two symbols in another order: neither the new call nor the changed order may bring
    // ZZZZ's request back.
    ASSERT_TRUE(handle->subscribe_quotes({"ZZZZ", "AAPL"}));
    const auto requests = gateway->requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const std::string& r) { return r.starts_with("1|11|") && r.find("|ZZZZ|") != std::string::npos; }),
              1);
}

TEST_F(Quotes, UnknownSymbolEndsItsRequestWithTwsWords) {
    start_gateway();
    open_session();
    ASSERT_TRUE(handle->subscribe_quotes({"ZZZZ"}));
    auto notice = await([](const BrokerEvent& e) { return std::holds_alternative<events::Notice>(e); });
    ASSERT_TRUE(notice);
    EXPECT_EQ(std::get<events::Notice>(*notice).text,
              "Quotes for ZZZZ stopped: TWS error 200: No security definition has been found for the request");

    // The ended request is not cancelled (TWS has forgotten it); the next symbol starts afresh.
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}));
    // The log is read only once AAPL is quoting, when the change of symbol has taken effect.
    ASSERT_TRUE(await([](const BrokerEvent& e) {
        const PriceQuote* q = price_update(e);
        return q && q->symbol == "AAPL";
    }));
    const auto requests = gateway->requests();
    // The prefix matches a cancel of any id, so the test does not need to know the id of the ended
    // request.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const std::string& r) { return r.starts_with("2|"); }),
              0);
}

TEST_F(Quotes, QuotesThatTwsLostAreRequestedAgain) {
    start_gateway();
    open_session();
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}));
    ASSERT_TRUE(await([](const BrokerEvent& e) { return price_update(e) != nullptr; }));
    const std::string first_id = market_data_id(gateway->requests(), "AAPL");

    // TWS's link to IB came back without the data: quotes stop unless asked again.
    gateway->lose_market_data();
    std::vector<std::string> notices;
    const auto deadline = std::chrono::steady_clock::now() + testing::kDeadline;
    // Starts equal to the first id, so the loop runs until the newest AAPL request in the log
    // carries another one.
    std::string second_id = first_id;
    while (second_id == first_id && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        second_id = market_data_id(gateway->requests(), "AAPL");
    }
    ASSERT_NE(second_id, first_id) << "asked again under a new id";
    // Stepped only after the new request is logged, so that there is a running request to carry
    // the prices.
    gateway->step_market();
    ASSERT_TRUE(await([&](const BrokerEvent& e) {
        if (const auto* notice = std::get_if<events::Notice>(&e)) notices.push_back(notice->text);
        const PriceQuote* q = price_update(e);
        return q && q->symbol == "AAPL" && q->bid;
    }));
    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(notices.empty()) << notices.front();
    const auto requests = gateway->requests();
    EXPECT_EQ(std::find(requests.begin(), requests.end(), "2|2|" + first_id + "|"), requests.end())
        << "a request TWS dropped is not cancelled";
}

TEST_F(Quotes, ALostSessionEndsTheQuotesWithoutANoticeOfTheirOwn) {
    start_gateway();
    open_session();
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}));
    ASSERT_TRUE(await([](const BrokerEvent& e) { return price_update(e) != nullptr; }));
    gateway->drop_connections();
    // The channel closing is how the front-end learns the session is gone.
    std::vector<std::string> notices;
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + testing::kDeadline;
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        std::optional<BrokerEvent> event;
        // Read directly from the channel because the status matters here, not just the events: a
        // timeout goes round again, and Closed ends the loop.
        const RecvStatus status = events->recv_for(event, std::chrono::milliseconds(50));
        closed = status == RecvStatus::Closed;
        if (status == RecvStatus::Value && std::holds_alternative<events::Notice>(*event)) {
            notices.push_back(std::get<events::Notice>(*event).text);
        }
    }
    EXPECT_TRUE(closed);
    EXPECT_TRUE(notices.empty()) << notices.front();
}

// The placeOrder fields the gateway logged for order `id`.
std::vector<std::string> placed_fields(const std::vector<std::string>& requests, const std::string& id) {
    for (const std::string& r : requests) {
        // The bar after the id keeps order 7 from matching the request of order 70.
        if (!r.starts_with("3|" + id + "|")) continue;
        std::vector<std::string> fields;
        // Each bar ends a field and empty fields are kept, so indexes match positions in the
        // message: 3|7|1001|AAPL| gives 3, 7, 1001, AAPL, with the contract id at 2 and the symbol
        // at 3. Text after the last bar would be dropped.
        for (std::size_t at = 0, bar; (bar = r.find('|', at)) != std::string::npos; at = bar + 1) {
            fields.push_back(r.substr(at, bar - at));
        }
        return fields;
    }
    // An order that was not logged gives no fields, which the callers' size check catches before
    // they index.
    return {};
}

TEST_F(ClosePosition, MarketOrderOfTheOppositeSideForTheWholeQuantity) {
    start_gateway();
    open_session();
    struct Case {
        const char* symbol;
        const char* opening_side;
        const char* closing_side;
        const char* quantity;
        const char* con_id;
    };
    // One long and one short position, so the closing side has to follow from the position: a
    // close that sold regardless would fail on MSFT.
    for (const Case& c : {Case{"AAPL", "BUY", "SELL", "7", "1001"}, Case{"MSFT", "SELL", "BUY", "3", "1002"}}) {
        const std::string opened = submitted_id(handle->place_order(
            c.symbol, c.opening_side, std::stod(c.quantity), "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt));
        // The position exists only once the opening order has filled; a close sent earlier could
        // find nothing to close.
        ASSERT_TRUE(await_order(opened, "FILLED"));

        // The position's id is the account and the contract id joined by a dash, as in DU111-1001.
        const std::string uid = std::string("DU111-") + c.con_id;
        auto closed = handle->close_position(uid, c.symbol);
        const std::string id = submitted_id(closed);
        ASSERT_TRUE(await_request("3|" + id + "|"));
        const auto fields = placed_fields(gateway->requests(), id);
        // An assertion and not an expectation, because the lines below index up to field 23.
        ASSERT_EQ(fields.size(), 119u) << c.symbol;
        EXPECT_EQ(fields[2], c.con_id);
        EXPECT_EQ(fields[3], c.symbol);
        EXPECT_EQ(fields[16], c.closing_side);
        EXPECT_EQ(fields[17], c.quantity);
        EXPECT_EQ(fields[18], "MKT");
        EXPECT_EQ(fields[19], "") << "no limit price";
        EXPECT_EQ(fields[23], "DU111");
        // Both closes must have filled before the positions are read after the loop.
        ASSERT_TRUE(await_order(id, "FILLED"));
    }
    auto positions = handle->get_positions();
    ASSERT_TRUE(positions);
    EXPECT_TRUE(positions->empty()) << "both positions are flat again";

    // Flat now: nothing is sent.
    gateway->clear_requests();
    auto flat = handle->close_position("DU111-1001", "AAPL");
    ASSERT_FALSE(flat);
    EXPECT_EQ(flat.error().display(), "No open position in AAPL");
    EXPECT_EQ(flat.error().kind(), ErrorKind::BrokerError);
    const auto requests = gateway->requests();
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const std::string& r) { return r.starts_with("3|"); }));
}

TEST_F(ClosePosition, GoesToTheAccountOnScreen) {
    auto options = quiet_gateway();
    options.seed_activity = true;  // U222 holds 5 TSLA
    start_gateway(options);
    open_session(std::nullopt, /*allow_live=*/true);
    // The close below takes no account of its own, so the switch decides where the order goes;
    // field 23 of the message shows it.
    ASSERT_TRUE(handle->switch_account("U222"));
    const std::string id = submitted_id(handle->close_position("U222-1004", "TSLA"));
    ASSERT_TRUE(await_request("3|" + id + "|"));
    const auto fields = placed_fields(gateway->requests(), id);
    ASSERT_EQ(fields.size(), 119u);
    EXPECT_EQ(fields[16], "SELL");
    EXPECT_EQ(fields[17], "5");
    EXPECT_EQ(fields[23], "U222");

    // DU111 holds no TSLA: from DU111 there is nothing to close.
    ASSERT_TRUE(handle->switch_account("DU111"));
    // The position id still names U222, yet the lookup goes by the account on screen, so the
    // prefix does not redirect the close.
    EXPECT_EQ(handle->close_position("U222-1004", "TSLA").error().display(), "No open position in TSLA");
}

TEST_F(ClosePosition, NoOrderReachesALiveAccountWithoutAllowLive) {
    auto options = quiet_gateway();
    options.seed_activity = true;  // U222 (live) holds 5 TSLA
    start_gateway(options);
    // A handle on the live account, as no connect or switch would ever make one.
    auto client = tws::Client::connect(gateway->address(), 77);
    ASSERT_TRUE(client.ok()) << client.error().message;
    // Built directly, without connect or switch_account, so the refusals below have to come from
    // the handle's own check on each order.
    IbkrHandle live(*client, "U222", {"DU111", "U222"}, /*allow_live=*/false, fast_options().timings);
    gateway->clear_requests();

    auto closed = live.close_position("U222-1004", "TSLA");
    ASSERT_FALSE(closed);
    // U222 does hold TSLA, and the kind differs from the BrokerError of a missing position, so
    // this refusal is the guard's.
    EXPECT_EQ(closed.error().kind(), ErrorKind::LiveAccountGuard);
    // The guard covers opening orders as well as closes, though the two enter through different
    // methods.
    auto placed = live.place_order("TSLA", "BUY", 1, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().kind(), ErrorKind::LiveAccountGuard);
    const auto requests = gateway->requests();
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const std::string& r) { return r.starts_with("3|"); }));
}

}  // namespace
}  // namespace tavrik::ibkr
