// The chart's day so far on IBKR: the adapter asks tavrik-sim's gateway for
// the active symbol's one-minute bars, once per symbol per session, and sends
// them as prices from before the connect; an account without historical
// data gets one notice and the quotes go on.

#include <gtest/gtest.h>

#include <atomic>

#include "core/ibkr/chart_backfill.h"
#include "tests/ibkr/gateway_fixture.h"
#include "tests/support/eventually.h"

namespace tavrik::ibkr {
namespace {

using testing::GatewayTest;

// 2025-12-16 10:00:30 UTC.
constexpr int64_t kNowMs = 1'765'879'230'000;
constexpr int64_t kMidnightMs = 1'765'843'200'000;

class ChartHistory : public GatewayTest {
protected:
    sim::TwsGatewayOptions gateway_at_ten(bool historical_data = true) {
        sim::TwsGatewayOptions options = quiet_gateway();
        options.clock = [] { return kNowMs; };
        options.historical_data = historical_data;
        return options;
    }

    std::size_t history_requests(const std::string& symbol) const {
        std::size_t count = 0;
        for (const std::string& r : gateway->requests()) {
            if (r.starts_with("20|") && r.find("|" + symbol + "|STK|") != std::string::npos) ++count;
        }
        return count;
    }
};

const events::PriceHistory* history_of(const BrokerEvent& event, const std::string& symbol) {
    const auto* history = std::get_if<events::PriceHistory>(&event);
    return history && history->symbol == symbol ? history : nullptr;
}

TEST_F(ChartHistory, TheActiveSymbolsDaySoFarArrivesOnceAsPricesFromBeforeTheConnect) {
    start_gateway(gateway_at_ten());
    gateway->step_market(1);  // the gateway has seen one minute of its own
    open_session();
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL", "MSFT"}));
    auto event = await([](const BrokerEvent& e) { return history_of(e, "AAPL") != nullptr; });
    ASSERT_TRUE(event) << "no price history of AAPL";
    const auto& points = std::get<events::PriceHistory>(*event).points;
    ASSERT_EQ(points.size(), 601u);  // every minute since midnight, this one included
    EXPECT_EQ(points.front().time_ms, kMidnightMs);
    EXPECT_LT(points.back().time_ms, kNowMs);
    for (size_t i = 1; i < points.size(); ++i) {
        ASSERT_EQ(points[i].time_ms - points[i - 1].time_ms, 60'000) << i;
        ASSERT_GT(points[i].price, 0);
    }

    // The watchlist's symbols are not asked for, nor the active one again.
    ASSERT_TRUE(handle->subscribe_quotes({"MSFT", "AAPL"}));
    ASSERT_TRUE(await([](const BrokerEvent& e) { return history_of(e, "MSFT") != nullptr; }));
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL", "MSFT"}));
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}));
    gateway->step_market(1);
    ASSERT_TRUE(await([](const BrokerEvent& e) {
        const auto* update = std::get_if<events::PriceUpdate>(&e);
        return update && update->quote.symbol == "AAPL";
    }));
    EXPECT_EQ(history_requests("AAPL"), 1u);
    EXPECT_EQ(history_requests("MSFT"), 1u);
}

TEST_F(ChartHistory, WithoutHistoricalDataTheChartStartsWithTheSessionAfterOneNotice) {
    start_gateway(gateway_at_ten(false));
    open_session();
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}));
    auto notice = await([](const BrokerEvent& e) { return std::holds_alternative<events::Notice>(e); });
    ASSERT_TRUE(notice);
    EXPECT_NE(std::get<events::Notice>(*notice).text.find("162"), std::string::npos)
        << std::get<events::Notice>(*notice).text;
    EXPECT_FALSE(std::get<events::Notice>(*notice).unknown_symbol);

    // A second refusal says nothing more, and the quotes go on. The history
    // thread takes one symbol after the other, so once the history of a
    // later symbol has come, anything of MSFT's would have come before it.
    ASSERT_TRUE(handle->subscribe_quotes({"MSFT"}));
    ASSERT_TRUE(await([](const BrokerEvent& e) {
        const auto* update = std::get_if<events::PriceUpdate>(&e);
        return update && update->quote.symbol == "MSFT";
    }));
    ASSERT_TRUE(::tavrik::testing::eventually([&] { return history_requests("MSFT") == 1; }));
    gateway->set_historical_data(true);
    ASSERT_TRUE(handle->subscribe_quotes({"NVDA"}));
    bool more_notices = false;
    ASSERT_TRUE(await([&](const BrokerEvent& e) {
        more_notices = more_notices || std::holds_alternative<events::Notice>(e);
        EXPECT_EQ(history_of(e, "MSFT"), nullptr);
        return history_of(e, "NVDA") != nullptr;
    }));
    EXPECT_FALSE(more_notices);
}

TEST(HistoryPoints, BarsThatMakeNoPointAreLeftOutAndNamed) {
    auto bar = [](std::string time, double close) {
        tws::HistoricalBar b;
        b.time = std::move(time);
        b.close = close;
        return b;
    };
    std::vector<std::string> problems;
    const auto points = history_points({bar("1765872000", 100.5), bar("20251216 08:01:00", 100.6),
                                        bar("1765872120", std::numeric_limits<double>::quiet_NaN()),
                                        bar("1765872180", 0), bar("1765871940", 100.4), bar("1765872240", 100.9),
                                        bar("-5", 1), bar("99999999999999999999", 1)},
                                       problems);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].time_ms, 1'765'872'000'000);
    EXPECT_EQ(points[1].time_ms, 1'765'872'240'000);
    EXPECT_DOUBLE_EQ(points[1].price, 100.9);
    EXPECT_EQ(problems.size(), 6u);
}

}  // namespace
}  // namespace tavrik::ibkr
