#pragma once
// A connected TCP socket (RAII over the file descriptor): connect with a
// deadline, write everything, read what is there.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ibkr/tws/result.h"

namespace tavrik::tws {

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }

    // Resolves `host` and connects to the first address that answers within
    // `timeout`. Errors read "connect to HOST:PORT: <system text>".
    static Result<Socket> connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout);

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Writes all bytes; a peer that stops reading fails the write after the
    // send timeout set at connect.
    Status write_all(std::string_view bytes);
    // Reads what is available, waiting up to `timeout` (negative: without limit).
    // 0 bytes means the peer closed; a timeout gives ErrorCode::Timeout.
    Result<std::size_t> read_some(char* buffer, std::size_t size, std::chrono::milliseconds timeout);
    // Wakes a reader blocked in read_some and stops further traffic.
    void shutdown();
    void close();

private:
    int fd_ = -1;
};

// "host:port" (or "[v6]:port") → host and port; error text names the address.
Result<std::pair<std::string, std::uint16_t>> split_address(std::string_view address);

}  // namespace tavrik::tws
