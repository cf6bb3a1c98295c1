// The events of one pushed frame: price updates of a symbol folded into
// one, which must leave the state exactly as the updates one by one would.

#include <gtest/gtest.h>

#include "core/dxtrade/frame_events.h"
#include "core/state.h"

namespace tavrik::dxtrade {
namespace {

// An absent value means that the update does not carry that field, not that the field is to be
// cleared.
PriceQuote quote(std::string symbol, std::optional<double> bid, std::optional<double> ask, std::optional<double> last,
                 std::optional<int64_t> time) {
    return PriceQuote{std::move(symbol), bid, ask, last, time};
}

// An order message; an empty account stands for the current one.
events::Orders orders_of(std::string account) {
    Order order;
    order.orderId = "1";
    return events::Orders{std::move(account), {order}};
}

struct Case {
    const char* name;
    std::vector<BrokerEvent> frame;
    size_t folded_count;  // events that travel when folding
};

// Folding goes field by field: a value that is present replaces the earlier one, an absent one
// keeps it. In the second case 1.0/1.2/1.1 at 10 followed by a lone last of 5.5 at 13 gives
// 1.0/1.2/5.5 at 13. The last case is also used by its index 3, so new cases belong at the end.
std::vector<Case> cases() {
    return {
        {"a burst of one symbol",
         {events::PriceUpdate{quote("AAPL", 1.0, 1.2, 1.1, 10)}, events::PriceUpdate{quote("AAPL", 2.0, 2.2, 2.1, 11)},
          events::PriceUpdate{quote("AAPL", 3.0, 3.2, 3.1, 12)}},
         1},
        {"a trade after quotes keeps the quotes' bid and ask",
         {events::PriceUpdate{quote("AAPL", 1.0, 1.2, 1.1, 10)},
          events::PriceUpdate{quote("AAPL", std::nullopt, std::nullopt, 5.5, 13)}},
         1},
        {"a quote without a mark price keeps the earlier last",
         {events::PriceUpdate{quote("MSFT", std::nullopt, std::nullopt, 7.7, 1)},
          events::PriceUpdate{quote("MSFT", 7.0, 7.4, std::nullopt, std::nullopt)}},
         1},
        {"two symbols interleaved with an order message",
         {events::PriceUpdate{quote("AAPL", 1.0, 1.2, 1.1, 10)}, events::PriceUpdate{quote("MSFT", 4.0, 4.2, 4.1, 10)},
          orders_of(""), events::PriceUpdate{quote("AAPL", 2.0, std::nullopt, 2.1, 12)},
          events::PriceUpdate{quote("MSFT", std::nullopt, 4.4, std::nullopt, 14)}},
         3},
    };
}

TEST(FrameEvents, FoldedUpdatesLeaveTheStateAsOneByOne) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        AppState one_by_one;
        // The reference: each event is applied by itself, without folding.
        for (const BrokerEvent& e : c.frame) one_by_one.apply(e);

        FrameEvents batch(true);
        for (const BrokerEvent& e : c.frame) batch.add(e);
        // take() hands the events over and must leave the batch empty for the next frame, which is
        // checked below.
        std::vector<BrokerEvent> sent = batch.take();
        EXPECT_EQ(sent.size(), c.folded_count);
        EXPECT_TRUE(batch.empty());
        AppState folded;
        for (BrokerEvent& e : sent) folded.apply(std::move(e));

        // Quotes and orders are compared because the frames hold nothing but price updates and
        // order messages.
        EXPECT_EQ(folded.quotes, one_by_one.quotes);
        EXPECT_EQ(folded.orders, one_by_one.orders);
    }
}

TEST(FrameEvents, OrderOfOtherEventsAndFirstPlaceOfEachSymbolAreKept) {
    const std::vector<Case> all = cases();
    FrameEvents batch(true);
    for (const BrokerEvent& e : all[3].frame) batch.add(e);
    const std::vector<BrokerEvent> sent = batch.take();
    ASSERT_EQ(sent.size(), 3u);
    // The later AAPL update joins the first one's place, ahead of the order message that arrived
    // before it. Bid 2.0, last 2.1 and time 12 are new; ask 1.2 is kept from the first update.
    EXPECT_EQ(std::get<events::PriceUpdate>(sent[0]).quote, quote("AAPL", 2.0, 1.2, 2.1, 12));
    // Here only ask 4.4 and time 14 are new; bid 4.0 and last 4.1 stay.
    EXPECT_EQ(std::get<events::PriceUpdate>(sent[1]).quote, quote("MSFT", 4.0, 4.4, 4.1, 14));
    EXPECT_TRUE(std::holds_alternative<events::Orders>(sent[2]));
}

TEST(FrameEvents, WithoutFoldingEveryUpdateTravels) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        FrameEvents batch(false);
        for (const BrokerEvent& e : c.frame) batch.add(e);
        const std::vector<BrokerEvent> sent = batch.take();
        ASSERT_EQ(sent.size(), c.frame.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            // The kinds must agree before the quotes are compared, since std::get throws when the
            // variant holds another type.
            ASSERT_EQ(sent[i].index(), c.frame[i].index());
            if (const auto* update = std::get_if<events::PriceUpdate>(&sent[i])) {
                EXPECT_EQ(update->quote, std::get<events::PriceUpdate>(c.frame[i]).quote);
            }
        }
    }
}

}  // namespace
}  // namespace tavrik::dxtrade
