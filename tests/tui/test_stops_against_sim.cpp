// The keys that protect a position through the whole path: the key, the
// order desk and the real IBKR adapter against tavrik-sim's TWS gateway. A
// stop for the whole position, then a trail in its place: the stop is
// cancelled before the trail goes, and one protective order is left.

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/tws/gateway.h"
#include "tests/support/eventually.h"
#include "tests/tui/ibkr_sim_app.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/model/orders.h"
#include "tui/run_loop.h"

namespace tavrik::test {
namespace {

using namespace std::chrono_literals;

class StopsAgainstSim : public ::testing::Test {
protected:
    void SetUp() override {
        gateway = std::make_unique<sim::TwsGateway>(still_gateway_options());
        ASSERT_TRUE(gateway->start(0)) << gateway->last_error();

        const Status connected = connect_app_to_gateway(app, *gateway);
        ASSERT_TRUE(connected.ok()) << connected.error().display();

        HotkeyBinding stop;
        stop.key = "Shift+S";
        stop.action = "stop_position";
        stop.stop_offset = 5.0;
        HotkeyBinding trail;
        trail.key = "Shift+T";
        trail.action = "trail_position";
        trail.trail_amount = 1.0;
        app.config.hotkeys = {stop, trail};
        app.screen.active_symbol = "AAPL";
    }

    void TearDown() override { close_app_session(app); }

    // The AAPL orders of a stop kind the table lists as working.
    std::vector<const Order*> working_stops() {
        std::vector<const Order*> stops;
        for (const Order* o : app.listed_orders()) {
            const std::string_view type = o->type.view();
            const bool stop_kind = type == "STOP" || type == "TRAIL";
            if (o->instrument == "AAPL" && stop_kind && !tui::is_done_status(o->status.view())) stops.push_back(o);
        }
        return stops;
    }

    bool turn_until(const std::function<bool()>& done) {
        return ::tavrik::testing::eventually([&] {
            tui::process_turn(app);
            return done();
        });
    }

    TempHome home;
    tui::App app{test_config()};
    std::unique_ptr<sim::TwsGateway> gateway;
};

TEST_F(StopsAgainstSim, ATrailReplacesTheStopAndOneProtectiveOrderIsLeft) {
    ASSERT_TRUE(turn_until([&] {
        const Position* held = nullptr;
        for (const Position& p : app.state.positions)
            if (p.symbol == "AAPL") held = &p;
        return held && held->quantity == 100.0;
    }));

    tui::handle_key(app, ch('S'));
    ASSERT_TRUE(turn_until([&] {
        const auto stops = working_stops();
        return stops.size() == 1 && stops[0]->type == "STOP" && stops[0]->quantity == 100.0;
    })) << app.status_message();
    const std::string stop_id = working_stops()[0]->orderId.str();

    tui::handle_key(app, ch('T'));
    ASSERT_TRUE(turn_until([&] {
        const auto stops = working_stops();
        return stops.size() == 1 && stops[0]->type == "TRAIL" && stops[0]->orderId != stop_id;
    })) << app.status_message();
    EXPECT_TRUE(app.status_message().starts_with("Trail Sell AAPL ×100 by 1.00 — order ")) << app.status_message();
    const auto cancelled = std::find_if(app.listed_orders().begin(), app.listed_orders().end(),
                                        [&](const Order* o) { return o->orderId == stop_id; });
    ASSERT_NE(cancelled, app.listed_orders().end());
    EXPECT_EQ((*cancelled)->status, "CANCELLED");
}

}  // namespace
}  // namespace tavrik::test
