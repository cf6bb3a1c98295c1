// The compact optionals of the order records: Text keeps any bytes, inline or
// shared, and SlimOptional keeps every number a broker sends.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/types.h"

namespace tavrik {
namespace {

TEST(Text, KeepsEveryLengthAndByte) {
    const std::string with_nul = std::string("a\0b", 3);
    for (const std::string& value : {std::string(), std::string("BUY"), std::string(15, 'x'), std::string(16, 'y'),
                                     std::string(5000, 'z'), with_nul, std::string("Zürich €")}) {
        SCOPED_TRACE(value.size());
        const Text text(value);
        EXPECT_TRUE(text.has_value());
        EXPECT_EQ(*text, value);
        EXPECT_EQ(text.str(), value);
        EXPECT_EQ(text, value);
        EXPECT_EQ(text->size(), value.size());

        Text copy = text;
        Text moved = std::move(copy);
        EXPECT_FALSE(copy.has_value());  // NOLINT: a moved-from Text is absent
        EXPECT_EQ(moved, text);
        copy = moved;
        const Text& same = copy;
        copy = same;  // self-assignment keeps the value
        EXPECT_EQ(copy, value);
        moved.reset();
        EXPECT_FALSE(moved.has_value());
        EXPECT_EQ(copy, value);  // the other copies keep a shared buffer alive
    }
}

TEST(Text, AbsentAndEmptyDiffer) {
    const Text absent;
    const Text empty("");
    EXPECT_FALSE(absent.has_value());
    EXPECT_TRUE(empty.has_value());
    EXPECT_NE(absent, empty);
    EXPECT_EQ(absent, std::nullopt);
    EXPECT_NE(empty, std::nullopt);
    EXPECT_NE(absent, "");
    EXPECT_EQ(absent.value_or("--"), "--");
    EXPECT_EQ(empty.value_or("--"), "");
    EXPECT_EQ(absent.to_optional(), std::nullopt);
    EXPECT_EQ(Text(std::optional<std::string>()), absent);
    EXPECT_EQ(Text(std::optional<std::string>("long enough to be shared")), "long enough to be shared");

    // A view without data is no text at all: an absent Text passed on
    // through its view stays absent (and nothing is copied from null).
    EXPECT_FALSE(Text(std::string_view{}).has_value());
    EXPECT_FALSE(Text(absent.view()).has_value());
    EXPECT_EQ(Text(std::string_view("", 0)), "");
    EXPECT_EQ(Text(empty.view()), "");
}

TEST(Text, SharedCopiesAreSafeAcrossThreads) {
    // The order log's copies are released on its own thread while the screen
    // keeps and copies the originals.
    const Text original(std::string(64, 'q'));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                Text copy = original;
                Text again = copy;
                copy.reset();
                ASSERT_EQ(again->size(), 64u);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(original, std::string(64, 'q'));
}

TEST(SlimOptional, KeepsEveryValueABrokerSends) {
    for (const double value : {0.0, -0.0, 1.5, -1e300, std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::infinity()}) {
        const SlimOptional<double> slim(value);
        EXPECT_TRUE(slim.has_value());
        EXPECT_EQ(*slim, value);
        EXPECT_EQ(std::optional<double>(slim), value);
    }
    // A NaN is a value (never equal, as with std::optional).
    const SlimOptional<double> nan(std::nan(""));
    EXPECT_TRUE(nan.has_value());
    EXPECT_NE(nan, nan);

    for (const int64_t value : {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::max(),
                                std::numeric_limits<int64_t>::min() + 1}) {
        const SlimOptional<int64_t> slim(value);
        EXPECT_TRUE(slim.has_value());
        EXPECT_EQ(*slim, value);
    }
}

TEST(SlimOptional, AbsentLooksLikeAnEmptyOptional) {
    SlimOptional<double> price;
    EXPECT_FALSE(price.has_value());
    EXPECT_EQ(price, std::nullopt);
    EXPECT_EQ(price.value_or(7.0), 7.0);
    EXPECT_EQ(std::optional<double>(price), std::nullopt);
    EXPECT_NE(price, SlimOptional<double>(0.0));
    price = 2.5;
    EXPECT_EQ(price, 2.5);
    price = std::optional<double>();
    EXPECT_FALSE(price.has_value());
    // The one integer that cannot be held: the smallest is "absent".
    EXPECT_FALSE(SlimOptional<int64_t>(std::numeric_limits<int64_t>::min()).has_value());
}

TEST(OptionalList, HoldsAbsentEmptyOneAndManyItems) {
    const auto leg = [](const char* instrument) {
        OrderLeg l;
        l.instrument = instrument;
        l.quantity = 1.0;
        return l;
    };
    const std::vector<std::vector<OrderLeg>> lists = {
        {}, {leg("AAPL")}, {leg("AAPL"), leg("an instrument name longer than inline")}, {leg("A"), leg("B"), leg("C")}};

    const OptionalList<OrderLeg> absent;
    EXPECT_FALSE(absent.has_value());
    EXPECT_TRUE(absent->empty());
    for (const auto& items : lists) {
        SCOPED_TRACE(items.size());
        const OptionalList<OrderLeg> list(items);
        ASSERT_TRUE(list.has_value());
        ASSERT_EQ(list->size(), items.size());
        for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ((*list)[i], items[i]);
        EXPECT_NE(list, absent);

        // Copies, moves and assignments between every pair of sizes.
        for (const auto& others : lists) {
            OptionalList<OrderLeg> target(others);
            target = list;
            EXPECT_EQ(target, list);
            OptionalList<OrderLeg> moved(std::move(target));
            EXPECT_EQ(moved, list);
            EXPECT_FALSE(target.has_value());  // NOLINT: a moved-from list is absent
            OptionalList<OrderLeg> assigned(others);
            assigned = std::move(moved);
            EXPECT_EQ(assigned, list);
            assigned = absent;
            EXPECT_FALSE(assigned.has_value());
        }
    }
    EXPECT_NE(OptionalList<OrderLeg>(lists[1]), OptionalList<OrderLeg>(std::vector<OrderLeg>{leg("MSFT")}));
}

TEST(ShareEqualText, EqualLongTextsShareOneBufferAndKeepTheirValues) {
    const std::string instruments = R"({"AAPL":{"id":"1001","symbol":"AAPL"}})";
    std::vector<Order> orders(3);
    for (size_t i = 0; i < orders.size(); ++i) {
        orders[i].instruments = instruments;
        orders[i].orderId = "order-id-long-enough-" + std::to_string(i);
        orders[i].legs = std::vector<OrderLeg>{OrderLeg{}};
        orders[i].legs->front().positionEffect = "OPENING";
    }
    orders[2].instruments = R"({"MSFT":{"id":"1002","symbol":"MSFT"}})";
    const std::vector<Order> before = orders;

    share_equal_text(orders);

    EXPECT_EQ(orders, before);
    EXPECT_EQ(orders[0].instruments->data(), orders[1].instruments->data());
    EXPECT_NE(orders[0].instruments->data(), orders[2].instruments->data());
    EXPECT_NE(orders[0].orderId->data(), orders[1].orderId->data());
}

}  // namespace
}  // namespace tavrik
