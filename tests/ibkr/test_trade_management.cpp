// Managing a trade on IBKR, through the adapter against the paper gateway
// over loopback: a working order changed under its own id, a change of a
// finished order refused in TWS's words, and a bracket whose children wait
// for the entry, whose stop fires when the price reaches it and cancels the
// target.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/ibkr/gateway_fixture.h"

namespace tavrik::ibkr {
namespace {

using ::testing::HasSubstr;
using testing::GatewayTest;

class TradeManagement : public GatewayTest {
protected:
    // The order's latest row once it has `status`. The events of a bracket's
    // three orders interleave, so every order's latest row is kept as the
    // events pass (the state holds only the last event's orders).
    std::optional<Order> await_row(const std::string& id, const std::string& status) {
        const auto row = [&]() -> std::optional<Order> {
            const auto found = rows.find(id);
            if (found == rows.end() || found->second.status != status) return std::nullopt;
            return found->second;
        };
        if (auto now = row()) return now;
        (void)await([&](const BrokerEvent& e) {
            if (const auto* orders = std::get_if<events::Orders>(&e)) {
                for (const Order& order : orders->orders) rows[order.orderId.str()] = order;
            }
            return row().has_value();
        });
        return row();
    }

    std::map<std::string, Order> rows;
};

OrderChange change_of(const std::string& id, double quantity, double price) {
    OrderChange change;
    change.account_id = "DU111";
    change.order_id = id;
    change.symbol = "AAPL";
    change.side = "BUY";
    change.tif = "DAY";
    change.quantity = quantity;
    change.limit_price = price;
    return change;
}

// The placeOrder messages the gateway received for `id`, as logged.
std::vector<std::string> place_orders_of(const std::vector<std::string>& requests, const std::string& id) {
    std::vector<std::string> out;
    std::copy_if(requests.begin(), requests.end(), std::back_inserter(out),
                 [&](const std::string& r) { return r.starts_with("3|" + id + "|"); });
    return out;
}

// Field `n` of a logged request ("3|7|0|AAPL|...").
std::string field_of(const std::string& request, std::size_t n) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) start = request.find('|', start) + 1;
    return request.substr(start, request.find('|', start) - start);
}

TEST_F(TradeManagement, AChangedOrderKeepsItsIdAndShowsTheNewPriceAndSize) {
    start_gateway();
    open_session();
    const std::string id =
        submitted_id(handle->place_order("AAPL", "BUY", 10, "LIMIT", 180.0, "DAY", std::nullopt, std::nullopt));
    ASSERT_TRUE(await_order(id, "WORKING"));

    for (const double price : {181.25, 181.5}) {
        auto changed = handle->modify_order(change_of(id, 20, price));
        ASSERT_TRUE(changed) << changed.error().display();
        EXPECT_EQ(*changed, id) << "TWS changes an order under its own id";
        auto shown = await([&](const BrokerEvent& e) {
            const auto* orders = std::get_if<events::Orders>(&e);
            return orders && orders->orders[0].orderId == id && orders->orders[0].limitPrice == price;
        });
        ASSERT_TRUE(shown) << price;
        const Order& row = std::get<events::Orders>(*shown).orders[0];
        EXPECT_EQ(row.quantity, 20.0);
        EXPECT_EQ(row.status, "WORKING");
    }
    const auto sent = place_orders_of(gateway->requests(), id);
    ASSERT_EQ(sent.size(), 3u) << "one placeOrder, then one per change, all under the same id";
    EXPECT_EQ(field_of(sent[2], 19), "181.5");
    EXPECT_EQ(field_of(sent[2], 17), "20");

    // A change that the market crosses fills at once, and still answers with the id.
    auto crossing = handle->modify_order(change_of(id, 20, 195.0));
    ASSERT_TRUE(crossing) << crossing.error().display();
    EXPECT_EQ(*crossing, id);
    EXPECT_TRUE(await_order(id, "FILLED"));
}

// TWS refuses a change while the order's previous change is in process
// (2102): the trader reads TWS's words, and the order keeps the price of
// the change that went through.
TEST_F(TradeManagement, AChangeWhileThePreviousIsInProcessIsRefusedWith2102) {
    auto options = quiet_gateway();
    options.change_processing = std::chrono::minutes(1);
    start_gateway(options);
    open_session();
    const std::string id =
        submitted_id(handle->place_order("AAPL", "BUY", 10, "LIMIT", 180.0, "DAY", std::nullopt, std::nullopt));
    ASSERT_TRUE(await_order(id, "WORKING"));
    auto first = handle->modify_order(change_of(id, 10, 180.25));
    ASSERT_TRUE(first) << first.error().display();
    auto second = handle->modify_order(change_of(id, 10, 180.5));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text(),
              "Order " + id + " refused: Unable to modify this order as it is still being processed.");
    EXPECT_FALSE(second.error().outcome_unknown());
    auto orders = handle->get_orders();
    ASSERT_TRUE(orders) << orders.error().display();
    const auto row = std::find_if(orders->begin(), orders->end(), [&](const Order& o) { return o.orderId == id; });
    ASSERT_NE(row, orders->end());
    EXPECT_EQ(row->limitPrice, 180.25);
    EXPECT_EQ(row->status, "WORKING");
}

TEST_F(TradeManagement, AChangeOfAFinishedOrderIsRefusedInTwsWordsAndTheRowStays) {
    start_gateway();
    open_session();
    // Above the ask: fills at once.
    const std::string filled_id =
        submitted_id(handle->place_order("AAPL", "BUY", 10, "LIMIT", 195.0, "DAY", std::nullopt, std::nullopt));
    ASSERT_TRUE(await_order(filled_id, "FILLED"));
    auto refused = handle->modify_order(change_of(filled_id, 10, 190.0));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Order " + filled_id + " refused: Can't modify a filled order.");
    EXPECT_FALSE(refused.error().outcome_unknown());

    const std::string cancelled_id =
        submitted_id(handle->place_order("AAPL", "BUY", 10, "LIMIT", 180.0, "DAY", std::nullopt, std::nullopt));
    ASSERT_TRUE(await_order(cancelled_id, "WORKING"));
    ASSERT_TRUE(handle->cancel_order("DU111", cancelled_id));
    ASSERT_TRUE(await_order(cancelled_id, "CANCELLED"));
    auto late = handle->modify_order(change_of(cancelled_id, 10, 181.0));
    ASSERT_FALSE(late);
    EXPECT_THAT(late.error().text(), HasSubstr("Order " + cancelled_id + " refused: Can't modify"));

    // A change TWS refuses as it would refuse a new order (110: off the tick)
    // leaves the working order as it was.
    const std::string working_id =
        submitted_id(handle->place_order("AAPL", "BUY", 10, "LIMIT", 180.0, "DAY", std::nullopt, std::nullopt));
    ASSERT_TRUE(await_order(working_id, "WORKING"));
    auto off_tick = handle->modify_order(change_of(working_id, 10, 180.005));
    ASSERT_FALSE(off_tick);
    EXPECT_EQ(off_tick.error().text(), "Order " + working_id +
                                           " refused: The price does not conform to the minimum price variation for "
                                           "this contract.");

    // The refusals were the changes', not the orders': no row turns REJECTED,
    // and the stream tells nothing twice. An order placed afterwards shows
    // that the stream has passed the refusals.
    std::vector<std::string> notices;
    std::vector<std::string> rejected_rows;
    const std::string next_id =
        submitted_id(handle->place_order("AAPL", "BUY", 1, "LIMIT", 180.0, "DAY", std::nullopt, std::nullopt));
    ASSERT_TRUE(await([&](const BrokerEvent& e) {
        if (const auto* n = std::get_if<events::Notice>(&e)) notices.push_back(n->text);
        const auto* orders = std::get_if<events::Orders>(&e);
        if (!orders) return false;
        const Order& order = orders->orders[0];
        if (order.status == "REJECTED") rejected_rows.push_back(order.orderId.str());
        return order.orderId == next_id && order.status == "WORKING";
    }));
    EXPECT_THAT(notices, ::testing::IsEmpty());
    EXPECT_THAT(rejected_rows, ::testing::IsEmpty());
}

TEST_F(TradeManagement, ABracketsStopFiresWhenThePriceReachesItAndCancelsTheTarget) {
    start_gateway();
    open_session();
    BracketOrder bracket;
    bracket.symbol = "AAPL";
    bracket.side = "BUY";
    bracket.quantity = 10;
    bracket.entry_price = 185.0;  // below the market: the entry works first
    bracket.stop_price = 180.0;
    bracket.target_price = 195.0;
    bracket.tif = "DAY";
    auto ids = handle->place_bracket(bracket);
    ASSERT_TRUE(ids) << ids.error().display();
    ASSERT_TRUE(ids->target);
    const std::string parent = ids->parent;
    const std::string stop = ids->stop;
    const std::string target = *ids->target;

    // Sent as TWS wants a bracket: parent and target staged, the stop last transmitting all three.
    ASSERT_TRUE(await_request("3|" + stop + "|"));
    const auto requests = gateway->requests();
    const auto parent_sent = place_orders_of(requests, parent);
    const auto target_sent = place_orders_of(requests, target);
    const auto stop_sent = place_orders_of(requests, stop);
    ASSERT_EQ(parent_sent.size(), 1u);
    ASSERT_EQ(target_sent.size(), 1u);
    ASSERT_EQ(stop_sent.size(), 1u);
    EXPECT_EQ(field_of(parent_sent[0], 27), "0");
    EXPECT_EQ(field_of(target_sent[0], 27), "0");
    EXPECT_EQ(field_of(stop_sent[0], 27), "1");
    EXPECT_EQ(field_of(stop_sent[0], 18), "STP");
    EXPECT_EQ(field_of(stop_sent[0], 20), "180");
    for (const auto* child : {&target_sent[0], &stop_sent[0]}) {
        EXPECT_EQ(field_of(*child, 28), parent);
        EXPECT_EQ(field_of(*child, 22), field_of(stop_sent[0], 22));
        EXPECT_FALSE(field_of(*child, 22).empty());
        EXPECT_EQ(field_of(*child, 46), "1");
    }

    // The children appear under their entry, held while it works.
    auto held_stop = await_row(stop, "PENDING");
    ASSERT_TRUE(held_stop);
    EXPECT_EQ(held_stop->parentOrderId, parent);
    EXPECT_EQ(held_stop->stopPrice, 180.0);
    EXPECT_EQ(held_stop->side, "SELL");
    EXPECT_EQ(held_stop->type, "STOP");
    ASSERT_TRUE(await_row(target, "PENDING"));

    // The entry fills: the target works, the stop watches the price.
    ASSERT_TRUE(gateway->set_price("AAPL", 184.0));
    ASSERT_TRUE(await_row(parent, "FILLED"));
    ASSERT_TRUE(await_row(target, "WORKING"));

    // The walk crosses the stop: it fills, and the target is cancelled.
    ASSERT_TRUE(gateway->set_price("AAPL", 179.0));
    auto stopped = await_row(stop, "FILLED");
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->filledQuantity, 10.0);
    EXPECT_TRUE(await_row(target, "CANCELLED"));
    auto positions = handle->get_positions();
    ASSERT_TRUE(positions);
    EXPECT_TRUE(std::none_of(positions->begin(), positions->end(),
                             [](const Position& p) { return p.symbol == "AAPL"; }))
        << "bought at the entry, sold at the stop: flat";
}

TEST_F(TradeManagement, AHeldStopMovesTheEntrysNewSizeReachesItAndCancellingTheEntryCancelsIt) {
    start_gateway();
    open_session();
    BracketOrder bracket;
    bracket.symbol = "AAPL";
    bracket.side = "SELL";
    bracket.quantity = 5;
    bracket.entry_price = 195.0;  // above the market: works
    bracket.stop_price = 199.0;
    bracket.tif = "GTC";
    auto ids = handle->place_bracket(bracket);
    ASSERT_TRUE(ids) << ids.error().display();
    EXPECT_FALSE(ids->target);
    ASSERT_TRUE(await_row(ids->stop, "PENDING"));

    // The held stop moves by its stop price, under its own id.
    OrderChange move = change_of(ids->stop, 5, 198.5);
    move.side = "BUY";
    auto moved = handle->modify_order(move);
    ASSERT_TRUE(moved) << moved.error().display();
    EXPECT_EQ(*moved, ids->stop);
    ASSERT_TRUE(await([&](const BrokerEvent& e) {
        const auto* orders = std::get_if<events::Orders>(&e);
        return orders && orders->orders[0].orderId == ids->stop && orders->orders[0].stopPrice == 198.5;
    }));

    // A new size of the entry is given to its stop as well, which keeps its price.
    OrderChange bigger = change_of(ids->parent, 8, 195.0);
    bigger.side = "SELL";
    auto resized = handle->modify_order(bigger);
    ASSERT_TRUE(resized) << resized.error().display();
    EXPECT_EQ(*resized, ids->parent);
    ASSERT_TRUE(await([&](const BrokerEvent& e) {
        const auto* orders = std::get_if<events::Orders>(&e);
        return orders && orders->orders[0].orderId == ids->stop && orders->orders[0].quantity == 8.0 &&
               orders->orders[0].stopPrice == 198.5;
    }));
    const auto stop_changes = place_orders_of(gateway->requests(), ids->stop);
    ASSERT_EQ(stop_changes.size(), 3u) << "placed, moved, resized";
    EXPECT_EQ(field_of(stop_changes[2], 17), "8");
    EXPECT_EQ(field_of(stop_changes[2], 28), ids->parent) << "still under its entry";

    ASSERT_TRUE(handle->cancel_order("DU111", ids->parent));
    EXPECT_TRUE(await_row(ids->stop, "CANCELLED")) << "no entry, nothing to protect";
}

// Buy 10 AAPL at 185 (under the market: the entry works), stop at 180, no target.
BracketOrder buy_under_the_market() {
    BracketOrder bracket;
    bracket.symbol = "AAPL";
    bracket.side = "BUY";
    bracket.quantity = 10;
    bracket.entry_price = 185.0;
    bracket.stop_price = 180.0;
    bracket.tif = "DAY";
    return bracket;
}

// A bracket's stop moved by its stop price keeps its id, and TWS fires it
// at the new price, not the old.
TEST_F(TradeManagement, AMovedStopKeepsItsIdAndFiresAtItsNewPrice) {
    start_gateway();
    open_session();
    auto ids = handle->place_bracket(buy_under_the_market());
    ASSERT_TRUE(ids) << ids.error().display();
    ASSERT_TRUE(gateway->set_price("AAPL", 184.0));
    ASSERT_TRUE(await_row(ids->parent, "FILLED"));

    OrderChange move = change_of(ids->stop, 10, 0.0);
    move.side = "SELL";
    move.stop_price = 182.0;
    auto moved = handle->modify_order(move);
    ASSERT_TRUE(moved) << moved.error().display();
    EXPECT_EQ(*moved, ids->stop) << "the same order, under its own id";
    const auto sent = place_orders_of(gateway->requests(), ids->stop);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(field_of(sent[1], 20), "182") << "the new auxPrice";
    EXPECT_EQ(field_of(sent[1], 27), "1") << "transmitted";

    ASSERT_TRUE(gateway->set_price("AAPL", 181.5));  // past the new stop, short of the old one
    auto stopped = await_row(ids->stop, "FILLED");
    ASSERT_TRUE(stopped) << "the stop did not fire at its new price";
    EXPECT_EQ(stopped->stopPrice, 182.0);
}

// The entry of a bracket changed at once, while this session may still know
// it only as it was sent (staged, transmit 0): the change goes transmitted,
// so TWS applies it instead of staging it.
TEST_F(TradeManagement, ABracketsEntryChangedAtOnceIsTransmitted) {
    start_gateway();
    open_session();
    auto ids = handle->place_bracket(buy_under_the_market());
    ASSERT_TRUE(ids) << ids.error().display();
    OrderChange change = change_of(ids->parent, 10, 186.0);
    auto changed = handle->modify_order(change);
    ASSERT_TRUE(changed) << changed.error().display();
    const auto sent = place_orders_of(gateway->requests(), ids->parent);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(field_of(sent[0], 27), "0") << "placed staged";
    EXPECT_EQ(field_of(sent[1], 27), "1") << "changed transmitted";
    EXPECT_TRUE(await([&](const BrokerEvent& e) {
        const auto* orders = std::get_if<events::Orders>(&e);
        return orders && orders->orders[0].orderId == ids->parent && orders->orders[0].limitPrice == 186.0 &&
               orders->orders[0].status == "WORKING";
    })) << "TWS never showed the entry at its new price";
}

}  // namespace
}  // namespace tavrik::ibkr
