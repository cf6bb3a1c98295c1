#pragma once
// A subscription hands the records of one request (or of one stream) from the
// client's reader thread to the caller. Each read has one of four outcomes:
// a record, nothing waiting yet, the end of the subscription, or its failure.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/ibkr/tws/result.h"

namespace tavrik::tws {

template <typename T>
class Next {
public:
    enum class Kind { Record, NothingYet, Ended, Failed };

    static Next record(T value) { return Next(Kind::Record, std::move(value), std::nullopt); }
    static Next nothing_yet() { return Next(Kind::NothingYet, std::nullopt, std::nullopt); }
    static Next ended() { return Next(Kind::Ended, std::nullopt, std::nullopt); }
    static Next failed(Error error) { return Next(Kind::Failed, std::nullopt, std::move(error)); }

    Kind kind() const { return kind_; }
    bool is_record() const { return kind_ == Kind::Record; }
    bool is_nothing_yet() const { return kind_ == Kind::NothingYet; }
    bool is_ended() const { return kind_ == Kind::Ended; }
    bool is_failed() const { return kind_ == Kind::Failed; }
    // Ended or failed: no record will ever come again.
    bool is_finished() const { return is_ended() || is_failed(); }

    T& value() { return *value_; }
    const T& value() const { return *value_; }
    const Error& error() const { return *error_; }

private:
    Next(Kind kind, std::optional<T> value, std::optional<Error> error)
        : kind_(kind), value_(std::move(value)), error_(std::move(error)) {}

    Kind kind_;
    std::optional<T> value_;
    std::optional<Error> error_;
};

namespace detail {

// The hand-over point between the reader thread (push/finish) and the reader
// of a subscription (pop). Records queued before the end are still delivered.
template <typename T>
class Queue {
public:
    // False when the queue is already finished (the record is dropped).
    bool push(T value) {
        {
            std::lock_guard lock(mutex_);
            if (finished_) return false;
            items_.push_back(std::move(value));
        }
        ready_.notify_one();
        return true;
    }

    // Ends the queue; a given error makes the end a failure. Only the first call counts.
    void finish(std::optional<Error> error = std::nullopt) {
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
            finished_ = true;
            error_ = std::move(error);
        }
        ready_.notify_all();
    }

    bool finished() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }

    // Waits at most `timeout` (nullopt: without limit) for a record or the end.
    Next<T> pop(std::optional<std::chrono::milliseconds> timeout) {
        std::unique_lock lock(mutex_);
        auto available = [&] { return !items_.empty() || finished_; };
        if (!timeout) {
            ready_.wait(lock, available);
        } else if (timeout->count() > 0) {
            ready_.wait_for(lock, *timeout, available);
        }
        if (!items_.empty()) {
            T value = std::move(items_.front());
            items_.pop_front();
            return Next<T>::record(std::move(value));
        }
        if (!finished_) return Next<T>::nothing_yet();
        if (error_) return Next<T>::failed(*error_);
        return Next<T>::ended();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
    bool finished_ = false;
    std::optional<Error> error_;
};

}  // namespace detail

// Owned by the caller; movable, not copyable. Destroying it (or cancel()) stops
// the subscription: the client forgets it and, where TWS has a cancel message,
// sends it. A subscription outliving its session reads as failed (Disconnected).
template <typename T>
class Subscription {
public:
    using Release = std::function<void()>;

    Subscription(std::shared_ptr<detail::Queue<T>> queue, Release release)
        : queue_(std::move(queue)), release_(std::move(release)) {}
    Subscription(Subscription&& other) noexcept
        : queue_(std::move(other.queue_)), release_(std::exchange(other.release_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            queue_ = std::move(other.queue_);
            release_ = std::exchange(other.release_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    // Waits up to `timeout` for the next outcome; a zero timeout only polls.
    Next<T> next(std::chrono::milliseconds timeout) { return queue_->pop(timeout); }
    // Polls without waiting.
    Next<T> try_next() { return queue_->pop(std::chrono::milliseconds(0)); }
    // Waits until a record arrives or the subscription ends.
    Next<T> next() { return queue_->pop(std::nullopt); }

    // Stops the subscription; records already queued can still be read, then it reads as ended.
    void cancel() {
        if (release_) {
            auto release = std::exchange(release_, nullptr);
            release();
        }
        if (queue_) queue_->finish();
    }

private:
    std::shared_ptr<detail::Queue<T>> queue_;
    Release release_;
};

}  // namespace tavrik::tws
