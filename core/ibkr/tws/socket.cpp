/*
 * Opens TCP connections and moves bytes over them with blocking calls, turning system errors into
 * Result or Status values. A connection starts non-blocking so that a deadline can bound it, then
 * goes back to blocking mode with a send timeout, which the write and read paths rely on. Sockets
 * are handed on by move, with -1 marking one that owns no descriptor. Address text is split
 * separately, before any connection is attempted.
 */
#include "core/ibkr/tws/socket.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrik::tws {
namespace {

using Clock = std::chrono::steady_clock;

std::string system_text(int err) { return std::strerror(err); }

// Clamped at zero because poll takes a negative timeout as "wait forever"; a passed deadline must
// only poll once.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Non-blocking connect, waited for with poll until the deadline. 0 or errno.
int connect_one(int fd, const addrinfo& ai, Clock::time_point deadline) {
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, ai.ai_addr, ai.ai_addrlen);
    if (rc != 0 && errno != EINPROGRESS) return errno;
    if (rc != 0) {
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&p, 1, remaining_ms(deadline));
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) return errno;
        if (ready == 0) return ETIMEDOUT;
        // Writable only means the attempt is over, not that it succeeded; SO_ERROR holds the
        // outcome.
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) return err;
    }
    // Restores blocking mode, which write_all and an unlimited read_some depend on. Failure paths
    // skip this because the caller's Socket closes the descriptor.
    fcntl(fd, F_SETFL, flags);
    return 0;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        // The old descriptor would leak if overwritten; clearing the source afterwards keeps its
        // destructor from closing the one taken over.
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Result<std::pair<std::string, std::uint16_t>> split_address(std::string_view address) {
    auto bad = [&] {
        return Error{ErrorCode::InvalidArgument,
                     "invalid address '" + std::string(address) + "': expected host:port"};
    };
    // The last colon separates the port, so "[::1]:7497" gives "[::1]" and "7497"; the brackets
    // are stripped below.
    auto colon = address.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return bad();
    std::string_view host = address.substr(0, colon);
    std::string_view port_text = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // Wider than 16 bits so that 70000 parses and then fails the range check. Comparing `end`
    // refuses trailing text: "80x" stops at the x.
    unsigned port = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (host.empty() || port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() ||
        port == 0 || port > 65535) {
        return bad();
    }
    return std::pair<std::string, std::uint16_t>(std::string(host), static_cast<std::uint16_t>(port));
}

Result<Socket> Socket::connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
    std::string where = "connect to " + host + ":" + std::to_string(port) + ": ";
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        return Error{ErrorCode::ConnectFailed, where + gai_strerror(rc)};
    }
    // One deadline covers all addresses together, so a slow first one leaves less time for the
    // rest. Name lookup has already finished and is not counted.
    auto deadline = Clock::now() + timeout;
    int last_error = ECONNREFUSED;
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        // Owns the descriptor for this round only: a failed attempt is closed before the next
        // address is tried, and the last failure is the one reported.
        Socket socket(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
        if (!socket.is_open()) {
            last_error = errno;
            continue;
        }
        last_error = connect_one(socket.fd(), *ai, deadline);
        if (last_error == 0) {
            freeaddrinfo(found);
            int one = 1;
            setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Applies to each send call, not to a whole write_all.
            timeval send_timeout{10, 0};
            setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
            return socket;
        }
    }
    freeaddrinfo(found);
    return Error{ErrorCode::ConnectFailed, where + system_text(last_error)};
}

Status Socket::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a process-killing SIGPIPE. A
        // send may accept only part of the bytes, hence the loop.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK) {
                return Error{ErrorCode::Disconnected, "TWS is not reading: send timed out"};
            }
            return Error{ErrorCode::Disconnected, "send to TWS failed: " + system_text(err)};
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<std::size_t> Socket::read_some(char* buffer, std::size_t size, std::chrono::milliseconds timeout) {
    // A negative timeout skips poll, leaving recv itself to block.
    if (timeout.count() >= 0) {
        pollfd p{fd_, POLLIN, 0};
        int ready;
        auto deadline = Clock::now() + timeout;
        do {
            ready = ::poll(&p, 1, remaining_ms(deadline));
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) return Error{ErrorCode::Disconnected, "read from TWS failed: " + system_text(errno)};
        if (ready == 0) return Error{ErrorCode::Timeout, "no data from TWS in time"};
    }
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, size, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        return Error{ErrorCode::Disconnected, "read from TWS failed: " + system_text(errno)};
    }
}

void Socket::shutdown() {
    // Leaves the descriptor open and owned; close() must still release it.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Socket::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes a repeated close, such as the destructor's, do nothing.
        fd_ = -1;
    }
}

}  // namespace tavrik::tws
