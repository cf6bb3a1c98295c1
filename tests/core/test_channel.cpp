// The unbounded channel between stream threads and the front-end.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <poll.h>

#include <deque>

#include <gtest/gtest.h>

#include "core/channel.h"

namespace tavrik {
namespace {

// Waits for the channel to report Closed, collecting what arrives before it.
template <typename T>
std::vector<T> drain_until_closed(Receiver<T>& rx) {
    std::vector<T> got;
    for (;;) {
        std::optional<T> value;
        const RecvStatus status = rx.recv_for(value, std::chrono::seconds(30));
        if (status == RecvStatus::Closed) return got;
        if (status == RecvStatus::Value) got.push_back(std::move(*value));
        if (status == RecvStatus::Empty) {
            ADD_FAILURE() << "channel never closed";
            return got;
        }
    }
}

bool polls_readable(int fd) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0;
}

// The loop sleeps in poll() on the terminal and this descriptor: it must be
// readable whenever something waits, and quiet once everything was taken,
// however the values came and went.
TEST(Channel, ReadyDescriptorIsReadableExactlyWhileValuesWait) {
    auto [tx, rx] = make_channel<int>();
    ASSERT_TRUE(tx.send(1));  // before anyone asked for the descriptor
    const int fd = rx.ready_fd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(rx.ready_fd(), fd);
    EXPECT_TRUE(polls_readable(fd));

    std::deque<int> all;
    EXPECT_EQ(rx.try_recv_all(all), RecvStatus::Value);
    EXPECT_EQ(all, (std::deque<int>{1}));
    EXPECT_FALSE(polls_readable(fd));

    ASSERT_TRUE(tx.send_all({2, 3, 4}));
    ASSERT_TRUE(tx.send(5));
    EXPECT_TRUE(polls_readable(fd));
    std::optional<int> one;
    for (int expected : {2, 3, 4}) {
        ASSERT_EQ(rx.try_recv(one), RecvStatus::Value);
        EXPECT_EQ(*one, expected);
        EXPECT_TRUE(polls_readable(fd)) << "still waiting after " << expected;
    }
    ASSERT_EQ(rx.try_recv(one), RecvStatus::Value);
    EXPECT_EQ(*one, 5);
    EXPECT_FALSE(polls_readable(fd));

    EXPECT_EQ(rx.try_recv_all(all), RecvStatus::Empty);
    EXPECT_TRUE(all.empty());
}

TEST(Channel, SendAllKeepsOrderAndFailsWithoutAReceiver) {
    auto [tx, rx] = make_channel<std::string>();
    ASSERT_TRUE(tx.send("a"));
    ASSERT_TRUE(tx.send_all({"b", "c"}));
    ASSERT_TRUE(tx.send_all({}));
    std::deque<std::string> all;
    EXPECT_EQ(rx.try_recv_all(all), RecvStatus::Value);
    EXPECT_EQ(all, (std::deque<std::string>{"a", "b", "c"}));
    {
        auto gone = std::move(rx);
    }
    EXPECT_FALSE(tx.send_all({"d"}));

    // The last values of senders that are gone come with the news.
    auto [tx2, rx2] = make_channel<int>();
    ASSERT_TRUE(tx2.send(7));
    { auto dropped = std::move(tx2); }
    std::deque<int> last;
    EXPECT_EQ(rx2.try_recv_all(last), RecvStatus::Closed);
    EXPECT_EQ(last, (std::deque<int>{7}));
    EXPECT_EQ(rx2.try_recv_all(last), RecvStatus::Closed);
    EXPECT_TRUE(last.empty());
}

TEST(Channel, TryRecvReportsValueThenEmptyThenClosed) {
    auto [tx, rx] = make_channel<int>();
    std::optional<int> out;
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Empty);
    EXPECT_FALSE(out.has_value());

    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx.send(2));
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Value);
    EXPECT_EQ(out, 1);
    {
        // Values sent before the last sender went away are still delivered.
        auto gone = std::move(tx);
    }
    out.reset();
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Value);
    EXPECT_EQ(out, 2);
    out.reset();
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Closed);
    EXPECT_FALSE(out.has_value());
    EXPECT_EQ(rx.recv(), std::nullopt);
    EXPECT_EQ(rx.recv_for(out, std::chrono::milliseconds(1)), RecvStatus::Closed);
}

TEST(Channel, ClosesOnlyWhenTheLastSenderOnAnyThreadIsGone) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 500;
    auto [tx, rx] = make_channel<std::pair<int, int>>();
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        // The first three take copies; the last takes the original itself.
        Sender<std::pair<int, int>> mine = p + 1 < kProducers ? tx : std::move(tx);
        producers.emplace_back([p, &go, sender = std::move(mine)] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kPerProducer; ++i) sender.send({p, i});
        });
    }

    // Every sender lives on another thread now: the channel is open, not closed.
    std::optional<std::pair<int, int>> out;
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Empty);

    go = true;
    const auto got = drain_until_closed(rx);
    for (auto& thread : producers) thread.join();

    ASSERT_EQ(got.size(), size_t{kProducers * kPerProducer});
    std::vector<int> next(kProducers, 0);
    for (const auto& [producer, index] : got) {
        EXPECT_EQ(index, next[producer]) << "producer " << producer << " out of order";
        next[producer] = index + 1;
    }
}

TEST(Channel, RecvWakesForAValueFromAnotherThread) {
    auto [tx, rx] = make_channel<std::string>();
    std::thread producer([sender = std::move(tx)] { sender.send("quote"); });
    EXPECT_EQ(rx.recv(), "quote");
    producer.join();
    EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, RecvForGivesEmptyWhileSendersLive) {
    auto [tx, rx] = make_channel<int>();
    std::optional<int> out;
    EXPECT_EQ(rx.recv_for(out, std::chrono::milliseconds(1)), RecvStatus::Empty);
    EXPECT_FALSE(out.has_value());
}

TEST(Channel, SendFailsOnceTheReceiverIsDropped) {
    auto tracked = std::make_shared<int>(7);
    auto [tx, rx] = make_channel<std::shared_ptr<int>>();
    const auto copy = tx;
    ASSERT_TRUE(tx.send(tracked));
    EXPECT_TRUE(copy.receiver_alive());
    {
        auto dropped = std::move(rx);
    }
    EXPECT_FALSE(tx.receiver_alive());
    EXPECT_FALSE(copy.receiver_alive());
    EXPECT_FALSE(tx.send(tracked));
    EXPECT_FALSE(copy.send(tracked));
    // Undelivered and refused values are released, not kept by the channel.
    EXPECT_EQ(tracked.use_count(), 1);
}

TEST(Channel, SendFailsAcrossThreadsAfterTheReceiverIsDropped) {
    auto [tx, rx] = make_channel<int>();
    std::atomic<bool> dropped{false};
    bool gave_up = false;
    std::thread stream([&dropped, &gave_up, sender = std::move(tx)] {
        // Like a stream thread: send until the front-end has gone. A channel
        // that kept accepting would keep it here; the deadline turns that
        // into a failure instead of a hang.
        std::optional<std::chrono::steady_clock::time_point> deadline;
        while (sender.send(1)) {
            if (!dropped.load()) continue;
            if (!deadline) deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            if (std::chrono::steady_clock::now() > *deadline) {
                gave_up = true;
                return;
            }
            std::this_thread::yield();
        }
    });
    std::optional<int> out;
    while (rx.try_recv(out) != RecvStatus::Value) std::this_thread::yield();
    { auto gone = std::move(rx); }
    dropped = true;
    stream.join();
    EXPECT_FALSE(gave_up) << "send kept succeeding after the receiver was dropped";
}

// A message that carries a sender of its own channel, as a request with a
// reply path might.
struct Message {
    std::optional<Sender<Message>> reply;
};

TEST(Channel, DroppingTheReceiverReleasesQueuedSendersWithoutDeadlock) {
    auto [tx, rx] = make_channel<Message>();
    ASSERT_TRUE(tx.send(Message{tx}));
    ASSERT_TRUE(tx.send(Message{tx}));
    { auto gone = std::move(rx); }  // destroys the queued senders
    EXPECT_FALSE(tx.send(Message{}));
}

TEST(Channel, MovedReceiverKeepsTheChannelAndTheOldOneReportsClosed) {
    auto [tx, rx] = make_channel<int>();
    ASSERT_TRUE(tx.send(5));
    Receiver<int> moved = std::move(rx);
    std::optional<int> out;
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Closed);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(rx.recv(), std::nullopt);
    EXPECT_EQ(moved.try_recv(out), RecvStatus::Value);
    EXPECT_EQ(out, 5);
    EXPECT_TRUE(tx.receiver_alive());

    // Assigning over a receiver drops the channel it had.
    auto [other_tx, other_rx] = make_channel<int>();
    moved = std::move(other_rx);
    EXPECT_FALSE(tx.send(6));
    EXPECT_TRUE(other_tx.send(7));
    EXPECT_EQ(moved.try_recv(out), RecvStatus::Value);
    EXPECT_EQ(out, 7);
}

TEST(Channel, AssigningASenderMovesItsCountToTheNewChannel) {
    auto [first_tx, first_rx] = make_channel<int>();
    auto [second_tx, second_rx] = make_channel<int>();
    auto extra = second_tx;
    extra = first_tx;  // second channel keeps only second_tx
    { auto gone = std::move(second_tx); }
    std::optional<int> out;
    EXPECT_EQ(second_rx.try_recv(out), RecvStatus::Closed);
    { auto gone = std::move(first_tx); }
    EXPECT_EQ(first_rx.try_recv(out), RecvStatus::Empty);  // `extra` still sends here
    EXPECT_TRUE(extra.send(1));
}

}  // namespace
}  // namespace tavrik
