// The DXtrade side's position record: costBasis is the average price per
// share for longs and shorts alike; cost and openCost are signed totals.

#include <gtest/gtest.h>

#include "sim/dxtrade/wire.h"

namespace tavrik::sim {
namespace {

TEST(SimWirePosition, CostBasisIsPerShareOnBothSides) {
    for (const double quantity : {100.0, -100.0}) {
        SimPosition p;
        p.code = "700001";
        p.account = "A1";
        p.symbol = "AAPL";
        p.instrument_id = 1001;
        p.quantity = quantity;
        p.average_price = 189.52;
        const wire::Json j = wire::position(p, 0.25, "demo");
        EXPECT_EQ(j["costBasis"].get<double>(), 189.52) << quantity;
        EXPECT_DOUBLE_EQ(j["cost"].get<double>(), quantity * 189.52) << quantity;
        EXPECT_DOUBLE_EQ(j["openCost"].get<double>(), quantity * 189.52) << quantity;
    }
}

}  // namespace
}  // namespace tavrik::sim
