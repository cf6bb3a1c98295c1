#pragma once
// Errors of the TWS API client as values. The client knows nothing of the rest
// of the program, so it carries its own small error type; the result template
// is the project's header-only one, which depends on nothing else.

#include <string>

#include "core/basic_result.h"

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
using Result = ::tavrik::BasicResult<T, Error>;

using Status = Result<void>;

}  // namespace tavrik::tws
