// Rules for managing a trade: ticks, brackets and risk sizing, the daily loss
// lock, the panic key's two presses, open P&L, fill and reject alerts.

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <unordered_map>

#include <date/date.h>

#include "tui/model/bracket.h"
#include "tui/model/loss_lock.h"
#include "tui/model/open_pnl.h"
#include "tui/model/order_alerts.h"
#include "tui/model/panic.h"
#include "tui/model/price_tick.h"

namespace tavrik::test {
namespace {

using namespace std::chrono_literals;

// An increment counts only when it is above 0: empty, zero, negative and NaN all fall back. With
// no decimals argument the fallback is 0.01.
TEST(TradeRulesTick, TheInstrumentsIncrementElseOneCent) {
    EXPECT_EQ(tui::price_tick(0.05), 0.05);
    EXPECT_EQ(tui::price_tick(std::nullopt), 0.01);
    EXPECT_EQ(tui::price_tick(0.0), 0.01);
    EXPECT_EQ(tui::price_tick(-0.01), 0.01);
    // NaN compares false with every number, so a plain check for an increment at or below 0 would
    // let it through; this case holds that door shut.
    EXPECT_EQ(tui::price_tick(NAN), 0.01);
    // Without an increment, one unit of the last decimal the instrument is quoted with.
    const struct {
        // A usable increment beats the decimals (0.25 with 4 decimals stays 0.25), while an
        // increment of 0.0 hands over to them (3 decimals give 0.001). Zero decimals means a tick
        // of a whole unit.
        std::optional<double> increment;
        int decimals;
        double tick;
    } cases[] = {{std::nullopt, 4, 0.0001}, {std::nullopt, 0, 1.0}, {std::nullopt, 5, 0.00001},
                 {0.0, 3, 0.001},           {0.25, 4, 0.25},      {std::nullopt, 2, 0.01}};
    // Compared with exact equality, so the tick has to be the very double that the literal 0.0001
    // or 0.00001 gives. A tick built by repeated multiplication could differ in its last bit and
    // fail here.
    for (const auto& c : cases) EXPECT_EQ(tui::price_tick(c.increment, c.decimals), c.tick) << c.decimals;
    // precision 4, no increment: 1.0850 + is 1.0851, not 1.09.
    EXPECT_EQ(tui::step_price(1.0850, tui::price_tick(std::nullopt, 4), 1), 1.0851);
}

// A price already on the tick moves by whole ticks; one between ticks uses its first step to reach
// the neighbour in that direction. So 12.0 on a tick of 5.0 goes up to 15.0, not 17.0, and 1.12 on
// 0.05 goes down to 1.10, not 1.07. A result at 0, a price of 0, a tick of 0 or a NaN price gives
// no value at all.
TEST(TradeRulesTick, StepsLandExactlyOnTheTick) {
    const struct {
        double price, tick;
        int steps;
        std::optional<double> moved;
    } cases[] = {
        {189.20, 0.01, 1, 189.21},  {189.20, 0.01, -1, 189.19}, {189.20, 0.01, 3, 189.23},
        {0.1 + 0.2, 0.01, 1, 0.31},  // 0.30000000000000004 is on the tick
        {189.203, 0.01, 1, 189.21},  {189.203, 0.01, -1, 189.20},  // off the tick: next tick that way
        {1.10, 0.05, 1, 1.15},      {1.12, 0.05, -1, 1.10},      {100.0, 0.25, -1, 99.75},
        {12.0, 5.0, 1, 15.0},       {0.0001, 0.0001, 1, 0.0002},
        {0.01, 0.01, -1, std::nullopt},  // never to 0
        {0.0, 0.01, 1, std::nullopt},   {189.20, 0.0, 1, std::nullopt}, {NAN, 0.01, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto moved = tui::step_price(c.price, c.tick, c.steps);
        // Presence is compared first and fatally, so the dereference of c.moved below only happens
        // when both sides hold a price.
        ASSERT_EQ(moved.has_value(), c.moved.has_value()) << c.price << " " << c.steps;
        if (moved) {
            EXPECT_EQ(*moved, *c.moved) << c.price << " " << c.tick << " " << c.steps;
        }
    }
    // A hundred presses one way and back leave no drift.
    double price = 189.20;
    // Each result is fed back in as the next price, so any rounding error would pile up: plain
    // addition of 0.01 a hundred times does not land exactly on 190.20. The dereference relies on
    // every step staying above 0, which holds for this range.
    for (int i = 0; i < 100; ++i) price = *tui::step_price(price, 0.01, 1);
    EXPECT_EQ(price, 190.20);
    for (int i = 0; i < 100; ++i) price = *tui::step_price(price, 0.01, -1);
    EXPECT_EQ(price, 189.20);
}

TEST(TradeRulesBracket, StopAndTargetAroundTheEntryOnTheTick) {
    // For a buy the stop goes below the entry and the target above: 150.00 - 1.50 is 148.50 and
    // 150.00 + 2.00 is 152.00.
    const auto buy = tui::bracket_prices(true, 150.00, 1.50, 2.00, 0.01);
    ASSERT_TRUE(std::holds_alternative<tui::BracketPrices>(buy));
    EXPECT_EQ(std::get<tui::BracketPrices>(buy), (tui::BracketPrices{150.00, 148.50, 152.00}));

    // For a sell the sides swap, so the stop is 189.2 + 0.3, or 189.5. An empty target offset
    // leaves the target empty and is no reason to refuse, unlike an offset of 0.
    const auto sell = tui::bracket_prices(false, 189.2, 0.3, std::nullopt, 0.01);
    ASSERT_TRUE(std::holds_alternative<tui::BracketPrices>(sell));
    EXPECT_EQ(std::get<tui::BracketPrices>(sell), (tui::BracketPrices{189.2, 189.5, std::nullopt}));

    // Offsets finer than the tick are put on it.
    const auto coarse = tui::bracket_prices(true, 10.00, 0.12, 0.26, 0.05);
    // The raw prices are 9.88 and 10.26, which go to the nearest multiples of 0.05: 9.90 and
    // 10.25. The stop therefore ends up closer to the entry than the offset asked for. If a
    // refusal came back instead, std::get would throw and fail the test.
    EXPECT_EQ(std::get<tui::BracketPrices>(coarse), (tui::BracketPrices{10.00, 9.90, 10.25}));

    // Offsets and entry are checked as given, then the resulting prices. A buy at 1 with a stop
    // offset of 1 puts the stop at 0, and a sell at 1 with a target offset of 2 puts the target at
    // -1. An offset of 0.001 passes the first check, but 149.999 rounds back to 150.00 on a 0.01
    // tick, leaving no distance between stop and entry.
    const struct {
        bool buy;
        double entry, stop_offset;
        std::optional<double> target_offset;
        std::string refusal;
    } refused[] = {
        {true, 150, 0, std::nullopt, "Bracket needs a stop_offset above 0"},
        {true, 150, -1, std::nullopt, "Bracket needs a stop_offset above 0"},
        {true, 150, 1, 0.0, "Bracket target_offset must be above 0"},
        {true, 0, 1, std::nullopt, "Bracket needs an entry price above 0"},
        {true, 1, 1, std::nullopt, "Bracket refused: a price at or below 0 from entry 1"},
        {false, 1, 0.5, 2.0, "Bracket refused: a price at or below 0 from entry 1"},
        {true, 150, 0.001, std::nullopt, "Bracket refused: the stop is at the entry price"},
    };
    for (const auto& c : refused) {
        const auto prices = tui::bracket_prices(c.buy, c.entry, c.stop_offset, c.target_offset, 0.01);
        ASSERT_TRUE(std::holds_alternative<std::string>(prices)) << c.refusal;
        EXPECT_EQ(std::get<std::string>(prices), c.refusal);
    }
}

// Quantity is the risk divided by the distance from entry to stop, on either side, cut down to
// whole units: 100 / 1.50 is 66.67 and gives 66. The limits then cap it, the value limit as value
// over entry (3000 / 150 is 20), and the smaller cap wins. When the cut leaves 0, as with 0.5 / 1
// or a value limit of 100 at 150, the answer is a message instead of a number.
TEST(TradeRulesBracket, RiskSizesTheEntryWithinTheLimits) {
    const struct {
        double risk, entry, stop;
        std::optional<double> max_quantity, max_value;
        std::variant<double, std::string> sized;
    } cases[] = {
        {100, 150.00, 149.00, {}, {}, 100.0},
        {60, 10.00, 9.40, {}, {}, 100.0},  // 60 / 0.6 is 99.999… in binary: still 100
        {100, 150.00, 148.50, {}, {}, 66.0},
        {100, 150.00, 151.00, {}, {}, 100.0},  // a short's stop above the entry
        {100, 150.00, 149.00, 40.0, {}, 40.0},
        {100, 150.00, 149.00, 0.0, {}, 100.0},  // 0: no limit
        {100, 150.00, 149.00, {}, 3000.0, 20.0},
        {100, 150.00, 149.00, 10.0, 3000.0, 10.0},
        {0.5, 150.00, 149.00, {}, {}, std::string("Risk 0.50 at a stop 1 away sizes 0 XYZ: nothing sent")},
        {100, 150.00, 149.00, {}, 100.0, std::string("Risk 100.00 at a stop 1 away sizes 0 XYZ: nothing sent")},
        {0, 150.00, 149.00, {}, {}, std::string("Risk 0.00 sizes no XYZ order")},
    };
    for (const auto& c : cases) {
        AccountConfig limits;
        limits.max_order_quantity = c.max_quantity;
        limits.max_order_value = c.max_value;
        // The variant comparison checks both which alternative came back and its value. The
        // bracket passed in has no target, since sizing depends only on entry and stop.
        EXPECT_EQ(tui::risk_quantity(limits, "XYZ", c.risk, {c.entry, c.stop, std::nullopt}), c.sized)
            << c.risk << " " << c.entry << " " << c.stop;
    }
}

TEST(TradeRulesLossLock, OnlyWhatTakesRiskOffGoesOnceLocked) {
    // The limit is configured as a positive amount but shown as a loss, with the U+2212 minus sign
    // rather than a hyphen, so an edit typed with a plain hyphen would break the match.
    const std::string refused = "Daily loss limit \u2212500.00 reached: only closing orders";
    using K = tui::TradeKind;
    const struct {
        std::optional<double> limit, day;
        // The values are the kind, whether it buys, the quantity and the signed quantity already
        // held, negative for a short. While locked, an order passes only if it goes against the
        // holding and is no larger than it: selling 100 of 100 passes, selling 101 would leave a
        // short of 1. A quantity of 0 is refused even against a short. Cancel and Close pass
        // regardless.
        tui::TradeIntent intent;
        bool allowed;
    } cases[] = {
        {500, -499.99, {K::Order, true, 100, 0}, true},   // above the limit: anything goes
        {std::nullopt, -1e6, {K::Order, true, 100, 0}, true},
        {0.0, -1e6, {K::Order, true, 100, 0}, true},      // 0: no limit
        {500, std::nullopt, {K::Order, true, 100, 0}, true},  // no figure yet
        {500, -500, {K::Order, true, 100, 0}, false},     // at the limit: locked; opening
        {500, -800, {K::Order, true, 10, 100}, false},    // adding to a long
        {500, -800, {K::Order, false, 10, -100}, false},  // adding to a short
        {500, -800, {K::Order, false, 100, 100}, true},   // selling the whole long
        {500, -800, {K::Order, false, 50, 100}, true},    // reducing
        {500, -800, {K::Order, false, 101, 100}, false},  // reversing opens a short
        {500, -800, {K::Order, true, 40, -100}, true},    // buying back part of a short
        {500, -800, {K::Order, true, 0, -100}, false},
        {500, -800, {K::Cancel, true, 0, 0}, true},
        {500, -800, {K::Close, false, 100, 100}, true},
    };
    for (const auto& c : cases) {
        // The lock is decided first and handed on as the limit it tripped at; empty means not
        // locked. Both functions are thus tested as a chain, and an unlocked account must let
        // through the same opening order that is refused at -500.
        const std::optional<double> locked_at = tui::loss_locked(c.limit, c.day) ? c.limit : std::nullopt;
        const auto refusal = tui::loss_lock_refusal(locked_at, c.intent);
        if (c.allowed) {
            EXPECT_FALSE(refusal) << c.day.value_or(0) << " " << c.intent.quantity << " held "
                                  << c.intent.exposure.held;
        } else {
            // An empty refusal does not equal the text, so this fails as well when a forbidden
            // order is let through.
            EXPECT_EQ(refusal, refused) << c.day.value_or(0) << " " << c.intent.quantity << " held "
                                        << c.intent.exposure.held;
        }
    }
    // The limit itself is already locked; one cent short of it is not.
    EXPECT_TRUE(tui::loss_locked(500, -500));
    EXPECT_FALSE(tui::loss_locked(500, -499.99));
}

// Builds a position whose uid is account and symbol joined, as in "A1-AAPL"; the panic tests rely
// on that form when they name closes. Quantity is signed, negative for a short. Leaving out cost
// or cost_basis keeps the field empty, which the open P&L cases use to reach each fallback.
Position held(const std::string& symbol, double quantity, const std::string& account = "A1",
              std::optional<double> cost = {}, std::optional<double> cost_basis = {}) {
    Position p;
    p.symbol = symbol;
    p.uid = account + "-" + symbol;
    p.accountId = account;
    p.quantity = quantity;
    p.cost = cost;
    p.costBasis = cost_basis;
    return p;
}

// The status is whatever the caller passes, so this also builds filled and pending orders. The
// parent id stays unset.
Order working(const std::string& id, const std::string& symbol, const std::string& status,
              const std::string& account = "A1") {
    Order o;
    o.orderId = id;
    o.instrument = symbol;
    o.status = status;
    o.account = account;
    return o;
}

TEST(TradeRulesPanic, FirstPressCancelsAndArmsSecondClosesWhatIsHeld) {
    // NVDA is flat and MSFT belongs to another account, so for A1 just AAPL and TSLA count as
    // held. The expected closes follow the order of this list.
    const std::vector<Position> positions = {held("AAPL", 100), held("TSLA", -5), held("NVDA", 0),
                                             held("MSFT", 7, "A2")};
    const Order aapl = working("11", "AAPL", "WORKING"), done = working("12", "TSLA", "FILLED"),
                other = working("13", "MSFT", "WORKING", "A2"), pending = working("14", "TSLA", "PENDING");
    // The screen holds pointers to the orders and the positions, not copies, so these locals have
    // to outlive it.
    tui::PanicScreen screen{"A1", {&aapl, &done, &other, &pending}, &positions, {}, "Ctrl+K"};
    // The time of each press is an argument, so the 3 s window is tested without waiting.
    const auto t0 = std::chrono::system_clock::time_point{} + 1h;

    const auto first = tui::panic_press(std::nullopt, t0, screen);
    // Pending orders are cancelled along with working ones; the filled order and the one on A2 are
    // left alone.
    EXPECT_EQ(first.cancels, (std::vector<tui::PanicCancel>{{"A1", "11", "AAPL"}, {"A1", "14", "TSLA"}}));
    EXPECT_TRUE(first.closes.empty());
    EXPECT_EQ(first.message, "Press Ctrl+K again within 3 s to close all 2 positions");
    ASSERT_TRUE(first.armed);

    // Second press within 3 s: each position for its quantity on screen;
    // one with a close already in flight is not closed again.
    screen.closing = {"A1-TSLA"};
    // Exactly 3 s after the first press still counts as within the window.
    const auto second = tui::panic_press(first.armed, t0 + 3s, screen);
    EXPECT_TRUE(second.cancels.empty());
    EXPECT_EQ(second.closes, (std::vector<tui::PanicClose>{{"A1", "A1-AAPL", "AAPL", 100.0}}));
    EXPECT_EQ(second.message, "Closing 1 positions (1 already closing)");
    // The closing press disarms, so a third press would begin again with cancels instead of
    // sending the closes twice.
    EXPECT_FALSE(second.armed);

    screen.closing.clear();
    // The armed state is passed in and returned, so the same first press can be followed by a
    // different second one here. With nothing in flight, TSLA is closed too, and its quantity
    // keeps the minus sign of the short.
    const auto both = tui::panic_press(first.armed, t0 + 1s, screen);
    EXPECT_EQ(both.closes, (std::vector<tui::PanicClose>{{"A1", "A1-AAPL", "AAPL", 100.0},
                                                         {"A1", "A1-TSLA", "TSLA", -5.0}}));

    // Too late, or armed on another account: a first press again.
    EXPECT_FALSE(tui::panic_press(first.armed, t0 + 3001ms, screen).cancels.empty());
    EXPECT_TRUE(tui::panic_press(first.armed, t0 + 3001ms, screen).closes.empty());
    // Armed on A2 while the screen shows A1: the press must not close A1's positions, though it is
    // in time. It arms anew.
    const auto elsewhere = tui::panic_press(tui::PanicArmed{"A2", t0, {}}, t0 + 1s, screen);
    EXPECT_TRUE(elsewhere.closes.empty());
    EXPECT_TRUE(elsewhere.armed);
}

// Cancelling a working entry cancels its stop and target at the broker; a
// cancel of a child of its own would be refused as it races that one. A
// child whose entry filled or is not listed is cancelled itself.
TEST(TradeRulesPanic, FirstPressLeavesABracketsChildrenToTheirEntrysCancel) {
    const auto child = [](const std::string& id, const std::string& parent, const std::string& status) {
        Order o = working(id, "TSLA", status);
        o.parentOrderId = parent;
        return o;
    };
    // Three kinds of child: 21 and 22 have a working parent and are skipped, 31 has a filled
    // parent, and 41 names a parent, 40, that is not in the list. The last two have no entry whose
    // cancel would take them along, so leaving them out would keep them working.
    const Order entry = working("20", "TSLA", "WORKING"), stop = child("21", "20", "PENDING"),
                target = child("22", "20", "PENDING"), filled = working("30", "TSLA", "FILLED"),
                armed_stop = child("31", "30", "WORKING"), orphan = child("41", "40", "WORKING");
    // No position is held, so the cancels have to come from the orders alone.
    const std::vector<Position> positions;
    const tui::PanicScreen screen{"A1", {&entry, &stop, &target, &filled, &armed_stop, &orphan}, &positions, {},
                                  "Shift+P"};
    const auto first = tui::panic_press(std::nullopt, std::chrono::system_clock::time_point{} + 1h, screen);
    EXPECT_EQ(first.cancels, (std::vector<tui::PanicCancel>{
                                 {"A1", "20", "TSLA"}, {"A1", "31", "TSLA"}, {"A1", "41", "TSLA"}}));
}

// P&L is (last - average) times the signed quantity: at 190.00 against 189.50, 100 shares make 50
// and -100 make -50. The cost basis is used first. Without it the average is the size of cost over
// quantity, so a short with cost -18952 still averages 189.52 and gives -48. With neither there is
// no figure.
TEST(TradeRulesOpenPnl, PerShareAverageOnBothSidesAndBothBackEnds) {
    PriceQuote quote;
    quote.symbol = "AAPL";
    quote.last = 190.00;
    const struct {
        const char* what;
        Position position;
        std::optional<double> pnl;
    } cases[] = {
        // IBKR: costBasis is the average cost per share; cost positive for shorts.
        {"ibkr long", held("AAPL", 100, "A1", 18950.0, 189.50), 50.0},
        {"ibkr short", held("AAPL", -100, "A1", 18950.0, 189.50), -50.0},
        // tavrik-sim's DXtrade side: costBasis per share, cost signed with the quantity.
        {"dxtrade long", held("AAPL", 100, "A1", 18952.0, 189.52), 48.0},
        {"dxtrade short", held("AAPL", -100, "A1", -18952.0, 189.52), -48.0},
        // Without a cost basis: the total cost over the quantity, whatever its sign.
        {"cost only short", held("AAPL", -100, "A1", -18952.0), -48.0},
        {"cost only long", held("AAPL", 100, "A1", 18952.0), 48.0},
        {"nothing", held("AAPL", 100), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto pnl = tui::open_pnl(c.position, &quote);
        ASSERT_EQ(pnl.has_value(), c.pnl.has_value()) << c.what;
        if (pnl) {
            // A tolerance is needed because 189.52 has no exact binary form, so the product is not
            // exactly 48.
            EXPECT_NEAR(*pnl, *c.pnl, 1e-6) << c.what;
        }
    }
    // A missing quote and a quote without a last price both give no figure, rather than a P&L
    // against a price of 0.
    EXPECT_FALSE(tui::open_pnl(cases[0].position, nullptr));
    quote.last.reset();
    EXPECT_FALSE(tui::open_pnl(cases[0].position, &quote));
}

// The arguments are the broker's metrics, the realised P&L and the open P&L. Metrics without a day
// figure count the same as no metrics. A missing realised part is taken as 0, giving -50, but when
// both parts are missing the result is empty, so an unknown day does not pass for a flat one.
TEST(TradeRulesOpenPnl, DayPnlIsTheBrokersFigureElseRealisedPlusOpen) {
    AccountMetrics metrics;
    EXPECT_EQ(tui::day_pnl(&metrics, -100.0, -50.0), -150.0);
    EXPECT_EQ(tui::day_pnl(nullptr, std::nullopt, -50.0), -50.0);
    EXPECT_EQ(tui::day_pnl(nullptr, std::nullopt, std::nullopt), std::nullopt);
    metrics.dayNetPl = -600.0;
    // Once the broker's figure is set it replaces the sum: -600, not -150.
    EXPECT_EQ(tui::day_pnl(&metrics, -100.0, -50.0), -600.0);
}

// The day's open P&L is claimed only when every position has its price: a
// sum that leaves one out would pass for the whole.
TEST(TradeRulesOpenPnl, AllPositionsOpenPnlNeedsEveryQuote) {
    std::unordered_map<std::string, PriceQuote> quotes;
    quotes["AAPL"].last = 190.00;
    quotes["MSFT"].last = 400.00;
    const std::vector<Position> both{held("AAPL", 100, "A1", 18950.0, 189.50), held("MSFT", -10, "A1", 4100.0, 410.0)};
    // AAPL gains 0.50 on 100 shares, and the MSFT short gains 10 on each of 10 shares as the price
    // fell from 410 to 400.
    EXPECT_EQ(tui::positions_open_pnl(both, quotes), 50.0 + 100.0);
    const std::vector<Position> with_flat{held("AAPL", 100, "A1", 18950.0, 189.50), held("TSLA", 0, "A1", 0.0, 0.0)};
    EXPECT_EQ(tui::positions_open_pnl(with_flat, quotes), 50.0) << "a flat row needs no quote";
    const std::vector<Position> unpriced{held("AAPL", 100, "A1", 18950.0, 189.50), held("TSLA", 5, "A1", 1000.0, 200.0)};
    // TSLA is held but has no quote, so the 50.0 known from AAPL is withheld too.
    EXPECT_EQ(tui::positions_open_pnl(unpriced, quotes), std::nullopt);
    // No positions at all is a known total of 0, not a missing one.
    EXPECT_EQ(tui::positions_open_pnl({}, quotes), 0.0);
}

TEST(TradeRulesAlerts, FillsAndRejectsAlertOnceAndHistoryIsQuiet) {
    using tui::OrderAlert;
    const auto now = date::sys_days{date::year{2024} / 5 / 1} + 12h;
    // Each report carries the same chain id, so any two of them read as successive states of one
    // order.
    const auto order = [](const char* status, double filled, const char* time) {
        Order o;
        o.orderChainId = "o1";
        o.status = status;
        o.filledQuantity = filled;
        o.transactionTime = time;
        return o;
    };
    const Order working = order("WORKING", 0, "2024-05-01T11:59:58Z");
    const Order part = order("WORKING", 4, "2024-05-01T11:59:59Z");
    const Order filled = order("FILLED", 10, "2024-05-01T12:00:00Z");
    const Order rejected = order("REJECTED", 0, "2024-05-01T12:00:00Z");
    // With an earlier report, a fill alerts when the filled quantity has grown (0 to 4, then 4 to
    // 10), so a repeat at 10 stays quiet. Without one, the transaction time decides: a report
    // stamped at now alerts, one three hours old does not, and a time that cannot be parsed is
    // treated as old.
    const struct {
        const char* what;
        const Order* before;
        Order after;
        OrderAlert alert;
    } cases[] = {
        {"placed", nullptr, working, OrderAlert::None},
        {"part fill", &working, part, OrderAlert::Fill},
        {"rest fills", &part, filled, OrderAlert::Fill},
        {"same report again", &filled, filled, OrderAlert::None},
        {"refused", &working, rejected, OrderAlert::Reject},
        {"refused at once", nullptr, rejected, OrderAlert::Reject},
        {"market order filled at once", nullptr, filled, OrderAlert::Fill},
        {"cancelled", &working, order("CANCELLED", 0, "2024-05-01T12:00:00Z"), OrderAlert::None},
        // The day's orders read at connect or replayed are history.
        {"old fill first seen", nullptr, order("FILLED", 10, "2024-05-01T09:00:00Z"), OrderAlert::None},
        {"old reject first seen", nullptr, order("REJECTED", 0, "2024-05-01T09:00:00Z"), OrderAlert::None},
        {"first seen without a time", nullptr, order("FILLED", 10, "pending"), OrderAlert::None},
    };
    for (const auto& c : cases) EXPECT_EQ(tui::order_alert(c.before, c.after, now), c.alert) << c.what;

    // Bell and flash are separate switches driven by the mode, and None sets off neither, whatever
    // the mode.
    for (const auto& [mode, bell, flash] : std::vector<std::tuple<AlertMode, bool, bool>>{
             {AlertMode::Bell, true, false},
             {AlertMode::Flash, false, true},
             {AlertMode::Both, true, true},
             {AlertMode::Off, false, false}}) {
        EXPECT_EQ(tui::rings_bell(mode, OrderAlert::Fill), bell);
        EXPECT_EQ(tui::flashes_row(mode, OrderAlert::Reject), flash);
        EXPECT_FALSE(tui::rings_bell(mode, OrderAlert::None));
        EXPECT_FALSE(tui::flashes_row(mode, OrderAlert::None));
    }
    // The first argument is the moment the flash ends, not when it began. The end is exclusive:
    // still shown at 1999 ms, gone at 2 s. An empty end time means no flash.
    EXPECT_TRUE(tui::flash_shown(now + tui::kFlashTime, now + 1999ms));
    EXPECT_FALSE(tui::flash_shown(now + tui::kFlashTime, now + 2s));
    EXPECT_FALSE(tui::flash_shown(std::nullopt, now));
}

}  // namespace
}  // namespace tavrik::test
