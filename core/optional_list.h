#pragma once
// OptionalList<T>: an absent-or-present list, like
// std::optional<std::vector<T>>, for records held by the thousand. Nearly
// every order has exactly one leg: a single item lives inline, so such an
// order needs no heap block of its own; longer lists live on the heap.
// The items are read as a std::span.

#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tavrik {

template <typename T>
class OptionalList {
public:
    OptionalList() noexcept : many_(nullptr) {}
    OptionalList(std::nullopt_t) noexcept : OptionalList() {}
    OptionalList(const std::vector<T>& items) : OptionalList() { copy_from(items.data(), items.size()); }
    OptionalList(std::vector<T>&& items) : OptionalList() { move_from(items.data(), items.size()); }
    OptionalList(const OptionalList& other) : OptionalList() {
        if (other.present_) copy_from(other.data(), other.size_);
    }
    OptionalList(OptionalList&& other) noexcept : OptionalList() { take(other); }
    OptionalList& operator=(const OptionalList& other) {
        if (this != &other) {
            OptionalList copy(other);
            reset();
            take(copy);
        }
        return *this;
    }
    OptionalList& operator=(OptionalList&& other) noexcept {
        if (this != &other) {
            reset();
            take(other);
        }
        return *this;
    }
    ~OptionalList() { reset(); }

    bool has_value() const noexcept { return present_; }
    explicit operator bool() const noexcept { return present_; }

    // The items; empty when absent.
    std::span<T> operator*() noexcept { return {data(), size_}; }
    std::span<const T> operator*() const noexcept { return {data(), size_}; }
    // `legs->front()`, `legs->empty()` …, as on an optional vector.
    template <typename Item>
    struct Arrow {
        std::span<Item> items;
        const std::span<Item>* operator->() const noexcept { return &items; }
    };
    Arrow<T> operator->() noexcept { return {**this}; }
    Arrow<const T> operator->() const noexcept { return {**this}; }

    void reset() noexcept {
        if (size_ == 1) {
            one_.~T();
        } else {
            delete[] many_;
        }
        many_ = nullptr;
        size_ = 0;
        present_ = false;
    }

    friend bool operator==(const OptionalList& a, const OptionalList& b) {
        if (a.present_ != b.present_ || a.size_ != b.size_) return false;
        for (uint32_t i = 0; i < a.size_; ++i)
            if (!(a.data()[i] == b.data()[i])) return false;
        return true;
    }

private:
    T* data() noexcept { return size_ == 1 ? &one_ : many_; }
    const T* data() const noexcept { return size_ == 1 ? &one_ : many_; }

    // Both fill an absent list.
    void copy_from(const T* items, size_t count) {
        if (count == 1) {
            new (&one_) T(items[0]);
        } else if (count > 1) {
            T* heap = new T[count];
            try {
                for (size_t i = 0; i < count; ++i) heap[i] = items[i];
            } catch (...) {
                delete[] heap;
                throw;
            }
            many_ = heap;
        }
        size_ = uint32_t(count);
        present_ = true;
    }
    void move_from(T* items, size_t count) {
        if (count == 1) {
            new (&one_) T(std::move(items[0]));
        } else if (count > 1) {
            T* heap = new T[count];
            for (size_t i = 0; i < count; ++i) heap[i] = std::move(items[i]);
            many_ = heap;
        }
        size_ = uint32_t(count);
        present_ = true;
    }
    // Moves `other`'s items into this absent list and leaves `other` absent.
    void take(OptionalList& other) noexcept {
        if (other.size_ == 1) {
            new (&one_) T(std::move(other.one_));
            other.one_.~T();
        } else {
            many_ = other.many_;
        }
        size_ = other.size_;
        present_ = other.present_;
        other.many_ = nullptr;
        other.size_ = 0;
        other.present_ = false;
    }

    union {
        T one_;     // when size_ == 1
        T* many_;   // otherwise (null when empty)
    };
    uint32_t size_ = 0;
    bool present_ = false;
};

}  // namespace tavrik
