/*
 * Drives one Platform from accepted connections, market ticks and fault timers, all as handlers of
 * a single io_context. Changes to the platform queue pushes in its outbox; flush() then hands each
 * frame to its channel by id, on the I/O thread that owns the channel map. Callers on other
 * threads that need pushes delivered post their work to that thread and block until it is done.
 * start() creates the thread, and stop() posts shutdown(), which ends connections and timers so
 * that the I/O loop runs out of work and the thread can be joined.
 */
#include "sim/dxtrade/server.h"

#include <algorithm>
#include <cstdio>
#include <future>

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "sim/book/catalogue.h"
#include "sim/dxtrade/http_connection.h"
#include "sim/dxtrade/push_channel.h"
#include "sim/dxtrade/server_core.h"
#include "sim/tls/server_context.h"

namespace tavrik::sim {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

std::shared_ptr<Market> make_market(const DxTradeServerOptions& options) {
    auto setup = default_setup(options.seed);
    setup.locate_offer_ttl_ms = options.locate_offer_ttl_ms;
    for (auto& account : setup.accounts) account.hedging = options.hedging;
    // A symbol is borrowable unless the list names it: with only "ABC" listed, ABC gets false, and
    // any symbol the search does not find gets true. An empty list leaves every instrument
    // borrowable.
    for (auto& instrument : setup.instruments)
        instrument.borrowable = std::find(options.hard_to_borrow.begin(), options.hard_to_borrow.end(),
                                          instrument.symbol) == options.hard_to_borrow.end();
    // Read once, so the book and its seeded activity start from the same instant.
    const auto now = options.clock ? options.clock() : system_now_ms();
    Book book(std::move(setup), now);
    if (options.seed_activity) seed_activity(book, now);
    return std::make_shared<Market>(std::move(book));
}

// Values are passed by position, so their order must match PlatformOptions; two swapped bools
// would still compile.
PlatformOptions platform_options(const DxTradeServerOptions& o) {
    return PlatformOptions{o.username,  o.password, o.refuse_switch, o.require_csrf,
                           o.record,    o.late_positions, o.announce_switch};
}

}  // namespace

// Appends first and trims afterwards: with a limit of 2 and A, B held, adding C drops A. A limit
// of 0 keeps nothing.
void RequestLog::add(LoggedRequest entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    while (entries_.size() > limit_) entries_.pop_front();
}

// Returns a copy made under the lock, so the caller can walk it while the I/O thread goes on
// logging.
std::vector<LoggedRequest> RequestLog::snapshot() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

// Members are built in declaration order, so options is ready before the others read it. They must
// use the member, since the parameter has been moved from. The platform shares the Market that
// market() exposes.
ServerCore::ServerCore(DxTradeServerOptions o)
    : options(std::move(o)),
      market(make_market(options)),
      platform(market, platform_options(options), options.clock),
      log(options.request_log_limit),
      faults(options.faults) {}

SimResponse ServerCore::handle(const SimRequest& request) {
    auto answer = platform.handle(request);
    LoggedRequest entry;
    // Copies only the request part of the entry; the status is filled in separately.
    static_cast<SimRequest&>(entry) = request;
    entry.status = answer.status;
    if (options.on_request) options.on_request(entry);
    log.add(std::move(entry));
    // Pushes caused by this request reach their channels before its answer goes back to the
    // connection.
    flush();
    return answer;
}

// A refused upgrade is logged with the refusal's status, an accepted one with 101. Nothing is
// flushed here: the channel is not in the map until add_channel(), and flush() discards frames
// whose id it cannot find.
Platform::ChannelOpening ServerCore::open_channel(const SimRequest& upgrade) {
    auto opening = stopping ? Platform::ChannelOpening{false, 0, {}, error_response(503, "UNAVAILABLE", "Stopping")}
                            : platform.open_channel(upgrade);
    LoggedRequest entry;
    static_cast<SimRequest&>(entry) = upgrade;
    entry.status = opening.accepted ? 101 : opening.refusal.status;
    if (options.on_request) options.on_request(entry);
    log.add(std::move(entry));
    return opening;
}

void ServerCore::add_channel(const std::shared_ptr<PushChannel>& channel) {
    channels[channel->id()] = channel;
    // The map belongs to the I/O thread; this atomic copy of its size is what push_channel_count()
    // reads from elsewhere, so it must follow each insertion and removal.
    channel_count = channels.size();
    if (const auto late = platform.late_positions(); late.count() > 0) {
        std::erase_if(late_timers, [](const auto& weak) { return weak.expired(); });
        auto timer = std::make_shared<boost::asio::steady_timer>(io, late);
        late_timers.push_back(timer);
        // The handler owns the timer, and late_timers holds only a weak reference, so a timer goes
        // away once its handler has run. Capturing the id instead of the channel keeps a pending
        // timer from prolonging the channel's life.
        timer->async_wait([this, timer, id = channel->id()](boost::system::error_code ec) {
            if (ec || stopping) return;
            platform.push_late_positions(id);
            flush();
        });
    }
}

void ServerCore::channel_closed(uint64_t id) {
    platform.close_channel(id);
    channels.erase(id);
    channel_count = channels.size();
}

// Weak references let a finished connection be freed. Clearing out expired ones at each accept
// keeps the list from growing with the total number of connections served.
void ServerCore::track(const std::shared_ptr<Connection>& connection) {
    std::erase_if(connections, [](const auto& weak) { return weak.expired(); });
    connections.push_back(connection);
}

void ServerCore::flush() {
    for (auto& out : platform.take_outbox())
        if (const auto it = channels.find(out.channel); it != channels.end()) it->second->send(std::move(out.frame));
}

// Keeps one accept pending and starts the next from its handler. A failed accept is skipped
// without ending the loop.
void ServerCore::accept_next() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        // Closing the acceptor in shutdown() completes the pending accept; returning without a new
        // one lets the I/O loop run dry.
        if (stopping || !acceptor.is_open()) return;
        if (!ec) {
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            if (tls) {
                auto connection = std::make_shared<HttpConnection<TlsStream>>(TlsStream(std::move(socket), *tls), *this);
                track(connection);
                connection->start();
            } else {
                auto connection = std::make_shared<HttpConnection<PlainStream>>(PlainStream(std::move(socket)), *this);
                track(connection);
                connection->start();
            }
        }
        accept_next();
    });
}

// With an interval of zero or less no timer is started. Otherwise each tick arms the next after
// its own work, and a quiet tick skips the market step but keeps the timer going, so movement
// resumes when quiet ends.
void ServerCore::schedule_tick() {
    if (options.quote_interval.count() <= 0 || stopping) return;
    ticker.expires_after(options.quote_interval);
    ticker.async_wait([this](boost::system::error_code ec) {
        if (ec || stopping) return;
        if (!quiet) {
            platform.step_market();
            flush();
        }
        schedule_tick();
    });
}

void ServerCore::schedule_drop() {
    if (!faults.enabled() || stopping) return;
    drop_timer.expires_after(faults.next_drop_gap());
    drop_timer.async_wait([this](boost::system::error_code ec) {
        if (ec || stopping) return;
        if (!quiet && !channels.empty()) {
            // Drawn once per round, so all channels open at that moment end the same way.
            const bool abrupt = faults.next_drop_is_abrupt();
            const auto open = channels;  // ending a channel may call back into channel_closed
            for (auto& [id, channel] : open) abrupt ? channel->drop() : channel->close();
        }
        schedule_drop();
    });
}

void ServerCore::shutdown() {
    // Must come first: handlers woken by the cancellations below see it and return instead of
    // arming themselves again.
    stopping = true;
    boost::system::error_code ignored;
    acceptor.close(ignored);
    ticker.cancel();
    drop_timer.cancel();
    for (auto& weak : late_timers)
        if (auto timer = weak.lock()) timer->cancel();
    for (auto& weak : connections)
        if (auto c = weak.lock()) c->close();
    connections.clear();
    const auto open = channels;  // close() may call back into channel_closed
    for (auto& [id, channel] : open) channel->close();
}

DxTradeServer::DxTradeServer(DxTradeServerOptions options)
    : core_(std::make_unique<ServerCore>(std::move(options))) {}

// Destroying a std::thread that is still joinable terminates the process, so the thread is joined
// before core_ goes.
DxTradeServer::~DxTradeServer() {
    stop();
}

bool DxTradeServer::start(uint16_t port) {
    // After stop() the thread is no longer joinable but stopping stays set, so a restart is
    // refused too. A failed start sets neither, so another port can be tried.
    if (core_->thread.joinable() || core_->stopping) {
        last_error_ = "The server was started before";
        return false;
    }
    if (core_->options.tls) {
        std::string error;
        core_->tls = make_server_context(*core_->options.tls, error);
        if (!core_->tls) {
            last_error_ = "Cannot serve TLS: " + error;
            return false;
        }
    }
    auto& acceptor = core_->acceptor;
    boost::system::error_code ec;
    const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
    acceptor.open(endpoint.protocol(), ec);
    // Each step runs only if the previous one succeeded, so ec still holds the first failure when
    // the message is built. The close() after it overwrites ec.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        last_error_ = fmt::format("Cannot listen on 127.0.0.1:{}: {}", port, ec.message());
        acceptor.close(ec);
        return false;
    }
    port_ = acceptor.local_endpoint().port();
    // Queued before the thread exists: run() returns at once when it has no work, and until then
    // this thread may touch the core freely.
    core_->accept_next();
    core_->schedule_tick();
    core_->schedule_drop();
    core_->thread = std::thread([core = core_.get()] {
        for (;;) {
            try {
                // Returns normally when work runs out or the context is stopped. After an
                // exception, Asio allows run() to be called again without a restart.
                core->io.run();
                return;
            } catch (const std::exception& e) {
                // A handler that throws loses its own request, not the server.
                std::fprintf(stderr, "[sim] dxtrade server: %s\n", e.what());
            }
        }
    });
    return true;
}

std::string DxTradeServer::base_url() const {
    return fmt::format("{}://127.0.0.1:{}", core_->tls ? "https" : "http", port_);
}

void DxTradeServer::stop() {
    if (!core_->thread.joinable()) return;
    net::post(core_->io, [core = core_.get()] { core->shutdown(); });
    // The I/O thread ends once the last connection is gone; a peer that
    // never answers a close frame is not waited for beyond the deadline.
    auto ended = std::async(std::launch::async, [core = core_.get()] { core->thread.join(); });
    if (ended.wait_for(std::chrono::seconds(3)) != std::future_status::ready) core_->io.stop();
    ended.wait();
}

std::vector<LoggedRequest> DxTradeServer::requests() const {
    return core_->log.snapshot();
}

void DxTradeServer::clear_requests() {
    core_->log.clear();
}

size_t DxTradeServer::push_channel_count() const {
    return core_->channel_count;
}

// Flushes after each step, so one step's pushes are handed over before the next move. Must not be
// called from the I/O thread, as in on_request: it would wait for a handler that cannot run until
// it returns.
void DxTradeServer::step_market(int steps) {
    if (!core_->thread.joinable() || core_->stopping) {
        for (int i = 0; i < steps; ++i) core_->platform.step_market();
        (void)core_->platform.take_outbox();
        return;
    }
    std::promise<void> done;
    net::post(core_->io, [&, core = core_.get()] {
        for (int i = 0; i < steps; ++i) {
            core->platform.step_market();
            core->flush();
        }
        done.set_value();
    });
    done.get_future().wait();
}

namespace {

// Runs `work` on the I/O thread and delivers the pushes it queued before
// returning; without a running thread the pushes are dropped.
template <typename Work>
void on_io_thread(ServerCore& core, Work work) {
    if (!core.thread.joinable() || core.stopping) {
        work(core);
        (void)core.platform.take_outbox();
        return;
    }
    std::promise<void> done;
    // Capturing locals by reference works because the caller blocks below until set_value(), which
    // comes after the flush. The rule against calling from the I/O thread applies here too.
    net::post(core.io, [&] {
        work(core);
        core.flush();
        done.set_value();
    });
    done.get_future().wait();
}

}  // namespace

void DxTradeServer::push_quote_burst(int64_t count, int per_frame) {
    on_io_thread(*core_, [&](ServerCore& core) { core.platform.push_quote_burst(count, per_frame); });
}

void DxTradeServer::push_order_day(int64_t count, int per_message) {
    on_io_thread(*core_, [&](ServerCore& core) { core.platform.push_order_day(count, per_message); });
}

void DxTradeServer::push_message(const std::string& message) {
    on_io_thread(*core_, [&](ServerCore& core) { core.platform.push_message(message); });
}

void DxTradeServer::set_refuse_switch(bool refuse) {
    core_->platform.set_refuse_switch(refuse);
}

void DxTradeServer::set_cancel_handling(CancelHandling handling) {
    core_->platform.set_cancel_handling(handling);
}

void DxTradeServer::set_chain_offset(int64_t offset) { core_->platform.set_chain_offset(offset); }

void DxTradeServer::force_answer(const std::string& path, unsigned status, std::string body) {
    core_->platform.force_answer(path, status, std::move(body));
}

void DxTradeServer::clear_forced_answers() {
    core_->platform.clear_forced_answers();
}

// Returns once close() has been called on each channel, without waiting for the peers. The loop
// walks a copy because closing may erase from the map.
void DxTradeServer::close_push_channels() {
    if (!core_->thread.joinable()) return;
    std::promise<void> done;
    net::post(core_->io, [&, core = core_.get()] {
        const auto open = core->channels;
        for (auto& [id, channel] : open) channel->close();
        done.set_value();
    });
    done.get_future().wait();
}

// The tick and drop timers check the flag when they fire, and the plan is paused separately.
// step_market() and the push methods do not check it, so they still send.
void DxTradeServer::set_quiet(bool quiet) {
    core_->quiet = quiet;
    core_->faults.set_paused(quiet);
}

FaultCounts DxTradeServer::fault_counts() const {
    return core_->faults.counts();
}

Market& DxTradeServer::market() {
    return *core_->market;
}

}  // namespace tavrik::sim
