// Stops and trails on IBKR: each kind's ticket as TWS takes it (the wire's
// fields for STP, STP LMT, TRAIL by amount or percent and TRAIL LIMIT), and
// against the paper gateway: a stop that fires when the walk crosses it, a
// trail that follows the price up, never back, and fires on the way down,
// and a trail's stop moved under its own id.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/ibkr/order_request.h"
#include "core/ibkr/tws/outgoing.h"
#include "tests/ibkr/gateway_fixture.h"

namespace tavrik::ibkr {
namespace {

using ::testing::HasSubstr;
using testing::GatewayTest;
using Kind = StopOrder::Kind;

std::vector<std::string> fields_of(const std::string& payload) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        if (payload[i] == '\0') {
            out.push_back(payload.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

StopOrder stop_of(Kind kind, const std::string& side = "SELL") {
    StopOrder order;
    order.symbol = "AAPL";
    order.side = side;
    order.quantity = 100;
    order.kind = kind;
    order.tif = "GTC";
    return order;
}

TEST(StopTickets, EachKindWritesTheFieldsTwsReadsForIt) {
    constexpr const char* kUnset = "1.7976931348623157E308";
    struct Case {
        const char* name;
        StopOrder order;
        // placeOrder #18 orderType, #19 lmtPrice, #20 auxPrice, #68 trailStopPrice, #69 trailingPercent, #92 lmtPriceOffset
        std::array<const char*, 6> fields;
    };
    const auto with = [](StopOrder o, auto change) {
        change(o);
        return o;
    };
    const Case cases[] = {
        {"stop", with(stop_of(Kind::Stop), [](StopOrder& o) { o.stop_price = 185; }),
         {"STP", "", "185", "", "", kUnset}},
        {"stop limit", with(stop_of(Kind::StopLimit), [](StopOrder& o) { o.stop_price = 185; o.limit_price = 184.5; }),
         {"STP LMT", "184.5", "185", "", "", kUnset}},
        // The reference's SELL 100 AAPL TRAIL 2.00 GTC, then its percent and TRAIL LIMIT forms.
        {"trail by amount", with(stop_of(Kind::Trail), [](StopOrder& o) { o.trail_amount = 2.0; }),
         {"TRAIL", "", "2", "", "", kUnset}},
        {"trail by percent", with(stop_of(Kind::Trail), [](StopOrder& o) { o.trail_percent = 1.5; }),
         {"TRAIL", "", "", "", "1.5", kUnset}},
        {"trail limit", with(stop_of(Kind::TrailLimit), [](StopOrder& o) {
             o.trail_amount = 2.0;
             o.stop_price = 187.0;
             o.limit_offset = 0.1;
         }),
         {"TRAIL LIMIT", "", "2", "187", "", "0.1"}},
    };
    for (const Case& c : cases) {
        auto ticket = stop_ticket(c.order, "DU111");
        ASSERT_TRUE(ticket) << c.name << ": " << ticket.error().display();
        auto payload = tws::encode_place_order(42, ticket->contract, ticket->order);
        ASSERT_TRUE(payload.ok()) << c.name;
        const auto f = fields_of(*payload);
        ASSERT_EQ(f.size(), 119u) << c.name;
        EXPECT_EQ(f[16], "SELL") << c.name;
        EXPECT_EQ(f[21], "GTC") << c.name;
        const std::size_t at[] = {18, 19, 20, 68, 69, 92};
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(f[at[i]], c.fields[i]) << c.name << " field #" << at[i];
    }
    // The ticket asks the same rule as the form, without a quote.
    auto both = stop_ticket(with(stop_of(Kind::Trail), [](StopOrder& o) { o.trail_amount = 2; o.trail_percent = 1; }),
                            "DU111");
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error().display(), "Give the trail as an amount or as a percent, one of the two");
}

class StopOrders : public GatewayTest {
protected:
    // A long position of 10 AAPL bought at about `mid`.
    void hold_aapl(double mid) {
        start_gateway();
        open_session();
        ASSERT_TRUE(gateway->set_price("AAPL", mid));
        auto bought = handle->place_order("AAPL", "BUY", 10, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt);
        ASSERT_TRUE(bought) << bought.error().display();
        ASSERT_TRUE(await_order(*bought, "FILLED"));
    }

    // Places `order` (for the 10 held) and waits for it to work as a `type`
    // with a stop price (a stop's own, a trail's where TWS put it): that row.
    std::optional<Order> place_working(StopOrder order, const std::string& type) {
        order.quantity = 10;
        auto id = handle->place_stop(order);
        EXPECT_TRUE(id) << id.error().display();
        if (!id) return std::nullopt;
        auto working = await_row(*id, [](const Order& o) { return o.status == "WORKING" && o.stopPrice; });
        EXPECT_TRUE(working);
        if (!working) return std::nullopt;
        EXPECT_EQ(working->type, type);
        if (order.stop_price) {
            EXPECT_EQ(working->stopPrice, order.stop_price);
        }
        return working;
    }

    // The order as TWS lists its open orders now.
    std::optional<Order> listed(const std::string& id) {
        auto orders = handle->get_orders();
        EXPECT_TRUE(orders);
        if (!orders) return std::nullopt;
        const auto found = std::find_if(orders->begin(), orders->end(), [&](const Order& o) { return o.orderId == id; });
        if (found == orders->end()) return std::nullopt;
        return *found;
    }

    // The order's latest row that satisfies `wanted`.
    std::optional<Order> await_row(const std::string& id, const std::function<bool(const Order&)>& wanted) {
        auto event = await([&](const BrokerEvent& e) {
            const auto* orders = std::get_if<events::Orders>(&e);
            return orders && orders->orders.size() == 1 && orders->orders[0].orderId == id && wanted(orders->orders[0]);
        });
        if (!event) return std::nullopt;
        return std::get<events::Orders>(*event).orders[0];
    }
};

TEST_F(StopOrders, AStopFiresWhenTheWalkCrossesIt) {
    hold_aapl(190.0);
    StopOrder stop = stop_of(Kind::Stop);
    stop.stop_price = 188.0;
    const auto working = place_working(stop, "STOP");
    ASSERT_TRUE(working);
    const std::string id = working->orderId.str();
    ASSERT_TRUE(gateway->set_price("AAPL", 188.5));  // above the stop: it waits
    ASSERT_TRUE(gateway->set_price("AAPL", 187.5));
    auto filled = await_order(id, "FILLED");
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->filledQuantity, 10.0);
}

TEST_F(StopOrders, AStopLimitFiresAsALimitOrder) {
    hold_aapl(190.0);
    StopOrder stop = stop_of(Kind::StopLimit);
    stop.stop_price = 188.0;
    stop.limit_price = 187.0;
    const auto working = place_working(stop, "STOP_LIMIT");
    ASSERT_TRUE(working);
    EXPECT_EQ(working->limitPrice, 187.0);
    const std::string id = working->orderId.str();
    // Gapped through the stop and the limit: the limit order it became rests.
    ASSERT_TRUE(gateway->set_price("AAPL", 186.0));
    auto resting = listed(id);
    ASSERT_TRUE(resting);
    EXPECT_EQ(resting->status, "WORKING");
    ASSERT_TRUE(gateway->set_price("AAPL", 187.5));  // back up to the limit: it fills there
    auto filled = await_order(id, "FILLED");
    ASSERT_TRUE(filled);
    ASSERT_TRUE(filled->averagePrice);
    EXPECT_GE(*filled->averagePrice, 187.0);
}

TEST_F(StopOrders, ATrailFollowsThePriceUpNeverBackAndFiresOnTheWayDown) {
    hold_aapl(190.0);
    StopOrder trail = stop_of(Kind::Trail);
    trail.trail_amount = 1.0;
    const auto bid = [&] { return gateway->market().with([](sim::Book& b) { return b.quote("AAPL"); })->bid; };
    const double first_bid = bid();
    auto start = place_working(trail, "TRAIL");
    ASSERT_TRUE(start);
    const std::string id = start->orderId.str();
    EXPECT_NEAR(*start->stopPrice, first_bid - 1.0, 1e-6);

    ASSERT_TRUE(gateway->set_price("AAPL", 193.0));  // up: the stop follows
    const double high_bid = bid();
    auto raised = await_row(id, [&](const Order& o) { return o.stopPrice && *o.stopPrice > first_bid - 0.5; });
    ASSERT_TRUE(raised);
    EXPECT_NEAR(*raised->stopPrice, high_bid - 1.0, 1e-6);

    ASSERT_TRUE(gateway->set_price("AAPL", 192.5));  // back a little: the stop stays
    auto held = listed(id);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->status, "WORKING");
    EXPECT_NEAR(held->stopPrice.value_or(0), high_bid - 1.0, 1e-6);

    ASSERT_TRUE(gateway->set_price("AAPL", high_bid - 1.2));  // through the stop
    ASSERT_TRUE(await_order(id, "FILLED"));
}

TEST_F(StopOrders, ATrailsStopMovesUnderItsOwnIdAndARefusedSideSendsNothing) {
    hold_aapl(190.0);
    StopOrder trail = stop_of(Kind::Trail);
    trail.trail_percent = 2.0;
    auto start = place_working(trail, "TRAIL");
    ASSERT_TRUE(start);
    const std::string id = start->orderId.str();
    OrderChange change;
    change.account_id = "DU111";
    change.order_id = id;
    change.symbol = "AAPL";
    change.side = "SELL";
    change.tif = "GTC";
    change.quantity = 10;
    change.stop_price = *start->stopPrice + 1.0;
    auto moved = handle->modify_order(change);
    ASSERT_TRUE(moved) << moved.error().display();
    EXPECT_EQ(*moved, id);
    auto row = await_row(id, [&](const Order& o) { return o.stopPrice && *o.stopPrice > *start->stopPrice + 0.5; });
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, "WORKING");

    // A trail limit without its offset is refused before TWS hears of it.
    gateway->clear_requests();
    StopOrder no_offset = stop_of(Kind::TrailLimit);
    no_offset.trail_amount = 1;
    auto refused = handle->place_stop(no_offset);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Limit offset required for TRAIL LIMIT orders");
    for (const std::string& r : gateway->requests()) EXPECT_FALSE(r.starts_with("3|")) << r;
}

}  // namespace
}  // namespace tavrik::ibkr
