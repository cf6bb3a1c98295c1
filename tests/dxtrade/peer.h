#pragma once
// A scripted HTTP and WebSocket server on a loopback port, for tests of the
// DXtrade session. It records every request exactly as received (raw head,
// headers in order, body), answers from a route table and, on upgrade
// routes, runs a script that talks raw WebSocket frames to the client.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tavrik::testpeer {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct RawRequest {
    std::string head;  // request line and header lines as received, blank line included
    std::string method;
    std::string target;  // path and query
    Headers headers;     // in the order received
    std::string body;
    int connection = 0;  // 1-based number of the TCP connection it came on

    std::string path() const { return target.substr(0, target.find('?')); }
    // First value of the header, name matched without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    std::vector<std::string> header_names() const;
};

struct RawResponse {
    int status = 200;
    Headers headers;
    std::string body;  // sent as is with its Content-Length
    // Instead of answering, close the connection: the request was read and
    // its answer is lost.
    bool hang_up = false;

    static RawResponse no_answer() { return RawResponse{0, {}, {}, true}; }
};

struct WsFrame {
    int opcode = 0;  // 1 text, 2 binary, 8 close, 9 ping, 10 pong
    std::string payload;
};

class Peer;

// The server's end of one upgraded connection.
class WsSession {
public:
    // Frames from the server are never masked.
    static std::string frame(int opcode, std::string_view payload);
    bool send_text(std::string_view text) { return send_raw(frame(1, text)); }
    bool send_raw(std::string_view bytes);
    // A close frame carrying the given payload (empty: no status code).
    bool send_close(std::string_view payload = {}) { return send_raw(frame(8, payload)); }
    // The next frame from the client (unmasked), absent on timeout or end.
    std::optional<WsFrame> recv_frame(std::chrono::milliseconds timeout);
    // Waits until the test raises the named signal; false on timeout or stop.
    bool await(const std::string& signal, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until the client closes its end (or the peer stops).
    void wait_closed(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    friend class Peer;
    WsSession(Peer& peer, int fd, std::string pending) : peer_(peer), fd_(fd), pending_(std::move(pending)) {}
    bool fill(size_t bytes, std::chrono::steady_clock::time_point deadline);
    Peer& peer_;
    int fd_;
    std::string pending_;
};

using HttpHandler = std::function<RawResponse(const RawRequest&)>;
using WsScript = std::function<void(WsSession&, const RawRequest&)>;

class Peer {
public:
    Peer();
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:{port}"
    std::string base_url() const;

    // Routes are matched on the method and the path (query ignored); the
    // last matching route added wins. Unmatched requests get 404.
    void on(std::string method, std::string path, HttpHandler handler);
    // An upgrade route: answers 101 with the right accept key, then runs the
    // script. With answer = false the script runs without any answer.
    void on_upgrade(std::string path, WsScript script, bool answer = true);

    std::vector<RawRequest> requests() const;
    // Requests whose path is `path`, in arrival order.
    std::vector<RawRequest> requests_to(std::string_view path) const;
    int accepted_connections() const;

    void raise(const std::string& signal);
    // Waits until `count` requests to `path` arrived; false on timeout.
    bool wait_for_requests(std::string_view path, size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    friend class WsSession;
    struct Route {
        std::string method;
        std::string path;
        HttpHandler http;
        WsScript ws;
        bool answer = true;
    };
    void accept_loop();
    void serve(int fd, int number);
    std::optional<Route> find_route(const RawRequest& request) const;
    bool stopping() const;

    int listen_fd_ = -1;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Route> routes_;
    std::vector<RawRequest> requests_;
    std::set<std::string> signals_;
    std::vector<int> open_fds_;
    std::vector<std::thread> workers_;
    int accepted_ = 0;
    bool stopping_ = false;
    std::thread acceptor_;
};

// A TLS server on loopback whose certificate (for 127.0.0.1) is signed by
// nobody the system trusts. Clients that verify must refuse it.
class SelfSignedTlsServer {
public:
    SelfSignedTlsServer();
    ~SelfSignedTlsServer();
    SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
    SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;

    uint16_t port() const { return port_; }
    int handshakes_completed() const { return completed_; }

private:
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    void* context_ = nullptr;  // SSL_CTX
    std::atomic<int> completed_{0};
    std::thread acceptor_;
};

// A TLS server on loopback with the given certificate chain and key (PEM)
// that reads one request head per connection and sends `answer` (raw bytes,
// status line and all) back.
class TlsAnswerServer {
public:
    TlsAnswerServer(const std::string& certificate_chain_pem, const std::string& private_key_pem, std::string answer);
    ~TlsAnswerServer();
    TlsAnswerServer(const TlsAnswerServer&) = delete;
    TlsAnswerServer& operator=(const TlsAnswerServer&) = delete;

    uint16_t port() const { return port_; }
    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    int requests_answered() const { return answered_; }

private:
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    void* context_ = nullptr;  // SSL_CTX
    std::string answer_;
    std::atomic<int> answered_{0};
    std::thread acceptor_;
};

// A plain TCP server on loopback that answers whatever arrives first on a
// connection with `answer` and closes it, as a plain HTTP server answers a
// TLS handshake ("400 Bad Request").
class RawAnswerServer {
public:
    explicit RawAnswerServer(std::string answer);
    ~RawAnswerServer();
    RawAnswerServer(const RawAnswerServer&) = delete;
    RawAnswerServer& operator=(const RawAnswerServer&) = delete;

    uint16_t port() const { return port_; }

private:
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::string answer_;
    std::thread acceptor_;
};

// Sec-WebSocket-Accept for a client key.
std::string websocket_accept(std::string_view key);

}  // namespace tavrik::testpeer
