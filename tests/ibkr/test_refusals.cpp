// What TWS refuses, and what this client cannot do, reaches the trader: an
// order refused after it was sent (fractional size, unknown symbol, price off
// the tick) becomes a rejected row with TWS's words as its reason, and no
// notice beside it that would say it twice; an order of
// another client is never cancelled by id; a size beyond the wire is refused
// before anything is sent. Against the paper gateway over loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/ibkr/handle.h"
#include "core/ibkr/tws/client.h"
#include "tests/ibkr/gateway_fixture.h"
#include "tests/support/eventually.h"

namespace tavrik::ibkr {
namespace {

using ::testing::HasSubstr;
using testing::GatewayTest;
using tavrik::testing::eventually;

using Refusals = GatewayTest;

// Matches only at the start of a logged request, where the message id stands: "4|" finds a request
// with id 4, but not one with id 64 or one that merely has a 4 in a later field.
bool sent_request(const std::vector<std::string>& requests, const std::string& prefix) {
    return std::any_of(requests.begin(), requests.end(), [&](const std::string& r) { return r.starts_with(prefix); });
}

TEST_F(Refusals, AnOrderTwsRefusesIsShownRejectedWithItsReason) {
    start_gateway();
    open_session();
    const struct {
        const char* name;
        std::string symbol;
        double quantity;
        std::optional<double> limit;
        std::string words;  // of TWS's text
    } cases[] = {
        {"fractional size", "AAPL", 1.5, 100.0, "Fractional-sized order cannot be placed via API"},
        {"unknown symbol", "ZZZZ", 1, 100.0, "No security definition has been found"},
        {"price off the tick", "AAPL", 1, 100.005, "minimum price variation"},
    };
    for (const auto& c : cases) {
        const std::string id =
            submitted_id(handle->place_order(c.symbol, "BUY", c.quantity, "LIMIT", c.limit, "DAY", std::nullopt, std::nullopt));
        ASSERT_FALSE(id.empty()) << c.name;
        std::optional<std::string> notice;
        auto rejected = await([&](const BrokerEvent& e) {
            const auto* n = std::get_if<events::Notice>(&e);
            if (n && n->text.starts_with("Order " + id + " ")) notice = n->text;
            const auto* orders = std::get_if<events::Orders>(&e);
            return orders && orders->orders.size() == 1 && orders->orders[0].orderId == id &&
                   orders->orders[0].status == "REJECTED";
        });
        ASSERT_TRUE(rejected) << c.name;
        EXPECT_FALSE(notice) << c.name << ": the rejected row tells it; a notice beside it said it twice";
        const Order& row = std::get<events::Orders>(*rejected).orders[0];
        EXPECT_EQ(row.instrument, c.symbol) << c.name << ": the row names what was asked";
        EXPECT_EQ(row.quantity, c.quantity) << c.name;
        EXPECT_TRUE(row.issueTime) << c.name << ": the time it was placed";
        EXPECT_THAT(row.rejectReason.str(), HasSubstr(c.words)) << c.name << ": the row carries TWS's reason";
    }
}

// A buy limit at 100 rests first and fills after the price is moved, which gives one event to take
// the issue time from and a later one to compare it with.
TEST_F(Refusals, OrdersPlacedHereCarryTheirTimes) {
    start_gateway();
    open_session();
    const std::string id =
        submitted_id(handle->place_order("AAPL", "BUY", 1, "LIMIT", 100.0, "DAY", std::nullopt, std::nullopt));
    auto working = await_order(id, "WORKING");
    ASSERT_TRUE(working);
    ASSERT_TRUE(working->issueTime) << "TWS sends no time with an order: the time it was placed";
    // Whole seconds in UTC, such as 2025-01-15T14:31:00Z; the eight characters after the T are the
    // digits and colons of the time.
    EXPECT_THAT(*working->issueTime, ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z"));
    // 99.0 is below the buy limit of 100.0, so the resting order can now fill.
    ASSERT_TRUE(gateway->set_price("AAPL", 99.0));
    auto filled = await_order(id, "FILLED");
    ASSERT_TRUE(filled);
    EXPECT_TRUE(filled->transactionTime) << "the time the fill was seen";
    // The fill must keep the time stamped at placing and not stamp the order anew.
    EXPECT_EQ(filled->issueTime, working->issueTime);
}

TEST_F(Refusals, OrdersOfAnotherClientAreNeverCancelledById) {
    auto options = quiet_gateway();
    options.seed_activity = true;  // NVDA, entered by hand in TWS: order id -1, permId 900000001
    start_gateway(options);
    open_session();
    auto orders = handle->get_orders();
    ASSERT_TRUE(orders);
    const auto manual = std::find_if(orders->begin(), orders->end(), [](const Order& o) { return o.instrument == "NVDA"; });
    ASSERT_NE(manual, orders->end());
    ASSERT_EQ(manual->orderId, "TWS-900000001") << "named by its permanent id";

    // An order another API client placed: only that client can cancel it.
    auto other = tws::Client::connect(gateway->address(), 4321);
    ASSERT_TRUE(other) << other.error().message;
    const std::int32_t foreign = (*other)->next_order_id() + 1000;
    tws::Order order;
    order.action = "BUY";
    order.total_quantity = tws::Decimal::from_int(1);
    order.lmt_price = 100.0;
    order.account = "DU111";
    ASSERT_TRUE((*other)->place_order(foreign, tws::stock_contract("AAPL"), order));
    // Every client's open orders are read (and pass the order stream) once
    // the gateway has taken the other client's order.
    const std::string foreign_id = std::to_string(foreign);
    ASSERT_TRUE(eventually([&] {
        auto read = handle->get_orders();
        return read && std::any_of(read->begin(), read->end(), [&](const Order& o) { return o.orderId == foreign_id; });
    }));
    ASSERT_TRUE(await_order(foreign_id, "WORKING"));

    gateway->clear_requests();
    for (const char* id : {"-1", "0", "TWS-900000001"}) {
        auto cancelled = handle->cancel_order("", id);
        ASSERT_FALSE(cancelled) << id;
        EXPECT_EQ(cancelled.error().text(), "Order placed in TWS by another client — cancel it there");
        // A refusal, not a fault of the configuration: shown as the reason alone.
        EXPECT_EQ(cancelled.error().kind(), ErrorKind::BrokerError);
        EXPECT_EQ(cancelled.error().display(), "Order placed in TWS by another client — cancel it there");
    }
    auto cancelled = handle->cancel_order("", std::to_string(foreign));
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().text(),
              "Order " + std::to_string(foreign) + " was placed by API client 4321 — cancel it there");
    EXPECT_FALSE(sent_request(gateway->requests(), "4|")) << "no cancel this client cannot make";
    (*other)->disconnect();
}

TEST_F(Refusals, ASizeBeyondTheWireIsRefusedNotCut) {
    start_gateway();
    open_session();
    gateway->clear_requests();
    // The size is the one bad input: symbol, type and limit are the same as in orders that go
    // through, so nothing else can cause the refusal.
    auto placed = handle->place_order("AAPL", "BUY", 1e20, "LIMIT", 100.0, "DAY", std::nullopt, std::nullopt);
    ASSERT_FALSE(placed);
    // The size is written out in full, a 1 and twenty zeros, not as 1e+20.
    EXPECT_EQ(placed.error().text(), "Quantity 100000000000000000000 is more than TWS can take");
    EXPECT_FALSE(sent_request(gateway->requests(), "3|"));
}

TEST_F(Refusals, TheFollowedStockSaysWhatItTradesIn) {
    start_gateway();
    open_session();
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}));
    // Subscribing returns without the description; it comes later as an event of its own, so the
    // test waits for a list holding just the one stock followed.
    auto described = await([](const BrokerEvent& e) {
        const auto* instruments = std::get_if<events::Instruments>(&e);
        return instruments && instruments->instruments.size() == 1 && instruments->instruments[0].symbol == "AAPL";
    });
    ASSERT_TRUE(described);
    const Instrument& aapl = std::get<events::Instruments>(*described).instruments[0];
    // These steps agree with the refusals in the first test: 100.005 falls between the ticks
    // 100.00 and 100.01, and 1.5 is not a whole number of shares.
    EXPECT_EQ(aapl.priceIncrement, 0.01);
    EXPECT_EQ(aapl.quantityIncrement, 1.0) << "the API places whole shares of a stock";
}

}  // namespace
}  // namespace tavrik::ibkr
