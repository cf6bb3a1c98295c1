// The paper book's rules: orders that rest and fill, positions, realised
// profit, cancel and close, short locates, the seeded walk.

#include <gtest/gtest.h>

#include "sim/book/book.h"
#include "sim/book/catalogue.h"
#include "sim/book/positions.h"

namespace tavrik::sim {
namespace {

// Fixed base time in milliseconds. The tests hand it, or an offset from it, to the calls that take
// a time, so timestamps and expiries can be compared exactly.
constexpr int64_t kNow = 1'700'000'000'000;

// One instrument XYZ around 100.00 (one move = 2 ticks, spread 0.02 around
// the mid), an account A with 100,000 and an account B; both hedging when
// asked.
Book small_book(double balance = 100000.0, bool hedging = false) {
    BookSetup setup;
    setup.seed = 7;
    setup.accounts = {{"A", "A", true, "USD", balance, hedging}, {"B", "B", true, "USD", 100000.0, hedging}};
    InstrumentSpec xyz;
    xyz.id = 42;
    xyz.symbol = "XYZ";
    xyz.description = "Xyz Corp.";
    xyz.start_price = 100.0;
    // The copy is taken once the shared fields are set, so HTB differs from XYZ only in id, symbol
    // and borrowable. A field set on xyz below this point would not reach HTB.
    InstrumentSpec htb = xyz;
    htb.id = 43;
    htb.symbol = "HTB";
    // This flag is what sends the HTB locate to Rejected instead of to an offer.
    htb.borrowable = false;
    setup.instruments = {xyz, htb};
    // With a single provider, the locate test can expect "P1" on each locate without depending on
    // a choice between providers.
    setup.locate_providers = {"P1"};
    // An offer made by a step at kNow + 100 therefore expires at kNow + 1100, which the locate
    // test checks.
    setup.locate_offer_ttl_ms = 1000;
    Book book(setup, kNow);
    // Pinning the mid gives a known touch of 99.99 bid and 100.01 ask. The change record is
    // drained right after, so what a test later takes from it comes from that test's own calls;
    // the refusal test relies on finding it empty.
    book.set_mid("XYZ", 100.0, kNow);
    (void)book.take_changes();
    return book;
}

// Builds a request for XYZ and leaves the fields not set here, such as time in force and position
// effect, at their defaults. Tests that need another symbol or effect overwrite the field on the
// result.
OrderRequest order(Side side, OrderType type, double quantity, std::optional<double> limit = std::nullopt,
                   const char* account = "A") {
    OrderRequest r;
    r.account = account;
    r.symbol = "XYZ";
    r.side = side;
    r.type = type;
    r.quantity = quantity;
    r.limit_price = limit;
    return r;
}

// Places an order that must be taken in and returns its id. A refusal fails the test without
// stopping it and yields 0. An order that is taken in but ends Rejected or Cancelled still counts
// as placed and has an id to look up.
int64_t placed(Book& book, const OrderRequest& r) {
    auto out = book.place(r, kNow);
    EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.refusal().message);
    return out.ok() ? out.value() : 0;
}

TEST(BookOrders, LimitRestsUntilTheMarketCrossesThenFillsAtItsLimit) {
    struct Case {
        Side side;
        double limit;
        double quiet_mid;  // does not reach the limit
        double crossing_mid;
        double position;
    };
    const Case cases[] = {
        {Side::Buy, 99.50, 99.60, 99.40, 10},
        {Side::Sell, 100.50, 100.40, 100.70, -10},
    };
    for (const auto& c : cases) {
        Book book = small_book();
        const auto id = placed(book, order(c.side, OrderType::Limit, 10, c.limit));
        EXPECT_EQ(book.find_order(id)->status, OrderStatus::Working);

        book.set_mid("XYZ", c.quiet_mid, kNow + 1);
        EXPECT_EQ(book.find_order(id)->status, OrderStatus::Working);
        EXPECT_TRUE(book.positions("A").empty());

        book.set_mid("XYZ", c.crossing_mid, kNow + 2);
        const auto* filled = book.find_order(id);
        EXPECT_EQ(filled->status, OrderStatus::Filled);
        EXPECT_DOUBLE_EQ(filled->filled, 10);
        // A resting order gets its own limit even when the market has gone past it: the buy pays
        // 99.50 although the ask is 99.41.
        EXPECT_DOUBLE_EQ(*filled->average_price, c.limit);
        EXPECT_EQ(filled->last_fill_ms, kNow + 2);
        // The move that did not reach the limit must leave the version alone; one change to a
        // working order, here the fill, brings it to 2, as a cancel or a modify does in the tests
        // below.
        EXPECT_EQ(filled->version, 2);
        const auto positions = book.positions("A");
        ASSERT_EQ(positions.size(), 1u);
        EXPECT_DOUBLE_EQ(positions[0].quantity, c.position);
        EXPECT_DOUBLE_EQ(positions[0].average_price, c.limit);
        EXPECT_EQ(positions[0].instrument_id, 42);
    }
}

// The price rule differs from that of a resting order: an order that already crosses when placed
// takes the touch, not its limit. The buy limited to 101.00 pays the ask of 100.01, and the sell
// limited to 99.00 gets the bid of 99.99.
TEST(BookOrders, OrdersThatCrossOnArrivalFillAtOnceAtTheTouch) {
    struct Case {
        const char* name;
        OrderRequest request;
        double price;
    };
    const Case cases[] = {
        {"market buy pays the ask", order(Side::Buy, OrderType::Market, 5), 100.01},
        {"market sell gets the bid", order(Side::Sell, OrderType::Market, 5), 99.99},
        {"marketable limit buy improves to the ask", order(Side::Buy, OrderType::Limit, 5, 101.00), 100.01},
        {"marketable limit sell improves to the bid", order(Side::Sell, OrderType::Limit, 5, 99.00), 99.99},
    };
    for (const auto& c : cases) {
        Book book = small_book();
        const auto* o = book.find_order(placed(book, c.request));
        EXPECT_EQ(o->status, OrderStatus::Filled) << c.name;
        EXPECT_DOUBLE_EQ(*o->average_price, c.price) << c.name;
        // A fill has to be recorded under both orders and positions, each keyed by account.
        const auto changes = book.take_changes();
        EXPECT_TRUE(changes.orders.contains("A")) << c.name;
        EXPECT_TRUE(changes.positions.contains("A")) << c.name;
    }
}

TEST(BookOrders, ImmediateOrCancelThatDoesNotCrossIsCancelled) {
    Book book = small_book();
    // At 90.00 the buy is far below the ask of 100.01, so nothing can fill. The order is not
    // refused: it gets an id and stays on record as Cancelled.
    auto r = order(Side::Buy, OrderType::Limit, 5, 90.00);
    r.tif = TimeInForce::Ioc;
    EXPECT_EQ(book.find_order(placed(book, r))->status, OrderStatus::Cancelled);
    EXPECT_TRUE(book.positions("A").empty());
}

// A refusal differs from a rejection: the request never becomes an order, so there is no id, no
// entry in the order list and no recorded change. Malformed values give Invalid, while an unknown
// account or symbol gives NotFound.
TEST(BookOrders, InvalidOrdersAreRefusedAndLeaveNoTrace) {
    struct Case {
        const char* name;
        OrderRequest request;
        Refusal::Kind kind;
    };
    auto unknown_symbol = order(Side::Buy, OrderType::Market, 1);
    unknown_symbol.symbol = "NOPE";
    // The price 99.995 lies halfway between two cents, so it is off the grid. The value 1e300 is
    // finite and positive, so tests for not-a-number and for sign do not catch it; it takes an
    // upper bound.
    const Case cases[] = {
        {"zero quantity", order(Side::Buy, OrderType::Market, 0), Refusal::Kind::Invalid},
        {"negative quantity", order(Side::Buy, OrderType::Market, -3), Refusal::Kind::Invalid},
        {"not a number", order(Side::Buy, OrderType::Market, std::nan("")), Refusal::Kind::Invalid},
        {"fraction of a share", order(Side::Buy, OrderType::Market, 1.5), Refusal::Kind::Invalid},
        {"limit without price", order(Side::Buy, OrderType::Limit, 1), Refusal::Kind::Invalid},
        {"limit off the tick grid", order(Side::Buy, OrderType::Limit, 1, 99.995), Refusal::Kind::Invalid},
        {"absurd limit", order(Side::Sell, OrderType::Limit, 1, 1e300), Refusal::Kind::Invalid},
        {"absurd quantity", order(Side::Buy, OrderType::Market, 1e300), Refusal::Kind::Invalid},
        {"unknown account", order(Side::Buy, OrderType::Market, 1, std::nullopt, "Z"), Refusal::Kind::NotFound},
        {"unknown symbol", unknown_symbol, Refusal::Kind::NotFound},
    };
    for (const auto& c : cases) {
        Book book = small_book();
        const auto out = book.place(c.request, kNow);
        // This must be an ASSERT, because the next line reads the refusal, which exists only when
        // the call failed.
        ASSERT_FALSE(out.ok()) << c.name;
        EXPECT_EQ(out.refusal().kind, c.kind) << c.name;
        EXPECT_TRUE(book.orders("A").empty()) << c.name;
        EXPECT_TRUE(book.take_changes().empty()) << c.name;
    }
}

TEST(BookOrders, AnOrderTheAccountCannotCarryIsRejectedButAReducingOneIsNot) {
    Book book = small_book(1000.0);  // 1000 of funds carry 4000 of stock at 25 % margin
    // Fifty shares need about 50 * 100 * 0.25 = 1250 of margin against 1000 of funds, so the order
    // is recorded as Rejected with a reason. Thirty shares need about 750 and pass.
    const auto big = book.find_order(placed(book, order(Side::Buy, OrderType::Market, 50)));
    EXPECT_EQ(big->status, OrderStatus::Rejected);
    EXPECT_EQ(big->reject_reason, "Insufficient funds");
    EXPECT_TRUE(book.positions("A").empty());

    EXPECT_EQ(book.find_order(placed(book, order(Side::Buy, OrderType::Market, 30)))->status, OrderStatus::Filled);
    // The 30 shares bought at 100.01 lose 600.30 at a mid of 80, leaving equity of 399.70 against
    // a margin of 600, so available funds are about -200. The sell must still fill, since
    // otherwise an account short of funds could not reduce its risk.
    book.set_mid("XYZ", 80.0, kNow + 1);  // the loss leaves no free funds
    EXPECT_LT(book.figures("A").available_funds, 0);
    EXPECT_EQ(book.find_order(placed(book, order(Side::Sell, OrderType::Market, 30)))->status, OrderStatus::Filled);
}

TEST(BookOrders, CancelEndsAWorkingOrderOnlyOnce) {
    Book book = small_book();
    const auto id = placed(book, order(Side::Buy, OrderType::Limit, 10, 95.00));
    (void)book.take_changes();

    // Another account's order is reported as NotFound, not as a conflict. The attempt must also
    // leave the order working, as the owner's cancel below still succeeds and brings the version
    // only to 2.
    auto wrong_account = book.cancel("B", id, kNow);
    ASSERT_FALSE(wrong_account.ok());
    EXPECT_EQ(wrong_account.refusal().kind, Refusal::Kind::NotFound);
    EXPECT_FALSE(book.cancel("A", 999, kNow).ok());

    ASSERT_TRUE(book.cancel("A", id, kNow + 5).ok());
    const auto* o = book.find_order(id);
    EXPECT_EQ(o->status, OrderStatus::Cancelled);
    EXPECT_EQ(o->version, 2);
    EXPECT_EQ(o->modified_ms, kNow + 5);
    EXPECT_TRUE(book.take_changes().orders.contains("A"));

    // The order still exists but has ended, so the answer is Conflict, unlike the NotFound for an
    // order the account does not own.
    const auto again = book.cancel("A", id, kNow + 6);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.refusal().kind, Refusal::Kind::Conflict);

    // The ask is now 90.01, well below the 95.00 limit, so the order would fill here if it were
    // still resting.
    book.set_mid("XYZ", 90.0, kNow + 7);  // a cancelled order never fills
    EXPECT_EQ(book.find_order(id)->status, OrderStatus::Cancelled);
    EXPECT_TRUE(book.positions("A").empty());
}

// A modify replaces quantity and limit together and keeps the id. The new limit is then tested
// against the market as on arrival: 96.50 is below the ask and rests, 101.00 crosses and fills.
TEST(BookOrders, ModifyChangesAWorkingOrderUnderItsIdAndFillsWhatNowCrosses) {
    Book book = small_book();
    const auto id = placed(book, order(Side::Buy, OrderType::Limit, 10, 95.00));
    (void)book.take_changes();

    ASSERT_TRUE(book.modify("A", id, 20, 96.50, kNow + 5).ok());
    const auto* o = book.find_order(id);
    EXPECT_EQ(o->quantity, 20);
    EXPECT_EQ(o->limit_price, 96.50);
    EXPECT_EQ(o->status, OrderStatus::Working);
    EXPECT_EQ(o->version, 2);
    EXPECT_TRUE(book.take_changes().orders.contains("A"));

    // Refused: another account's, off the grid, no size; the order stays as it was.
    EXPECT_EQ(book.modify("B", id, 20, 96.0, kNow).refusal().kind, Refusal::Kind::NotFound);
    EXPECT_EQ(book.modify("A", id, 20, 96.005, kNow).refusal().kind, Refusal::Kind::Invalid);
    EXPECT_EQ(book.modify("A", id, 0, 96.0, kNow).refusal().kind, Refusal::Kind::Invalid);
    // The refused calls asked for 96.0 or 96.005, so an unchanged 96.50 shows that none of them
    // was partly applied.
    EXPECT_EQ(book.find_order(id)->limit_price, 96.50);

    // A limit the market crosses fills at once at the touch (ask 100.01).
    ASSERT_TRUE(book.modify("A", id, 20, 101.00, kNow + 6).ok());
    EXPECT_EQ(book.find_order(id)->status, OrderStatus::Filled);
    // The fill is at the ask, not at the new limit of 101.00: an order made to cross by a modify
    // is priced like one that crosses on arrival.
    EXPECT_EQ(book.find_order(id)->average_price, 100.01);
    const auto filled = book.modify("A", id, 30, 101.00, kNow + 7);
    ASSERT_FALSE(filled.ok());
    EXPECT_EQ(filled.refusal().kind, Refusal::Kind::Conflict);
}

// Quantities are signed, negative for a short position or a sell. Adding on the same side moves
// the average and realises nothing; reducing keeps the average and realises the difference on the
// closed part; closing resets the average to 0.
TEST(BookPositions, FillsMoveThePositionAndBookRealisedProfit) {
    struct Case {
        const char* name;
        double quantity, average, fill, price;
        double after, average_after, realised;
    };
    // Adding gives (10 * 100 + 10 * 110) / 20 = 105. Covering 4 of a short from 50 at 45 earns 4 *
    // 5 = 20 and leaves -6. The flip closes the 10 held at 90 for 10 * (90 - 100) = -100, and the
    // remaining 15 open a short whose average is the fill price, 90.
    const Case cases[] = {
        {"open long", 0, 0, 10, 100, 10, 100, 0},
        {"add to long averages", 10, 100, 10, 110, 20, 105, 0},
        {"reduce long books profit", 20, 105, -5, 115, 15, 105, 50},
        {"close long at a loss", 15, 105, -15, 100, 0, 0, -75},
        {"cover part of a short", -10, 50, 4, 45, 6 - 12, 50, 20},
        {"flip long to short", 10, 100, -25, 90, -15, 90, -100},
    };
    for (const auto& c : cases) {
        const auto e = apply_fill(c.quantity, c.average, c.fill, c.price);
        EXPECT_DOUBLE_EQ(e.quantity, c.after) << c.name;
        EXPECT_DOUBLE_EQ(e.average_price, c.average_after) << c.name;
        EXPECT_DOUBLE_EQ(e.realised, c.realised) << c.name;
    }
}

TEST(BookPositions, FiguresFollowFillsAndTheMarket) {
    Book book = small_book();
    placed(book, order(Side::Buy, OrderType::Market, 100));  // at 100.01
    book.set_mid("XYZ", 101.00, kNow + 1);
    auto f = book.figures("A");
    // Open profit is marked at the mid: 100 * (101.00 - 100.01) = 99. Marking at the bid of 100.99
    // would give 98, which is what the sale below realises.
    EXPECT_NEAR(f.open_pl, 99.0, 1e-6);
    EXPECT_NEAR(f.equity, 100099.0, 1e-6);
    EXPECT_NEAR(f.initial_margin, 100 * 101.0 * 0.25, 1e-6);
    EXPECT_NEAR(f.available_funds, f.equity - f.initial_margin, 1e-6);
    EXPECT_DOUBLE_EQ(f.day_closed_pl, 0);

    placed(book, order(Side::Sell, OrderType::Market, 100));  // at the bid 100.99
    f = book.figures("A");
    EXPECT_TRUE(book.positions("A").empty());
    EXPECT_NEAR(f.day_closed_pl, 98.0, 1e-6);
    // The balance moves by realised profit only: 100 * (100.99 - 100.01) = 98 is added once the
    // position is closed, while the earlier 99 of open profit showed up in equity.
    EXPECT_NEAR(f.balance, 100098.0, 1e-6);
    EXPECT_DOUBLE_EQ(f.open_pl, 0);
    EXPECT_DOUBLE_EQ(book.figures("B").balance, 100000.0);  // other accounts untouched
}

TEST(BookPositions, ClosePositionFlattensWithAClosingMarketOrder) {
    Book book = small_book();
    placed(book, order(Side::Sell, OrderType::Market, 30));
    const auto code = book.positions("A").at(0).code;

    // The code is valid but belongs to account A, so B's request must fail, as must an unknown
    // code. Neither may touch the short, which is closed in full below.
    EXPECT_FALSE(book.close_position("B", code, "r", kNow).ok());
    EXPECT_FALSE(book.close_position("A", "nope", "r", kNow).ok());

    const auto closed = book.close_position("A", code, "req-1", kNow + 1);
    ASSERT_TRUE(closed.ok());
    const auto* o = book.find_order(closed.value());
    EXPECT_EQ(o->side, Side::Buy);
    EXPECT_EQ(o->type, OrderType::Market);
    EXPECT_DOUBLE_EQ(o->quantity, 30);
    EXPECT_EQ(o->position_effect, "CLOSING");
    EXPECT_EQ(o->request_id, "req-1");
    EXPECT_EQ(o->status, OrderStatus::Filled);
    EXPECT_TRUE(book.positions("A").empty());
    // The short was sold at the bid and is bought back at the ask with no move in between, so the
    // round trip costs the spread: 30 * -0.02 = -0.60.
    EXPECT_NEAR(book.figures("A").day_closed_pl, 30 * (99.99 - 100.01), 1e-6);

    placed(book, order(Side::Buy, OrderType::Market, 5));
    EXPECT_TRUE(book.close_position("A", "XYZ", "by-symbol", kNow + 2).ok());  // by symbol too
    EXPECT_TRUE(book.positions("A").empty());
}

// A hedging account keeps positions by effect: an opening sell on a long
// opens a short beside it, a closing sell reduces the long; a netting
// account nets whatever the effect says.
TEST(BookPositions, AHedgingAccountKeepsPositionsByEffect) {
    const auto with_effect = [](Side side, double quantity, const char* effect) {
        OrderRequest r = order(side, OrderType::Market, quantity);
        r.position_effect = effect;
        return r;
    };
    // Signed quantities of account A's XYZ positions, oldest first.
    const auto held = [](const Book& book) {
        std::vector<double> out;
        for (const auto& p : book.positions("A")) out.push_back(p.quantity);
        return out;
    };
    // Each case first buys 100 and then sells. The same opening sell of 40 gives {100, -40} when
    // hedging and {60} when netting; a netting sell of 150 passes through zero to -50. The
    // quantities are whole numbers, so comparing the vectors exactly is sound.
    const struct {
        const char* name;
        bool hedging;
        const char* effect;
        double sell;
        std::vector<double> after;
    } cases[] = {
        {"an opening sell on a long opens a short beside it", true, "OPENING", 40, {100, -40}},
        {"a closing sell reduces the long", true, "CLOSING", 40, {60}},
        {"a closing sell of the whole long closes it", true, "CLOSING", 100, {}},
        {"netting: an opening sell reduces the long", false, "OPENING", 40, {60}},
        {"netting: a sell past the long reverses it", false, "OPENING", 150, {-50}},
    };
    for (const auto& c : cases) {
        Book book = small_book(100000.0, c.hedging);
        placed(book, with_effect(Side::Buy, 100, "OPENING"));
        placed(book, with_effect(Side::Sell, c.sell, c.effect));
        EXPECT_EQ(held(book), c.after) << c.name;
    }

    Book book = small_book(100000.0, true);
    placed(book, with_effect(Side::Buy, 100, "OPENING"));
    placed(book, with_effect(Side::Sell, 40, "OPENING"));
    // A closing order larger than the side it closes is refused; the book is unchanged.
    const auto refused = book.place(with_effect(Side::Sell, 101, "CLOSING"), kNow);
    ASSERT_FALSE(refused.ok());
    // The limit is the long side alone. The 40 short held beside it is not netted off, so the
    // message says 100 held and not 60.
    EXPECT_EQ(refused.refusal().message, "A closing sell of 101 XYZ is more than the 100 held");
    EXPECT_EQ(held(book), (std::vector<double>{100, -40}));
    // A close by position code closes that side only.
    const auto short_code = book.positions("A").at(1).code;
    // Positions are listed oldest first, so index 1 is the short opened second. Closing it by its
    // code buys back 40 and must leave the long of 100 as it was.
    ASSERT_TRUE(book.close_position("A", short_code, "r", kNow + 1).ok());
    EXPECT_EQ(held(book), (std::vector<double>{100}));
}

// A locate moves on in two ways: step() brings the provider's answer, and later the fill, while
// accept and decline are the account's own calls. The path is PriceInquired, then OfferReceived or
// Rejected, then OfferAccepted, then Filled, with Declined and Expired as the other ends of an
// offer.
TEST(BookLocates, NegotiationRunsThroughOfferToItsOutcome) {
    enum class Then { Accept, Decline, Wait };
    struct Case {
        const char* name;
        const char* symbol;
        Then then;
        LocateState final_state;
    };
    const Case cases[] = {
        {"accepted offer fills", "XYZ", Then::Accept, LocateState::Filled},
        {"declined offer", "XYZ", Then::Decline, LocateState::Declined},
        {"offer lapses", "XYZ", Then::Wait, LocateState::Expired},
        {"nothing to borrow", "HTB", Then::Wait, LocateState::Rejected},
    };
    for (const auto& c : cases) {
        Book book = small_book();
        const auto issued = book.issue_locate("A", c.symbol, 500, kNow);
        ASSERT_TRUE(issued.ok()) << c.name;
        const auto id = issued.value();
        EXPECT_EQ(book.find_locate(id)->state, LocateState::PriceInquired) << c.name;
        EXPECT_EQ(book.find_locate(id)->provider, "P1") << c.name;

        book.step(kNow + 100);
        const auto* l = book.find_locate(id);
        // A rejected locate never had an offer, so there is nothing to accept and the checks on
        // offer price, quantity and expiry below do not apply.
        if (c.final_state == LocateState::Rejected) {
            EXPECT_EQ(l->state, LocateState::Rejected) << c.name;
            EXPECT_FALSE(book.accept_locate("A", id, kNow + 200).ok()) << c.name;
            continue;
        }
        EXPECT_EQ(l->state, LocateState::OfferReceived) << c.name;
        EXPECT_EQ(l->offer_quantity, 500) << c.name;
        EXPECT_GT(l->offer_price, 0) << c.name;
        EXPECT_NEAR(l->total_price, 500 * l->offer_price, 1e-6) << c.name;
        EXPECT_EQ(l->expires_ms, kNow + 1100) << c.name;

        // The refused call from B must leave the offer open, because A accepts or declines the
        // same offer next.
        EXPECT_FALSE(book.accept_locate("B", id, kNow + 200).ok()) << c.name;  // not B's locate
        switch (c.then) {
            case Then::Accept:
                ASSERT_TRUE(book.accept_locate("A", id, kNow + 200).ok()) << c.name;
                EXPECT_EQ(book.find_locate(id)->state, LocateState::OfferAccepted) << c.name;
                // Accepting does not fill by itself; the filled quantity is there after the next
                // step.
                book.step(kNow + 300);
                EXPECT_EQ(book.find_locate(id)->filled, 500) << c.name;
                break;
            case Then::Decline:
                ASSERT_TRUE(book.decline_locate("A", id, kNow + 200).ok()) << c.name;
                break;
            case Then::Wait:
                // This step falls exactly on the offer's expires_ms, and the accept comes 100 ms
                // later.
                book.step(kNow + 1100);
                EXPECT_FALSE(book.accept_locate("A", id, kNow + 1200).ok()) << c.name;
                break;
        }
        EXPECT_EQ(book.find_locate(id)->state, c.final_state) << c.name;
        EXPECT_FALSE(book.decline_locate("A", id, kNow + 2000).ok()) << c.name;  // settled for good
    }
}

// No step runs between the offer and the late accept, so accept_locate has to compare the time
// itself. The offer made at kNow + 1 lapses at kNow + 1001, long before kNow + 5000.
TEST(BookLocates, AcceptingAnOfferPastItsExpiryIsRefusedAndExpiresIt) {
    Book book = small_book();
    const auto id = book.issue_locate("A", "XYZ", 100, kNow).value();
    book.step(kNow + 1);
    (void)book.take_changes();
    const auto late = book.accept_locate("A", id, kNow + 5000);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.refusal().kind, Refusal::Kind::Conflict);
    EXPECT_EQ(book.find_locate(id)->state, LocateState::Expired);
    // Although the call was refused, it changed the state to Expired, and that change must be
    // recorded like any other. The drain above makes sure the id comes from this call.
    EXPECT_EQ(book.take_changes().locates, std::vector<int64_t>{id});
}

// A run must depend only on the seed and the times passed in. The bids are gathered for each
// instrument at each of 200 steps and compared exactly, so one extra or reordered random draw that
// shifts a price between two runs of the same seed would show.
TEST(BookMarket, TheSameSeedWalksTheSamePathAndTheMarketStaysSane) {
    auto walk = [](uint64_t seed) {
        Book book(default_setup(seed), kNow);
        std::vector<double> bids;
        for (int i = 0; i < 200; ++i) {
            book.step(kNow + i);
            for (const auto& instrument : book.instruments()) {
                const auto q = *book.quote(instrument.symbol);
                EXPECT_GT(q.bid, 0);
                EXPECT_LT(q.bid, q.ask);
                bids.push_back(q.bid);
            }
        }
        return bids;
    };
    EXPECT_EQ(walk(3), walk(3));
    EXPECT_NE(walk(3), walk(4));
}

// Seeding goes through two positions and three orders, with the one still working listed last. It
// must leave no pending changes, so that the seeded day counts as the starting state and not as
// news.
TEST(BookMarket, ASeededDayHasPositionsAndAnOpenOrder) {
    Book book(default_setup(1), kNow);
    seed_activity(book, kNow);
    EXPECT_EQ(book.positions(kPaperAccount).size(), 2u);
    const auto orders = book.orders(kPaperAccount);
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders.back().status, OrderStatus::Working);
    EXPECT_TRUE(book.take_changes().empty());
}

}  // namespace
}  // namespace tavrik::sim
