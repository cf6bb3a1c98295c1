// Order requests → what goes to TWS, and the checks made before TWS is contacted.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/ibkr/number_text.h"
#include "core/ibkr/order_request.h"

namespace tavrik::ibkr {
namespace {

TEST(IbkrOrderTicket, Mapping) {
    struct Case {
        const char* side;
        const char* type;
        std::optional<double> limit;
        const char* tif;
        const char* action;
        const char* tws_type;
        std::optional<double> tws_limit;
        const char* tws_tif;
    };
    const Case cases[] = {
        {"BUY", "LIMIT", 189.5, "DAY", "BUY", "LMT", 189.5, "DAY"},
        {"SELL", "MARKET", 189.5, "GTC", "SELL", "MKT", std::nullopt, "GTC"},  // the price is ignored
        {"buy", "LIMIT", 1.0, "IOC", "SELL", "LMT", 1.0, "IOC"},               // only exactly BUY buys
        {"BUY", "MARKET", std::nullopt, "GTD", "BUY", "MKT", std::nullopt, "DAY"},
        {"BUY", "MARKET", std::nullopt, "FOK", "BUY", "MKT", std::nullopt, "DAY"},
    };
    for (const Case& c : cases) {
        auto ticket = order_ticket("AAPL", c.side, 3, c.type, c.limit, c.tif, "DU111");
        ASSERT_TRUE(ticket) << ticket.error().display();
        EXPECT_EQ(ticket->contract, tws::stock_contract("AAPL"));
        EXPECT_EQ(ticket->order.action, c.action);
        EXPECT_EQ(ticket->order.order_type, c.tws_type);
        EXPECT_EQ(ticket->order.lmt_price, c.tws_limit);
        EXPECT_EQ(ticket->order.tif, c.tws_tif);
        EXPECT_EQ(ticket->order.account, "DU111");
        EXPECT_EQ(ticket->order.total_quantity, tws::Decimal::from_int(3));
        EXPECT_TRUE(ticket->order.transmit);
    }
}

TEST(IbkrOrderTicket, RefusedBeforeSending) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* type;
        double quantity;
        std::optional<double> limit;
        const char* error;
    };
    const Case cases[] = {
        {"LIMIT", 1, std::nullopt, "config error: Limit price required for LIMIT orders"},
        {"STOP", 1, 10.0, "config error: Unsupported order type: STOP"},
        {"limit", 1, 10.0, "config error: Unsupported order type: limit"},
        {"LIMIT", 1, nan, "config error: Invalid limit price: nan"},
        {"LIMIT", 0, 10.0, "config error: Invalid quantity: 0"},
        {"MARKET", -5, std::nullopt, "config error: Invalid quantity: -5"},
        {"MARKET", inf, std::nullopt, "config error: Invalid quantity: inf"},
        {"MARKET", 1e-12, std::nullopt, "config error: Invalid quantity: 1e-12"},
    };
    for (const Case& c : cases) {
        auto ticket = order_ticket("AAPL", "BUY", c.quantity, c.type, c.limit, "DAY", "DU111");
        ASSERT_FALSE(ticket) << c.type;
        EXPECT_EQ(ticket.error().display(), c.error);
    }
}

TEST(IbkrNumberText, OrderIds) {
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {"42", 42},          {"+42", 42},          {"-7", -7},          {"0007", 7},
        {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt}, {"99999999999999999999", std::nullopt}, {"", std::nullopt},
        {"+", std::nullopt}, {"-", std::nullopt}, {"abc", std::nullopt}, {" 42", std::nullopt},
        {"42 ", std::nullopt}, {"4.2", std::nullopt}, {"+-1", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parse_int32(text), value) << '"' << text << '"';
}

TEST(IbkrNumberText, SummaryValues) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"12.5", 12.5}, {"-3", -3.0}, {"+1e3", 1000.0}, {".5", 0.5}, {"0", 0.0},
        {"", std::nullopt}, {"INDIVIDUAL", std::nullopt}, {"NaN", std::nullopt}, {"inf", std::nullopt},
        {"1e400", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"++1", std::nullopt},
        {"+-1", std::nullopt}, {"1,000", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parse_finite_number(text), value) << '"' << text << '"';
}

TEST(IbkrCloseTicket, OppositeSideWholeQuantityAtMarket) {
    struct Case {
        const char* name;
        std::optional<double> quantity;
        std::optional<std::string> instrument_id;
        const char* action;          // nullptr: refused
        const char* quantity_text;   // what TWS is sent
        std::int32_t con_id;
        const char* error;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"long", 100.0, "1001", "SELL", "100", 1001, nullptr},
        {"short", -4.0, "1004", "BUY", "4", 1004, nullptr},
        {"fractional", 2.5, std::nullopt, "SELL", "2.5", 0, nullptr},
        {"id that is no number", 1.0, "x1", "SELL", "1", 0, nullptr},
        {"flat", 0.0, "1001", nullptr, nullptr, 0, "config error: No open position in AAPL"},
        {"no quantity", std::nullopt, "1001", nullptr, nullptr, 0, "config error: No open position in AAPL"},
        {"not a number", nan, "1001", nullptr, nullptr, 0, "config error: Invalid quantity: nan"},
    };
    for (const Case& c : cases) {
        Position position;
        position.quantity = c.quantity;
        position.positionKey = PositionKey{c.instrument_id, "AAPL"};
        auto ticket = close_ticket(position, "AAPL", "DU111");
        if (!c.action) {
            ASSERT_FALSE(ticket) << c.name;
            EXPECT_EQ(ticket.error().display(), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(ticket) << c.name << ": " << ticket.error().display();
        EXPECT_EQ(ticket->order.action, c.action) << c.name;
        EXPECT_EQ(ticket->order.order_type, "MKT") << c.name;
        EXPECT_FALSE(ticket->order.lmt_price) << c.name;
        EXPECT_EQ(ticket->order.tif, "DAY") << c.name;
        EXPECT_EQ(ticket->order.account, "DU111") << c.name;
        EXPECT_EQ(ticket->order.total_quantity.to_string(), c.quantity_text) << c.name;
        EXPECT_EQ(ticket->contract.symbol, "AAPL") << c.name;
        EXPECT_EQ(ticket->contract.sec_type, "STK") << c.name;
        EXPECT_EQ(ticket->contract.con_id, c.con_id) << c.name;
    }
}

}  // namespace
}  // namespace tavrik::ibkr
