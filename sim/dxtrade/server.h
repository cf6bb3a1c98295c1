#pragma once
// tavrik-sim's DXtrade platform on a loopback port: the login page, the REST
// endpoints and the Atmosphere push channel over plain HTTP and WebSocket or,
// given a certificate, over HTTPS and WSS, served by one I/O thread. Tests start it on port 0 and read port() back;
// its request log is what they assert on.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/book/market.h"
#include "sim/dxtrade/faults.h"
#include "sim/dxtrade/http_message.h"
#include "sim/dxtrade/platform.h"
#include "sim/tls/certificates.h"
#include "sim/dxtrade/order_record.h"

namespace tavrik::sim {

struct LoggedRequest : SimRequest {
    unsigned status = 0;  // what the server answered (101 for an accepted push channel)
};

struct DxTradeServerOptions {
    uint64_t seed = 1;  // the price walk's seed
    // How often the market moves; zero: only on step_market().
    std::chrono::milliseconds quote_interval{500};
    std::string username = "demo";
    std::string password = "demo";
    bool refuse_switch = false;  // answer account switches with 403
    bool require_csrf = true;
    bool seed_activity = true;  // start with the day's orders and positions
    // Every account keeps positions by effect (AccountSpec::hedging): an
    // opening sell on a long opens a short beside it. Netting otherwise.
    bool hedging = false;
    int64_t locate_offer_ttl_ms = 30000;
    std::vector<std::string> hard_to_borrow;  // symbols whose locates are rejected
    std::function<int64_t()> clock;  // epoch milliseconds; the system clock when empty
    size_t request_log_limit = 10000;  // oldest entries go first
    // How long the answer to an order request is held back (the order is
    // placed at once): a platform slow to answer. Other requests and the
    // push channel go on meanwhile.
    std::chrono::milliseconds order_answer_delay{0};
    // The same for the symbol search (/api/suggest): a late answer.
    std::chrono::milliseconds suggest_answer_delay{0};
    // Told of every request once it is answered, on the server's thread.
    std::function<void(const LoggedRequest&)> on_request;
    // Serve HTTPS and WSS with this certificate and key (base_url() then
    // begins with https://); plain HTTP without.
    std::optional<TlsIdentity> tls;
    // The soak's fault mode (off by default) and its record of the orders
    // pushed to clients (none: nothing kept).
    FaultOptions faults;
    std::shared_ptr<OrderRecord> record;
    // The slow platform (platform.h): positions this long after a push
    // channel opens (zero: at once), and switches not announced.
    std::chrono::milliseconds late_positions{0};
    bool announce_switch = true;
};

struct ServerCore;

class DxTradeServer {
public:
    explicit DxTradeServer(DxTradeServerOptions options = {});
    ~DxTradeServer();
    DxTradeServer(const DxTradeServer&) = delete;
    DxTradeServer& operator=(const DxTradeServer&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free port) and starts serving.
    // False, with last_error(), when the port cannot be had. Once only.
    bool start(uint16_t port = 0);
    const std::string& last_error() const { return last_error_; }
    uint16_t port() const { return port_; }
    std::string base_url() const;
    // Closes push channels with a close frame, drops connections, ends the
    // I/O thread. Safe to call twice; the destructor calls it.
    void stop();

    std::vector<LoggedRequest> requests() const;
    void clear_requests();
    size_t push_channel_count() const;

    // Moves the market `steps` times and delivers the resulting pushes
    // before returning.
    void step_market(int steps = 1);
    // Load on demand (Platform::push_quote_burst, push_order_day), handed
    // to the push channels before returning.
    void push_quote_burst(int64_t count, int per_frame = 100);
    void push_order_day(int64_t count, int per_message = 100);
    // Pushes `message` (an envelope's JSON text, malformed if need be) to
    // every open push channel.
    void push_message(const std::string& message);
    void set_refuse_switch(bool refuse);
    // How the next cancels are treated (platform.h); Normal by default.
    void set_cancel_handling(CancelHandling handling);
    void set_chain_offset(int64_t offset);  // see Platform::set_chain_offset
    // Answers every request to `path` (also "/" and "/client/connector")
    // with this status and body until cleared.
    void force_answer(const std::string& path, unsigned status, std::string body);
    void clear_forced_answers();
    // Ends every open push channel with a close frame.
    void close_push_channels();
    // Quiet: the market stands still and the fault plan injects nothing,
    // so what clients were told stops changing.
    void set_quiet(bool quiet);
    FaultCounts fault_counts() const;

    Market& market();

private:
    std::unique_ptr<ServerCore> core_;
    std::string last_error_;
    uint16_t port_ = 0;
};

}  // namespace tavrik::sim
