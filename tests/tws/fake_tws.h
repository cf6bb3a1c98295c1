#pragma once
// A scripted TWS on loopback for session tests: it accepts one connection and
// speaks raw frames, so each test says exactly what the server sends and
// checks exactly what the client wrote.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/ibkr/tws/field_writer.h"
#include "core/ibkr/tws/framing.h"
#include "tests/tws/wire_text.h"

namespace tavrik::tws::testing {

// One accepted connection, as the server sees it.
class Peer {
public:
    explicit Peer(int fd) : fd_(fd) {}
    Peer(const Peer&) = delete;
    ~Peer() { close(); }

    // Reads the raw client hello ("API\0" + framed "v100..200").
    std::string read_hello() { return read_exact(4 + 4 + 9); }

    // The next frame as '|'-text; "<eof>" when the client closed, "<timeout>"
    // when nothing came within the deadline.
    std::string read_frame(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto frame = frames_.next();
            if (frame.ok() && *frame) return readable(**frame);
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "<timeout>";
            char buffer[4096];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return "<eof>";
            frames_.append(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    }

    // Sends one message written with '|' for 0x00.
    void send(std::string_view text) { send_bytes(frame(wire(text))); }
    void send_bytes(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    // The usual server side of the handshake.
    void handshake(std::string_view accounts = "DU111,U222", int next_id = 43, bool farm_notice = true) {
        read_hello();
        send("200|20250115 09:30:00 EST|");
        start_api = read_frame();
        send("15|1|" + std::string(accounts) + "|");
        send("9|1|" + std::to_string(next_id) + "|");
        if (farm_notice) send("4|-1|2104|Market data farm connection is OK:usfarm||1736951400123|");
    }

    // Sends each frame as soon as it is written (benchmarks time one frame).
    void no_delay() {
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    // Exactly `size` raw bytes, fewer when the client closed first.
    std::string read_exact(std::size_t size) {
        std::string out;
        while (out.size() < size) {
            char buffer[4096];
            ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, size - out.size()), 0);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    std::string start_api;

private:
    int fd_;
    FrameBuffer frames_{1 << 24};
};

class FakeTws {
public:
    FakeTws() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 4) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~FakeTws() {
        wait();
        ::close(listen_fd_);
    }

    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // Accepts one connection and runs `script` on it in a background thread.
    void serve(std::function<void(Peer&)> script) {
        thread_ = std::thread([this, script = std::move(script)] {
            int fd = ::accept(listen_fd_, nullptr, nullptr);
            peer_ = std::make_unique<Peer>(fd);
            script(*peer_);
        });
    }
    // Waits for the script to finish; the peer stays usable afterwards.
    Peer& wait() {
        if (thread_.joinable()) thread_.join();
        return *peer_;
    }

private:
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::unique_ptr<Peer> peer_;
};

// Field `index` of a '|'-text message.
inline std::string field(std::string_view text, std::size_t index) {
    for (std::size_t i = 0; i < index; ++i) text.remove_prefix(text.find('|') + 1);
    return std::string(text.substr(0, text.find('|')));
}

}  // namespace tavrik::tws::testing
