#pragma once
// The inside of the TWS gateway: connections, tracked orders, subscriptions.
// One mutex guards all of it and every socket write, so that the messages of
// one client always leave in the order they were produced.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/book/market.h"
#include "sim/tws/history.h"
#include "sim/tws/gateway.h"
#include "sim/tws/messages.h"
#include "sim/tws/wire.h"

namespace tavrik::sim {

// A running reqMktData of one connection.
struct QuoteRequest {
    std::string symbol;
    bool delayed = false;  // sent with the delayed tick ids
};

// A running reqTickByTickData of one connection.
struct TapeRequest {
    std::string symbol;
};

// A running reqMktDepth: the rows the client holds, as last sent.
struct DepthLevel {
    double price = 0;
    std::int64_t size = 0;
    std::string venue;
    bool operator==(const DepthLevel&) const = default;
};
struct DepthRequest {
    std::string symbol;
    int rows = 10;
    bool smart = false;
    bool halted = false;  // 316 sent: silent until cancelled
    std::int64_t moves = 0;  // how often the book was sent: what moves its sizes and depth
    std::vector<DepthLevel> bids;
    std::vector<DepthLevel> asks;
};

struct GatewayConnection {
    int fd = -1;
    bool started = false;  // startApi received
    bool mute = false;     // hello withheld or refused: requests are ignored
    std::int32_t client_id = 0;
    std::map<std::int32_t, std::string> pnl;  // request id → account
    std::set<std::int32_t> summaries;         // open account-summary requests
    std::int32_t market_data_type = 1;        // as set by reqMarketDataType
    std::map<std::int32_t, QuoteRequest> quotes;  // running market-data requests by id
    bool positions_followed = false;  // reqPositions until cancelPositions
    std::map<std::int32_t, TapeRequest> tapes;    // running tick-by-tick requests by id
    std::map<std::int32_t, DepthRequest> depths;  // running depth requests by id
};

// A position update a fill set off, waiting for its time (position_lag).
struct PositionChange {
    std::int64_t due_ms = 0;
    std::string account;
    std::string symbol;
};

// Where an order is while the gateway, not the book, holds it, as TWS holds
// the parts of a bracket and the stops it watches.
enum class Hold {
    None,           // in the book (book_id), or about to be
    Staged,         // sent with transmit 0: kept, not reported, until a later order transmits it
    AwaitsParent,   // a child: PreSubmitted until its parent fills
    StopArmed,      // a stop: Submitted; a market order goes to the book when the price reaches it
    Cancelled,      // cancelled before it reached the book
};

struct TrackedOrder {
    twsgw::OrderView view;
    std::int64_t book_id = 0;  // 0 while the gateway holds it
    OrderRequest request;      // what goes to the book on release (a stop: a market order)
    Hold hold = Hold::None;
    double reported_filled = 0;
    double reported_closed = 0;    // of it, the part that closed a position
    double reported_realised = 0;  // the profit of that part, as commission reports told it
    std::string reported_status;  // empty until the order was first announced
    int fills = 0;
    bool changed = false;  // modified: its openOrder and orderStatus go out again
    bool oca_settled = false;  // it filled and the rest of its OCA group was cancelled
    std::int64_t change_done_ms = 0;  // until then its last change is in process
};

// Why a stop or trailing order cannot be taken as placed (its fields for
// its type); nullopt when it can.
std::optional<std::string> stop_fields_refusal(const twsgw::PlacedOrder& placed);

class GatewayCore {
public:
    explicit GatewayCore(TwsGatewayOptions options);
    ~GatewayCore();

    bool listen(std::uint16_t port, std::string& error, std::uint16_t& bound);
    void stop();

    void set_confirm_cancels(bool v);
    void set_fill_immediately(bool v);
    void set_answer_hello(bool v);
    void set_server_version(int v);
    void set_delayed_quotes(bool v);
    void set_historical_data(bool v);
    void drop_connections();
    void lose_market_data();
    // TWS's 317 for every running book: the clients empty theirs, then get
    // the whole book again as inserts.
    void reset_depth();
    // TWS's 316 for every running book: nothing more comes for it until the
    // client asks again.
    void halt_depth();
    void step_market(int steps);
    bool set_price(const std::string& symbol, double mid);
    std::vector<std::string> requests() const;
    void clear_requests();
    std::size_t client_count() const;
    Market& market() { return market_; }

private:
    using Fields = std::vector<std::string>;
    using Handler = void (GatewayCore::*)(GatewayConnection&, const Fields&);

    std::int64_t now_ms() const;
    void accept_loop();
    void ticker_loop();
    void quote_loop();
    void serve(std::shared_ptr<GatewayConnection> connection);
    // Hello exchange; false when the connection is to be dropped.
    bool greet(GatewayConnection& connection, twsgw::FrameCutter& cutter, std::string& leftover_error);
    void dispatch(GatewayConnection& connection, const Fields& fields);

    // Everything below runs with mutex_ held.
    void send(GatewayConnection& connection, const std::string& payload);
    // Sends `payload` after `delay`, unless the gateway stops first. Called
    // with the mutex held.
    void send_late(GatewayConnection& connection, std::string payload, std::chrono::milliseconds delay);
    void send_to_client(std::int32_t client_id, const std::string& payload);
    void malformed(GatewayConnection& connection, std::int32_t id);
    void step_locked();
    void report_orders();
    void report_order(TrackedOrder& order);
    // A fill changed the position of `symbol` in `account`: its row goes to
    // the clients that follow the positions, now or after position_lag.
    void position_changed(const std::string& account, const std::string& symbol);
    void send_position(const PositionChange& change);
    void send_due_positions();
    void lag_loop();
    void send_pnl(GatewayConnection& connection, std::int32_t req_id, const std::string& account);
    // The current bid, ask and last of every running market-data request.
    void send_quotes();
    void send_quote(GatewayConnection& connection, std::int32_t req_id, const QuoteRequest& request);
    std::int32_t next_valid_id(std::int32_t client_id) const;
    const InstrumentSpec* instrument(const std::string& symbol) const;
    void seed_activity();

    // Request handlers (requests.cpp, order_requests.cpp).
    void on_start_api(GatewayConnection& c, const Fields& f);
    void on_req_ids(GatewayConnection& c, const Fields& f);
    void on_req_managed_accounts(GatewayConnection& c, const Fields& f);
    void on_req_positions(GatewayConnection& c, const Fields& f);
    void on_cancel_positions(GatewayConnection& c, const Fields&) { c.positions_followed = false; }
    void on_req_account_summary(GatewayConnection& c, const Fields& f);
    void on_cancel_account_summary(GatewayConnection& c, const Fields& f);
    void on_req_open_orders(GatewayConnection& c, const Fields& f);
    void on_req_all_open_orders(GatewayConnection& c, const Fields& f);
    void on_place_order(GatewayConnection& c, const Fields& f);
    void on_cancel_order(GatewayConnection& c, const Fields& f);
    void on_req_matching_symbols(GatewayConnection& c, const Fields& f);
    void on_req_contract_details(GatewayConnection& c, const Fields& f);
    void on_req_pnl(GatewayConnection& c, const Fields& f);
    void on_cancel_pnl(GatewayConnection& c, const Fields& f);
    void on_req_market_data_type(GatewayConnection& c, const Fields& f);
    void on_req_mkt_data(GatewayConnection& c, const Fields& f);
    void on_cancel_mkt_data(GatewayConnection& c, const Fields& f);
    void on_req_current_time(GatewayConnection& c, const Fields& f);
    // Time & sales and level 2 (tape_depth.cpp): prints of the walk's trades,
    // a book around its quote, sent on every step.
    void on_req_tick_by_tick(GatewayConnection& c, const Fields& f);
    void on_cancel_tick_by_tick(GatewayConnection& c, const Fields& f);
    void on_req_mkt_depth(GatewayConnection& c, const Fields& f);
    void on_cancel_mkt_depth(GatewayConnection& c, const Fields& f);
    void send_tape_and_depth();
    void send_prints(GatewayConnection& c, std::int32_t req_id, const TapeRequest& request);
    void send_depth(GatewayConnection& c, std::int32_t req_id, DepthRequest& request);
    // Historical bars (historical_requests.cpp): today's one-minute bars.
    void on_req_historical_data(GatewayConnection& c, const Fields& f);
    void on_cancel_historical_data(GatewayConnection&, const Fields&) {}
    // Notes every instrument's price in its minute bar.
    void record_minute_bars(std::int64_t now);
    void on_req_executions(GatewayConnection& c, const Fields& f);
    void send_open_orders(GatewayConnection& c, bool all_clients);
    // A placeOrder under the id of a known order: a change (order_changes.cpp).
    void modify_order(GatewayConnection& c, TrackedOrder& order, const twsgw::PlacedOrder& placed);
    // TWS's own refusals of a stock order's size and prices; nullopt when fine.
    std::optional<std::pair<int, std::string>> size_and_price_refusal(const twsgw::PlacedOrder& placed,
                                                                      const InstrumentSpec& instr) const;

    // Brackets and stops (brackets.cpp).
    // Hands the order to the book; false (and error 201 sent) when the book refuses.
    bool place_in_book(TrackedOrder& order);
    // Transmits a staged parent with its staged children.
    void transmit_group(std::int32_t client_id, std::int32_t parent_id);
    // One round: releases the children of filled parents, cancels those of
    // cancelled ones, fires stops the price has reached, and cancels the rest
    // of an OCA group once one of its orders filled. True when anything changed.
    bool settle_links();
    bool release_children();
    bool fire_stops();
    bool cancel_oca_siblings();
    // The book's status of an order in it; the gateway's own word otherwise.
    std::string current_status(const TrackedOrder& order) const;
    // Cancels the order where it is (book or hold); false when it is already final.
    bool cancel_tracked(TrackedOrder& order);

    static const std::map<int, Handler>& handlers();

    TwsGatewayOptions options_;
    Market market_;
    int listen_fd_ = -1;
    std::thread accept_thread_;
    std::thread ticker_thread_;
    std::thread quote_thread_;
    std::thread lag_thread_;  // sends lagged position updates
    std::vector<std::thread> connection_threads_;  // joined at stop()
    std::vector<std::thread> late_answers_;        // symbol_search_delay; joined at stop()

    mutable std::mutex mutex_;
    std::condition_variable ticker_wake_;
    bool stopping_ = false;
    std::vector<std::shared_ptr<GatewayConnection>> connections_;
    std::map<std::pair<std::int32_t, std::int32_t>, TrackedOrder> orders_;  // (client id, order id)
    std::int64_t next_perm_id_ = 900000001;
    std::int32_t next_manual_order_id_ = -1;
    std::vector<std::string> request_log_;
    std::vector<PositionChange> lagged_positions_;  // oldest first
    MinuteBars minute_bars_{options_.seed};
    // The trades of the walk and the fills since the tapes were last sent.
    std::vector<TradePrint> pending_prints_;
};

}  // namespace tavrik::sim
