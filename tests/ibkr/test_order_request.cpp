// Order requests → what goes to TWS, and the checks made before TWS is contacted.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/ibkr/number_text.h"
#include "core/ibkr/order_request.h"

namespace tavrik::ibkr {
namespace {

// A request row goes through order_ticket, and the resulting contract and order are compared field
// by field. A market order drops the limit it was given: 189.5 goes in and lmt_price comes out
// empty. The time in force passes through for DAY, GTC and IOC, while GTD and FOK fall back to
// DAY.
TEST(IbkrOrderTicket, Mapping) {
    // The first four fields are the request, the last four what the TWS order must carry. An empty
    // tws_limit means the order has no limit price at all, not a price of zero.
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
        // The lines below read through the ticket, so a refusal has to end the test here, with the
        // refusal's text as the message.
        ASSERT_TRUE(ticket) << ticket.error().display();
        EXPECT_EQ(ticket->contract, tws::stock_contract("AAPL"));
        EXPECT_EQ(ticket->order.action, c.action);
        EXPECT_EQ(ticket->order.order_type, c.tws_type);
        EXPECT_EQ(ticket->order.lmt_price, c.tws_limit);
        EXPECT_EQ(ticket->order.tif, c.tws_tif);
        EXPECT_EQ(ticket->order.account, "DU111");
        EXPECT_EQ(ticket->order.total_quantity, tws::Decimal::from_int(3));
        // A single order has no children to wait for, so it goes out transmitted, unlike the entry
        // of a bracket.
        EXPECT_TRUE(ticket->order.transmit);
    }
}

// Refusals are compared by their exact text, so rewording a message in order_ticket breaks this
// table. A missing limit and an unusable one are told apart: nullopt gives "required", nan gives
// "Invalid". Being positive and finite is not enough for a quantity, since 1e-12 is refused too.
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
        {"LIMIT", 1, std::nullopt, "Limit price required for LIMIT orders"},
        {"STOP", 1, 10.0, "Unsupported order type: STOP"},
        {"limit", 1, 10.0, "Unsupported order type: limit"},
        {"LIMIT", 1, nan, "Invalid limit price: nan"},
        {"LIMIT", 0, 10.0, "Invalid quantity: 0"},
        {"MARKET", -5, std::nullopt, "Invalid quantity: -5"},
        {"MARKET", inf, std::nullopt, "Invalid quantity: inf"},
        {"MARKET", 1e-12, std::nullopt, "Invalid quantity: 1e-12"},
    };
    for (const Case& c : cases) {
        // Symbol, side, time in force and account stay fixed at values the mapping test accepts,
        // so a refusal can only come from the type, the quantity or the limit of the row.
        auto ticket = order_ticket("AAPL", "BUY", c.quantity, c.type, c.limit, "DAY", "DU111");
        ASSERT_FALSE(ticket) << c.type;
        EXPECT_EQ(ticket.error().display(), c.error);
    }
}

// The whole text must be one decimal integer with at most one sign. Spaces, a fraction or a lone
// sign give nullopt, and leading zeros do not change the base: "0007" is 7. Both ends of the
// 32-bit range are accepted, and one step beyond, 2147483648, gives nullopt instead of wrapping to
// a negative id.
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

// Words that common number parsers accept, such as "NaN" and "inf", must give nullopt here, and so
// must "1e400", which is beyond the largest double (about 1.8e308). A single leading plus is
// allowed, grouping commas are not, so "1,000" is not read as 1.
TEST(IbkrNumberText, SummaryValues) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"12.5", 12.5}, {"-3", -3.0}, {"+1e3", 1000.0}, {".5", 0.5}, {"0", 0.0},
        {"", std::nullopt}, {"INDIVIDUAL", std::nullopt}, {"NaN", std::nullopt}, {"inf", std::nullopt},
        {"1e400", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"++1", std::nullopt},
        {"+-1", std::nullopt}, {"1,000", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parse_finite_number(text), value) << '"' << text << '"';
}

// The sign of the held quantity picks the side and its size becomes the order quantity: -4 is
// closed by BUY 4. Zero and a missing quantity both count as no position, while nan gets an error
// of its own. An instrument id that is absent or not a number does not stop the close; the
// contract then goes out with con_id 0 and is named by its symbol.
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
        {"flat", 0.0, "1001", nullptr, nullptr, 0, "No open position in AAPL"},
        {"no quantity", std::nullopt, "1001", nullptr, nullptr, 0, "No open position in AAPL"},
        {"not a number", nan, "1001", nullptr, nullptr, 0, "Invalid quantity: nan"},
    };
    for (const Case& c : cases) {
        Position position;
        position.quantity = c.quantity;
        position.positionKey = PositionKey{c.instrument_id, "AAPL"};
        auto ticket = close_ticket(position, "AAPL", "DU111");
        // Refused rows must leave the loop body here: their action and quantity_text are null and
        // cannot be compared with the strings of a ticket.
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
        // Comparing text rather than a number also fixes the form: 100 must not become "100.0",
        // and 2.5 must keep its fraction.
        EXPECT_EQ(ticket->order.total_quantity.to_string(), c.quantity_text) << c.name;
        EXPECT_EQ(ticket->contract.symbol, "AAPL") << c.name;
        EXPECT_EQ(ticket->contract.sec_type, "STK") << c.name;
        EXPECT_EQ(ticket->contract.con_id, c.con_id) << c.name;
    }
}

// Builds a bracket for 100 shares with only the side and prices left to the caller. An empty
// target asks for an entry with a stop alone.
BracketOrder bracket(std::string side, double entry, double stop, std::optional<double> target) {
    BracketOrder b;
    b.symbol = "AAPL";
    b.side = std::move(side);
    b.quantity = 100;
    b.entry_price = entry;
    b.stop_price = stop;
    b.target_price = target;
    b.tif = "DAY";
    return b;
}

// A bracket is made in two steps: bracket_tickets checks the request and builds the orders, then
// link_bracket ties the exits to the entry's order id and to a shared group name. The exits take
// the side opposite to the entry.
TEST(IbkrBracketTickets, EntryStopAndTargetLinkedUnderTheParent) {
    auto tickets = bracket_tickets(bracket("BUY", 150.0, 148.5, 152.0), "DU111");
    ASSERT_TRUE(tickets) << tickets.error().display();
    // The tickets are changed in place: 41 becomes the parent_id of both exits, and the text their
    // oca_group.
    link_bracket(*tickets, 41, "tavrik-7-41-1");
    const tws::Order& parent = tickets->parent;
    EXPECT_EQ(parent.action, "BUY");
    EXPECT_EQ(parent.order_type, "LMT");
    EXPECT_EQ(parent.lmt_price, 150.0);
    EXPECT_FALSE(parent.transmit) << "staged until the last child";
    EXPECT_EQ(parent.parent_id, 0);
    // The entry stays out of the group because a fill in a one-cancels-all group cancels its other
    // members: a filled entry would take its own stop and target with it.
    EXPECT_TRUE(parent.oca_group.empty());

    const tws::Order& stop = tickets->stop;
    EXPECT_EQ(stop.action, "SELL");
    EXPECT_EQ(stop.order_type, "STP");
    EXPECT_EQ(stop.aux_price, 148.5);
    EXPECT_FALSE(stop.lmt_price);
    EXPECT_TRUE(stop.transmit) << "sent last, it transmits the bracket";

    ASSERT_TRUE(tickets->target);
    const tws::Order& target = *tickets->target;
    EXPECT_EQ(target.action, "SELL");
    EXPECT_EQ(target.order_type, "LMT");
    EXPECT_EQ(target.lmt_price, 152.0);
    // Only the last order sent may transmit. If the target did, TWS could start working the
    // bracket before its stop had arrived.
    EXPECT_FALSE(target.transmit);
    for (const tws::Order* child : {&stop, &target}) {
        EXPECT_EQ(child->parent_id, 41);
        EXPECT_EQ(child->oca_group, "tavrik-7-41-1");
        EXPECT_EQ(child->oca_type, 1);
        // Each exit covers the full 100 shares of the entry, so whichever fills closes the whole
        // position.
        EXPECT_EQ(child->total_quantity, parent.total_quantity);
        EXPECT_EQ(child->account, "DU111");
    }

    // Without a target the stop is the only child and still has to transmit, else the entry would
    // stay staged. For a sell the stop lies above the entry, 151 over 150.
    auto sell = bracket_tickets(bracket("SELL", 150.0, 151.0, std::nullopt), "DU111");
    ASSERT_TRUE(sell) << sell.error().display();
    link_bracket(*sell, 9, "g");
    EXPECT_EQ(sell->stop.action, "BUY");
    EXPECT_FALSE(sell->target);
    EXPECT_TRUE(sell->stop.transmit);
}

// A buy needs stop < entry < target and a sell the reverse. The comparison is strict: a stop of
// 150 on an entry of 150 is refused. Prices must also be finite and positive, so nan, inf and -1
// are named as invalid.
TEST(IbkrBracketTickets, RefusedBeforeSending) {
    const struct {
        BracketOrder request;
        const char* error;
    } cases[] = {
        {bracket("BUY", 150.0, 150.0, std::nullopt), "Stop 150 must be below the entry 150 for a buy"},
        {bracket("SELL", 150.0, 149.0, std::nullopt), "Stop 149 must be above the entry 150 for a sell"},
        {bracket("BUY", 150.0, 148.0, 149.0), "Target 149 must be above the entry 150 for a buy"},
        {bracket("SELL", 150.0, 151.0, 150.5), "Target 150.5 must be below the entry 150 for a sell"},
        {bracket("BUY", NAN, 148.0, std::nullopt), "Invalid entry price: nan"},
        {bracket("BUY", 150.0, -1.0, std::nullopt), "Invalid stop price: -1"},
        {bracket("BUY", 150.0, 148.0, INFINITY), "Invalid target price: inf"},
    };
    for (const auto& c : cases) {
        auto tickets = bracket_tickets(c.request, "DU111");
        ASSERT_FALSE(tickets) << c.error;
        EXPECT_EQ(tickets.error().text(), c.error);
    }
    BracketOrder no_size = bracket("BUY", 150.0, 148.0, std::nullopt);
    no_size.quantity = 0;
    EXPECT_EQ(bracket_tickets(no_size, "DU111").error().text(), "Invalid quantity: 0");
}

// An open order as TWS reports it, shaped as the exit of a bracket under order 41, so that a
// change which loses the parent, the group or the time in force shows up.
tws::OpenOrder reported(const char* type, std::optional<double> limit, std::optional<double> aux) {
    tws::OpenOrder record;
    record.order_id = 42;
    record.contract = tws::stock_contract("AAPL");
    record.contract.con_id = 265598;
    record.contract.right = "?";  // as TWS reports a stock
    record.order.action = "SELL";
    record.order.order_type = type;
    record.order.lmt_price = limit;
    record.order.aux_price = aux;
    record.order.total_quantity = tws::Decimal::from_double(100);
    record.order.parent_id = 41;
    record.order.oca_group = "tavrik-7-41-1";
    record.order.oca_type = 1;
    record.order.tif = "GTC";
    record.order.account = "DU111";
    return record;
}

// The new price always travels in limit_price; stop_price stays unset unless the test fills it in.
OrderChange change_to(double quantity, double price) {
    OrderChange change;
    change.order_id = "42";
    change.symbol = "AAPL";
    change.quantity = quantity;
    change.limit_price = price;
    return change;
}

// The order type decides where a new price lands: lmt_price for LMT, aux_price for STP, both for
// STP LMT, and trail_stop_price for TRAIL.
TEST(IbkrChangeTicket, NewPriceAndSizeEverythingElseAsReported) {
    auto limit = change_ticket(reported("LMT", 152.0, 0.0), change_to(50, 152.5));
    ASSERT_TRUE(limit) << limit.error().display();
    EXPECT_EQ(limit->order.lmt_price, 152.5);
    EXPECT_EQ(limit->order.total_quantity, tws::Decimal::from_double(50));
    EXPECT_EQ(limit->order.parent_id, 41) << "the child stays under its entry";
    EXPECT_EQ(limit->order.oca_group, "tavrik-7-41-1");
    EXPECT_EQ(limit->order.action, "SELL");
    EXPECT_EQ(limit->order.tif, "GTC");
    EXPECT_TRUE(limit->order.transmit);
    EXPECT_EQ(limit->contract.con_id, 265598);
    EXPECT_EQ(limit->contract.right, "") << "TWS's '?' is not sent back";

    auto stop = change_ticket(reported("STP", 0.0, 148.5), change_to(100, 149.0));
    ASSERT_TRUE(stop) << stop.error().display();
    EXPECT_EQ(stop->order.aux_price, 149.0) << "a stop moves its stop price";
    EXPECT_FALSE(stop->order.lmt_price);
    // When a change names a stop price, a stop order takes it rather than limit_price, here 147.5
    // and not 0.
    OrderChange stop_price = change_to(100, 0.0);
    stop_price.stop_price = 147.5;
    EXPECT_EQ(change_ticket(reported("STP", std::nullopt, 148.5), stop_price)->order.aux_price, 147.5);
    EXPECT_FALSE(change_ticket(reported("LMT", 152.0, 0.0), stop_price)) << "a limit order has no stop price to take";

    // A stop limit's limit keeps its distance from the stop; a trail keeps
    // its trail and moves its stop.
    OrderChange lower = change_to(100, 147.0);
    lower.stop_price = 147.5;
    // The reported stop 148.5 and limit 148.0 are 0.5 apart, as are the new 147.5 and 147.0.
    auto stop_limit = change_ticket(reported("STP LMT", 148.0, 148.5), lower);
    ASSERT_TRUE(stop_limit) << stop_limit.error().display();
    EXPECT_EQ(stop_limit->order.aux_price, 147.5);
    EXPECT_EQ(stop_limit->order.lmt_price, 147.0);
    // In a trailing order aux_price holds the trail amount; writing the new stop there would turn
    // a trail of 2 into one of 147.5.
    tws::OpenOrder trail = reported("TRAIL", std::nullopt, 2.0);
    trail.order.trail_stop_price = 146.0;
    auto trailed = change_ticket(trail, lower);
    ASSERT_TRUE(trailed) << trailed.error().display();
    EXPECT_EQ(trailed->order.aux_price, 2.0) << "the trail amount stays";
    EXPECT_EQ(trailed->order.trail_stop_price, 147.5);

    // A bracket's entry TWS has not reported yet is known as it was sent,
    // staged; its change goes transmitted, else TWS would only stage it.
    tws::OpenOrder staged = reported("LMT", 152.0, 0.0);
    staged.order.transmit = false;
    auto resent = change_ticket(staged, change_to(100, 151.0));
    ASSERT_TRUE(resent);
    EXPECT_TRUE(resent->order.transmit);

    EXPECT_EQ(change_ticket(reported("MKT", 0.0, 0.0), change_to(100, 149.0)).error().text(),
              "Order 42 is a MKT order: only limit, stop and trailing orders can be changed");
    EXPECT_EQ(change_ticket(reported("LMT", 152.0, 0.0), change_to(0, 149.0)).error().text(), "Invalid quantity: 0");
    EXPECT_EQ(change_ticket(reported("LMT", 152.0, 0.0), change_to(10, NAN)).error().text(), "Invalid price: nan");
    // The order id matches but the symbol does not, and the change is refused rather than applied
    // to another stock's order.
    OrderChange other = change_to(10, 150.0);
    other.symbol = "MSFT";
    EXPECT_EQ(change_ticket(reported("LMT", 152.0, 0.0), other).error().text(), "Order 42 is for AAPL, not MSFT");
}

}  // namespace
}  // namespace tavrik::ibkr
