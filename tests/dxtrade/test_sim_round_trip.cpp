// The request operations against tavrik-sim's paper platform, end to end:
// each request goes out over HTTP and its outcome comes back as broker
// events on the push channel, as it does in the terminal.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "core/dxtrade/connect.h"
#include "core/dxtrade/ws.h"
#include "core/state.h"
#include "sim/dxtrade/bursts.h"
#include "sim/dxtrade/server.h"
#include "tests/support/dxtrade_sim_session.h"
#include "tests/support/private_keyring.h"

namespace tavrik::dxtrade {
namespace {

using namespace std::chrono_literals;

// Runs each fixture test against its own in-process simulator and a freshly connected session,
// kept as a request handle and an event receiver. A test sends a request through handle_, then
// reads events_ until the matching event arrives, usually by way of wait_for. All reads share that
// one receiver, so an event read and passed over is gone for later waits, and waits must follow
// the order in which the platform reports things. The market stands still unless a test calls
// step_market, which is why waits that depend on trading pass it as a nudge. The plain
// SimQuoteBurst test needs no session and checks the frames directly.
class DxTradeSimRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves server_, handle_ and events_ unset. GoogleTest then omits the test
        // body but still calls TearDown, which must cope with that.
        if (!::tavrik::testing::clear_private_keyring()) GTEST_SKIP() << "no private key ring available";
        sim::DxTradeServerOptions options;
        options.quote_interval = 0ms;  // the market moves only when the test says so
        options.seed_activity = false;
        server_ = std::make_unique<sim::DxTradeServer>(options);
        ASSERT_TRUE(server_->start(0)) << server_->last_error();

        Result<::tavrik::testing::SimSession> session = ::tavrik::testing::connect_to_sim(*server_);
        ASSERT_TRUE(session.ok()) << session.error().display();
        // A missing account becomes an empty string, so the assertion below stops the test instead
        // of an empty account reaching cancel_order.
        account_ = session->state.current_account_id().value_or("");
        ASSERT_FALSE(account_.empty());
        handle_ = session->handle;
        // Only the handle and the receiver outlive SetUp. The session's state is dropped here, so
        // a test that needs state builds it from events.
        events_ = std::move(session->events);
    }

    void TearDown() override {
        // The client side goes first and the server stops last, so the session does not see its
        // platform vanish while still held.
        events_.reset();
        handle_.reset();
        if (server_) server_->stop();
    }

    // The first event that `match` accepts; between reads `nudge` may move
    // the platform along. Absent when none came before the (generous) limit.
    template <typename Event>
    std::optional<Event> wait_for(const std::function<bool(const Event&)>& match,
                                  const std::function<void()>& nudge = {}) {
        const auto limit = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < limit) {
            std::optional<BrokerEvent> event;
            // A closed channel ends the wait at once, since no further event can come. A quiet 50
            // ms just leaves `event` empty.
            if (events_->recv_for(event, 50ms) == RecvStatus::Closed) return std::nullopt;
            if (event) {
                // `match` sees every event of the wanted type up to the first it accepts, so
                // callers also use it to collect what passes by. The result is a copy because
                // `event` dies with this turn of the loop.
                if (const Event* e = std::get_if<Event>(&*event); e && match(*e)) return *e;
            } else if (nudge) {
                // Runs only after a read that brought nothing, so queued events are looked at
                // before the platform is moved again.
                nudge();
            }
        }
        return std::nullopt;
    }

    // The pointer leads into `e.orders` and is good only as long as that event lives. With several
    // matches the first wins.
    static const Order* find_order(const events::Orders& e, const std::string& symbol, const char* status) {
        for (const Order& o : e.orders)
            if (o.instrument == symbol && o.status == status) return &o;
        return nullptr;
    }

    // Declared first and so destroyed last, after the handle and the receiver that talk to it.
    std::unique_ptr<sim::DxTradeServer> server_;
    std::shared_ptr<BrokerHandle> handle_;
    std::optional<EventReceiver> events_;
    std::string account_;
};

TEST_F(DxTradeSimRoundTrip, SubscribedQuotesArrive) {
    ASSERT_TRUE(handle_->subscribe_quotes({"AAPL"}).ok());
    // A price update may carry only part of a quote, such as a trade or a previous close. Asking
    // for both sides here is what allows the dereferences below.
    auto update = wait_for<events::PriceUpdate>(
        [](const events::PriceUpdate& e) { return e.quote.symbol == "AAPL" && e.quote.bid && e.quote.ask; },
        [&] { server_->step_market(); });
    ASSERT_TRUE(update);
    EXPECT_LT(*update->quote.bid, *update->quote.ask);
}

// A followed symbol's trades come as its tape too, with their sizes; another
// symbol's do not, nor the followed one's once no longer followed.
TEST_F(DxTradeSimRoundTrip, TheFollowedSymbolsTradesComeAsItsTape) {
    // MSFT is subscribed too, so that its trades have a chance to show up wrongly as a tape.
    ASSERT_TRUE(handle_->subscribe_quotes({"AAPL", "MSFT"}).ok());
    ASSERT_TRUE(handle_->follow_tape("AAPL").ok());
    EXPECT_EQ(handle_->follow_book("AAPL").error().display(), "Level 2 needs an IBKR connection");
    bool other = false;
    auto tape = wait_for<events::Tape>(
        [&](const events::Tape& e) {
            // Sticky: one tape of another symbol before the first AAPL one keeps it true, though
            // the wait itself goes on.
            other = other || e.symbol != "AAPL";
            return e.symbol == "AAPL";
        },
        [&] { server_->step_market(); });
    ASSERT_TRUE(tape);
    EXPECT_FALSE(other);
    ASSERT_FALSE(tape->prints.empty());
    for (const events::TapePrint& print : tape->prints) {
        EXPECT_GT(print.price, 0);
        EXPECT_GT(print.size, 0);
        EXPECT_GT(print.time_ms, 0);
    }

    ASSERT_TRUE(handle_->follow_tape("").ok());
    // Trades of AAPL go on as prices, none as a tape (past the frames the
    // read thread may have had in hand when the follow ended).
    int tapes = 0, trades = 0;
    // Steps 0 to 4 are read but not counted, leaving 25 steps in which a tape would be an error.
    for (int step = 0; step < 30; ++step) {
        server_->step_market();
        std::optional<BrokerEvent> event;
        // Drains what the step produced, until 20 ms pass without an event.
        while (events_->recv_for(event, 20ms) == RecvStatus::Value && event) {
            if (step >= 5 && std::holds_alternative<events::Tape>(*event)) ++tapes;
            // An AAPL update without a bid is taken as a trade. Counting these shows that trades
            // kept flowing, without which zero tapes would prove nothing.
            if (const auto* price = std::get_if<events::PriceUpdate>(&*event);
                price && step >= 5 && price->quote.symbol == "AAPL" && !price->quote.bid) {
                ++trades;
            }
            // Emptied so that the loop condition judges the next read and not the event just
            // handled.
            event.reset();
        }
    }
    EXPECT_EQ(tapes, 0);
    EXPECT_GT(trades, 0);
}

// The simulator's burst frames split into every quote of the burst, in
// order, so a client that drops none ends on the last one.
TEST(SimQuoteBurst, FramesSplitIntoEveryQuote) {
    const std::vector<std::string> frames = sim::quote_burst_frames("AAPL", 250, 100, 5000);
    // 250 quotes at 100 a frame: two full frames hold 200, and the other 50 need a third.
    ASSERT_EQ(frames.size(), 3u);
    std::vector<PriceQuote> quotes;
    for (const std::string& frame : frames) {
        ws::AtmosphereFrame parsed = ws::parse_atmosphere_frame(frame);
        for (auto& message : parsed.messages) {
            ASSERT_TRUE(std::holds_alternative<msg::Quotes>(message));
            for (const PriceQuote& q : std::get<msg::Quotes>(message).quotes) quotes.push_back(q);
        }
    }
    ASSERT_EQ(quotes.size(), 250u);
    for (int64_t k = 1; k <= 250; ++k) {
        const sim::MarketQuote sent = sim::burst_quote("AAPL", k, 250, 5000);
        // `k` counts from 1 and the vector from 0, so quote 1 is at index 0 and quote 250 at index
        // 249. Whole quotes are compared, so a field set beyond these five fails as well.
        EXPECT_EQ(quotes[size_t(k - 1)], (PriceQuote{"AAPL", sent.bid, sent.ask, sent.mid, sent.time_ms})) << k;
    }
}

// Through the real read thread a burst loses nothing: folded or not, the
// state ends on the last quote sent.
TEST_F(DxTradeSimRoundTrip, QuoteBurstEndsOnTheLastQuoteSent) {
    ASSERT_TRUE(handle_->subscribe_quotes({"MSFT"}).ok());
    constexpr int64_t kBurst = 5000;
    server_->push_quote_burst(kBurst, 100);
    // The base time is not known yet, so 0 stands in; only the bid of this quote is used, to tell
    // when the burst has ended.
    const sim::MarketQuote last = sim::burst_quote("MSFT", kBurst, kBurst, 0);

    AppState state;
    const auto limit = std::chrono::steady_clock::now() + 15s;
    // Waits on the state and not on a number of events, since folding makes that number vary.
    // `count` comes before the subscript, which would otherwise insert an empty MSFT entry and
    // make the later check pass by itself.
    while (std::chrono::steady_clock::now() < limit &&
           !(state.quotes.count("MSFT") && state.quotes["MSFT"].bid == last.bid)) {
        std::optional<BrokerEvent> event;
        if (events_->recv_for(event, 50ms) == RecvStatus::Closed) break;
        if (event) state.apply(std::move(*event));
    }
    ASSERT_EQ(state.quotes.count("MSFT"), 1u);
    const PriceQuote& shown = state.quotes["MSFT"];
    ASSERT_TRUE(shown.time);
    // Works back to the burst's base time: the last quote is stamped 5000 after it, so a shown
    // time of 1005000 gives a base of 1000000.
    const sim::MarketQuote sent = sim::burst_quote("MSFT", kBurst, kBurst, *shown.time - kBurst);
    PriceQuote expected{"MSFT", sent.bid, sent.ask, sent.mid, sent.time_ms};
    // The burst's quotes carry no previous close, so finding it here shows that `apply` keeps
    // fields a later update leaves out.
    expected.previousClose = 418.90;  // the simulator's, from its summary
    EXPECT_EQ(shown, expected);
}

// The platform's summary of a subscribed symbol gives its previous close, as
// an update that carries nothing else; a malformed summary is skipped and
// the stream goes on.
TEST_F(DxTradeSimRoundTrip, SummariesGiveThePreviousClose) {
    ASSERT_TRUE(handle_->subscribe_quotes({"AAPL"}).ok());
    // No nudge is passed: the summary has to follow from the subscription alone, with the market
    // at rest.
    auto close = wait_for<events::PriceUpdate>(
        [](const events::PriceUpdate& e) { return e.quote.symbol == "AAPL" && e.quote.previousClose; });
    ASSERT_TRUE(close);
    EXPECT_EQ(close->quote.previousClose, 187.60);  // the simulator's catalogue
    EXPECT_FALSE(close->quote.bid || close->quote.ask || close->quote.last || close->quote.time);

    server_->push_message(R"({"type":"SUMMARY","body":[{"symbol":"AAPL","prevDayClose":"yesterday's"}]})");
    // Serves as a marker: once this close arrives, the malformed message sent before it has been
    // dealt with.
    server_->push_message(R"({"type":"SUMMARY","body":[{"symbol":"MSFT","prevDayClose":401.5}]})");
    std::vector<double> aapl_closes;
    auto next = wait_for<events::PriceUpdate>([&](const events::PriceUpdate& e) {
        // Catches any AAPL close on the way to the marker; one would mean that the malformed value
        // got through.
        if (e.quote.symbol == "AAPL" && e.quote.previousClose) aapl_closes.push_back(*e.quote.previousClose);
        return e.quote.symbol == "MSFT" && e.quote.previousClose;
    });
    ASSERT_TRUE(next) << "the stream goes on after a malformed summary";
    EXPECT_EQ(next->quote.previousClose, 401.5);
    EXPECT_TRUE(aapl_closes.empty());
}

TEST_F(DxTradeSimRoundTrip, LimitOrderRestsAndIsCancelled) {
    ::testing::internal::CaptureStderr();
    // A buy limit of 100 lies far below AAPL's previous close of 187.60, so the order rests
    // instead of filling.
    Result<std::string> placed = handle_->place_order("AAPL", "BUY", 10, "LIMIT", 100.0, "DAY", std::nullopt,
                                                      std::nullopt);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(placed.ok()) << placed.error().display();

    std::string chain;
    auto working = wait_for<events::Orders>([&](const events::Orders& e) {
        const Order* o = find_order(e, "AAPL", "WORKING");
        // The chain id is taken from the same event that ends the wait. An order without one still
        // ends it, and the check for an empty chain reports that.
        if (o && o->orderChainId) chain = *o->orderChainId;
        return o != nullptr;
    });
    ASSERT_TRUE(working);
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(*placed, chain) << "the answer is the new order's id, not the platform's JSON";
    // Looked up again in the kept copy, because the pointer found during the wait led into an
    // event that no longer exists. It cannot be null, as the same search accepted this event.
    const Order& order = *find_order(*working, "AAPL", "WORKING");
    EXPECT_EQ(order.side, "BUY");
    EXPECT_EQ(order.quantity, 10.0);
    EXPECT_EQ(order.limitPrice, 100.0);
    EXPECT_EQ(order.account, account_);

    ASSERT_TRUE(handle_->cancel_order(account_, chain).ok());
    auto cancelled = wait_for<events::Orders>([&](const events::Orders& e) {
        const Order* o = find_order(e, "AAPL", "CANCELLED");
        // An order with no chain id compares unequal, so only the order placed above satisfies
        // this.
        return o && o->orderChainId == chain;
    });
    EXPECT_TRUE(cancelled);
}

TEST_F(DxTradeSimRoundTrip, MarketOrderOpensAPositionThatCloses) {
    ::testing::internal::CaptureStderr();
    Result<std::string> placed =
        handle_->place_order("MSFT", "BUY", 5, "MARKET", std::nullopt, "DAY", std::nullopt, std::string("1002"));
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(placed.ok()) << placed.error().display();

    // Finds the position by instrument id, the "1002" the order was placed with. A quantity that
    // is absent or zero counts as no position, so a closed one may either vanish or stay listed at
    // zero.
    auto holds_msft = [](const events::Positions& e) -> const Position* {
        for (const Position& p : e.positions)
            if (p.positionKey && p.positionKey->instrumentId == "1002" && p.quantity.value_or(0) != 0) return &p;
        return nullptr;
    };
    auto opened = wait_for<events::Positions>([&](const events::Positions& e) { return holds_msft(e) != nullptr; });
    ASSERT_TRUE(opened);
    const Position& position = *holds_msft(*opened);
    EXPECT_EQ(position.quantity, 5.0);
    ASSERT_TRUE(position.uid);

    ASSERT_TRUE(handle_->close_position(*position.uid, "MSFT").ok());
    // The same test turned round: a late event that still shows the holding is passed over.
    EXPECT_TRUE(wait_for<events::Positions>([&](const events::Positions& e) { return holds_msft(e) == nullptr; }));
}

TEST_F(DxTradeSimRoundTrip, ShortLocatesAreQuotedThenAcceptedOrDeclined) {
    struct Case {
        const char* symbol;
        bool accept;
        ShortLocateStatus outcome;
    };
    // Both cases run in one session; different symbols keep a late update of the first from
    // passing as the second's quote.
    const Case cases[] = {{"TSLA", true, ShortLocateStatus::Accepted}, {"AAPL", false, ShortLocateStatus::Declined}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        ASSERT_TRUE(handle_->request_short_locate(c.symbol, 100).ok());
        // Updates with an earlier status are passed over, and stepping the market moves the
        // request on to its quote.
        auto quoted = wait_for<events::ShortLocateUpdate>(
            [&](const events::ShortLocateUpdate& e) {
                return e.request.symbol == c.symbol && e.request.status == ShortLocateStatus::Quoted;
            },
            [&] { server_->step_market(); });
        ASSERT_TRUE(quoted);
        ASSERT_TRUE(quoted->request.quote);
        EXPECT_GT(quoted->request.quote->quantity, 0);
        const std::string id = quoted->request.id;

        ASSERT_TRUE((c.accept ? handle_->accept_short_locate(id) : handle_->decline_short_locate(id)).ok());
        // Success of the call is not taken as the outcome; that must arrive as an update carrying
        // this request's id.
        EXPECT_TRUE(wait_for<events::ShortLocateUpdate>(
            [&](const events::ShortLocateUpdate& e) { return e.request.id == id && e.request.status == c.outcome; },
            [&] { server_->step_market(); }));
    }
}

TEST_F(DxTradeSimRoundTrip, SearchAndInstrumentInfo) {
    // Both lookups answer through their return value, so no event is awaited. The search gets a
    // partial symbol and may suggest others besides AAPL.
    Result<std::vector<SymbolSuggest>> found = handle_->search_symbol("AAP");
    ASSERT_TRUE(found.ok()) << found.error().display();
    bool has_apple = false;
    for (const SymbolSuggest& s : *found) has_apple = has_apple || s.symbol == "AAPL";
    EXPECT_TRUE(has_apple);

    Result<Instrument> info = handle_->get_instrument_info("AAPL");
    ASSERT_TRUE(info.ok()) << info.error().display();
    EXPECT_EQ(info->symbol, "AAPL");
    EXPECT_EQ(info->id, "1001");
}

}  // namespace
}  // namespace tavrik::dxtrade
