#pragma once
// BasicResult<T, E>: a value or an error, for functions that report failure
// as a value instead of throwing. Header-only and free of any other project
// header, so that the TWS wire client (which knows nothing of the rest of the
// program) and the core library share one template, each with its own error
// type: tavrik::Result<T> and tavrik::tws::Result<T> are aliases of it.

#include <optional>
#include <utility>
#include <variant>

namespace tavrik {

template <typename T, typename E>
class [[nodiscard]] BasicResult {
public:
    BasicResult(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    BasicResult(E error) : data_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }

    const E& error() const { return std::get<1>(data_); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, E> data_;
};

// Success carries nothing; failure carries the error.
template <typename E>
class [[nodiscard]] BasicResult<void, E> {
public:
    BasicResult() = default;
    BasicResult(E error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const E& error() const { return *error_; }

private:
    std::optional<E> error_;
};

}  // namespace tavrik
