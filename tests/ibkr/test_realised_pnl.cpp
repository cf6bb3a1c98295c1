// The profit TWS books per order, from its executions' commission reports:
// the join by execId on its own, and an IBKR session against the paper
// gateway, whose commission reports carry what its book realised.

#include <gtest/gtest.h>


#include "core/ibkr/execution_pnl.h"
#include "sim/book/book.h"
#include "tests/ibkr/gateway_fixture.h"

namespace tavrik::ibkr {
namespace {

using testing::GatewayTest;

tws::Execution execution(std::int32_t order_id, std::string exec_id, std::int64_t perm_id = 0) {
    tws::Execution e;
    e.order_id = order_id;
    e.perm_id = perm_id;
    e.exec_id = std::move(exec_id);
    return e;
}

tws::CommissionReport report(std::string exec_id, std::optional<double> realized_pnl) {
    tws::CommissionReport r;
    r.exec_id = std::move(exec_id);
    r.commission = 1.0;
    r.realized_pnl = realized_pnl;
    return r;
}

TEST(ExecutionPnl, SumsTheRealisedProfitOfEachOrdersExecutions) {
    ExecutionPnl pnl;
    const TwsOrderKey seven = tws_order_key(7, 0), eight = tws_order_key(8, 0);

    // Opening: TWS's "not applicable" is no figure, but TWS has spoken of the order.
    EXPECT_FALSE(pnl.executed(seven));
    EXPECT_EQ(pnl.execution_seen(execution(7, "0001.aa.01.01")), seven);
    EXPECT_TRUE(pnl.executed(seven));
    EXPECT_EQ(pnl.commission_seen(report("0001.aa.01.01", std::nullopt)), seven);
    EXPECT_FALSE(pnl.realised(seven));
    // A value that slipped past the decoder as a number is no figure either.
    pnl.commission_seen(report("0001.aa.01.01", 1.7976931348623157e308));
    EXPECT_FALSE(pnl.realised(seven));

    // Two partial closes of order 8 add up.
    pnl.execution_seen(execution(8, "0001.bb.01.01"));
    EXPECT_EQ(pnl.commission_seen(report("0001.bb.01.01", 3.5)), eight);
    pnl.execution_seen(execution(8, "0001.bb.02.01"));
    EXPECT_EQ(pnl.commission_seen(report("0001.bb.02.01", 4.73)), eight);
    ASSERT_TRUE(pnl.realised(eight));
    EXPECT_NEAR(*pnl.realised(eight), 8.23, 1e-9);
    // The same report again changes nothing.
    pnl.commission_seen(report("0001.bb.02.01", 4.73));
    EXPECT_NEAR(*pnl.realised(eight), 8.23, 1e-9);

    // A correction (execId differing after its last '.') replaces the execution it corrects.
    pnl.execution_seen(execution(8, "0001.bb.02.02"));
    EXPECT_EQ(pnl.commission_seen(report("0001.bb.02.02", 4.0)), eight);
    EXPECT_NEAR(*pnl.realised(eight), 7.5, 1e-9);
    EXPECT_FALSE(pnl.realised(seven)) << "order 7 realised nothing";

    // A report ahead of its execution waits for it; an order entered in TWS is known by its permanent id.
    EXPECT_FALSE(pnl.commission_seen(report("0001.cc.01.01", -2.0)));
    EXPECT_FALSE(pnl.executed(tws_order_key(0, 1376327563)));
    pnl.execution_seen(execution(0, "0001.cc.01.01", 1376327563));
    ASSERT_TRUE(pnl.realised(tws_order_key(0, 1376327563)));
    EXPECT_EQ(*pnl.realised(tws_order_key(0, 1376327563)), -2.0);
}

class RealisedPnl : public GatewayTest {
protected:
    double day_closed_pl(const std::string& account) {
        return gateway->market().with([&](sim::Book& book) { return book.figures(account).day_closed_pl; });
    }

    // The next report of order `id` that carries a realised profit.
    std::optional<Order> await_realised(const std::string& id) {
        auto event = await([&](const BrokerEvent& e) {
            const auto* orders = std::get_if<events::Orders>(&e);
            return orders && orders->orders.size() == 1 && orders->orders[0].orderId == id &&
                   orders->orders[0].realisedPnl;
        });
        if (!event) return std::nullopt;
        return std::get<events::Orders>(*event).orders[0];
    }

    // Every Orders event of order `id` until the next position report.
    std::vector<Order> reports_until_positions(const std::string& id) {
        std::vector<Order> seen;
        await([&](const BrokerEvent& e) {
            if (const auto* orders = std::get_if<events::Orders>(&e)) {
                for (const Order& o : orders->orders) {
                    if (o.orderId == id) seen.push_back(o);
                }
            }
            return std::holds_alternative<events::Positions>(e);
        });
        return seen;
    }
};

TEST_F(RealisedPnl, AClosingOfAPositionHeldBeforeTheSessionCarriesTwsFigureAndKeepsIt) {
    auto options = quiet_gateway();
    options.seed_activity = true;  // DU111 holds 100 AAPL from before the session
    start_gateway(options);
    open_session();
    const double realised_before = day_closed_pl("DU111");
    gateway->set_price("AAPL", 200.0);

    const std::string id = submitted_id(handle->close_position("DU111-1001", "AAPL"));
    const std::optional<Order> closed = await_realised(id);
    ASSERT_TRUE(closed) << "the close's commission report names its profit";
    EXPECT_EQ(closed->status, "FILLED");
    EXPECT_NEAR(*closed->realisedPnl, day_closed_pl("DU111") - realised_before, 1e-6) << "what the book realised";
    EXPECT_GT(*closed->realisedPnl, 0.0);

    // Later reports of the order (a change of nothing, the positions polled
    // flat) never drop or change it.
    for (const Order& later : reports_until_positions(id)) EXPECT_EQ(later.realisedPnl, closed->realisedPnl);
    gateway->step_market(3);
    for (const Order& later : reports_until_positions(id)) EXPECT_EQ(later.realisedPnl, closed->realisedPnl);
}

TEST_F(RealisedPnl, ACoverMatchesWhatTheBookRealisedAndTheShortSaleHasNone) {
    start_gateway();
    open_session();
    gateway->set_price("MSFT", 420.0);
    const std::string sold =
        submitted_id(handle->place_order("MSFT", "SELL", 2, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt));
    const std::optional<Order> short_sale = await_order(sold, "FILLED");
    ASSERT_TRUE(short_sale);
    const double realised_before = day_closed_pl("DU111");

    gateway->set_price("MSFT", 415.0);
    const std::string covered =
        submitted_id(handle->place_order("MSFT", "BUY", 2, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt));
    std::optional<Order> cover;
    bool sale_had_figure = false;
    ASSERT_TRUE(await([&](const BrokerEvent& e) {
        const auto* orders = std::get_if<events::Orders>(&e);
        for (const Order& o : orders ? orders->orders : std::vector<Order>{}) {
            if (o.orderId == sold && o.realisedPnl) sale_had_figure = true;
            if (o.orderId == covered && o.realisedPnl) cover = o;
        }
        return cover.has_value();
    }));
    const double realised = day_closed_pl("DU111") - realised_before;
    EXPECT_NEAR(*cover->realisedPnl, realised, 1e-6);
    ASSERT_TRUE(cover->averagePrice && short_sale->averagePrice);
    EXPECT_NEAR(realised, 2 * (*short_sale->averagePrice - *cover->averagePrice), 1e-3);
    EXPECT_GT(realised, 9.0);
    // The short sale opened: TWS said "not applicable", which is no figure.
    EXPECT_FALSE(short_sale->realisedPnl);
    EXPECT_TRUE(short_sale->realisedByBroker) << "TWS reported its execution";
    EXPECT_FALSE(sale_had_figure);
    EXPECT_TRUE(cover->realisedByBroker);
}

}  // namespace
}  // namespace tavrik::ibkr
