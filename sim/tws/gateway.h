#pragma once
// tavrik-sim's TWS API gateway: a local paper-trading stand-in for TWS / IB
// Gateway that speaks the socket protocol at server version 200 from the
// server's side. Managed accounts DU111 (paper) and U222 (live) by default;
// positions, account summary, P&L updates, open orders and order status,
// placing, changing (a placeOrder under a working order's id), filling and
// cancelling orders, brackets (staged with transmit 0, children held until
// their parent fills, one-cancels-other groups), symbol search and contract
// details, streaming quotes (reqMktData), position updates after fills to
// clients that follow the positions, all over a seeded price walk (limit
// orders fill when the market crosses them, market orders at once, stop
// orders become market orders when the price reaches them).
//
// Tests start it on port 0, read port() back and turn the knobs below; its
// request log is what they assert on.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/book/market.h"

namespace tavrik::sim {

struct TwsGatewayOptions {
    std::uint64_t seed = 1;  // the price walk's seed
    // How often the market moves and P&L updates go out; zero: only on step_market().
    std::chrono::milliseconds step_interval{1000};
    // Managed accounts in the order they are announced; "DU…" ones are paper.
    std::vector<std::string> accounts{"DU111", "U222"};
    // Highest version the gateway speaks; the hello answers min(client's max, this).
    int server_version = 200;
    bool answer_hello = true;      // false: accept the socket, then stay silent
    bool confirm_cancels = true;   // false: cancels get PendingCancel and nothing more
    bool fill_immediately = false; // resting limit orders fill at their limit at once
    bool seed_activity = false;    // start with a few filled orders and one working manual order
    std::int32_t first_order_id = 1;  // nextValidId for a client id that placed nothing yet
    // How often the ticks of running market-data requests go out (they also
    // go out after every market step); zero: only then.
    std::chrono::milliseconds quote_interval{250};
    // The account has no live market-data subscription: requests of type 3
    // or 4 get notice 10167 and delayed tick ids, requests of type 1 or 2
    // are refused with error 354.
    bool delayed_quotes = false;
    // How long a change of a working order is in process at TWS; another
    // change of that order meanwhile is refused with 2102. Zero: at once.
    std::chrono::milliseconds change_processing{0};
    // How long after a fill the position update of a client that follows
    // the positions (reqPositions) goes out, as TWS's own lag; the fill's
    // execution and order status go at once. Zero: right after them.
    std::chrono::milliseconds position_lag{0};
    // How long the answer to a symbol search (reqMatchingSymbols) is held
    // back: a late answer. Other requests are answered meanwhile.
    std::chrono::milliseconds symbol_search_delay{0};
    // The account may ask for historical bars; false: refused with error 162.
    bool historical_data = true;
    std::function<std::int64_t()> clock;  // epoch milliseconds; the system clock when empty
};

class GatewayCore;

class TwsGateway {
public:
    explicit TwsGateway(TwsGatewayOptions options = {});
    ~TwsGateway();
    TwsGateway(const TwsGateway&) = delete;
    TwsGateway& operator=(const TwsGateway&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free port). False, with
    // last_error(), when the port cannot be had. Once only.
    bool start(std::uint16_t port = 0);
    const std::string& last_error() const { return last_error_; }
    std::uint16_t port() const { return port_; }
    std::string address() const;  // "127.0.0.1:PORT"
    // Drops every connection and ends all threads. Safe to call twice.
    void stop();

    // Knobs; they apply from the next message on.
    void set_confirm_cancels(bool confirm);
    void set_fill_immediately(bool fill);
    void set_answer_hello(bool answer);
    void set_server_version(int version);
    void set_delayed_quotes(bool delayed);
    void set_historical_data(bool allowed);
    // Closes every client socket at once, as a TWS restart would.
    void drop_connections();
    // As TWS does when its link to IB comes back with the data lost: every
    // market-data request is dropped and each client gets error 1101.
    void lose_market_data();
    // As TWS does when it resets a book (317): clients empty it and get it anew.
    void reset_depth();
    // As TWS does when it halts a book (316): it stays silent until asked again.
    void halt_depth();

    // Moves the market `steps` times; order updates and P&L go out before it returns.
    void step_market(int steps = 1);
    // Puts a symbol's mid price there and fills what that crosses.
    bool set_price(const std::string& symbol, double mid);

    // Every message received from clients after the hello, as text with '|'
    // for each field terminator ("61|1|"), oldest first.
    std::vector<std::string> requests() const;
    void clear_requests();
    // Sessions past startApi that are still connected.
    std::size_t client_count() const;

    Market& market();

private:
    std::unique_ptr<GatewayCore> core_;
    std::string last_error_;
    std::uint16_t port_ = 0;
};

}  // namespace tavrik::sim
