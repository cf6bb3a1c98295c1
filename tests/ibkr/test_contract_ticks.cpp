// The order tick of a followed stock comes from TWS's contract details,
// asked once per symbol on the quote thread; the market-data tick of
// tickReqParams, which can be finer, does not override it. The paper
// gateway's NICK trades in 0.05 while its quotes print in cents.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/ibkr/gateway_fixture.h"

namespace tavrik::ibkr {
namespace {

using ::testing::HasSubstr;
using testing::GatewayTest;

class ContractTicks : public GatewayTest {};

std::optional<double> increment_of(const AppState& state, const std::string& symbol) {
    const auto found = std::find_if(state.instruments.begin(), state.instruments.end(),
                                    [&](const Instrument& i) { return i.symbol == symbol; });
    return found == state.instruments.end() ? std::nullopt : found->priceIncrement;
}

TEST_F(ContractTicks, TheOrderTickOfTheContractIsTheOneAChangeMovesBy) {
    start_gateway();
    open_session();
    ASSERT_TRUE(handle->subscribe_quotes({"NICK"}));
    bool quoted = false;
    bool described = false;
    ASSERT_TRUE(await([&](const BrokerEvent& e) {
        if (const auto* update = std::get_if<events::PriceUpdate>(&e)) quoted = quoted || update->quote.symbol == "NICK";
        if (const auto* instruments = std::get_if<events::Instruments>(&e)) {
            for (const Instrument& i : instruments->instruments) {
                if (i.symbol == "NICK" && i.priceIncrement == 0.05) described = true;
            }
        }
        return quoted && described;  // the tick parameters come before the first quote
    }));
    EXPECT_EQ(increment_of(state, "NICK"), 0.05) << "the market-data tick 0.01 took the order tick's place";
    const auto nick = std::find_if(state.instruments.begin(), state.instruments.end(),
                                   [](const Instrument& i) { return i.symbol == "NICK"; });
    EXPECT_EQ(nick->quantityIncrement, 1.0) << "whole shares";
    const std::vector<std::string> requests = gateway->requests();
    const auto asked = std::count_if(requests.begin(), requests.end(),
                                     [](const std::string& r) { return r.starts_with("9|8|") && r.find("|NICK|") != std::string::npos; });
    EXPECT_EQ(asked, 1) << "contract details asked once";

    const std::string id =
        submitted_id(handle->place_order("NICK", "BUY", 10, "LIMIT", 40.00, "DAY", std::nullopt, std::nullopt));
    ASSERT_TRUE(await_order(id, "WORKING"));
    OrderChange change;
    change.account_id = "DU111";
    change.order_id = id;
    change.symbol = "NICK";
    change.side = "BUY";
    change.tif = "DAY";
    change.quantity = 10;
    change.limit_price = 40.05;  // one order tick up
    auto moved = handle->modify_order(change);
    ASSERT_TRUE(moved) << moved.error().display();
    change.limit_price = 40.06;  // a market-data tick up: not a price TWS takes
    auto refused = handle->modify_order(change);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().display(), HasSubstr("minimum price variation"));
}

}  // namespace
}  // namespace tavrik::ibkr
