// The orders table's P&L of an IBKR close through the whole path: the real
// IBKR adapter against tavrik-sim's TWS gateway, the loop's turns, the
// table. The position was opened before the session; the figure is TWS's
// (what the gateway's book realised) and stays when the positions report
// the position gone.

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/book/book.h"
#include "sim/tws/gateway.h"
#include "tests/support/eventually.h"
#include "tests/tui/ibkr_sim_app.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/run_loop.h"

namespace tavrik::test {
namespace {

using namespace std::chrono_literals;

class IbkrPnlAgainstSim : public ::testing::Test {
protected:
    void SetUp() override {
        gateway = std::make_unique<sim::TwsGateway>(still_gateway_options());
        ASSERT_TRUE(gateway->start(0)) << gateway->last_error();

        const Status connected = connect_app_to_gateway(app, *gateway);
        ASSERT_TRUE(connected.ok()) << connected.error().display();
    }

    void TearDown() override { close_app_session(app); }

    double day_closed_pl() {
        return gateway->market().with([](sim::Book& book) { return book.figures("DU111").day_closed_pl; });
    }

    bool holds(const std::string& symbol) const {
        return std::any_of(app.state.positions.begin(), app.state.positions.end(),
                           [&](const Position& p) { return p.symbol == symbol; });
    }

    TempHome home;
    tui::App app{test_config()};
    std::unique_ptr<sim::TwsGateway> gateway;
};

TEST_F(IbkrPnlAgainstSim, ACloseOfAPositionHeldBeforeTheSessionShowsTwsFigureAndKeepsIt) {
    ASSERT_TRUE(::tavrik::testing::eventually([&] {
        tui::process_turn(app);
        return holds("AAPL");
    }));
    const double realised_before = day_closed_pl();
    gateway->set_price("AAPL", 200.0);
    Result<std::string> closed = app.session.handle->close_position("DU111-1001", "AAPL");
    ASSERT_TRUE(closed.ok()) << closed.error().display();
    const std::string id = closed->substr(closed->rfind(' ') + 1);

    ASSERT_TRUE(::tavrik::testing::eventually([&] {
        tui::process_turn(app);
        return app.listed_pnl().count(id) && !holds("AAPL");
    })) << "the close has its figure and the positions say it is gone";
    const double shown = app.listed_pnl().at(id);
    EXPECT_NEAR(shown, day_closed_pl() - realised_before, 1e-6);
    EXPECT_GT(shown, 0.0);

    // Further reports (the positions polled again, the orders read afresh) leave it as it is.
    Result<std::vector<Position>> positions = app.session.handle->get_positions();
    ASSERT_TRUE(positions.ok());
    app.state.apply(events::Positions{app.current_account(), std::move(*positions)});
    Result<std::vector<Order>> fresh = app.session.handle->get_orders();
    ASSERT_TRUE(fresh.ok());
    app.take_orders(events::Orders{app.current_account(), std::move(*fresh)});
    tui::process_turn(app);
    ASSERT_TRUE(app.listed_pnl().count(id));
    EXPECT_EQ(app.listed_pnl().at(id), shown);
    const std::vector<std::string> rows = screen(app, 160, 30);
    const bool cell_shown = std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
        return row.find("AAPL") != std::string::npos && row.find(fmt::format("+{:.2f}", shown)) != std::string::npos;
    });
    EXPECT_TRUE(cell_shown);
}

// A short sale and its cover within one second: the average cost, which
// orders fills by their times, took the cover for the first fill (and left
// it blank, or booked the sale); TWS books the cover alone.
TEST_F(IbkrPnlAgainstSim, ACoverRightAfterItsShortSaleShowsTwsFigureAndTheSaleNone) {
    const auto market = [&](const char* side) {
        Result<std::string> placed =
            app.session.handle->place_order("TSLA", side, 2, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt);
        EXPECT_TRUE(placed.ok());
        return placed.ok() ? placed->substr(placed->rfind(' ') + 1) : std::string();
    };
    gateway->set_price("TSLA", 250.0);
    const std::string sale = market("SELL");
    ASSERT_TRUE(::tavrik::testing::eventually([&] {
        tui::process_turn(app);
        const auto& listed = app.listed_orders();
        return std::any_of(listed.begin(), listed.end(),
                           [&](const Order* o) { return o->orderId == sale && o->status == "FILLED"; });
    }));
    const double realised_before = day_closed_pl();
    gateway->set_price("TSLA", 240.0);
    const std::string cover = market("BUY");

    ASSERT_TRUE(::tavrik::testing::eventually([&] {
        tui::process_turn(app);
        return app.listed_pnl().count(cover) && !holds("TSLA");
    })) << "the cover has its figure and the positions say TSLA is flat";
    EXPECT_NEAR(app.listed_pnl().at(cover), day_closed_pl() - realised_before, 1e-6);
    EXPECT_GT(app.listed_pnl().at(cover), 15.0);
    EXPECT_EQ(app.listed_pnl().count(sale), 0u) << "the short sale realised nothing";
}

}  // namespace
}  // namespace tavrik::test
