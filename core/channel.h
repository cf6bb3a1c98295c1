#pragma once
// An unbounded multi-producer, single-consumer channel.
//
// Senders are copyable and may live on any thread; the receiver sees "closed"
// once every sender is gone and the queue is drained. A send to a channel whose
// receiver was dropped fails, which is how stream threads learn to stop.

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

namespace tavrik {

namespace detail {
template <typename T>
struct ChannelCore {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    size_t senders = 0;
    bool receiver_alive = true;
    int doorbell = -1;  // eventfd once the receiver asked for it; readable while `queue` holds values

    ChannelCore() = default;
    ChannelCore(const ChannelCore&) = delete;
    ChannelCore& operator=(const ChannelCore&) = delete;
    ~ChannelCore() {
        if (doorbell >= 0) ::close(doorbell);
    }

    // Both with `mutex` held, so the doorbell follows the queue exactly.
    void ring() {
        const uint64_t one = 1;
        if (doorbell >= 0) (void)!::write(doorbell, &one, sizeof one);
    }
    void silence() {
        uint64_t count = 0;
        if (doorbell >= 0) (void)!::read(doorbell, &count, sizeof count);
    }
};
}  // namespace detail

enum class RecvStatus { Value, Empty, Closed };

template <typename T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) { attach(); }
    Sender(const Sender& other) : core_(other.core_) { attach(); }
    Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Sender() { detach(); }

    // False when the receiver is gone; the value is then dropped.
    bool send(T value) const {
        if (!core_) return false;
        {
            std::lock_guard lock(core_->mutex);
            if (!core_->receiver_alive) return false;
            const bool was_empty = core_->queue.empty();
            core_->queue.push_back(std::move(value));
            if (was_empty) core_->ring();
        }
        core_->ready.notify_one();
        return true;
    }

    // Sends every value of `values` in order under one lock; false (and
    // nothing sent) when the receiver is gone.
    bool send_all(std::vector<T> values) const {
        if (!core_) return false;
        {
            std::lock_guard lock(core_->mutex);
            if (!core_->receiver_alive) return false;
            if (values.empty()) return true;
            const bool was_empty = core_->queue.empty();
            for (T& value : values) core_->queue.push_back(std::move(value));
            if (was_empty) core_->ring();
        }
        core_->ready.notify_one();
        return true;
    }

    bool receiver_alive() const {
        if (!core_) return false;
        std::lock_guard lock(core_->mutex);
        return core_->receiver_alive;
    }

private:
    void attach() {
        if (!core_) return;
        std::lock_guard lock(core_->mutex);
        ++core_->senders;
    }
    void detach() {
        if (!core_) return;
        bool last = false;
        {
            std::lock_guard lock(core_->mutex);
            last = --core_->senders == 0;
        }
        if (last) core_->ready.notify_all();
        core_.reset();
    }

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    // A moved-from receiver reports Closed.
    Receiver(Receiver&& other) noexcept : core_(std::move(other.core_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // Takes one value without waiting. `out` is set only on RecvStatus::Value.
    RecvStatus try_recv(std::optional<T>& out) {
        if (!core_) return RecvStatus::Closed;
        std::lock_guard lock(core_->mutex);
        return take_locked(out);
    }

    // Takes every waiting value at once, in order, without waiting: one lock
    // for a whole burst. `out` is replaced. Closed once every sender is gone
    // (`out` then holds their last values, if any), else Value when `out`
    // holds values and Empty when it does not.
    RecvStatus try_recv_all(std::deque<T>& out) {
        out.clear();
        if (!core_) return RecvStatus::Closed;
        std::lock_guard lock(core_->mutex);
        if (!core_->queue.empty()) {
            core_->silence();
            out.swap(core_->queue);
        }
        if (core_->senders == 0) return RecvStatus::Closed;
        return out.empty() ? RecvStatus::Empty : RecvStatus::Value;
    }

    // The descriptor that polls readable while values wait (see the top of
    // this file); -1 when the channel is gone or no eventfd could be had.
    int ready_fd() {
        if (!core_) return -1;
        std::lock_guard lock(core_->mutex);
        if (core_->doorbell < 0) {
            core_->doorbell = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            if (!core_->queue.empty()) core_->ring();
        }
        return core_->doorbell;
    }

    // Waits for a value; absent once the channel is closed and drained.
    std::optional<T> recv() {
        if (!core_) return std::nullopt;
        std::unique_lock lock(core_->mutex);
        core_->ready.wait(lock, [&] { return !core_->queue.empty() || core_->senders == 0; });
        std::optional<T> out;
        take_locked(out);
        return out;
    }

    // Waits at most `timeout`; Empty when it passed without a value.
    template <typename Rep, typename Period>
    RecvStatus recv_for(std::optional<T>& out, std::chrono::duration<Rep, Period> timeout) {
        if (!core_) return RecvStatus::Closed;
        std::unique_lock lock(core_->mutex);
        core_->ready.wait_for(lock, timeout, [&] { return !core_->queue.empty() || core_->senders == 0; });
        return take_locked(out);
    }

private:
    RecvStatus take_locked(std::optional<T>& out) {
        if (!core_->queue.empty()) {
            out.emplace(std::move(core_->queue.front()));
            core_->queue.pop_front();
            if (core_->queue.empty()) core_->silence();
            return RecvStatus::Value;
        }
        return core_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty;
    }

    // Undelivered values are destroyed after the lock is released: their
    // destructors may run arbitrary code, even drop a sender of this channel.
    void close() {
        if (!core_) return;
        std::deque<T> undelivered;
        {
            std::lock_guard lock(core_->mutex);
            core_->receiver_alive = false;
            undelivered.swap(core_->queue);
        }
        core_.reset();
    }

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto core = std::make_shared<detail::ChannelCore<T>>();
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace tavrik
