#pragma once
// Inside DxTradeServer: the I/O context and what lives on its thread. Every
// member below the mutex-guarded log is touched only from the I/O thread.

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "sim/dxtrade/platform.h"
#include "sim/dxtrade/server.h"

namespace tavrik::sim {

class Connection;
class PushChannel;

class RequestLog {
public:
    explicit RequestLog(size_t limit) : limit_(limit) {}
    void add(LoggedRequest entry);
    std::vector<LoggedRequest> snapshot() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<LoggedRequest> entries_;
    size_t limit_;
};

struct ServerCore {
    explicit ServerCore(DxTradeServerOptions options);

    // Called by connections on the I/O thread.
    SimResponse handle(const SimRequest& request);
    Platform::ChannelOpening open_channel(const SimRequest& upgrade);
    void add_channel(const std::shared_ptr<PushChannel>& channel);
    void channel_closed(uint64_t id);
    void track(const std::shared_ptr<Connection>& connection);
    // Hands the platform's queued pushes to their channels.
    void flush();

    void accept_next();
    void schedule_tick();
    // Ends the push channels at the fault plan's gaps.
    void schedule_drop();
    void shutdown();

    DxTradeServerOptions options;
    // Set when the platform serves HTTPS and WSS; outlives every stream of
    // the I/O context below.
    std::unique_ptr<boost::asio::ssl::context> tls;
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor{io};
    boost::asio::steady_timer ticker{io};
    boost::asio::steady_timer drop_timer{io};
    std::thread thread;
    std::shared_ptr<Market> market;
    Platform platform;
    RequestLog log;
    FaultPlan faults;
    std::atomic<bool> quiet{false};
    std::atomic<size_t> channel_count{0};

    std::atomic<bool> stopping{false};
    std::map<uint64_t, std::shared_ptr<PushChannel>> channels;
    std::vector<std::weak_ptr<Connection>> connections;
    // Pending pushes of late positions; cancelled on shutdown.
    std::vector<std::weak_ptr<boost::asio::steady_timer>> late_timers;
};

}  // namespace tavrik::sim
