// Time & sales and level 2 on IBKR: the book's row fold by position, then
// the adapter against the paper gateway over loopback — the tape in order
// with the fills on it, TWS's pacing said and kept, the book after inserts,
// updates and deletes and after a reset, and refusals said plainly.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/ranges.h>

#include "core/ibkr/depth_book.h"
#include "core/ibkr/handle.h"
#include "tests/ibkr/gateway_fixture.h"
#include "tests/support/eventually.h"

namespace tavrik::ibkr {
namespace {

using ::testing::HasSubstr;
using testing::GatewayTest;
using Feed = events::MarketFeedState::Feed;
using State = events::MarketFeedState::State;

// Builds one depth message with a whole-number size. The venue travels in market_maker, which the
// book gives back as a level's venue; "ARCA" stands in wherever a test doesn't care about it.
tws::DepthUpdate row(int position, int operation, int side, double price, int size, std::string venue = "ARCA") {
    tws::DepthUpdate u;
    u.position = position;
    u.operation = operation;
    u.side = side;
    u.price = price;
    u.size = tws::Decimal::from_double(size);
    u.market_maker = std::move(venue);
    return u;
}

// Keeps the order of the side as stored and sorts nothing, so comparing its result with a list
// checks the row positions as well as the prices.
std::vector<double> prices(const std::vector<events::BookLevel>& side) {
    std::vector<double> out;
    for (const auto& level : side) out.push_back(level.price);
    return out;
}

TEST(DepthBook, RowsInsertUpdateAndDeleteByPosition) {
    using namespace tws::depth;
    DepthBook book(3);
    // One message with the complete book expected after it. Skipped messages list both sides too,
    // so a row that is turned down but still changes something fails the test.
    struct Step {
        tws::DepthUpdate update;
        bool applied;
        std::vector<double> bids, asks;
    };
    // The steps build on each other: each starts from the book the one before it left, so
    // inserting or moving a step changes every expectation after it. Rows are placed by position
    // alone, without a look at the other side, which is why a bid at 10.2 is taken while the best
    // ask is also 10.2. In the last step a fourth bid, 10.25, goes on top of 10.2, 10.05 and 9.9,
    // and the deepest, 9.9, drops out.
    const Step steps[] = {
        {row(0, kInsert, kBid, 10.0, 100), true, {10.0}, {}},
        {row(0, kInsert, kBid, 10.1, 100), true, {10.1, 10.0}, {}},  // a better bid goes on top, the rest move down
        {row(5, kInsert, kBid, 9.9, 100), true, {10.1, 10.0, 9.9}, {}},  // past the end: at the end
        {row(0, kInsert, kAsk, 10.2, 100), true, {10.1, 10.0, 9.9}, {10.2}},
        {row(1, kUpdate, kBid, 10.05, 300), true, {10.1, 10.05, 9.9}, {10.2}},
        {row(0, kDelete, kBid, 0, 0), true, {10.05, 9.9}, {10.2}},  // the rows below move up
        {row(4, kDelete, kBid, 0, 0), false, {10.05, 9.9}, {10.2}},  // no such row: skipped
        {row(3, kUpdate, kAsk, 10.3, 1), false, {10.05, 9.9}, {10.2}},
        {row(0, 7, kAsk, 10.3, 1), false, {10.05, 9.9}, {10.2}},  // no such operation
        {row(0, kInsert, 2, 10.3, 1), false, {10.05, 9.9}, {10.2}},  // no such side
        {row(-1, kInsert, kAsk, 10.3, 1), false, {10.05, 9.9}, {10.2}},
        {row(0, kInsert, kAsk, std::nan(""), 1), false, {10.05, 9.9}, {10.2}},
        {row(0, kInsert, kBid, 10.2, 1), true, {10.2, 10.05, 9.9}, {10.2}},
        {row(0, kInsert, kBid, 10.25, 1), true, {10.25, 10.2, 10.05}, {10.2}},  // held to 3 rows
    };
    for (const Step& step : steps) {
        // The position and operation in the message tell which step failed, as the loop itself
        // gives no index.
        EXPECT_EQ(book.apply(step.update), step.applied) << step.update.position << "/" << step.update.operation;
        EXPECT_EQ(prices(book.bids()), step.bids);
        EXPECT_EQ(prices(book.asks()), step.asks);
    }
    // Row 1 is now the 10.2 bid: it went in at row 0 with size 1, and the 10.25 insert pushed it
    // down with its size.
    EXPECT_EQ(book.bids()[1].size, 1.0);
    EXPECT_EQ(book.bids()[0].venue, "ARCA");
    book.clear();
    EXPECT_TRUE(book.bids().empty() && book.asks().empty());
}

// Rows are stored by TWS's position, and between two updates of one move those positions can be
// out of price order. bids() shows them as stored, while ladder() gives a sorted copy for display.
// Here the bids 10.0 and 9.9 become 9.8 and 9.9 once row 0 is rewritten, and the ladder turns them
// into 9.9 and 9.8.
TEST(DepthBook, TheLadderIsBestPriceFirstBetweenTheUpdatesOfOneMove) {
    using namespace tws::depth;
    DepthBook book(3);
    for (const auto& u : {row(0, kInsert, kBid, 10.0, 1), row(1, kInsert, kBid, 9.9, 2), row(0, kInsert, kAsk, 10.1, 3),
                          row(1, kInsert, kAsk, 10.2, 4)})
        ASSERT_TRUE(book.apply(u));
    // The price moves down a tick: TWS rewrites row 0 first, row 1 after.
    ASSERT_TRUE(book.apply(row(0, kUpdate, kBid, 9.8, 5)));
    // The same on the ask side, where best means lowest: 10.1 and 10.2 become 10.3 and 10.2, which
    // the ladder gives as 10.2 and 10.3.
    ASSERT_TRUE(book.apply(row(0, kUpdate, kAsk, 10.3, 6)));
    EXPECT_EQ(prices(book.bids()), (std::vector<double>{9.8, 9.9})) << "by position, as TWS left them";
    const events::Book ladder = book.ladder("AAPL");
    EXPECT_EQ(ladder.symbol, "AAPL");
    EXPECT_EQ(prices(ladder.bids), (std::vector<double>{9.9, 9.8}));
    EXPECT_EQ(prices(ladder.asks), (std::vector<double>{10.2, 10.3}));
    // The 9.9 bid was inserted with size 2 and now leads the ladder. A sort that moved only the
    // prices would show 5 here, the size of the rewritten row 0.
    EXPECT_EQ(ladder.bids[0].size, 2.0) << "a row keeps its size";
}

TEST(TapePrint, HaltMarkersAreNoTradesAndFlagsCarryOver) {
    tws::TickByTick tick;
    tick.tick_type = tws::tick_by_tick::kAllLast;
    tick.time = 1765872061;
    tick.price = 189.25;
    tick.size = tws::Decimal::from_double(100);
    // Both low bits are set, so the print must report past_limit and unreported together.
    tick.attr_mask = 3;
    tick.exchange = "FINRA";
    auto print = tape_print(tick);
    ASSERT_TRUE(print);
    // A tick's time is in whole seconds and a print's in milliseconds: 1765872061 becomes
    // 1765872061000.
    EXPECT_EQ(print->time_ms, 1765872061000);
    EXPECT_TRUE(print->past_limit());
    EXPECT_TRUE(print->unreported());
    EXPECT_EQ(print->exchange, "FINRA");
    // The same tick is turned into a halt marker, which has neither price nor size. It must give
    // no print at all, or the tape would show a trade at 0.
    tick.price = 0;
    tick.size = tws::Decimal::from_double(0);
    tick.attr_mask = 1;  // halted
    EXPECT_FALSE(tape_print(tick));
    tick.tick_type = tws::tick_by_tick::kBidAsk;
    EXPECT_FALSE(tape_print(tick));
}

class TapeAndBook : public GatewayTest {
protected:
    // The pacing is the least time between two tape requests for one symbol. It is cut to 400 ms
    // to keep the tests short, and the sleep in the refusal test has to stay longer than this
    // default.
    void open(std::chrono::milliseconds tape_pacing = std::chrono::milliseconds(400)) {
        start_gateway();
        ConnectOptions options = testing::fast_options();
        options.timings.tape_pacing = tape_pacing;
        open_session(std::nullopt, false, options);
        ibkr = std::dynamic_pointer_cast<IbkrHandle>(handle);
        ASSERT_TRUE(ibkr);
    }

    std::optional<events::MarketFeedState> await_state(Feed feed, const std::string& symbol, State state) {
        auto event = await([&](const BrokerEvent& e) {
            const auto* s = std::get_if<events::MarketFeedState>(&e);
            return s && s->feed == feed && s->symbol == symbol && s->state == state;
        });
        if (!event) return std::nullopt;
        return std::get<events::MarketFeedState>(*event);
    }

    // Prints of `symbol` until `enough` holds of them all; the rest of the events are folded.
    std::vector<events::TapePrint> collect_prints(const std::string& symbol,
                                                  const std::function<bool(const std::vector<events::TapePrint>&)>& enough) {
        // Gathers across events, since one Tape event can hold several prints. The outcome of the
        // wait is dropped: if `enough` never holds, whatever came so far is returned, so a caller
        // has to check the prints itself.
        std::vector<events::TapePrint> prints;
        (void)await([&](const BrokerEvent& e) {
            const auto* tape = std::get_if<events::Tape>(&e);
            if (!tape) return false;
            // Prints of another symbol are not filtered out but fail the test, because only the
            // followed symbol may reach the tape.
            EXPECT_EQ(tape->symbol, symbol);
            prints.insert(prints.end(), tape->prints.begin(), tape->prints.end());
            return enough(prints);
        });
        return prints;
    }

    // `wanted` is run on each book that passes, not just on the one returned, so a test can put
    // checks in it that must hold for the books in between as well.
    std::optional<events::Book> await_book(const std::function<bool(const events::Book&)>& wanted) {
        auto event = await([&](const BrokerEvent& e) {
            const auto* book = std::get_if<events::Book>(&e);
            return book && wanted(*book);
        });
        if (!event) return std::nullopt;
        return std::get<events::Book>(*event);
    }

    std::shared_ptr<IbkrHandle> ibkr;
};

TEST_F(TapeAndBook, TheTapeComesInOrderWithTheFillsOnIt) {
    open();
    ASSERT_TRUE(handle->follow_tape("AAPL"));
    ASSERT_TRUE(await_state(Feed::Tape, "AAPL", State::Running));
    // The order is held back until the gateway has the tape request, so that the fill comes after
    // the subscription and can appear on it.
    ASSERT_TRUE(await_request("97|"));
    // The odd size of 7 is how the fill is recognised among the market's own prints, so the
    // searches for size 7 below must change along with it.
    auto placed = handle->place_order("AAPL", "BUY", 7, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt);
    ASSERT_TRUE(placed) << placed.error().display();
    auto filled = await_order(*placed, "FILLED");
    ASSERT_TRUE(filled);
    ASSERT_TRUE(filled->averagePrice);
    const double fill_price = *filled->averagePrice;
    gateway->step_market(40);
    const auto prints = collect_prints("AAPL", [](const auto& p) {
        return std::any_of(p.begin(), p.end(), [](const events::TapePrint& x) { return x.size == 7; }) && p.size() > 3;
    });
    ASSERT_GT(prints.size(), 3u);
    const auto ours = std::find_if(prints.begin(), prints.end(), [](const auto& p) { return p.size == 7; });
    ASSERT_NE(ours, prints.end()) << "the fill is on the tape";
    EXPECT_DOUBLE_EQ(ours->price, fill_price);
    // Equal times are allowed, because tick times are whole seconds and several prints can share
    // one.
    for (std::size_t i = 1; i < prints.size(); ++i) {
        EXPECT_LE(prints[i - 1].time_ms, prints[i].time_ms) << "oldest first";
        EXPECT_GT(prints[i].price, 0);
        EXPECT_FALSE(prints[i].exchange.empty());
    }
}

// The wait counts down: each second left is said as it comes, the last
// before the request goes.
TEST_F(TapeAndBook, TheWaitForTwsPacingIsSaidAgainAsEachSecondGoes) {
    // The seconds left are rounded up, as a 400 ms pacing is announced as 1 s. A little over two
    // seconds therefore passes through 2 s and 1 s, and may start at 3 s depending on when the
    // request falls. That is why only the last two texts are compared.
    open(std::chrono::milliseconds(2'100));
    ASSERT_TRUE(handle->follow_tape("AAPL"));
    ASSERT_TRUE(await_state(Feed::Tape, "AAPL", State::Running));
    ASSERT_TRUE(handle->follow_tape("MSFT"));
    ASSERT_TRUE(await_state(Feed::Tape, "MSFT", State::Running));
    ASSERT_TRUE(handle->follow_tape("AAPL"));
    std::vector<std::string> said;
    auto running = await([&](const BrokerEvent& e) {
        const auto* s = std::get_if<events::MarketFeedState>(&e);
        if (!s || s->symbol != "AAPL") return false;
        // Keeps the part before the colon, such as "Time & sales for AAPL starts in 2 s", and
        // leaves out the explanation after it.
        if (s->state == State::Waiting) said.push_back(s->text.substr(0, s->text.find(':')));
        return s->state == State::Running;
    });
    ASSERT_TRUE(running);
    ASSERT_GE(said.size(), 2u) << fmt::format("{}", fmt::join(said, " | "));
    EXPECT_EQ(said.back(), "Time & sales for AAPL starts in 1 s");
    EXPECT_EQ(said[said.size() - 2], "Time & sales for AAPL starts in 2 s");
}

TEST_F(TapeAndBook, ASymbolAskedForAgainTooSoonWaitsAndIsAskedForByItself) {
    open();
    ASSERT_TRUE(handle->follow_tape("AAPL"));
    ASSERT_TRUE(await_state(Feed::Tape, "AAPL", State::Running));
    ASSERT_TRUE(handle->follow_tape("MSFT"));
    ASSERT_TRUE(await_state(Feed::Tape, "AAPL", State::Stopped));
    ASSERT_TRUE(await_state(Feed::Tape, "MSFT", State::Running));
    ASSERT_TRUE(handle->follow_tape("AAPL"));
    auto waiting = await_state(Feed::Tape, "AAPL", State::Waiting);
    ASSERT_TRUE(waiting);
    EXPECT_THAT(waiting->text, HasSubstr("Time & sales for AAPL starts in 1 s: TWS takes one request per symbol"));
    ASSERT_TRUE(await_state(Feed::Tape, "AAPL", State::Running));
    // Three requests, the first two cancelled, each at TWS before the next
    // (the gateway notes a request once its reader has taken it in).
    const auto asked = [&] {
        std::vector<std::string> seen;
        for (const std::string& r : gateway->requests()) {
            if (r.starts_with("97|") || r.starts_with("98|")) seen.push_back(r.substr(0, 2));
        }
        return seen;
    };
    // 97 asks for a tape and 98 cancels it: AAPL, its cancel, MSFT, its cancel, AAPL. The whole
    // list is compared, so a request sent during the wait or sent twice would fail as well.
    const std::vector<std::string> expected{"97", "98", "97", "98", "97"};
    EXPECT_TRUE(::tavrik::testing::eventually([&] { return asked() == expected; })) << fmt::format("{}", fmt::join(asked(), " "));
    // An empty symbol stops the feed, and the Stopped state still names the symbol that was
    // followed.
    ASSERT_TRUE(handle->follow_tape(""));
    ASSERT_TRUE(await_state(Feed::Tape, "AAPL", State::Stopped));
}

TEST_F(TapeAndBook, TheBookFollowsInsertsUpdatesAndDeletesAndARefreshAfterAReset) {
    open();
    ASSERT_TRUE(handle->follow_book("AAPL"));
    ASSERT_TRUE(await_state(Feed::Book, "AAPL", State::Running));
    // Bids must fall and asks must rise from the top. Two rows at one price count as sorted, since
    // different venues can quote the same price.
    const auto sorted = [](const events::Book& b) {
        return std::is_sorted(b.bids.begin(), b.bids.end(), [](auto& x, auto& y) { return x.price > y.price; }) &&
               std::is_sorted(b.asks.begin(), b.asks.end(), [](auto& x, auto& y) { return x.price < y.price; });
    };
    auto first = await_book([](const events::Book& b) { return b.bids.size() >= 9 && b.asks.size() >= 9; });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->symbol, "AAPL");
    EXPECT_TRUE(sorted(*first));
    // The walk moves the book: its rows change in place, the deepest goes
    // and comes back, and its best bid reaches the quote's.
    std::set<std::size_t> depths;
    for (int i = 0; i < 12; ++i) {
        gateway->step_market(1);
        const auto quote = gateway->market().with([](sim::Book& b) { return b.quote("AAPL"); });
        ASSERT_TRUE(quote);
        auto book = await_book([&](const events::Book& b) {
            // Checked on every book on the way to the new quote, so a ladder out of order halfway
            // through a move is caught too.
            EXPECT_TRUE(sorted(b));
            EXPECT_LE(b.bids.size(), kBookRows);
            depths.insert(b.bids.size());
            return !b.bids.empty() && std::fabs(b.bids.front().price - quote->bid) < 1e-9 && !b.asks.empty() &&
                   std::fabs(b.asks.front().price - quote->ask) < 1e-9;
        });
        ASSERT_TRUE(book) << "step " << i;
    }
    // The walk must have shown both a full side and one a row short, otherwise the deletes and
    // inserts of the deepest row went untested. The number of steps has to leave room for both.
    EXPECT_TRUE(depths.count(kBookRows) && depths.count(kBookRows - 1)) << "rows were deleted and inserted";
    gateway->reset_depth();
    auto after = await_book([](const events::Book& b) { return !b.bids.empty(); });
    ASSERT_TRUE(after);
    EXPECT_TRUE(sorted(*after));
    // The first book with bids must already be nearly full, so a refill shown row by row would
    // fail. One row may be missing because the walk takes the deepest one away at times.
    EXPECT_GE(after->bids.size(), kBookRows - 1);

    // Halted: the book is cancelled and asked for again, and comes back whole.
    gateway->clear_requests();
    gateway->halt_depth();
    // The book is emptied first, so that prices from before the halt don't stay on the screen
    // while the new request is on its way.
    ASSERT_TRUE(await_book([](const events::Book& b) { return b.bids.empty() && b.asks.empty(); }));
    ASSERT_TRUE(await_request("10|5|"));
    EXPECT_TRUE(await_request("11|1|"));
    gateway->step_market(1);
    auto back = await_book([](const events::Book& b) { return b.bids.size() >= kBookRows - 1; });
    ASSERT_TRUE(back);
    EXPECT_TRUE(sorted(*back));

    // The halt has already logged a cancel, so the log is cleared to make sure the one found below
    // comes from this stop.
    gateway->clear_requests();
    ASSERT_TRUE(handle->follow_book(""));
    ASSERT_TRUE(await_state(Feed::Book, "AAPL", State::Stopped));
    EXPECT_TRUE(await_request("11|1|"));
}

TEST_F(TapeAndBook, RefusalsAreSaidPlainlyAndNotAskedAgain) {
    open();
    // The session's own client is used because the limits count all streams of the account. The
    // vectors keep the three books and five tapes open while AAPL is asked for.
    auto client = ibkr->client();
    ASSERT_TRUE(client);
    // The account's other streams use up what TWS allows.
    std::vector<tws::Subscription<tws::DepthData>> books;
    for (int i = 0; i < 3; ++i) books.push_back(std::move(*(*client)->market_depth(tws::stock_contract("MSFT"))));
    std::vector<tws::Subscription<tws::TapeData>> tapes;
    for (int i = 0; i < 5; ++i) tapes.push_back(std::move(*(*client)->tick_by_tick(tws::stock_contract("MSFT"))));

    ASSERT_TRUE(handle->follow_book("AAPL"));
    auto book = await_state(Feed::Book, "AAPL", State::Refused);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->text, "Level 2 refused: TWS allows no more market depth books on this account (error 309)");
    ASSERT_TRUE(handle->follow_tape("AAPL"));
    auto tape = await_state(Feed::Tape, "AAPL", State::Refused);
    ASSERT_TRUE(tape);
    EXPECT_EQ(tape->text, "Time & sales refused: TWS allows no more tick-by-tick streams on this account (error 10190)");
    // Cleared only after both refusals have come, so the two first requests are not taken for
    // repeats. The sleep outlasts the 400 ms pacing, by which time a retry held back only by the
    // pacing would have been sent.
    gateway->clear_requests();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // past the tape's pacing
    for (const std::string& r : gateway->requests()) {
        EXPECT_FALSE(r.starts_with("97|") || r.starts_with("10|")) << "asked again: " << r;
    }
}

// A back-end without these streams says so in words.
class NoStreams : public BrokerHandle {
public:
    // The stubs simply succeed. follow_tape, follow_book and place_stop are left out on purpose,
    // so that the test below gets the base class's own answers.
    Result<std::string> place_order(const std::string&, const std::string&, double, const std::string&,
                                    std::optional<double>, const std::string&, std::optional<std::string>,
                                    std::optional<std::string>) override {
        return std::string();
    }
    Result<std::string> cancel_order(const std::string&, const std::string&) override { return std::string(); }
    Result<std::string> close_position(const std::string&, const std::string&) override { return std::string(); }
    Result<std::vector<SymbolSuggest>> search_symbol(const std::string&) override {
        return std::vector<SymbolSuggest>{};
    }
    Result<Instrument> get_instrument_info(const std::string&) override { return Instrument{}; }
    Status switch_account(const std::string&) override { return {}; }
    std::string broker_name() const override { return "none"; }
};

TEST(DefaultHandle, TapeBookAndStopsNeedIbkr) {
    NoStreams handle;
    EXPECT_EQ(handle.follow_tape("AAPL").error().display(), "Time & sales needs an IBKR connection");
    EXPECT_EQ(handle.follow_book("AAPL").error().display(), "Level 2 needs an IBKR connection");
    // Stopping a tape succeeds even without an IBKR connection, as there is nothing to stop, so a
    // caller can clear the feed on any back-end without handling an error.
    EXPECT_TRUE(handle.follow_tape(""));
    EXPECT_EQ(handle.place_stop(StopOrder{}).error().display(), "Stops need an IBKR connection");
}

}  // namespace
}  // namespace tavrik::ibkr
