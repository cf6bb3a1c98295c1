// Cancel-replace through the real adapter against tavrik-sim: the new order
// goes out only after the push channel reported the old one cancelled, and
// a cancel that is refused, loses to a fill or is never confirmed places
// nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "core/dxtrade/connect.h"
#include "core/dxtrade/handle.h"
#include "core/dxtrade/replacement_size.h"
#include "sim/dxtrade/server.h"
#include "tests/support/dxtrade_sim_session.h"
#include "tests/support/eventually.h"
#include "tests/support/private_keyring.h"

namespace tavrik::dxtrade {
namespace {

using namespace std::chrono_literals;

// Gives each test its own simulator server and a broker handle connected to it, then judges a
// replacement from two sides: the requests the server logged and the orders left in its book.
// working_order places the first order and then clears the request log and the counts, so what is
// recorded afterwards belongs to the replacement. A server callback counts the working orders at
// each order placement and shares account_ and working_at_order_ with the tests through mutex_.
// Where a test changes how the server treats cancels, it does so after the first order and before
// modify.
class DxTradeReplace : public ::testing::Test {
protected:
    // A skip or a failed ASSERT in here keeps the test body from running, but TearDown still runs,
    // possibly with server_ unset.
    void SetUp() override {
        if (!::tavrik::testing::clear_private_keyring()) GTEST_SKIP() << "no private key ring available";
        sim::DxTradeServerOptions options;
        options.quote_interval = 0ms;  // prices stand still: the resting orders stay working
        options.seed_activity = false;
        // At every order request the platform receives, how many orders of
        // the account are working once it is placed.
        options.on_request = [this](const sim::LoggedRequest& request) {
            // The exact path keeps the prospectiveMetrics request, which also ends in
            // orders/single, out of the counts.
            if (request.method != "POST" || request.path() != "/api/orders/single") return;
            std::string account;
            {
                // The account is copied so that mutex_ is released before the call into the
                // market; the two are not held together.
                std::lock_guard lock(mutex_);
                account = account_;
            }
            const size_t working = server_->market().with([&](sim::Book& book) {
                size_t n = 0;
                for (const auto& o : book.orders(account))
                    if (!o.is_final()) ++n;
                return n;
            });
            std::lock_guard lock(mutex_);
            working_at_order_.push_back(working);
        };
        // The callback uses server_, so the pointer has to be set before start lets requests in.
        server_ = std::make_unique<sim::DxTradeServer>(options);
        ASSERT_TRUE(server_->start(0)) << server_->last_error();

        ConnectOptions quick = ::tavrik::testing::quick_connect_options();
        // This is how long a replacement waits for the cancel to be confirmed. The "never
        // confirmed" case expects it in its error text as 0.3 s, so the two must change together.
        quick.replace_wait = 300ms;
        Result<::tavrik::testing::SimSession> session = ::tavrik::testing::connect_to_sim(*server_, quick);
        ASSERT_TRUE(session.ok()) << session.error().display();
        {
            std::lock_guard lock(mutex_);
            account_ = session->state.current_account_id().value_or("");
        }
        ASSERT_FALSE(account_.empty());
        handle_ = session->handle;
        events_ = std::move(session->events);
    }

    // The client side is dropped before the server stops. Stopping here matters because the
    // callback uses mutex_, account_ and working_at_order_, which are declared after server_ and
    // so are destroyed before it.
    void TearDown() override {
        events_.reset();
        handle_.reset();
        if (server_) server_->stop();
    }

    // A resting limit buy of 10 AAPL; its id.
    std::string working_order() {
        ::testing::internal::CaptureStderr();
        Result<std::string> placed =
            handle_->place_order("AAPL", "BUY", 10, "LIMIT", 100.0, "DAY", std::nullopt, std::nullopt);
        ::testing::internal::GetCapturedStderr();
        // EXPECT is used because ASSERT cannot return from a function with a result. A failed
        // placement therefore gives the caller an empty id.
        EXPECT_TRUE(placed.ok()) << placed.error().display();
        // Cleared only after the placement, or the first order's own requests and count would show
        // up in what the tests compare.
        server_->clear_requests();
        std::lock_guard lock(mutex_);
        working_at_order_.clear();
        return placed.ok() ? *placed : std::string();
    }

    // Side, symbol and time in force match working_order, so a test varies only price and
    // quantity. The quantity is the total wanted, including anything that fills before the cancel.
    OrderChange change_of(const std::string& id, double price, double quantity = 10) const {
        return OrderChange{account_, id, "AAPL", "BUY", "DAY", quantity, price};
    }

    Result<std::string> modify(const OrderChange& change) {
        ::testing::internal::CaptureStderr();
        // GoogleTest allows one stderr capture at a time, so nothing may return between starting
        // and ending it. The captured text is discarded.
        Result<std::string> answer = handle_->modify_order(change);
        ::testing::internal::GetCapturedStderr();
        return answer;
    }

    // The trading requests the platform received, as "METHOD path".
    std::vector<std::string> trading_requests() const {
        std::vector<std::string> out;
        // Market data requests are left out because they are not part of a replacement and would
        // upset the exact comparisons.
        for (const auto& r : server_->requests())
            if (r.path().rfind("/api/", 0) == 0 && r.path() != "/api/marketdata")
                out.push_back(r.method + " " + r.path());
        return out;
    }

    // Returns a copy made inside the market call, so the result does not point into the book
    // afterwards. An unknown id gives nullopt, but an empty or non-numeric one makes std::stoll
    // throw.
    std::optional<sim::SimOrder> book_order(const std::string& id) {
        return server_->market().with([&](sim::Book& book) -> std::optional<sim::SimOrder> {
            const auto* o = book.find_order(std::stoll(id));
            return o ? std::optional<sim::SimOrder>(*o) : std::nullopt;
        });
    }

    std::unique_ptr<sim::DxTradeServer> server_;
    std::shared_ptr<BrokerHandle> handle_;
    std::optional<EventReceiver> events_;
    std::mutex mutex_;
    std::string account_;
    std::vector<size_t> working_at_order_;
};

TEST_F(DxTradeReplace, OneCancelThenOneOrderNeverTwoWorking) {
    const std::string old_id = working_order();
    ASSERT_FALSE(old_id.empty());

    Result<std::string> replaced = modify(change_of(old_id, 99.5));
    ASSERT_TRUE(replaced.ok()) << replaced.error().display();
    EXPECT_NE(*replaced, old_id) << "the answer names the new order";

    // The whole list is compared, so a repeated cancel or a second order fails as surely as a
    // wrong sequence.
    EXPECT_EQ(trading_requests(), (std::vector<std::string>{"DELETE /api/orders/cancel",
                                                            "POST /api/prospectiveMetrics/orders/single",
                                                            "POST /api/orders/single"}));
    {
        std::lock_guard lock(mutex_);
        // The single entry means one placement, and its value 1 is the new order alone. Had the
        // old one still been working, the count would be 2.
        EXPECT_EQ(working_at_order_, std::vector<size_t>{1}) << "the old order was still working when the new one came";
    }
    const auto old_order = book_order(old_id);
    const auto new_order = book_order(*replaced);
    ASSERT_TRUE(old_order && new_order);
    EXPECT_EQ(old_order->status, sim::OrderStatus::Cancelled);
    EXPECT_EQ(new_order->status, sim::OrderStatus::Working);
    EXPECT_EQ(new_order->limit_price, 99.5);
    EXPECT_EQ(new_order->quantity, 10.0);
    EXPECT_EQ(new_order->side, sim::Side::Buy);
    EXPECT_EQ(new_order->tif, sim::TimeInForce::Day);
}

// What filled before the cancel took stays filled; the new order carries the
// rest, so the trader never ends up with more than the order asked for.
TEST_F(DxTradeReplace, PartFilledOrderIsReplacedByTheRest) {
    const std::string old_id = working_order();
    server_->set_cancel_handling(sim::CancelHandling::HalfFillsFirst);

    Result<std::string> replaced = modify(change_of(old_id, 99.0));
    ASSERT_TRUE(replaced.ok()) << replaced.error().display();
    const auto new_order = book_order(*replaced);
    ASSERT_TRUE(new_order);
    // The change asks for 10 in total; half of the old order, 5, fills before the cancel takes
    // effect, which leaves 10 - 5 = 5 to place.
    EXPECT_EQ(new_order->quantity, 5.0);
    EXPECT_EQ(new_order->limit_price, 99.0);
}

// Reproduced: two + on an order of 8 whose cancels half-fill first left
// 6 filled and 6 working — the second change still named the first order's
// 8, and the adapter placed 8 less what the second order filled. A
// replacement carries what is left of the chain's first order.
TEST(ReplacementSize, WhatIsLeftOfTheChain) {
    const struct {
        const char* what;
        double asked;
        std::optional<double> placed;
        double filled;
        double size;
    } cases[] = {
        {"an order of our own, untouched", 8, std::nullopt, 0, 8},
        {"an order of our own, half filled", 8, std::nullopt, 4, 4},
        {"a replacement changed as the screen shows it", 4, 4, 2, 2},
        {"a replacement changed by a change decided on the order before it", 8, 4, 2, 2},
        {"a replacement made smaller", 3, 4, 1, 2},
        {"filled whole", 8, 4, 4, 0},
        {"filled past what is left (a fill raced the cancel)", 8, 4, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(replacement_size(c.asked, c.placed, c.filled), c.size);
    }
}

TEST_F(DxTradeReplace, TwoChangesOfAPartFilledOrderNeverLeaveMoreThanWasOrdered) {
    ::testing::internal::CaptureStderr();
    Result<std::string> first = handle_->place_order("AAPL", "BUY", 8, "LIMIT", 100.0, "DAY", std::nullopt, std::nullopt);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(first.ok()) << first.error().display();
    server_->set_cancel_handling(sim::CancelHandling::HalfFillsFirst);

    Result<std::string> second = modify(change_of(*first, 100.01, 8));
    ASSERT_TRUE(second.ok()) << second.error().display();
    // The desk's next change was decided on the first order: it still says 8.
    Result<std::string> third = modify(change_of(*second, 100.02, 8));
    ASSERT_TRUE(third.ok()) << third.error().display();

    double filled = 0, working = 0;
    for (const std::string& id : {*first, *second, *third}) {
        const auto o = book_order(id);
        ASSERT_TRUE(o) << id;
        filled += o->filled;
        if (!o->is_final()) working += o->quantity - o->filled;
    }
    EXPECT_DOUBLE_EQ(filled, 6.0);
    EXPECT_DOUBLE_EQ(working, 2.0);
    EXPECT_LE(filled + working, 8.0);
}

// Reproduced: folded + presses cancelled the replacement by the placement
// answer's id (5003), not by the chain id the platform files it under
// (85003). The change answers with the key of the replacement's push, and
// a second change of it goes through.
TEST_F(DxTradeReplace, AReplacementIsNamedByTheChainIdItsPushGives) {
    constexpr int64_t kChainOffset = 80000;
    server_->set_chain_offset(kChainOffset);
    ::testing::internal::CaptureStderr();
    Result<std::string> placed = handle_->place_order("AAPL", "BUY", 10, "LIMIT", 100.0, "DAY", std::nullopt, std::nullopt);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(placed.ok()) << placed.error().display();
    const auto chain_of = [&](const std::string& order_id) { return std::to_string(std::stoll(order_id) + kChainOffset); };

    Result<std::string> second = modify(change_of(chain_of(*placed), 100.01));
    ASSERT_TRUE(second.ok()) << second.error().display();
    const int64_t second_id = std::stoll(*second) - kChainOffset;
    ASSERT_TRUE(book_order(std::to_string(second_id))) << "the answer is the replacement's chain id: " << *second;

    Result<std::string> third = modify(change_of(*second, 100.02));
    ASSERT_TRUE(third.ok()) << third.error().display();
    const auto now = book_order(std::to_string(std::stoll(*third) - kChainOffset));
    ASSERT_TRUE(now);
    EXPECT_FALSE(now->is_final());
    EXPECT_EQ(now->limit_price, 100.02);
    EXPECT_EQ(book_order(std::to_string(second_id))->status, sim::OrderStatus::Cancelled);
}

TEST_F(DxTradeReplace, NothingIsPlacedWhenTheCancelDoesNotGoThrough) {
    struct Case {
        const char* name;
        std::function<void(sim::DxTradeServer&)> arrange;
        std::string words;  // after "Not replaced: {id} "
        sim::OrderStatus old_status;
    };
    // The cancel request is sent in all three cases, but only the fill changes the old order's
    // state. A refusal carries the platform's description and HTTP status into the error text.
    const Case cases[] = {
        {"refused",
         [](sim::DxTradeServer& s) {
             s.force_answer("/api/orders/cancel", 409,
                            R"({"errorCode":"CONFLICT","description":"Order is being modified"})");
         },
         "cancel refused: Order is being modified (HTTP 409)", sim::OrderStatus::Working},
        {"filled meanwhile", [](sim::DxTradeServer& s) { s.set_cancel_handling(sim::CancelHandling::FillsFirst); },
         "filled", sim::OrderStatus::Filled},
        {"never confirmed",
         [](sim::DxTradeServer& s) { s.set_cancel_handling(sim::CancelHandling::NeverConfirmed); },
         "no cancel confirmation within 0.3 s", sim::OrderStatus::Working},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_->clear_forced_answers();
        server_->set_cancel_handling(sim::CancelHandling::Normal);
        const std::string old_id = working_order();
        // Arranged only now, so that the first order is placed under normal handling.
        c.arrange(*server_);

        Result<std::string> replaced = modify(change_of(old_id, 99.5));
        ASSERT_FALSE(replaced.ok());
        EXPECT_EQ(replaced.error().text(), "Not replaced: " + old_id + " " + c.words);
        // The cancel stands alone: not even the prospectiveMetrics request that comes before a new
        // order was sent.
        EXPECT_EQ(trading_requests(), std::vector<std::string>{"DELETE /api/orders/cancel"});
        EXPECT_EQ(book_order(old_id)->status, c.old_status);

        // Tidy up so the next case starts with nothing working.
        server_->clear_forced_answers();
        // Must come before the cancel below, which would otherwise meet the same forced 409 or
        // missing confirmation. A filled order has nothing left to cancel.
        server_->set_cancel_handling(sim::CancelHandling::Normal);
        if (c.old_status == sim::OrderStatus::Working) {
            ASSERT_TRUE(handle_->cancel_order(account_, old_id).ok());
        }
    }
}

// A change that the new order could not carry is refused before the old
// order is touched.
TEST_F(DxTradeReplace, UnusableChangeLeavesTheOrderAlone) {
    const std::string old_id = working_order();
    OrderChange other_account = change_of(old_id, 99.5);
    other_account.account_id = "someone-else";
    OrderChange stop = change_of(old_id, 99.5);
    stop.stop_price = 98.0;  // a limit order would replace a stop
    for (const OrderChange& change : {change_of(old_id, 0.0), change_of(old_id, 99.5, 0), other_account, stop}) {
        EXPECT_FALSE(modify(change).ok());
    }
    EXPECT_EQ(modify(stop).error().text(), "Not replaced: " + old_id + " is a stop order: move it on the platform");
    EXPECT_TRUE(trading_requests().empty());
    EXPECT_EQ(book_order(old_id)->status, sim::OrderStatus::Working);
}

// Once the push channel is gone no report can come: the order is left
// working rather than cancelled with nothing to follow it.
TEST_F(DxTradeReplace, AClosedPushChannelRefusesBeforeCancelling) {
    const std::string old_id = working_order();
    server_->close_push_channels();
    // order_watch is reached through the concrete handle type, hence the cast from the general
    // BrokerHandle.
    auto* dx = dynamic_cast<DxTradeHandle*>(handle_.get());
    ASSERT_NE(dx, nullptr);
    // The client notices the closed channel some time after the server closes it. Without this
    // wait, modify could still find the watch open and send the cancel.
    ASSERT_TRUE(::tavrik::testing::eventually([&] { return dx->order_watch()->closed(); }));

    Result<std::string> replaced = modify(change_of(old_id, 99.5));
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.error().text(), "Not replaced: " + old_id + " the push channel is closed");
    // Unlike the "never confirmed" case, where the cancel does go out, no trading request may be
    // sent here at all.
    EXPECT_TRUE(trading_requests().empty());
    EXPECT_EQ(book_order(old_id)->status, sim::OrderStatus::Working);
}

}  // namespace
}  // namespace tavrik::dxtrade
