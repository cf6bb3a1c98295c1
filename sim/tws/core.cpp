// Gateway life: the book, the listening socket, one thread per client
// connection, the market ticker, and stopping.

#include "sim/tws/core.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "sim/book/catalogue.h"
#include "sim/tws/wire.h"

namespace tavrik::sim {
namespace {

std::int64_t system_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Starts from the default setup for the seed and replaces only its accounts, keeping the default
// instruments and adding one. An id that begins with DU becomes a paper account with 100000,
// another id a live one with 5000.
BookSetup gateway_setup(const TwsGatewayOptions& options) {
    BookSetup setup = default_setup(options.seed);
    setup.accounts.clear();
    for (const auto& id : options.accounts) {
        AccountSpec account;
        account.id = id;
        account.code = id;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: DU12 is paper, XDU1 is not.
        account.paper = id.rfind("DU", 0) == 0;
        account.balance = account.paper ? 100000.0 : 5000.0;
        setup.accounts.push_back(account);
    }
    // A stock whose orders move in nickels while its quotes print in cents,
    // as TWS's market-data tick and order tick can differ.
    InstrumentSpec nickel;
    nickel.id = 1101;
    nickel.symbol = "NICK";
    nickel.description = "Nickel Tick Holdings";
    nickel.exchange = "NYSE";
    nickel.start_price = 42.50;
    nickel.tick = 0.05;
    setup.instruments.push_back(nickel);
    return setup;
}

// Each field is followed by a bar, the last one too: the fields 71 and 2 are logged as 71|2|.
std::string readable(const std::vector<std::string>& fields) {
    std::string out;
    for (const auto& f : fields) out += f + "|";
    return out;
}

// "v100..200" (optionally followed by " +options") → the highest version offered.
std::optional<int> offered_version(std::string_view text) {
    // Traced for "v100..200 +x": the v goes, the cut at the space leaves "100..200", and the part
    // after the dots reads as 200. Without dots the whole text is the version, so "v176" gives
    // 176.
    if (text.empty() || text.front() != 'v') return std::nullopt;
    text.remove_prefix(1);
    text = text.substr(0, text.find(' '));
    auto dots = text.find("..");
    auto max = twsgw::read_int(dots == std::string_view::npos ? text : text.substr(dots + 2));
    if (!max) return std::nullopt;
    return static_cast<int>(*max);
}

}  // namespace

// options_ is declared before market_ in the class and so is initialised first; the market's setup
// and start time read it here. Swapping the two declarations would make them read an unbuilt
// object.
GatewayCore::GatewayCore(TwsGatewayOptions options)
    : options_(std::move(options)), market_(Book(gateway_setup(options_), options_.clock ? options_.clock() : system_now_ms())) {
    if (options_.seed_activity) {
        std::lock_guard lock(mutex_);
        seed_activity();
    }
}

GatewayCore::~GatewayCore() { stop(); }

std::int64_t GatewayCore::now_ms() const { return options_.clock ? options_.clock() : system_now_ms(); }

// Port 0 lets the kernel choose, and bound tells the port in use. The threads start last, once the
// socket listens, so a failure leaves none running and listen_fd_ at -1. The ticker, quote and lag
// threads run only when their interval is above zero.
bool GatewayCore::listen(std::uint16_t port, std::string& error, std::uint16_t& bound) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0) {
        // The text is built before close(), which may change errno.
        error = fmt::format("cannot listen on 127.0.0.1:{}: {}", port, std::strerror(errno));
        if (listen_fd_ >= 0) ::close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    bound = ntohs(addr.sin_port);
    accept_thread_ = std::thread([this] { accept_loop(); });
    if (options_.step_interval.count() > 0) ticker_thread_ = std::thread([this] { ticker_loop(); });
    if (options_.quote_interval.count() > 0) quote_thread_ = std::thread([this] { quote_loop(); });
    if (options_.position_lag.count() > 0) lag_thread_ = std::thread([this] { lag_loop(); });
    return true;
}

// Call it without mutex_ held and not from one of the gateway's own threads: the threads joined
// here need the mutex to finish.
void GatewayCore::stop() {
    {
        std::lock_guard lock(mutex_);
        // A repeated call ends here, so the destructor can follow an explicit stop().
        if (stopping_) return;
        stopping_ = true;
        // Shutting down wakes a blocked recv() but keeps the descriptor; serve() closes it.
        // Closing here could hand the same number to another socket while serve() still reads from
        // it.
        for (auto& c : connections_) ::shutdown(c->fd, SHUT_RDWR);
    }
    // The ticker, quote and lag loops and the late answers all sleep on this one condition
    // variable.
    ticker_wake_.notify_all();
    // This wakes accept4(). The descriptor is closed only after the accept thread is joined, so
    // its number cannot be reused under that call.
    if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
    if (accept_thread_.joinable()) accept_thread_.join();
    if (ticker_thread_.joinable()) ticker_thread_.join();
    if (quote_thread_.joinable()) quote_thread_.join();
    if (lag_thread_.joinable()) lag_thread_.join();
    for (auto& t : late_answers_) t.join();
    late_answers_.clear();
    // No new connection threads can start now; wait for the running ones.
    for (auto& t : connection_threads_) t.join();
    connection_threads_.clear();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
}

void GatewayCore::accept_loop() {
    for (;;) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // Taken after accept4() returns, so waiting for a client blocks nobody. As stop() sets
        // stopping_ under the same mutex, a new socket is either in connections_ before stop()
        // walks the list or is closed here.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Two seconds, zero microseconds. send() writes with mutex_ held, so a blocked write holds
        // up the other clients and the ticker too.
        timeval send_timeout{2, 0};  // a client that stops reading cannot hold the gateway
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
        // Shared by the list, the serving thread and late answers, so the object can outlive its
        // socket.
        auto connection = std::make_shared<GatewayConnection>();
        connection->fd = fd;
        connections_.push_back(connection);
        connection_threads_.emplace_back([this, connection] { serve(connection); });
    }
}

void GatewayCore::ticker_loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // The wait releases the mutex while it sleeps. It returns true only when stopping; a
        // timeout returns false and leads to a step. The interval counts from the end of the
        // previous step.
        if (ticker_wake_.wait_for(lock, options_.step_interval, [&] { return stopping_; })) break;
        step_locked();
    }
}

// Sends quotes again on its own interval, without moving the market.
void GatewayCore::quote_loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (ticker_wake_.wait_for(lock, options_.quote_interval, [&] { return stopping_; })) break;
        send_quotes();
    }
}

void GatewayCore::lag_loop() {
    std::unique_lock lock(mutex_);
    // Wakes at least every 10 ms to look for due updates: a lag of 500 ms is polled every 10 ms, a
    // lag of 4 ms every 4 ms.
    const auto period = std::min(options_.position_lag, std::chrono::milliseconds(10));
    while (!stopping_) {
        if (ticker_wake_.wait_for(lock, period, [&] { return stopping_; })) break;
        send_due_positions();
    }
}

void GatewayCore::serve(std::shared_ptr<GatewayConnection> connection) {
    twsgw::FrameCutter cutter;
    std::string error;
    if (greet(*connection, cutter, error)) {
        char buffer[65536];
        for (;;) {
            // Complete frames are handled before the next recv(), because greet() may have read
            // requests along with the hello and left them in the cutter.
            while (auto payload = cutter.next()) {
                auto fields = twsgw::split_fields(*payload);
                // Held for one message at a time and not during recv(). The request is logged
                // before dispatch, so ignored ones appear in the log as well.
                std::lock_guard lock(mutex_);
                request_log_.push_back(readable(fields));
                dispatch(*connection, fields);
            }
            if (cutter.oversized()) break;
            ssize_t n = ::recv(connection->fd, buffer, sizeof buffer, 0);
            // Zero means the peer closed or that stop(), send() or drop_connections() shut the
            // socket down.
            if (n <= 0) break;
            cutter.append(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    }
    std::lock_guard lock(mutex_);
    // Removal and close happen under one lock, so nobody walking connections_ meets a closed
    // descriptor. A late answer still holding the object finds fd at -1, and send() returns.
    std::erase(connections_, connection);
    ::close(connection->fd);
    connection->fd = -1;
}

// Expects four raw bytes, then a framed version range, and reads on until both are there, however
// the bytes are split. The caller's cutter keeps whatever follows.
bool GatewayCore::greet(GatewayConnection& connection, twsgw::FrameCutter& cutter, std::string& error) {
    char buffer[4096];
    std::optional<std::string> prefix;
    std::optional<std::string> range;
    while (!range) {
        if (!prefix) prefix = cutter.take_raw(4);
        // The length is given because the literal holds a NUL; without it the string would end
        // after three characters.
        if (prefix && *prefix != std::string("API\0", 4)) return false;
        if (prefix) range = cutter.next();
        if (range || cutter.oversized()) break;
        ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        cutter.append(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    auto offered = range ? offered_version(*range) : std::nullopt;
    if (!offered) return false;
    std::lock_guard lock(mutex_);
    if (!options_.answer_hello) {
        // Like TWS showing its "accept incoming connection?" prompt: nothing comes back.
        connection.mute = true;
        // True keeps the socket open: serve() goes on reading and logging while dispatch() ignores
        // the requests.
        return true;
    }
    // The lower of the two wins: an offer up to 187 against a server at 200 answers 187, and the
    // connection is then muted.
    int version = std::min(*offered, options_.server_version);
    std::time_t seconds = static_cast<std::time_t>(now_ms() / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char when[32];
    std::strftime(when, sizeof when, "%Y%m%d %H:%M:%S UTC", &utc);
    send(connection, twsgw::Fields().num(version).text(when).payload());
    // An older version would need the older layouts; such a client gives up anyway.
    connection.mute = version != 200;
    return true;
}

// An empty message or unreadable id is answered with error 320 even on a muted connection, since
// that check comes first. An id without a handler is ignored silently.
void GatewayCore::dispatch(GatewayConnection& connection, const Fields& fields) {
    if (fields.empty()) return malformed(connection, -1);
    auto id = twsgw::read_int(fields[0]);
    if (!id) return malformed(connection, -1);
    if (connection.mute) return;
    if (!connection.started && *id != 71) return;  // nothing counts before startApi
    auto it = handlers().find(static_cast<int>(*id));
    if (it != handlers().end()) (this->*(it->second))(connection, fields);
}

// Loops because a socket may take only part of the bytes. On failure or timeout a frame may be
// half written, so the stream cannot go on; shutting it down makes recv() in serve() return, and
// that thread cleans up.
void GatewayCore::send(GatewayConnection& connection, const std::string& payload) {
    if (connection.fd < 0) return;
    std::string bytes = twsgw::frame(payload);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE, which
        // would end the process.
        ssize_t n = ::send(connection.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::shutdown(connection.fd, SHUT_RDWR);
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// Looks up the shared pointer behind the reference so that the waiting thread keeps the connection
// alive. A connection no longer in the list gets no answer.
void GatewayCore::send_late(GatewayConnection& connection, std::string payload, std::chrono::milliseconds delay) {
    std::shared_ptr<GatewayConnection> held;
    for (auto& c : connections_) {
        if (c.get() == &connection) held = c;
    }
    if (!held) return;
    late_answers_.emplace_back([this, held = std::move(held), payload = std::move(payload), delay] {
        std::unique_lock lock(mutex_);
        if (ticker_wake_.wait_for(lock, delay, [&] { return stopping_; })) return;
        send(*held, payload);
    });
}

// Connections sharing a client id each get the message; with none started under that id it is
// dropped.
void GatewayCore::send_to_client(std::int32_t client_id, const std::string& payload) {
    for (auto& c : connections_) {
        if (c->started && c->client_id == client_id) send(*c, payload);
    }
}

void GatewayCore::malformed(GatewayConnection& connection, std::int32_t id) {
    send(connection, twsgw::error_message(id, 320, "Server error when reading an API client request.", now_ms()));
}

// The setters lock because running threads read options_ under the mutex.
void GatewayCore::set_confirm_cancels(bool v) {
    std::lock_guard lock(mutex_);
    options_.confirm_cancels = v;
}

void GatewayCore::set_fill_immediately(bool v) {
    std::lock_guard lock(mutex_);
    options_.fill_immediately = v;
}

// greet() reads this and the server version once per connection, so a change affects only hellos
// still to come.
void GatewayCore::set_answer_hello(bool v) {
    std::lock_guard lock(mutex_);
    options_.answer_hello = v;
}

void GatewayCore::set_historical_data(bool v) {
    std::lock_guard lock(mutex_);
    options_.historical_data = v;
}

void GatewayCore::set_delayed_quotes(bool v) {
    std::lock_guard lock(mutex_);
    options_.delayed_quotes = v;
}

void GatewayCore::set_server_version(int v) {
    std::lock_guard lock(mutex_);
    options_.server_version = v;
}

// Only shuts the sockets down; each serving thread then removes its own connection, so
// client_count() may lag briefly.
void GatewayCore::drop_connections() {
    std::lock_guard lock(mutex_);
    for (auto& c : connections_) ::shutdown(c->fd, SHUT_RDWR);
}

void GatewayCore::step_market(int steps) {
    // One lock spans all the steps, so no request is handled between two of them.
    std::lock_guard lock(mutex_);
    for (int i = 0; i < steps; ++i) step_locked();
}

// Needs mutex_ held. The book moves first, so that the bars, order reports, profit figures, quotes
// and depth sent after it reflect the new prices.
void GatewayCore::step_locked() {
    std::int64_t now = now_ms();
    market_.with([&](Book& book) { book.step(now); });
    record_minute_bars(now);
    report_orders();
    for (auto& c : connections_) {
        for (const auto& [req_id, account] : c->pnl) send_pnl(*c, req_id, account);
    }
    send_quotes();
    send_tape_and_depth();
}

// Unlike a step, this records no minute bar and does not itself send quotes or profit figures. An
// unknown symbol returns false and sends nothing.
bool GatewayCore::set_price(const std::string& symbol, double mid) {
    std::lock_guard lock(mutex_);
    std::int64_t now = now_ms();
    bool known = market_.with([&](Book& book) { return book.set_mid(symbol, mid, now); });
    if (known) {
        report_orders();
        send_tape_and_depth();
    }
    return known;
}

std::vector<std::string> GatewayCore::requests() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can read it while requests keep arriving.
    return request_log_;
}

void GatewayCore::clear_requests() {
    std::lock_guard lock(mutex_);
    request_log_.clear();
}

std::size_t GatewayCore::client_count() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // Counts a connection only once startApi has arrived, not from the hello.
    for (const auto& c : connections_) n += c->started ? 1 : 0;
    return n;
}

}  // namespace tavrik::sim
