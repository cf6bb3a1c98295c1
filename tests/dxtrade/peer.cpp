/*
 * Runs small servers on the loopback address for tests to connect to. The main one accepts
 * connections on one thread and serves each on its own worker, which records every parsed request,
 * then answers it from a registered route or hands the connection to a WebSocket script. Routes,
 * recorded requests, signals, open sockets and the stop flag are shared under one mutex, and a
 * condition variable wakes those who wait for requests or signals. Blocking reads run in short
 * slices so that shutdown is noticed. The simpler TLS and raw servers take one connection at a
 * time and share the accept and stop helpers.
 */
#include "tests/dxtrade/peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>

namespace tavrik::testpeer {

namespace {

using Clock = std::chrono::steady_clock;

// Compares without regard to ASCII case, as header names require. The sizes are checked first
// because std::equal reads as many characters from b as a has. The casts matter: tolower is
// undefined for a negative char.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips a carriage return only at the end. The result is a view into the caller's text and must
// not outlive it.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// A single send may take only part of the bytes, so this loops until all are gone. False means the
// connection failed, possibly after some bytes went out.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it
        // SIGPIPE would end the whole test process.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// Appends what arrives within the wait; false on end of stream or error.
bool receive_some(int fd, std::string& into, int wait_ms) {
    pollfd poller{fd, POLLIN, 0};
    const int ready = ::poll(&poller, 1, wait_ms);
    // A timeout counts as success with nothing appended. Callers loop, check their deadline or the
    // stop flag, and call again; an interrupted poll is treated the same way.
    if (ready == 0) return true;
    if (ready < 0) return errno == EINTR;
    char chunk[4096];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    // Zero is the orderly end of the stream, a negative value an error. Callers handle both as
    // closed.
    if (got <= 0) return false;
    into.append(chunk, static_cast<size_t>(got));
    return true;
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// Expects the head with its closing blank line, as serve() cuts it. For "GET /a HTTP/1.1" the
// spaces are at 3 and 6, so the method is "GET" and the target the 2 characters from position 4,
// "/a". A request line with fewer than two spaces gives nullopt.
std::optional<RawRequest> parse_head(std::string_view head) {
    RawRequest request;
    request.head = std::string(head);
    const auto line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    const auto first = line.find(' ');
    // If no first space was found, first + 1 wraps round to 0 and this search finds nothing
    // either, so the check can wait until both are known.
    const auto second = line.find(' ', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
    request.method = std::string(line.substr(0, first));
    request.target = std::string(line.substr(first + 1, second - first - 1));
    // Relies on every line ending in \r\n, which holds because the head ends with an empty line;
    // that empty line also stops the loop.
    size_t at = line_end + 2;
    while (at < head.size()) {
        const auto end = head.find("\r\n", at);
        const std::string_view field = head.substr(at, end - at);
        at = end + 2;
        if (field.empty()) break;
        const auto colon = field.find(':');
        if (colon == std::string_view::npos) continue;
        // Names keep the client's spelling and order, and repeated headers stay separate entries,
        // so tests can check exactly what was sent.
        request.headers.emplace_back(std::string(field.substr(0, colon)), std::string(trim(field.substr(colon + 1))));
    }
    return request;
}

}  // namespace

// With repeated headers the first one sent wins.
std::optional<std::string> RawRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return value;
    }
    return std::nullopt;
}

std::vector<std::string> RawRequest::header_names() const {
    std::vector<std::string> names;
    for (const auto& header : headers) names.push_back(header.first);
    return names;
}

// Computes the handshake's proof: SHA-1 over the client's key followed by the protocol's fixed
// text, then Base64. Clients compare it with their own result and refuse the connection if it
// differs.
std::string websocket_accept(std::string_view key) {
    const std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    EVP_Digest(text.data(), text.size(), digest, &digest_size, EVP_sha1(), nullptr);
    // The 20 bytes of SHA-1 become 28 characters, and EVP_EncodeBlock adds a terminating zero, so
    // 64 is ample. The returned length leaves the zero out.
    unsigned char encoded[64] = {};
    const int length = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_size));
    return std::string(reinterpret_cast<char*>(encoded), static_cast<size_t>(length));
}

// ---- WebSocket session ----

std::string WsSession::frame(int opcode, std::string_view payload) {
    // Builds an unmasked frame, as a server sends it. The text "hi" with opcode 1 becomes 0x81,
    // 0x02, 'h', 'i'.
    std::string out;
    // 0x80 marks the frame as final, so each one is a complete message.
    out.push_back(static_cast<char>(0x80 | opcode));
    if (payload.size() < 126) {
        out.push_back(static_cast<char>(payload.size()));
    } else if (payload.size() < 65536) {
        // Up to 125 the size fits in the second byte. From 126 to 65535 the marker 126 is followed
        // by two bytes, high byte first: 300 is sent as 126, 0x01, 0x2C.
        out.push_back(126);
        out.push_back(static_cast<char>(payload.size() >> 8));
        out.push_back(static_cast<char>(payload.size() & 0xFF));
    } else {
        out.push_back(127);
        // Larger sizes take eight bytes, again from the highest to the lowest.
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((payload.size() >> shift) & 0xFF));
    }
    out.append(payload);
    return out;
}

// Sends the bytes as they are, without building a frame, so a script can also send split or
// malformed ones.
bool WsSession::send_raw(std::string_view bytes) { return send_all(fd_, bytes); }

// Makes sure pending_ holds at least `bytes` bytes. What arrived before a timeout stays there, so
// a later call goes on from it. If enough is already buffered, it succeeds even after the
// deadline.
bool WsSession::fill(size_t bytes, Clock::time_point deadline) {
    while (pending_.size() < bytes) {
        if (Clock::now() >= deadline || peer_.stopping()) return false;
        // Waits 20 ms at most, so the deadline and the peer's stop flag are looked at between
        // slices.
        if (!receive_some(fd_, pending_, 20)) return false;
    }
    return true;
}

// Nothing is removed from pending_ until the whole frame is in, so a call that times out halfway
// can simply be repeated. A timeout, a closed connection and a stopping peer all give nullopt;
// wait_closed() shows how to tell them apart.
std::optional<WsFrame> WsSession::recv_frame(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    if (!fill(2, deadline)) return std::nullopt;
    const auto b0 = static_cast<unsigned char>(pending_[0]);
    const auto b1 = static_cast<unsigned char>(pending_[1]);
    size_t header = 2;
    // The low seven bits are the size itself up to 125; 126 and 127 announce a longer size field.
    uint64_t length = b1 & 0x7F;
    if (length == 126) {
        if (!fill(4, deadline)) return std::nullopt;
        length = (static_cast<unsigned char>(pending_[2]) << 8) | static_cast<unsigned char>(pending_[3]);
        header = 4;
    } else if (length == 127) {
        if (!fill(10, deadline)) return std::nullopt;
        // Clears the marker 127 before the eight size bytes are shifted in.
        length = 0;
        for (int i = 2; i < 10; ++i) length = (length << 8) | static_cast<unsigned char>(pending_[i]);
        header = 10;
    }
    const bool masked = (b1 & 0x80) != 0;
    const size_t mask_at = header;
    // The four mask bytes lie between the size and the payload. mask_at remembers where they
    // start, and the header grows to step over them.
    if (masked) header += 4;
    if (!fill(header + length, deadline)) return std::nullopt;
    WsFrame frame{b0 & 0x0F, pending_.substr(header, length)};
    if (masked) {
        // Undoes the client's masking by XOR with the four mask bytes in turn. They are read from
        // pending_, so the erase has to come after this loop.
        for (size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= pending_[mask_at + (i % 4)];
    }
    // Removes just this frame; bytes of the next one may already follow it.
    pending_.erase(0, header + length);
    return frame;
}

// Waits for raise() with this name. Signals are not used up: one raised earlier, or awaited
// before, returns at once. A stopping peer ends the wait too, and the result is then false unless
// the signal was there.
bool WsSession::await(const std::string& signal, std::chrono::milliseconds timeout) {
    std::unique_lock lock(peer_.mutex_);
    // Reads stopping_ directly because the lock is already held, and stopping() would take it
    // again.
    peer_.changed_.wait_for(lock, timeout, [&] { return peer_.stopping_ || peer_.signals_.count(signal) > 0; });
    return peer_.signals_.count(signal) > 0;
}

// Returns on a close frame, which it answers, on a connection closed without one, on the timeout
// or when the peer stops. Other frames that arrive meanwhile are read and dropped.
void WsSession::wait_closed(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && !peer_.stopping()) {
        auto frame = recv_frame(std::chrono::milliseconds(50));
        if (frame && frame->opcode == 8) {
            send_close();
            return;
        }
        if (!frame) {
            // Tell a quiet connection from a closed one.
            pollfd poller{fd_, POLLIN, 0};
            // A ready socket whose read gives nothing has been closed. MSG_PEEK leaves real data
            // in place for the next recv_frame().
            if (::poll(&poller, 1, 0) > 0) {
                char byte;
                if (::recv(fd_, &byte, 1, MSG_PEEK) <= 0) return;
            }
        }
    }
}

// ---- Peer ----

Peer::Peer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, so tests can run side by side. getsockname below
    // tells which it was.
    address.sin_port = 0;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listen_fd_, 16);
    socklen_t size = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Started last, because the thread uses the listening socket at once.
    acceptor_ = std::thread([this] { accept_loop(); });
}

// Stops the threads in a fixed order: raise the flag and cut the connections, wake the waiters,
// end the acceptor, then join the workers. The lock is released before joining because each worker
// needs it to finish.
Peer::~Peer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Shuts the sockets down without closing them. That ends blocked reads, while serve()
        // still owns the descriptor and closes it.
        for (const int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    // Wakes scripts that sit in await(), whose condition includes the stop flag.
    changed_.notify_all();
    ::shutdown(listen_fd_, SHUT_RDWR);
    // Must come before the loop over workers_, since the acceptor adds to that list. Once it has
    // ended the list no longer changes and can be read without the lock.
    acceptor_.join();
    ::close(listen_fd_);
    for (auto& worker : workers_) worker.join();
}

std::string Peer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// May be called while the server runs. Registering the same method and path again overrides the
// earlier route, because find_route() searches from the newest.
void Peer::on(std::string method, std::string path, HttpHandler handler) {
    std::lock_guard lock(mutex_);
    routes_.push_back({std::move(method), std::move(path), std::move(handler), nullptr, true});
}

// With `answer` false the script starts without the 101 reply having been sent, so it can send its
// own or none.
void Peer::on_upgrade(std::string path, WsScript script, bool answer) {
    std::lock_guard lock(mutex_);
    routes_.push_back({"GET", std::move(path), nullptr, std::move(script), answer});
}

std::vector<RawRequest> Peer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RawRequest> Peer::requests_to(std::string_view path) const {
    std::vector<RawRequest> out;
    // requests() returns a copy, so moving out of it leaves the recorded requests intact.
    for (auto& request : requests()) {
        if (request.path() == path) out.push_back(std::move(request));
    }
    return out;
}

int Peer::accepted_connections() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

// The signal stays set for good, so it does not matter whether the script reaches await() before
// or after this call.
void Peer::raise(const std::string& signal) {
    {
        std::lock_guard lock(mutex_);
        signals_.insert(signal);
    }
    changed_.notify_all();
}

// Waits until at least `count` requests for the path have been recorded, those before the call
// included. A recorded request may not have been answered yet, since serve() records first.
bool Peer::wait_for_requests(std::string_view path, size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        return std::count_if(requests_.begin(), requests_.end(), [&](const auto& r) { return r.path() == path; }) >=
               static_cast<long>(count);
    });
}

bool Peer::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

// Returns a copy, so the handler can run without the lock and a route added meanwhile cannot
// invalidate it.
std::optional<Peer::Route> Peer::find_route(const RawRequest& request) const {
    std::lock_guard lock(mutex_);
    for (auto route = routes_.rbegin(); route != routes_.rend(); ++route) {
        if (route->method == request.method && route->path == request.path()) return *route;
    }
    return std::nullopt;
}

void Peer::accept_loop() {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            // Shutting down the listening socket in the destructor makes accept4 fail, which is
            // how this thread ends.
            return;
        }
        // The stop check and the registration happen under one lock. A new connection is thus
        // either in open_fds_ when the destructor shuts them down, or it sees the flag and is
        // closed here.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        ++accepted_;
        open_fds_.push_back(fd);
        // The number is copied while the lock is held; reading accepted_ later in the worker could
        // give a later connection's number.
        workers_.emplace_back([this, fd, number = accepted_] { serve(fd, number); });
    }
}

// Serves requests on one connection until either side ends it. `buffer` carries over what arrived
// beyond the current request, so several requests sent in one go are answered in turn.
void Peer::serve(int fd, int number) {
    std::string buffer;
    for (;;) {
        size_t head_end;
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (stopping() || !receive_some(fd, buffer, 50)) goto done;
        }
        // The 4 includes the blank line, which parse_head() relies on to find the end of each
        // header line.
        auto request = parse_head(std::string_view(buffer).substr(0, head_end + 4));
        if (!request) break;
        buffer.erase(0, head_end + 4);
        // A request without the header is taken to have no body.
        const size_t length = std::stoul(request->header("Content-Length").value_or("0"));
        while (buffer.size() < length) {
            if (stopping() || !receive_some(fd, buffer, 50)) goto done;
        }
        request->body = buffer.substr(0, length);
        buffer.erase(0, length);
        request->connection = number;
        {
            // Recorded before the handler runs, so a test can see requests that are never
            // answered, such as those whose response hangs up.
            std::lock_guard lock(mutex_);
            requests_.push_back(*request);
        }
        changed_.notify_all();

        // No lock is held from here on, so handlers and scripts may themselves call on(), raise()
        // or requests().
        const auto route = find_route(*request);
        if (route && route->ws) {
            if (route->answer) {
                const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                           "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                                           websocket_accept(request->header("Sec-WebSocket-Key").value_or("")) +
                                           "\r\n\r\n";
                if (!send_all(fd, answer)) break;
            }
            // Frames the client sent right behind its handshake are already in the buffer and must
            // go to the session, or they would be lost. The buffer is not used again, as this
            // branch leaves the loop.
            WsSession session(*this, fd, std::move(buffer));
            // The script runs on this worker, and the connection closes when it returns.
            route->ws(session, *request);
            break;
        }
        RawResponse response = route ? route->http(*request) : RawResponse{404, {}, "no route"};
        // Closes without sending a byte, which the client sees as a dropped connection.
        if (response.hang_up) break;
        std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
        bool close = false;
        for (const auto& [name, value] : response.headers) {
            out += name + ": " + value + "\r\n";
            // The response is still sent in full; the connection ends after it.
            if (iequals(name, "Connection") && iequals(value, "close")) close = true;
        }
        // Added here for every response, so handlers do not supply it. On a connection that stays
        // open the client needs it to find the end of the body.
        out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
        out += response.body;
        if (!send_all(fd, out) || close) break;
    }
done:
    // Held until the function ends, so removing the descriptor and closing it are one step.
    // Otherwise the destructor could shut down a number that has since been given to another
    // socket.
    std::lock_guard lock(mutex_);
    std::erase(open_fds_, fd);
    ::close(fd);
}

// ---- Self-signed TLS server ----

namespace {

// A fresh P-256 key and a certificate for 127.0.0.1 signed with it.
SSL_CTX* self_signed_context() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // The value 2 stands for version 3 of the format, the one that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago to an hour from now, so a small clock difference does not matter.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same, which makes the certificate self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    // Clients that check the address look for it among the alternative names. X509_add_ext stores
    // a copy, so the extension is freed here.
    if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1")) {
        X509_add_ext(cert, san, -1);
        X509_EXTENSION_free(san);
    }
    // Comes after all fields are set, because the signature covers them.
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context, cert);
    SSL_CTX_use_PrivateKey(context, key);
    // The context holds its own references to the certificate and key, so these can be released.
    X509_free(cert);
    EVP_PKEY_free(key);
    return context;
}

// A listening socket on a free loopback port.
int listen_on_loopback(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 8);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
}

// A server context from a PEM chain (server certificate first) and key.
SSL_CTX* identity_context(const std::string& chain_pem, const std::string& key_pem) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    // Reads straight from the string without copying it. The BIO is freed before the function
    // returns, while the string still exists.
    BIO* chain = BIO_new_mem_buf(chain_pem.data(), static_cast<int>(chain_pem.size()));
    if (X509* leaf = PEM_read_bio_X509(chain, nullptr, nullptr, nullptr)) {
        // The context takes its own reference, so the leaf is freed next, unlike the
        // intermediates, which are handed over.
        SSL_CTX_use_certificate(context, leaf);
        X509_free(leaf);
        // Reads certificates until no further one can be parsed, normally at the end of the text.
        // A chain with only the leaf skips the loop.
        while (X509* intermediate = PEM_read_bio_X509(chain, nullptr, nullptr, nullptr)) {
            SSL_CTX_add_extra_chain_cert(context, intermediate);  // owned by the context now
        }
    }
    BIO_free(chain);
    BIO* key_bio = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
    if (EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr)) {
        SSL_CTX_use_PrivateKey(context, key);
        EVP_PKEY_free(key);
    }
    BIO_free(key_bio);
    return context;
}

}  // namespace

namespace {

// Takes the connections of `listen_fd` one at a time, each with a read
// timeout so that a client that stops talking cannot hold the server, hands
// each to `serve` and closes it; ends once the socket is shut down.
std::thread accept_each(int listen_fd, std::function<void(int)> serve) {
    // The thread keeps its own copy of `serve`, which must leave the descriptor open, as it is
    // closed here after each call. A second client waits until the first is done.
    return std::thread([listen_fd, serve = std::move(serve)] {
        for (;;) {
            const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // After five seconds without data a read fails, which also limits how long
            // stop_accepting() waits for a silent client.
            timeval wait{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            serve(fd);
            ::close(fd);
        }
    });
}

// The shutdown wakes the blocked accept4, and the join lets a connection in progress finish.
// Closing comes last, so the number cannot be reused while the thread still accepts on it.
void stop_accepting(int listen_fd, std::thread& acceptor) {
    ::shutdown(listen_fd, SHUT_RDWR);
    acceptor.join();
    ::close(listen_fd);
}

// The server's side of a TLS handshake on `fd`; `talk` runs once it completed.
void serve_tls(void* context, int fd, const std::function<void(SSL*)>& talk) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context));
    // SSL_free does not close a descriptor set this way; accept_each() does.
    SSL_set_fd(ssl, fd);
    // A client that rejects the certificate during the handshake ends up in neither branch action:
    // `talk` is not called and nothing is counted.
    if (SSL_accept(ssl) == 1) {
        talk(ssl);
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
}

}  // namespace

SelfSignedTlsServer::SelfSignedTlsServer() {
    context_ = self_signed_context();
    listen_fd_ = listen_on_loopback(port_);
    // The context and the socket have to exist before this thread starts, since it uses both. Only
    // completed handshakes are counted.
    acceptor_ = accept_each(listen_fd_, [this](int fd) { serve_tls(context_, fd, [this](SSL*) { ++completed_; }); });
}

SelfSignedTlsServer::~SelfSignedTlsServer() {
    // Joins the thread before the context is freed, as a running handshake still uses it.
    stop_accepting(listen_fd_, acceptor_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

TlsAnswerServer::TlsAnswerServer(const std::string& certificate_chain_pem, const std::string& private_key_pem,
                                 std::string answer)
    : answer_(std::move(answer)) {
    context_ = identity_context(certificate_chain_pem, private_key_pem);
    listen_fd_ = listen_on_loopback(port_);
    acceptor_ = accept_each(listen_fd_, [this](int fd) {
        serve_tls(context_, fd, [this](SSL* ssl) {
            std::string head;
            char chunk[4096];
            // Reads to the blank line that ends the request head, which may take several reads.
            // The request itself is not examined.
            while (head.find("\r\n\r\n") == std::string::npos) {
                const int got = SSL_read(ssl, chunk, sizeof chunk);
                // The client closed, failed or timed out before its head was complete: it gets no
                // answer and is not counted.
                if (got <= 0) return;
                head.append(chunk, static_cast<size_t>(got));
            }
            // Sends the answer exactly as given, so it has to contain its own status line and
            // headers.
            if (SSL_write(ssl, answer_.data(), static_cast<int>(answer_.size())) > 0) ++answered_;
        });
    });
}

TlsAnswerServer::~TlsAnswerServer() {
    stop_accepting(listen_fd_, acceptor_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

RawAnswerServer::RawAnswerServer(std::string answer) : answer_(std::move(answer)) {
    listen_fd_ = listen_on_loopback(port_);
    acceptor_ = accept_each(listen_fd_, [this](int fd) {
        std::string first;
        // Waits for the first bytes, whatever they are, then answers. A client that stays silent
        // gets the answer after five seconds, because receive_some() reports a timeout as success;
        // one that closes first gets none.
        if (receive_some(fd, first, 5000)) send_all(fd, answer_);
    });
}

RawAnswerServer::~RawAnswerServer() { stop_accepting(listen_fd_, acceptor_); }

}  // namespace tavrik::testpeer
