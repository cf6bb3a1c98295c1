// Session life: connect, handshake, the reader thread, sending, and the end.

#include "core/ibkr/tws/session.h"

#include "core/ibkr/tws/field_writer.h"
#include "core/ibkr/tws/outgoing.h"

namespace tavrik::tws {
namespace {

using Clock = std::chrono::steady_clock;

// Expects a version already found to differ from kServerVersion. The negative test must come
// first, since a negative number would also pass the "too old" test: -1 reports a redirect, 199 an
// old server, 201 falls through to the last message.
std::string version_error(int version) {
    if (version < 0) {
        return "TWS/IB Gateway answered with a redirect (server version " + std::to_string(version) +
               "); redirects are not followed";
    }
    if (version < kServerVersion) {
        return "TWS/IB Gateway server version " + std::to_string(version) +
               " is too old; server version 200 (build 10.37 or later) is required";
    }
    return "TWS/IB Gateway answered server version " + std::to_string(version) +
           ", but this client speaks only server version 200 (build 10.37 or later)";
}

// Clamped at zero because a negative wait is what reader_loop passes when it has no deadline. The
// cast drops fractions, so 0.4 ms remaining also gives 0.
std::chrono::milliseconds left(Clock::time_point deadline) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return ms.count() < 0 ? std::chrono::milliseconds(0) : ms;
}

}  // namespace

// Members initialise in declaration order, and options_ is declared before frames_, so the frame
// limit is read from the member, not from the moved-from parameter.
Session::Session(Socket socket, std::int32_t client_id, ConnectOptions options)
    : socket_(std::move(socket)), client_id_(client_id), options_(std::move(options)),
      frames_(options_.max_frame_bytes) {}

Session::~Session() { close(); }

Result<std::shared_ptr<Session>> Session::open(const std::string& host, std::uint16_t port,
                                               std::int32_t client_id, ConnectOptions options) {
    auto socket = Socket::connect(host, port, options.connect_timeout);
    if (!socket) return socket.error();
    // One deadline covers both the hello and await_ready, and it starts after the TCP connect, so
    // open() can take up to connect_timeout plus handshake_timeout. It must be computed before
    // options is moved into the session.
    auto deadline = Clock::now() + options.handshake_timeout;
    auto session = std::make_shared<Session>(std::move(*socket), client_id, std::move(options));
    if (auto sent = session->socket_.write_all(client_hello()); !sent) {
        return Error{ErrorCode::HandshakeFailed, "connection reset by TWS/Gateway before the hello: " + sent.error().message};
    }
    if (auto hello = session->read_server_hello(deadline); !hello) return hello.error();
    auto start = encode_start_api(client_id);
    if (!start) return start.error();
    if (auto sent = session->socket_.write_all(frame(*start)); !sent) {
        return Error{ErrorCode::HandshakeFailed, "connection reset by TWS/Gateway at startApi: " + sent.error().message};
    }
    // Until here this thread alone uses frames_; from here on only the reader does. Bytes that
    // arrived behind the hello stay in frames_ and are the first thing the reader decodes.
    session->start_reader();
    if (auto ready = session->await_ready(deadline); !ready) {
        session->close();
        return ready.error();
    }
    return session;
}

Status Session::read_server_hello(Clock::time_point deadline) {
    char buffer[4096];
    for (;;) {
        auto frame = frames_.next();
        if (!frame) return Error{ErrorCode::HandshakeFailed, "bad server hello: " + frame.error().message};
        if (*frame) {
            // Frames other than the two-field hello are skipped while waiting for it.
            auto hello = decode_server_hello(**frame);
            if (!hello) continue;
            if (hello->version != kServerVersion) {
                return Error{ErrorCode::VersionMismatch, version_error(hello->version)};
            }
            // Written before the reader thread exists and before open() hands the session out,
            // which is why the getters for these two need no lock.
            server_version_ = hello->version;
            connection_time_ = hello->connection_time;
            return {};
        }
        // Reached only when frames_ holds no complete frame. Each pass waits only for the time
        // still left, so a hello arriving in pieces cannot stretch the deadline.
        auto n = socket_.read_some(buffer, sizeof buffer, left(deadline));
        if (!n && n.error().code == ErrorCode::Timeout) {
            return Error{ErrorCode::HandshakeFailed,
                         "no server hello from TWS/Gateway within " +
                             std::to_string(options_.handshake_timeout.count()) +
                             " ms (is it asking whether to accept the connection?)"};
        }
        // Timeouts were handled above, so this is a socket error or a read of 0 bytes, meaning the
        // peer closed the connection.
        if (!n || *n == 0) {
            return Error{ErrorCode::HandshakeFailed,
                         "connection reset by TWS/Gateway before the server hello (API connections off, "
                         "host not trusted, or too many clients)"};
        }
        frames_.append(std::string_view(buffer, *n));
    }
}

Status Session::await_ready(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The result of the wait is ignored: the checks below read the state again under the same
    // lock, and reaching the last one means the deadline passed.
    changed_.wait_until(lock, deadline, [&] {
        return (have_next_id_ && have_accounts_) || handshake_error_ || !open_;
    });
    if (handshake_error_) return *handshake_error_;
    if (have_next_id_ && have_accounts_) {
        ready_ = true;
        return {};
    }
    if (!open_) {
        std::string why = end_error_ ? end_error_->message : "closed";
        // A malformed message keeps its own code, because the hint about the client id would
        // mislead there.
        if (end_error_ && end_error_->code == ErrorCode::Protocol) return Error{ErrorCode::Protocol, why};
        return Error{ErrorCode::HandshakeFailed,
                     "connection reset by TWS/Gateway after startApi (client id " + std::to_string(client_id_) +
                         " may already be in use): " + why};
    }
    std::string missing = !have_next_id_ && !have_accounts_ ? "nextValidId and managedAccounts"
                          : !have_next_id_                  ? "nextValidId"
                                                            : "managedAccounts";
    return Error{ErrorCode::HandshakeFailed, "TWS/Gateway did not send " + missing + " within " +
                                                 std::to_string(options_.handshake_timeout.count()) + " ms"};
}

void Session::start_reader() {
    reader_ = std::thread([this] { reader_loop(); });
}

void Session::reader_loop() {
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        // Frames already buffered (some may have come with the hello) go first.
        for (;;) {
            auto frame = frames_.next();
            if (!frame) {
                log("[tws] " + frame.error().message + "; closing the session");
                end(frame.error());
                return;
            }
            if (!*frame) break;
            auto message = decode_message(**frame);
            if (!message) {
                log("[tws] " + message.error().message + "; closing the session");
                end(message.error());
                return;
            }
            route(std::move(*message));
        }
        // Waits without a deadline; close() relies on its socket shutdown to end this wait so that
        // it can join the thread.
        auto n = socket_.read_some(buffer.data(), buffer.size(), std::chrono::milliseconds(-1));
        if (!n) {
            end(n.error());
            return;
        }
        if (*n == 0) {
            end(Error{ErrorCode::Disconnected, "TWS closed the connection"});
            return;
        }
        frames_.append(std::string_view(buffer.data(), *n));
    }
}

// The first caller wins: open_ turns false once, and later calls return without touching
// end_error_ or the queues.
void Session::end(const Error& error) {
    std::vector<std::function<void()>> finishers;
    {
        std::lock_guard lock(mutex_);
        if (!open_) return;
        open_ = false;
        // Once close() has begun, the socket error it provokes in the reader is replaced by a
        // plain disconnect.
        Error reason = closing_ ? Error{ErrorCode::Disconnected, "disconnected from TWS"} : error;
        end_error_ = reason;
        auto add = [&](auto queue) {
            // The closure holds its own shared_ptr, so the queue outlives the resets below, and
            // finish() runs only after mutex_ is released.
            if (queue) finishers.push_back([queue, reason] { queue->finish(reason); });
        };
        add(order_stream_);
        add(positions_);
        add(position_stream_);
        add(open_orders_);
        for (auto& [id, request] : requests_) std::visit(add, request);
        for (auto& [id, watch] : order_watches_) add(watch.queue);
        order_stream_.reset();
        positions_.reset();
        position_stream_.reset();
        open_orders_.reset();
        requests_.clear();
        order_watches_.clear();
    }
    changed_.notify_all();
    for (auto& finish : finishers) finish();
    // Stop the traffic at once; the descriptor itself is closed by close().
    socket_.shutdown();
}

// A second caller blocks on close_mutex_ until the first has finished, then returns at closed_.
void Session::close() {
    std::lock_guard close_lock(close_mutex_);
    if (closed_) return;
    closed_ = true;
    {
        std::lock_guard lock(mutex_);
        // Set before the shutdown, so that the reader, woken by it, already sees the end as
        // intended.
        closing_ = true;
    }
    socket_.shutdown();
    if (reader_.joinable()) {
        // A thread cannot join itself; std::thread::join would throw.
        if (reader_.get_id() == std::this_thread::get_id()) {
            reader_.detach();
        } else {
            reader_.join();
        }
    }
    // Does the work when no reader ever ran, as after a failed hello; otherwise the reader has
    // usually ended the session already and this returns at once.
    end(Error{ErrorCode::Disconnected, "disconnected from TWS"});
    // Waits for a write in progress, so the descriptor is not closed underneath it.
    std::lock_guard write_lock(write_mutex_);
    socket_.close();
}

bool Session::is_open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::vector<std::string> Session::accounts() const {
    std::lock_guard lock(mutex_);
    return accounts_;
}

Status Session::send(std::string_view payload) {
    std::string bytes = frame(payload);
    std::lock_guard write_lock(write_mutex_);
    // Checked under write_mutex_, since the session may end while a writer waits its turn.
    // is_open() takes mutex_ here, so the lock order is write_mutex_ then mutex_; taking them the
    // other way round could deadlock.
    if (!is_open() || !socket_.is_open()) return Error{ErrorCode::Disconnected, "not connected to TWS"};
    return socket_.write_all(bytes);
}

void Session::send_quietly(std::string_view payload) {
    // Skips an already ended session without a log line; one that ends between this check and the
    // write is still logged.
    if (!is_open()) return;
    if (auto sent = send(payload); !sent) log("[tws] " + sent.error().message);
}

// Called from the reader and from sending threads with no lock of its own, so the callback must
// cope with concurrent calls.
void Session::log(const std::string& line) const {
    if (options_.log) options_.log(line);
}

}  // namespace tavrik::tws
