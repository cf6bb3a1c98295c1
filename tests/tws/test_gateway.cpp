// The paper gateway of tavrik-sim against the real TWS client: the session,
// account data, the life of orders, lookups, and the knobs tests rely on.

#include <gtest/gtest.h>

#include <map>

#include "core/ibkr/tws/client.h"
#include "sim/book/book.h"
#include "sim/tws/gateway.h"

namespace tavrik::tws {
namespace {

using namespace std::chrono_literals;
using sim::TwsGateway;
using sim::TwsGatewayOptions;

// Upper bound on each blocking read of a stream. Where a test must show that nothing came, it uses
// try_next() after a barrier instead, so a passing run does not sit this time out.
constexpr auto kWait = 5s;

// With both intervals at zero no timer moves prices or sends ticks, so the message sequences
// compared below depend only on what the test itself does. Without seed_activity the books start
// empty, which is why the first fill in a test opens a position.
TwsGatewayOptions manual_market(bool seed_activity = false) {
    TwsGatewayOptions options;
    options.step_interval = 0ms;  // the market moves only when a test says so
    options.quote_interval = 0ms;  // and ticks go out only then
    options.seed_activity = seed_activity;
    // A constant instant keeps results independent of when the tests run. Anything that must wait
    // for time to pass needs the real clock, as in LaggingGateway below.
    options.clock = [] { return std::int64_t{1736951400000}; };
    return options;
}

// Bounds the handshake, so a connect that gets no answer fails after two seconds and does not hang
// the run.
ConnectOptions quick() {
    ConnectOptions options;
    options.handshake_timeout = 2s;
    return options;
}

// Builds a ticket for whole shares only; a fractional size has to be written to total_quantity
// afterwards. The limit is nullopt for MKT and STP, and the trigger of a STP goes into aux_price
// separately. Fields not set here, transmit among them, keep the defaults of Order.
Order order(std::string action, int quantity, std::string type, std::optional<double> limit,
            std::string account = "DU111") {
    Order o;
    o.action = std::move(action);
    o.total_quantity = Decimal::from_int(quantity);
    o.order_type = std::move(type);
    o.lmt_price = limit;
    o.account = std::move(account);
    return o;
}

// Gives each test its own gateway, one client connected under id 7, and a stream of order updates
// opened before the test places anything, so no report of its orders is missed. Tests act through
// client_ or the knobs of gateway_, then compare what drained_kinds() returns and look at single
// records through last_of().
class Gateway : public ::testing::Test {
protected:
    explicit Gateway(TwsGatewayOptions options = manual_market()) : gateway_(std::move(options)) {}

    void SetUp() override {
        // The gateway must be listening before its address is used to connect. A fatal failure in
        // SetUp also keeps the test body from running, so the bodies may use client_ and stream_
        // without checking them.
        ASSERT_TRUE(gateway_.start(0)) << gateway_.last_error();
        auto client = Client::connect(gateway_.address(), 7, quick());
        ASSERT_TRUE(client.ok()) << client.error().message;
        client_ = *client;
        auto stream = client_->order_updates();
        ASSERT_TRUE(stream.ok());
        // The subscription can only be made once there is a client, hence the optional that is
        // filled here by moving the stream in.
        stream_.emplace(std::move(*stream));
        // Farm notices of the handshake may or may not have reached the
        // stream; start every test from an empty one.
        drained_kinds();
        // drained_kinds() also stores the records it reads in last_, so emptying the stream is not
        // enough: a notice from the handshake could otherwise be found by a later
        // last_of<Notice>().
        last_.clear();
    }

    // Everything the gateway sent before this answer has been routed once it returns.
    void barrier() { ASSERT_TRUE(client_->matching_symbols("ZZZZ").ok()); }

    // The kinds of the order-stream records that are waiting, in order.
    std::vector<std::string> drained_kinds() {
        // Reports travel over a socket, so without this round trip try_next() could find the
        // stream empty while messages are still on their way, and the exact sequences compared
        // below would depend on timing. An ASSERT that fails inside barrier() returns from
        // barrier() alone: the test is marked as failed, but the drain goes on.
        barrier();
        std::vector<std::string> kinds;
        // The loop stops at the first result that is not a record, so "nothing yet", an ended
        // stream and a failed one all look the same to the caller. A test that cares about the
        // difference reads stream_ directly, as DroppedSocketEndsTheSession does.
        for (auto next = stream_->try_next(); next.is_record(); next = stream_->try_next()) {
            // Records pile up over the whole test and not per drain, so last_of() can also find
            // one from an earlier call. A check on last_of() therefore proves something about the
            // latest step only if the sequence just drained contained that kind.
            last_.push_back(next.value());
            std::visit(
                [&](const auto& r) {
                    using T = std::decay_t<decltype(r)>;
                    // The branches must be `if constexpr`, since the visitor is compiled for each
                    // alternative and the members used exist only in the matching one. An
                    // alternative without a branch is stored in last_ but leaves no entry in the
                    // returned kinds.
                    if constexpr (std::is_same_v<T, OpenOrder>) kinds.push_back("openOrder:" + r.state.status);
                    if constexpr (std::is_same_v<T, OrderStatus>) kinds.push_back("orderStatus:" + r.status);
                    if constexpr (std::is_same_v<T, Execution>) kinds.push_back("execDetails");
                    if constexpr (std::is_same_v<T, CommissionReport>) kinds.push_back("commissionReport");
                    // Notices are listed together with the order messages, so an unexpected error
                    // breaks a sequence comparison just as a missing report does.
                    if constexpr (std::is_same_v<T, Notice>) kinds.push_back("error:" + std::to_string(r.code));
                },
                next.value());
        }
        return kinds;
    }

    // Searches from the newest record backwards. The reference points into last_, which may
    // reallocate when the next drain appends to it, so read what you need before calling
    // drained_kinds() again.
    template <typename T>
    const T& last_of() {
        for (auto it = last_.rbegin(); it != last_.rend(); ++it) {
            if (const T* found = std::get_if<T>(&*it)) return *found;
        }
        // ADD_FAILURE records the failure but does not leave the function, so something must still
        // be returned. The empty record is static because a reference to a local would dangle.
        static const T none{};
        ADD_FAILURE() << "no such record";
        return none;
    }

    // Members are destroyed in reverse order of declaration: the stream goes first, then this
    // handle on the client, and the gateway last. Keep gateway_ on top, so that the other two are
    // not torn down against a gateway that is already gone.
    TwsGateway gateway_;
    std::shared_ptr<Client> client_;
    std::optional<Subscription<OrderUpdate>> stream_;
    std::vector<OrderUpdate> last_;
};

// The same session over books that already hold positions in both accounts and one order entered
// by hand. Tests that count on empty books must stay on Gateway.
class SeededGateway : public Gateway {
protected:
    SeededGateway() : Gateway(manual_market(true)) {}
};

TEST_F(Gateway, AnnouncesAccountsAndOrderIds) {
    EXPECT_EQ(client_->managed_accounts().value(), (std::vector<std::string>{"DU111", "U222"}));
    // The first id drawn in a session is 1; the request log checked in the next test shows it as
    // the second field of the placed order.
    EXPECT_EQ(client_->next_order_id(), 1);
    EXPECT_EQ(gateway_.client_count(), 1u);
    // The log joins the fields of each request with '|'. The 7 is the client id that SetUp
    // connects with, so this line is the session's own start and comes before any request of a
    // test.
    EXPECT_EQ(gateway_.requests().front(), "71|2|7||");
}

TEST_F(Gateway, MarketOrderFillsAtOnceWithTheUsualMessageSequence) {
    std::int32_t id = client_->next_order_id();
    ASSERT_TRUE(client_->place_order(id, stock_contract("AAPL"), order("BUY", 100, "MKT", std::nullopt)).ok());
    EXPECT_EQ(drained_kinds(),
              (std::vector<std::string>{"openOrder:Submitted", "orderStatus:Submitted", "execDetails",
                                        "openOrder:Filled", "orderStatus:Filled", "commissionReport"}));
    // The order was reported twice, as Submitted and then as Filled; searching from the back gives
    // the second, which is why 100 are filled and 0 remain.
    const auto& status = last_of<OrderStatus>();
    EXPECT_EQ(status.order_id, id);
    EXPECT_EQ(status.filled, Decimal::from_int(100));
    EXPECT_EQ(status.remaining, Decimal::from_int(0));
    EXPECT_GT(status.avg_fill_price, 0);
    const auto& fill = last_of<Execution>();
    EXPECT_EQ(fill.side, "BOT");
    EXPECT_EQ(fill.account, "DU111");
    EXPECT_EQ(last_of<CommissionReport>().exec_id, fill.exec_id);
    // The order as placed, in the gateway's request log.
    const auto requests = gateway_.requests();
    // rfind with position 0 matches only at the start of the string, so this is a prefix test:
    // "3|1|0" passes, "13|1" does not. The log was taken into a local first, so begin, end and the
    // iterator found all belong to the same vector.
    auto placed = std::find_if(requests.begin(), requests.end(), [](const std::string& r) { return r.rfind("3|", 0) == 0; });
    ASSERT_NE(placed, requests.end());
    // The expected text is exactly 53 characters long, so whatever the client writes after the DAY
    // field is left open. The two empty fields between MKT and DAY are the limit and aux prices,
    // which a market order does not set.
    EXPECT_EQ(placed->substr(0, 53), "3|1|0|AAPL|STK||0|||SMART||USD|||||BUY|100|MKT|||DAY|");
}

// As TWS does, a fill's commission report carries the profit it realised
// against the position's average cost; one that only opens or adds carries
// "not applicable", which the client reads as no figure.
TEST_F(Gateway, CommissionReportsCarryWhatEachFillRealised) {
    // This is a running total for the account, not a figure per fill. Each step therefore reads it
    // before and after its order and compares the difference with the commission report.
    const auto realised_so_far = [&] {
        return gateway_.market().with([](sim::Book& book) { return book.figures("DU111").day_closed_pl; });
    };
    // The position runs 100, 150, 110, -20, 0. Leaving the spread and any costs aside, the two
    // buys average (100 x 190 + 50 x 188) / 150 = 189.33. Selling 40 at 195 then realises about
    // +227, closing 110 at 185 about -477, and covering the 20 sold short at 185 for 180 about
    // +100. The steps build on each other, so changing one shifts the figures of those after it.
    struct Step {
        const char* action;
        int quantity;
        double mid;
        bool closes;
    } steps[] = {
        {"BUY", 100, 190.0, false},  // opens
        {"BUY", 50, 188.0, false},   // adds
        {"SELL", 40, 195.0, true},   // reduces
        {"SELL", 130, 185.0, true},  // closes the 110 left and opens a short of 20
        {"BUY", 20, 180.0, true},    // covers it
    };
    for (const Step& step : steps) {
        // The price is set before the total is read and before the order goes out, so the market
        // order fills around the step's mid. No order is resting at this point, so the move fills
        // nothing by itself.
        ASSERT_TRUE(gateway_.set_price("AAPL", step.mid));
        const double before = realised_so_far();
        std::int32_t id = client_->next_order_id();
        const Order ticket = order(step.action, step.quantity, "MKT", std::nullopt);
        ASSERT_TRUE(client_->place_order(id, stock_contract("AAPL"), ticket).ok());
        const std::vector<std::string> kinds = drained_kinds();
        ASSERT_FALSE(kinds.empty());
        // Every step must end in a fill. Since last_ keeps the records of earlier steps, a step
        // without a fill would otherwise be judged by the report of the one before.
        EXPECT_EQ(kinds.back(), "commissionReport") << step.action << " " << step.quantity;
        const CommissionReport& report = last_of<CommissionReport>();
        EXPECT_EQ(report.exec_id, last_of<Execution>().exec_id);
        if (!step.closes) {
            EXPECT_FALSE(report.realized_pnl) << step.action << " " << step.quantity;
            continue;
        }
        ASSERT_TRUE(report.realized_pnl) << step.action << " " << step.quantity;
        EXPECT_NEAR(*report.realized_pnl, realised_so_far() - before, 1e-6) << step.action << " " << step.quantity;
        // Guards the comparison above, which would also hold if both the report and the book said
        // zero.
        EXPECT_NE(*report.realized_pnl, 0.0);
    }
}

TEST_F(Gateway, LimitOrderRestsUntilTheMarketCrossesIt) {
    std::int32_t id = client_->next_order_id();
    ASSERT_TRUE(client_->place_order(id, stock_contract("AAPL"), order("BUY", 10, "LMT", 150.0)).ok());
    // The sequence has no execDetails: the limit of 150 lies well below the starting price, so the
    // order only rests.
    EXPECT_EQ(drained_kinds(), (std::vector<std::string>{"openOrder:Submitted", "orderStatus:Submitted"}));
    EXPECT_EQ(last_of<OpenOrder>().order.lmt_price, 150.0);

    ASSERT_TRUE(gateway_.set_price("AAPL", 149.0));
    EXPECT_EQ(drained_kinds(), (std::vector<std::string>{"execDetails", "openOrder:Filled", "orderStatus:Filled",
                                                         "commissionReport"}));
    // The market went to 149, yet the fill is at 150: a resting limit order is filled at its own
    // limit and not at the better price that crossed it.
    EXPECT_EQ(last_of<Execution>().price, 150.0);
    EXPECT_EQ(last_of<OrderStatus>().avg_fill_price, 150.0);
}

TEST_F(Gateway, FillImmediatelyFillsARestingLimitAtItsLimit) {
    gateway_.set_fill_immediately(true);
    // A sell at 500 is far above the market and no price is set in this test, so only the knob can
    // have caused the fill.
    ASSERT_TRUE(client_->place_order(client_->next_order_id(), stock_contract("MSFT"), order("SELL", 5, "LMT", 500.0)).ok());
    auto kinds = drained_kinds();
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), "commissionReport");
    EXPECT_EQ(last_of<Execution>().price, 500.0);
    EXPECT_EQ(last_of<Execution>().side, "SLD");
}

// A bracket as TWS reports it: nothing while staged, then the entry working
// and its children PreSubmitted with their parentId, OCA group and stop
// price; when the entry fills the target works and the stop waits for the
// price; the stop fires as the price falls to it, and the target is cancelled.
TEST_F(Gateway, BracketIsHeldUntilTransmittedAndItsChildrenFollowTheEntry) {
    // All three ids are drawn before anything is placed, because the children must name the
    // entry's id as their parent.
    const std::int32_t parent = client_->next_order_id();
    const std::int32_t target = client_->next_order_id();
    const std::int32_t stop = client_->next_order_id();
    Order entry = order("BUY", 10, "LMT", 150.0);
    // Only the last order of the bracket goes out with transmit set, and that releases the two
    // staged before it. Sending it earlier would let the entry work, and perhaps fill, before its
    // protection is in place.
    entry.transmit = false;
    Order take = order("SELL", 10, "LMT", 155.0);
    Order protect = order("SELL", 10, "STP", std::nullopt);
    protect.aux_price = 148.5;
    for (Order* child : {&take, &protect}) {
        child->parent_id = parent;
        child->oca_group = "bracket-1";
        child->oca_type = 1;
        child->transmit = false;
    }
    // Overrides what the loop has just set for both children, so this line has to stay after it.
    protect.transmit = true;
    ASSERT_TRUE(client_->place_order(parent, stock_contract("AAPL"), entry).ok());
    ASSERT_TRUE(client_->place_order(target, stock_contract("AAPL"), take).ok());
    EXPECT_TRUE(drained_kinds().empty()) << "staged orders are not reported";

    ASSERT_TRUE(client_->place_order(stop, stock_contract("AAPL"), protect).ok());
    // The reports come in the order entry, target, stop. That is why the last OpenOrder checked
    // below is the stop's.
    EXPECT_EQ(drained_kinds(),
              (std::vector<std::string>{"openOrder:Submitted", "orderStatus:Submitted", "openOrder:PreSubmitted",
                                        "orderStatus:PreSubmitted", "openOrder:PreSubmitted", "orderStatus:PreSubmitted"}));
    const OpenOrder& held = last_of<OpenOrder>();
    EXPECT_EQ(held.order_id, stop);
    EXPECT_EQ(held.order.parent_id, parent);
    EXPECT_EQ(held.order.oca_group, "bracket-1");
    EXPECT_EQ(held.order.oca_type, 1);
    EXPECT_EQ(held.order.order_type, "STP");
    EXPECT_EQ(held.order.aux_price, 148.5);
    EXPECT_EQ(last_of<OrderStatus>().parent_id, parent);

    ASSERT_TRUE(gateway_.set_price("AAPL", 149.0));  // the entry fills; the stop is not reached
    EXPECT_EQ(drained_kinds(),
              (std::vector<std::string>{"execDetails", "openOrder:Filled", "orderStatus:Filled", "commissionReport",
                                        "openOrder:Submitted", "orderStatus:Submitted", "openOrder:Submitted",
                                        "orderStatus:Submitted"}));

    // 148 is below the stop's trigger of 148.5, while the target's 155 was not reached. Both
    // children share an OCA group, so the fill of the stop takes the target off; that cancel is
    // reported last, hence the target's id in the final OrderStatus.
    ASSERT_TRUE(gateway_.set_price("AAPL", 148.0));
    EXPECT_EQ(drained_kinds(),
              (std::vector<std::string>{"execDetails", "openOrder:Filled", "orderStatus:Filled", "commissionReport",
                                        "openOrder:Cancelled", "orderStatus:Cancelled", "error:202"}));
    EXPECT_EQ(last_of<Execution>().order_id, stop);
    EXPECT_EQ(last_of<Execution>().side, "SLD");
    EXPECT_EQ(last_of<OrderStatus>().order_id, target);
}

// A client that follows the positions gets the row of each position a fill
// changed, right after the fill's messages, until it cancels; with a
// position lag the row waits, while the fill itself is told at once.
TEST_F(Gateway, FollowedPositionsGetARowAfterEveryFillUntilCancelled) {
    auto follow = client_->position_updates();
    ASSERT_TRUE(follow.ok());
    // The subscription starts with the current picture, closed by PositionsComplete. With empty
    // books the marker is the very first record, and reading it here leaves only changes for the
    // checks that follow.
    ASSERT_TRUE(std::holds_alternative<PositionsComplete>(follow->next(kWait).value())) << "no position yet";

    std::int32_t id = client_->next_order_id();
    ASSERT_TRUE(client_->place_order(id, stock_contract("AAPL"), order("BUY", 100, "MKT", std::nullopt)).ok());
    auto next = follow->next(kWait);
    ASSERT_TRUE(next.is_record());
    // The reference looks into `next`, so it must not be used once `next` is assigned again for
    // the sell below.
    const auto& row = std::get<Position>(next.value());
    EXPECT_EQ(row.account, "DU111");
    EXPECT_EQ(row.contract.symbol, "AAPL");
    EXPECT_EQ(row.position, Decimal::from_int(100));
    EXPECT_GT(row.avg_cost, 0);

    id = client_->next_order_id();
    ASSERT_TRUE(client_->place_order(id, stock_contract("AAPL"), order("SELL", 100, "MKT", std::nullopt)).ok());
    next = follow->next(kWait);
    ASSERT_TRUE(next.is_record());
    EXPECT_EQ(std::get<Position>(next.value()).position, Decimal::from_int(0)) << "a closed position is told as 0";

    follow->cancel();
    id = client_->next_order_id();
    ASSERT_TRUE(client_->place_order(id, stock_contract("AAPL"), order("BUY", 1, "MKT", std::nullopt)).ok());
    // Makes sure the buy has been worked through before the new subscription opens. The new
    // picture must then show one share (100 - 100 + 1), followed by its end marker.
    barrier();
    auto again = client_->position_updates();
    ASSERT_TRUE(again.ok());
    next = again->next(kWait);
    ASSERT_TRUE(next.is_record());
    ASSERT_TRUE(std::holds_alternative<Position>(next.value())) << "the picture, not a change left from before";
    EXPECT_EQ(std::get<Position>(next.value()).position, Decimal::from_int(1));
    EXPECT_TRUE(std::holds_alternative<PositionsComplete>(again->next(kWait).value()));
}

class LaggingGateway : public Gateway {
protected:
    // Static because it is called to build the argument of the base constructor, when no part of
    // the object exists yet.
    static TwsGatewayOptions lagging() {
        TwsGatewayOptions options = manual_market();
        options.clock = nullptr;  // the lag runs on the real clock
        // Long enough for the fill's messages to be drained before the row is due, and well under
        // kWait, so the blocking read that follows still gets it. Keep it between the two when
        // changing either.
        options.position_lag = 1s;
        return options;
    }
    LaggingGateway() : Gateway(lagging()) {}
};

TEST_F(LaggingGateway, ThePositionRowComesAfterTheFillsMessages) {
    auto follow = client_->position_updates();
    ASSERT_TRUE(follow.ok());
    ASSERT_TRUE(std::holds_alternative<PositionsComplete>(follow->next(kWait).value()));
    const std::int32_t id = client_->next_order_id();
    ASSERT_TRUE(client_->place_order(id, stock_contract("AAPL"), order("BUY", 10, "MKT", std::nullopt)).ok());
    EXPECT_EQ(drained_kinds(),
              (std::vector<std::string>{"openOrder:Submitted", "orderStatus:Submitted", "execDetails",
                                        "openOrder:Filled", "orderStatus:Filled", "commissionReport"}));
    // drained_kinds() has already made a round trip, so a row sent together with the fill would be
    // waiting here by now.
    EXPECT_TRUE(follow->try_next().is_nothing_yet()) << "the fill is told, its position row not yet";
    auto next = follow->next(kWait);
    ASSERT_TRUE(next.is_record());
    EXPECT_EQ(std::get<Position>(next.value()).position, Decimal::from_int(10));
}

// A change under the order's id: the order as changed is reported at once; a
// change that does not match the order, or of a filled one, is refused.
TEST_F(Gateway, ChangesOfAWorkingOrderAndTheirRefusals) {
    const std::int32_t id = client_->next_order_id();
    ASSERT_TRUE(client_->place_order(id, stock_contract("AAPL"), order("BUY", 10, "LMT", 150.0)).ok());
    drained_kinds();
    // Using the id again is what makes this a change and not a new order. The earlier drain
    // removed the placement's reports, so the pair compared next belongs to the change alone.
    ASSERT_TRUE(client_->place_order(id, stock_contract("AAPL"), order("BUY", 20, "LMT", 151.0)).ok());
    EXPECT_EQ(drained_kinds(), (std::vector<std::string>{"openOrder:Submitted", "orderStatus:Submitted"}));
    EXPECT_EQ(last_of<OpenOrder>().order.lmt_price, 151.0);
    EXPECT_EQ(last_of<OpenOrder>().order.total_quantity, Decimal::from_int(20));
    EXPECT_EQ(last_of<OrderStatus>().remaining, Decimal::from_int(20));

    // Only the side differs from the working order, and that cannot be changed under the same id.
    // The refusal leaves the order as it was, a buy of 20 at 151.
    ASSERT_TRUE(client_->place_order(id, stock_contract("AAPL"), order("SELL", 20, "LMT", 151.0)).ok());
    EXPECT_EQ(drained_kinds(), (std::vector<std::string>{"error:105"}));
    // Fills the order at its changed limit of 151. The drain drops those reports, so the refusal
    // of the change to a filled order stands alone.
    ASSERT_TRUE(gateway_.set_price("AAPL", 150.0));
    drained_kinds();
    ASSERT_TRUE(client_->place_order(id, stock_contract("AAPL"), order("BUY", 20, "LMT", 152.0)).ok());
    EXPECT_EQ(drained_kinds(), (std::vector<std::string>{"error:104"}));
}

// A change sent with transmit 0 is only staged, as in TWS: the order works
// on at its old price and nothing is reported until a transmitted change.
TEST_F(Gateway, AChangeWithTransmitOffIsOnlyStaged) {
    const std::int32_t id = client_->next_order_id();
    ASSERT_TRUE(client_->place_order(id, stock_contract("AAPL"), order("BUY", 10, "LMT", 150.0)).ok());
    drained_kinds();
    Order staged = order("BUY", 10, "LMT", 151.0);
    staged.transmit = false;
    ASSERT_TRUE(client_->place_order(id, stock_contract("AAPL"), staged).ok());
    EXPECT_TRUE(drained_kinds().empty());
    ASSERT_TRUE(gateway_.set_price("AAPL", 150.9));  // crosses 151, not 150
    EXPECT_TRUE(drained_kinds().empty()) << "the staged price never reached the market";
    // The same change, now transmitted. With the market at 150.9 the new limit is already crossed,
    // so the drain holds the report of the change first and the fill after it, which the checks on
    // the front and on the last status rely on.
    ASSERT_TRUE(client_->place_order(id, stock_contract("AAPL"), order("BUY", 10, "LMT", 151.0)).ok());
    const auto kinds = drained_kinds();
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), "openOrder:Submitted");
    EXPECT_EQ(last_of<OrderStatus>().status, "Filled") << "transmitted, the change meets the market";
}

TEST_F(Gateway, CancelIsConfirmedOrLeftPendingByTheKnob) {
    std::int32_t first = client_->next_order_id();
    ASSERT_TRUE(client_->place_order(first, stock_contract("AAPL"), order("BUY", 10, "LMT", 100.0)).ok());
    drained_kinds();  // the placement's own reports are in before the cancel starts listening
    auto cancel = client_->cancel_order(first);
    ASSERT_TRUE(cancel.ok());
    // std::get throws if the record is of another kind, which fails the test, so these lines also
    // check the type of what arrives.
    EXPECT_EQ(std::get<OrderStatus>(cancel->next(kWait).value()).status, "PendingCancel");
    EXPECT_EQ(std::get<OrderStatus>(cancel->next(kWait).value()).status, "Cancelled");
    // A final status closes the stream of a cancel by itself, without the caller cancelling it.
    EXPECT_TRUE(cancel->next(kWait).is_ended());

    // From here on the gateway takes cancel requests but does not carry them out, which leaves the
    // order open to a fill.
    gateway_.set_confirm_cancels(false);
    std::int32_t second = client_->next_order_id();
    ASSERT_TRUE(client_->place_order(second, stock_contract("AAPL"), order("BUY", 10, "LMT", 100.0)).ok());
    drained_kinds();
    auto pending = client_->cancel_order(second);
    ASSERT_TRUE(pending.ok());
    EXPECT_EQ(std::get<OrderStatus>(pending->next(kWait).value()).status, "PendingCancel");
    barrier();
    EXPECT_TRUE(pending->try_next().is_nothing_yet());
    // Still working: the market can fill it.
    ASSERT_TRUE(gateway_.set_price("AAPL", 99.0));
    // A fill ends the wait just as a cancel does. The execution and open-order messages, which go
    // out ahead of the Filled status, do not show up in this stream.
    EXPECT_EQ(std::get<OrderStatus>(pending->next(kWait).value()).status, "Filled");
    EXPECT_TRUE(pending->next(kWait).is_ended());
}

TEST_F(Gateway, CancelOfAnUnknownOrFinishedOrderFails) {
    // The call succeeds although the order does not exist: it only reports that the request was
    // sent, and the refusal arrives later as a failure of the stream.
    auto unknown = client_->cancel_order(999);
    ASSERT_TRUE(unknown.ok());
    auto next = unknown->next(kWait);
    // One record, such as a pending status, may come ahead of the failure, so a single one is
    // passed over.
    if (next.is_record()) next = unknown->next(kWait);
    ASSERT_TRUE(next.is_failed());
    EXPECT_EQ(next.error().tws_code, 10147);

    std::int32_t id = client_->next_order_id();
    ASSERT_TRUE(client_->place_order(id, stock_contract("AAPL"), order("BUY", 1, "MKT", std::nullopt)).ok());
    // Waits until the fill has been told, so the cancel meets a finished order. That gives 10148,
    // while an id the gateway does not know gives 10147.
    drained_kinds();
    auto filled = client_->cancel_order(id);
    next = filled->next(kWait);
    if (next.is_record()) next = filled->next(kWait);
    ASSERT_TRUE(next.is_failed());
    EXPECT_EQ(next.error().tws_code, 10148);
}

TEST_F(Gateway, OrdersTheGatewayCannotTakeAreRejectedWithTheirReason) {
    Order half_share = order("BUY", 1, "LMT", 150.00);
    // from_units counts in the smallest unit, with kScale of them to one share; order() takes only
    // an int and could not express 1.5.
    half_share.total_quantity = Decimal::from_units(Decimal::kScale * 3 / 2);  // 1.5 shares
    struct Case {
        Contract contract;
        Order order;
        std::string expected;
    };
    // The STP case is refused because it has no trigger price in aux_price, the U999 case because
    // the gateway does not manage that account. The price 150.001 does not fit the stock's tick of
    // 0.01.
    const Case cases[] = {
        {stock_contract("NOPE"), order("BUY", 1, "MKT", std::nullopt), "error:200"},
        {stock_contract("AAPL"), order("BUY", 1, "STP", std::nullopt), "error:201"},
        {stock_contract("AAPL"), order("BUY", 1, "MKT", std::nullopt, "U999"), "error:201"},
        // TWS's own refusals of a stock order's price and size.
        {stock_contract("AAPL"), order("BUY", 1, "LMT", 150.001), "error:110"},
        {stock_contract("AAPL"), half_share, "error:10243"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(client_->place_order(client_->next_order_id(), c.contract, c.order).ok());
        // Comparing the whole sequence also shows that these orders are not kept: the error is not
        // followed by an openOrder.
        EXPECT_EQ(drained_kinds(), (std::vector<std::string>{c.expected})) << c.order.order_type << " " << c.contract.symbol;
    }
    // Too big for the live account's cash: kept as an inactive order.
    ASSERT_TRUE(client_->place_order(client_->next_order_id(), stock_contract("AAPL"),
                                     order("BUY", 10000, "MKT", std::nullopt, "U222")).ok());
    // At roughly 190 a share, 10,000 shares cost about 1.9 million. Unlike the cases above this
    // order stays on the books, so its two reports follow the error.
    EXPECT_EQ(drained_kinds(), (std::vector<std::string>{"error:201", "openOrder:Inactive", "orderStatus:Inactive"}));
}

TEST_F(SeededGateway, PositionsSummaryAndOpenOrdersOfTheDay) {
    auto positions = client_->positions();
    ASSERT_TRUE(positions.ok());
    std::vector<std::string> rows;
    // positions() is a one-time picture that ends by itself, which is what stops this loop;
    // position_updates() would stay open.
    for (auto next = positions->next(kWait); next.is_record(); next = positions->next(kWait)) {
        rows.push_back(next.value().account + " " + next.value().contract.symbol + " " + next.value().position.to_string());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"DU111 AAPL 100", "DU111 MSFT -20", "U222 TSLA 5"}));

    auto summary = client_->account_summary("All", "AccountType,NetLiquidation,BuyingPower,Leverage");
    ASSERT_TRUE(summary.ok());
    std::map<std::string, std::string> du111;
    for (auto next = summary->next(kWait); next.is_record(); next = summary->next(kWait)) {
        // "All" brings the rows of both accounts, so those of the other are left out before
        // counting.
        if (next.value().account == "DU111") du111[next.value().tag] = next.value().value;
    }
    // Counted before the lookups by tag, because operator[] adds an empty entry for a tag that is
    // missing.
    EXPECT_EQ(du111.size(), 3u);  // no figure for Leverage
    EXPECT_EQ(du111["AccountType"], "INDIVIDUAL");
    EXPECT_GT(std::stod(du111["NetLiquidation"]), 0);

    auto orders = client_->all_open_orders();
    ASSERT_TRUE(orders.ok());
    auto first = orders->next(kWait);
    ASSERT_TRUE(first.is_record());
    const auto& manual = std::get<OpenOrder>(first.value());
    EXPECT_EQ(manual.order_id, -1);  // entered by hand in TWS
    EXPECT_EQ(manual.contract.symbol, "NVDA");
    EXPECT_EQ(manual.order.client_id, 0);
    EXPECT_TRUE(std::holds_alternative<OrderStatus>(orders->next(kWait).value()));
    EXPECT_TRUE(orders->next(kWait).is_ended());
}

TEST_F(SeededGateway, AccountSummaryIsLimitedToTwoOpenRequests) {
    // The limit counts requests that are open at the same time, so a and b must stay uncancelled
    // while c is made. The refusal comes through c's stream and not from the call.
    auto a = client_->account_summary("All", "NetLiquidation");
    auto b = client_->account_summary("All", "NetLiquidation");
    auto c = client_->account_summary("All", "NetLiquidation");
    auto last = c->next(kWait);
    ASSERT_TRUE(last.is_failed());
    EXPECT_EQ(last.error().tws_code, 322);
    // Cancelling one frees its place, and the fourth request is then answered.
    a->cancel();
    auto d = client_->account_summary("All", "NetLiquidation");
    EXPECT_TRUE(d->next(kWait).is_record());
}

TEST_F(SeededGateway, PnlComesAtOnceAndWithEveryMarketStep) {
    auto pnl = client_->pnl("DU111");
    ASSERT_TRUE(pnl.ok());
    auto first = pnl->next(kWait);
    ASSERT_TRUE(first.is_record());
    EXPECT_TRUE(first.value().daily_pnl.has_value());
    EXPECT_TRUE(first.value().unrealized_pnl.has_value());
    // The answer given on subscribing was read above, so the two records that follow can only come
    // from these two steps.
    gateway_.step_market(2);
    EXPECT_TRUE(pnl->next(kWait).is_record());
    EXPECT_TRUE(pnl->next(kWait).is_record());

    auto unknown = client_->pnl("U999");  // TWS does not answer for an account it does not manage
    // An answer or an error for the unknown account would have arrived by the end of this round
    // trip, so an empty stream really means silence.
    barrier();
    EXPECT_TRUE(unknown->try_next().is_nothing_yet());
}

TEST_F(Gateway, SymbolSearchAndContractDetails) {
    auto found = client_->matching_symbols("AA");
    ASSERT_TRUE(found.ok());
    ASSERT_FALSE(found->empty());
    EXPECT_EQ((*found)[0].symbol, "AAPL");
    EXPECT_EQ((*found)[0].description, "Apple Inc.");

    auto details = client_->contract_details(stock_contract("AAPL"));
    ASSERT_TRUE(details.ok()) << details.error().message;
    ASSERT_EQ(details->size(), 1u);
    const ContractDetails& d = (*details)[0];
    EXPECT_EQ(d.contract.symbol, "AAPL");
    EXPECT_EQ(d.contract.con_id, 1001);
    EXPECT_EQ(d.contract.primary_exchange, "NASDAQ");
    EXPECT_EQ(d.min_tick, 0.01);
    EXPECT_EQ(d.long_name, "Apple Inc.");
    EXPECT_EQ(d.trading_hours.size(), 2u);

    // This lookup waits for its whole answer, so the refusal is the result of the call itself;
    // market_data() reports the same code through its stream.
    auto missing = client_->contract_details(stock_contract("NOPE"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().tws_code, 200);
}

TEST_F(Gateway, SecondSessionWithTheSameClientIdIsRefused) {
    // The client from SetUp still holds id 7 on this gateway. Connecting under 8 works while that
    // session is open, so it is the id that is refused and not a second session.
    auto again = Client::connect(gateway_.address(), 7, quick());
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().message.find("326"), std::string::npos) << again.error().message;
    auto other = Client::connect(gateway_.address(), 8, quick());
    EXPECT_TRUE(other.ok());
}

TEST_F(Gateway, DroppedSocketEndsTheSession) {
    auto pnl = client_->pnl("DU111");
    ASSERT_TRUE(pnl.ok());
    gateway_.drop_connections();
    // Records queued before the drop are still handed out first, so they are skipped until the
    // failure shows.
    auto next = pnl->next(kWait);
    while (next.is_record()) next = pnl->next(kWait);
    ASSERT_TRUE(next.is_failed());
    EXPECT_EQ(next.error().code, ErrorCode::Disconnected);
    auto end = stream_->next(kWait);
    while (end.is_record()) end = stream_->next(kWait);  // farm notices of the handshake first
    EXPECT_TRUE(end.is_failed());
}

// The prices of the ticks that are waiting on `data`, by tick type; other
// records are counted by kind.
struct Ticks {
    // Holds the latest price per tick type; after several market steps the earlier ones are
    // overwritten.
    std::map<int, double> prices;
    // Kept as lists, so a test can compare them whole and notice a repeated or unexpected entry.
    std::vector<int> data_types;
    std::vector<int> notices;
    int sizes = 0;
};

// Takes only what is already waiting. Unlike drained_kinds() it makes no round trip, so call
// barrier() first.
Ticks drain(Subscription<MarketData>& data) {
    Ticks ticks;
    for (auto next = data.try_next(); next.is_record(); next = data.try_next()) {
        std::visit(
            [&](const auto& r) {
                using T = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<T, TickPrice>) ticks.prices[r.tick_type] = r.price;
                if constexpr (std::is_same_v<T, TickSize>) ++ticks.sizes;
                if constexpr (std::is_same_v<T, MarketDataType>) ticks.data_types.push_back(r.type);
                if constexpr (std::is_same_v<T, Notice>) ticks.notices.push_back(r.code);
            },
            next.value());
    }
    return ticks;
}

TEST_F(Gateway, QuotesStreamFromThePriceWalkUntilCancelled) {
    ASSERT_TRUE(client_->set_market_data_type(market_data_type::kDelayed).ok());
    auto aapl = client_->market_data(stock_contract("AAPL"));
    ASSERT_TRUE(aapl.ok());
    barrier();
    Ticks first = drain(*aapl);
    // Delayed data was asked for, yet live data comes: the type requested is what the client will
    // accept when live data is not to be had, and here it is.
    EXPECT_EQ(first.data_types, std::vector<int>{market_data_type::kLive});
    EXPECT_TRUE(first.notices.empty());
    // Checked before the prices are read, because operator[] would add a missing tick as 0 and the
    // comparison below could then pass for the wrong reason.
    ASSERT_TRUE(first.prices.count(tick::kBid) && first.prices.count(tick::kAsk));
    EXPECT_LT(first.prices[tick::kBid], first.prices[tick::kAsk]);
    EXPECT_NEAR(first.prices[tick::kBid], 189.5, 5.0);
    EXPECT_GE(first.sizes, 2);

    // Every market step sends the moved prices.
    gateway_.step_market(3);
    barrier();
    Ticks moved = drain(*aapl);
    EXPECT_TRUE(moved.prices.count(tick::kBid) && moved.prices.count(tick::kAsk));

    aapl->cancel();
    gateway_.step_market();
    barrier();
    // The cancel has ended the stream, so the step made after it must leave no tick here.
    EXPECT_TRUE(aapl->try_next().is_ended());

    // An unknown symbol ends its request with error 200.
    auto unknown = client_->market_data(stock_contract("ZZZZ"));
    ASSERT_TRUE(unknown.ok());
    auto refused = unknown->next(kWait);
    ASSERT_TRUE(refused.is_failed());
    EXPECT_EQ(refused.error().tws_code, 200);
}

TEST_F(Gateway, DelayedQuotesKnob) {
    // Must be set before subscribing. The first request has not asked for delayed data and fails;
    // once the session allows it, the same contract is served.
    gateway_.set_delayed_quotes(true);
    // Live data only: refused, the account has no subscription.
    auto live = client_->market_data(stock_contract("MSFT"));
    ASSERT_TRUE(live.ok());
    auto refused = live->next(kWait);
    ASSERT_TRUE(refused.is_failed());
    EXPECT_EQ(refused.error().tws_code, 354);

    // Delayed data allowed: 10167, then delayed data with the delayed ids.
    ASSERT_TRUE(client_->set_market_data_type(market_data_type::kDelayed).ok());
    auto delayed = client_->market_data(stock_contract("MSFT"));
    ASSERT_TRUE(delayed.ok());
    barrier();
    Ticks ticks = drain(*delayed);
    EXPECT_EQ(ticks.notices, std::vector<int>{10167});
    EXPECT_EQ(ticks.data_types, std::vector<int>{market_data_type::kDelayed});
    EXPECT_TRUE(ticks.prices.count(tick::kDelayedBid) && ticks.prices.count(tick::kDelayedAsk));
    // Delayed prices use tick types of their own, so code that looks only for the live bid finds
    // nothing.
    EXPECT_FALSE(ticks.prices.count(tick::kBid));
}

// A plain TEST, because the fixture's SetUp insists on a connection and here each attempt has to
// fail.
TEST(GatewayKnobs, SilentOrOldGatewayIsRefusedByTheClient) {
    TwsGateway gateway(manual_market());
    ASSERT_TRUE(gateway.start(0));
    gateway.set_answer_hello(false);
    ConnectOptions options;
    // The silent attempt lasts this whole time, since the client has nothing but the timeout to go
    // by; a short one keeps the test quick.
    options.handshake_timeout = 200ms;
    auto silent = Client::connect(gateway.address(), 1, options);
    ASSERT_FALSE(silent.ok());
    EXPECT_NE(silent.error().message.find("no server hello"), std::string::npos);

    // Answers again, so the second attempt gets as far as the version check and fails there and
    // not on the timeout.
    gateway.set_answer_hello(true);
    gateway.set_server_version(187);
    auto old = Client::connect(gateway.address(), 1, options);
    ASSERT_FALSE(old.ok());
    EXPECT_EQ(old.error().code, ErrorCode::VersionMismatch);
    EXPECT_NE(old.error().message.find("server version 187 is too old"), std::string::npos);
}

}  // namespace
}  // namespace tavrik::tws
