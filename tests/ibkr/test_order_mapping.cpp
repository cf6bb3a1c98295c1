// TWS order words and records → broker-neutral orders.

#include <gtest/gtest.h>

#include "core/ibkr/order_mapping.h"

namespace tavrik::ibkr {
namespace {

// Pins how TWS's order words and open-order records become broker-neutral orders. The word tables
// call the four translation functions directly; the record tests take limit_order(), alter a field
// or two and pass the result to order_from_ibkr, with or without an OrderStatus beside it. Nothing
// is sent and no state is shared, so the tests do not depend on each other's order.
TEST(IbkrOrderWords, StatusTable) {
    // Matching is case-sensitive. A word outside the table is passed on in upper case instead of
    // being dropped, so "submitted" becomes "SUBMITTED" and not "WORKING", and an empty status
    // stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"ApiPending", "PENDING"},   {"PendingSubmit", "PENDING"},  {"PreSubmitted", "PENDING"},
        {"Submitted", "WORKING"},    {"Filled", "FILLED"},          {"Cancelled", "CANCELLED"},
        {"ApiCancelled", "CANCELLED"}, {"Inactive", "REJECTED"},    {"PendingCancel", "PENDINGCANCEL"},
        {"", ""},                    {"submitted", "SUBMITTED"},    {"Unknown", "UNKNOWN"},
    };
    for (const auto& [tws, ours] : cases) EXPECT_EQ(normalize_order_status(tws), ours) << tws;
}

TEST(IbkrOrderWords, TypeTimeInForceAndSideTables) {
    // Unlike statuses, an unlisted order type comes back untouched: "mkt" stays "mkt" and is not
    // taken for MARKET.
    const std::pair<const char*, const char*> types[] = {
        {"MKT", "MARKET"}, {"LMT", "LIMIT"}, {"STP", "STOP"}, {"STP LMT", "STOP_LIMIT"}, {"TRAIL", "TRAIL"},
        {"mkt", "mkt"},
    };
    for (const auto& [tws, ours] : types) EXPECT_EQ(order_type_from_tws(tws), ours) << tws;

    // Only GTC, IOC and GTD keep their name; the other words here, the empty one included, read as
    // DAY.
    const std::pair<const char*, const char*> tifs[] = {
        {"GTC", "GTC"}, {"IOC", "IOC"}, {"GTD", "GTD"}, {"DAY", "DAY"}, {"OPG", "DAY"},
        {"FOK", "DAY"}, {"DTC", "DAY"}, {"AUC", "DAY"}, {"", "DAY"},
    };
    for (const auto& [tws, ours] : tifs) EXPECT_EQ(tif_from_tws(tws), ours) << tws;

    // Only the exact word BUY is a buy. Every other row falls to SELL, even the lower-case "buy".
    const std::pair<const char*, const char*> sides[] = {
        {"BUY", "BUY"}, {"SELL", "SELL"}, {"SSHORT", "SELL"}, {"SLONG", "SELL"}, {"buy", "SELL"},
    };
    for (const auto& [tws, ours] : sides) EXPECT_EQ(side_from_action(tws), ours) << tws;
}

// The words are picked so that translation must alter each: SSHORT becomes SELL, STP LMT becomes
// STOP_LIMIT, FOK becomes DAY. Each call returns a fresh record, so a test may change its copy
// freely.
tws::OpenOrder limit_order() {
    tws::OpenOrder record;
    record.order_id = 42;
    record.contract = tws::stock_contract("AAPL");
    record.order.action = "SSHORT";
    record.order.total_quantity = tws::Decimal::from_int(100);
    record.order.order_type = "STP LMT";
    record.order.lmt_price = 189.5;
    record.order.tif = "FOK";
    record.order.account = "DU111";
    record.state.status = "PreSubmitted";
    return record;
}

TEST(IbkrOrderFromTws, WithoutStatusRecord) {
    // The whole Order is compared, so fields not set here must keep their defaults. If
    // order_from_ibkr starts to fill another field for this record, it has to be added here too.
    Order expected;
    expected.account = "DU111";
    expected.orderId = "42";
    expected.orderChainId = "42";
    expected.instrument = "AAPL";
    expected.side = "SELL";
    expected.type = "STOP_LIMIT";
    expected.tif = "DAY";
    expected.timeInForce = "DAY";
    expected.status = "PENDING";
    expected.quantity = 100.0;
    expected.limitPrice = 189.5;
    EXPECT_EQ(order_from_ibkr(limit_order(), nullptr), expected);

    tws::OpenOrder market = limit_order();
    market.order.order_type = "MKT";
    market.order.lmt_price.reset();
    EXPECT_FALSE(order_from_ibkr(market, nullptr).limitPrice);
}

// TWS reports a limit price of 0.0 for orders that have none; a limit of 0
// on screen and in the log would be a lie.
TEST(IbkrOrderFromTws, OrderTypesWithoutALimitCarryNoLimitPrice) {
    // The last row has no price on a LMT order: the missing value must stay missing and not turn
    // into 0.
    const struct {
        const char* type;
        std::optional<double> reported;
        std::optional<double> limit;
    } cases[] = {
        {"MKT", 0.0, std::nullopt},   {"STP", 0.0, std::nullopt},  {"TRAIL", 0.0, std::nullopt},
        {"MOC", 0.0, std::nullopt},   {"MIT", 0.0, std::nullopt},  {"LMT", 189.5, 189.5},
        {"STP LMT", 189.5, 189.5},    {"LMT", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        tws::OpenOrder record = limit_order();
        record.order.order_type = c.type;
        record.order.lmt_price = c.reported;
        EXPECT_EQ(order_from_ibkr(record, nullptr).limitPrice, c.limit) << c.type;
    }
}

// A bracket's children: the stop shows its stop price, both name their entry.
TEST(IbkrOrderFromTws, StopPriceAndParent) {
    // The stop price is taken from aux_price, and a parent id counts only when positive: 41 gives
    // "41", while 0 and -1 both give none.
    const struct {
        const char* type;
        std::optional<double> aux;
        std::int32_t parent;
        std::optional<double> stop;
        std::optional<std::string> parent_id;
    } cases[] = {
        {"STP", 180.25, 41, 180.25, "41"},
        {"STP LMT", 180.25, 0, 180.25, std::nullopt},
        {"LMT", 0.0, 41, std::nullopt, "41"},  // TWS's auxPrice 0.0 of a limit order is no stop
        {"MKT", std::nullopt, -1, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        tws::OpenOrder record = limit_order();
        record.order.order_type = c.type;
        record.order.aux_price = c.aux;
        record.order.parent_id = c.parent;
        const Order order = order_from_ibkr(record, nullptr);
        EXPECT_EQ(order.stopPrice, c.stop) << c.type;
        EXPECT_EQ(order.parentOrderId, c.parent_id) << c.type;
    }
}

TEST(IbkrOrderFromTws, StatusRecordGivesStatusAndFigures) {
    tws::OrderStatus status;
    status.order_id = 42;
    status.status = "Submitted";
    status.filled = tws::Decimal::from_int(40);
    status.remaining = tws::Decimal::from_int(60);
    status.avg_fill_price = 12.5;

    Order order = order_from_ibkr(limit_order(), &status);
    EXPECT_EQ(order.status, "WORKING");  // the status record wins over the order state
    EXPECT_EQ(order.filledQuantity, 40.0);
    EXPECT_EQ(order.remainingQuantity, 60.0);
    EXPECT_EQ(order.averagePrice, 12.5);

    status.avg_fill_price = 0;  // nothing filled yet: no average price
    order = order_from_ibkr(limit_order(), &status);
    EXPECT_FALSE(order.averagePrice);
    // The fill of 40 is kept although the average is gone, so the missing average follows from the
    // price of 0 and not from the filled quantity.
    EXPECT_EQ(order.filledQuantity, 40.0);
}

}  // namespace
}  // namespace tavrik::ibkr
