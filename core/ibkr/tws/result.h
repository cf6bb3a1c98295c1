#pragma once
// Errors of the TWS API client as values. The client knows nothing of the rest
// of the program, so it carries its own small error and result types.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tavrik::tws {

enum class ErrorCode {
    ConnectFailed,    // TCP connect failed (refused, unreachable, timed out)
    HandshakeFailed,  // the server closed or stayed silent before the session was ready
    VersionMismatch,  // the server answered a version other than the pinned one
    Protocol,         // a malformed frame or message
    Disconnected,     // the session is closed (locally or by the server)
    Timeout,          // a blocking request got no complete answer in time
    Rejected,         // TWS answered a request with an error message
    InvalidArgument,  // the caller passed something that cannot be sent
    Busy,             // a request of a kind that cannot overlap is still running
};

struct Error {
    ErrorCode code = ErrorCode::Protocol;
    std::string message;  // readable text, complete on its own
    int tws_code = 0;     // TWS error code for Rejected, 0 otherwise

    bool operator==(const Error&) const = default;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    const Error& error() const { return std::get<1>(data_); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace tavrik::tws
