// The open-order download while orders change: TWS interleaves the changes
// with the download, and each order must be listed once, as it is now.

#include <gtest/gtest.h>

#include "core/ibkr/fetch.h"
#include "tests/tws/fake_tws.h"
#include "tests/tws/vectors.h"

namespace tavrik::ibkr {
namespace {

using tws::testing::FakeTws;
using tws::testing::Peer;

TEST(IbkrOpenOrders, OrderChangingDuringTheDownloadIsListedOnceAsItIsNow) {
    const std::string record(tws::vectors::kOpenOrderMarket);  // order 13: BUY 100 TSLA MKT, DU1234567
    FakeTws tws;
    tws.serve([&](Peer& peer) {
        peer.handshake("DU1234567", 43, false);
        if (peer.read_frame() != "16|1|") return;
        peer.send("3|7|Submitted|0|5|0|1|0|0|0||0|");  // a status for an order that never shows up
        peer.send(record);
        peer.send("3|13|Submitted|0|100|0|1376327563|0|0|0||0|");
        peer.send(record);
        peer.send("3|13|Filled|100|0|250.5|1376327563|0|250.5|0||0|");
        peer.send("53|1|");
        peer.read_frame();  // until the client goes
    });
    auto client = tws::Client::connect(tws.address(), 9);
    ASSERT_TRUE(client) << client.error().message;

    const std::vector<Order> orders = fetch_open_orders(**client);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].orderId, "13");
    EXPECT_EQ(orders[0].instrument, "TSLA");
    EXPECT_EQ(orders[0].account, "DU1234567");
    EXPECT_EQ(orders[0].status, "FILLED");
    EXPECT_EQ(orders[0].filledQuantity, 100.0);
    EXPECT_EQ(orders[0].remainingQuantity, 0.0);
    EXPECT_EQ(orders[0].averagePrice, 250.5);
    (*client)->disconnect();
}

// An order entered by hand in TWS: no API order id (0), told apart from the
// others only by its permanent id.
std::string entered_in_tws(std::string_view record, const std::string& perm_id) {
    std::string out(record);
    out.replace(0, std::string_view("5|13|").size(), "5|0|");
    const std::string api_perm = "|1376327563|";
    out.replace(out.find(api_perm), api_perm.size(), "|" + perm_id + "|");
    return out;
}

TEST(IbkrOpenOrders, OrdersEnteredInTwsAreToldApartByTheirPermanentId) {
    const std::string_view record = tws::vectors::kOpenOrderMarket;
    FakeTws tws;
    tws.serve([&](Peer& peer) {
        peer.handshake("DU1234567", 43, false);
        if (peer.read_frame() != "16|1|") return;
        peer.send(entered_in_tws(record, "111"));
        peer.send("3|0|Submitted|0|100|0|111|0|0|0||0|");
        peer.send(entered_in_tws(record, "222"));
        peer.send("3|0|Filled|100|0|250.5|222|0|250.5|0||0|");
        peer.send(std::string(record));  // order 13 of this client
        peer.send("53|1|");
        peer.read_frame();
    });
    auto client = tws::Client::connect(tws.address(), 9);
    ASSERT_TRUE(client) << client.error().message;

    const std::vector<Order> orders = fetch_open_orders(**client);
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders[0].orderId, "TWS-111");
    EXPECT_EQ(orders[0].status, "WORKING");
    EXPECT_EQ(orders[1].orderId, "TWS-222");
    EXPECT_EQ(orders[1].status, "FILLED");
    EXPECT_EQ(orders[2].orderId, "13");
    EXPECT_EQ(orders[2].status, "PENDING");
    (*client)->disconnect();
}

}  // namespace
}  // namespace tavrik::ibkr
