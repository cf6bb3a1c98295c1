#pragma once
// The one owner of a paper book that several server threads share: every
// access runs under its mutex. Pure book rules stay in Book.

#include <mutex>
#include <utility>

#include "sim/book/book.h"

namespace tavrik::sim {

class Market {
public:
    explicit Market(Book book) : book_(std::move(book)) {}

    // Runs `f(Book&)` under the lock and returns what it returns.
    template <typename F>
    decltype(auto) with(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(book_);
    }

private:
    std::mutex mutex_;
    Book book_;
};

}  // namespace tavrik::sim
