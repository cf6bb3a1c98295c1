// One protective stop per position: pressed again, the key moves the stop it
// placed (same id, the position's size), never adds a second; a stop of
// another kind, or a second one, is cancelled before the wanted one goes.

#include <gtest/gtest.h>

#include "core/protective_stop.h"

namespace tavrik {
namespace {

using Kind = StopOrder::Kind;

// The defaults give a working AAPL order on DU111, the account every plan below is asked for. Rows
// override status or symbol to make an order the plan has to ignore.
Order order(const char* id, const char* type, const char* side, const char* status = "WORKING",
            const char* symbol = "AAPL") {
    Order o;
    o.account = "DU111";
    o.orderId = id;
    o.type = type;
    o.side = side;
    o.status = status;
    o.instrument = symbol;
    o.tif = "GTC";
    return o;
}

// Only the price field that belongs to the kind is set: 185 for a stop, 1 for a trail. Side and
// size are not given, so the plan has to take them from the position.
StopOrder wanted(Kind kind) {
    StopOrder s;
    s.symbol = "AAPL";
    s.kind = kind;
    if (kind == Kind::Stop) s.stop_price = 185;
    else s.trail_amount = 1;
    return s;
}

TEST(ProtectiveStop, MovesItsOwnStopCancelsOthersPlacesOtherwise) {
    struct Case {
        const char* name;
        // Signed: above zero is long and needs a SELL stop, below zero is short and needs a BUY.
        // In the short's row the SELL stop "7" is on the other side, so it is neither moved nor
        // cancelled.
        double position;
        std::vector<Order> orders;
        Kind kind;
        // Compared in order. With stops "7" and "9" the first one listed is moved and the later
        // one is cancelled.
        std::vector<std::string> cancels;
        std::optional<std::string> moved;  // the id changed
        bool places;
        const char* side;
    };
    const Case cases[] = {
        {"no stop yet: one is placed", 100, {order("1", "LIMIT", "SELL")}, Kind::Stop, {}, std::nullopt, true, "SELL"},
        {"pressed again: the stop moves", 100, {order("7", "STOP", "SELL")}, Kind::Stop, {}, "7", false, "SELL"},
        {"a short's stop is a buy", -50, {order("7", "STOP", "SELL"), order("8", "STOP", "BUY")}, Kind::Stop, {},
         "8", false, "BUY"},
        {"two stops: one moves, the other goes", 100, {order("7", "STOP", "SELL"), order("9", "STOP", "SELL")},
         Kind::Stop, {"9"}, "7", false, "SELL"},
        {"a trail replaces a stop", 100, {order("7", "STOP", "SELL")}, Kind::Trail, {"7"}, std::nullopt, true,
         "SELL"},
        {"a stop replaces a trail", 100, {order("7", "TRAIL", "SELL")}, Kind::Stop, {"7"}, std::nullopt, true,
         "SELL"},
        {"done stops and other symbols are left", 100,
         {order("7", "STOP", "SELL", "CANCELLED"), order("8", "STOP", "SELL", "WORKING", "MSFT")}, Kind::Stop, {},
         std::nullopt, true, "SELL"},
    };
    for (const Case& c : cases) {
        auto plan = plan_protective_stop(c.position, "DU111", c.orders, wanted(c.kind));
        ASSERT_TRUE(plan) << c.name;
        EXPECT_EQ(plan->cancels, c.cancels) << c.name;
        // Reduces the change to its order id, so that a missing change and a change to the wrong
        // order both fail in one comparison.
        EXPECT_EQ(plan->change ? std::optional(plan->change->order_id) : std::nullopt, c.moved) << c.name;
        EXPECT_EQ(plan->place.has_value(), c.places) << c.name;
        // Orders carry an unsigned size: a position of -50 needs a quantity of 50.
        const double size = std::fabs(c.position);
        if (plan->change) {
            EXPECT_EQ(plan->change->quantity, size) << c.name;
            EXPECT_EQ(plan->change->side, c.side) << c.name;
            // The rows that move an order all want a plain stop, so the new price is the 185 from
            // wanted().
            EXPECT_EQ(plan->change->stop_price, 185.0) << c.name;
        }
        if (plan->place) {
            EXPECT_EQ(plan->place->quantity, size) << c.name;
            EXPECT_EQ(plan->place->side, c.side) << c.name;
        }
    }
    // A flat position is an error, not an empty plan. With no orders passed in, the symbol in the
    // message can only come from the wanted stop.
    auto flat = plan_protective_stop(0, "DU111", {}, wanted(Kind::Stop));
    ASSERT_FALSE(flat);
    EXPECT_EQ(flat.error().display(), "No open position in AAPL");
}

}  // namespace
}  // namespace tavrik
