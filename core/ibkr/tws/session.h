#pragma once
// The inside of a Client: the socket, the reader thread and the routing tables
// that hand each decoded message to whoever waits for it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/ibkr/tws/client.h"
#include "core/ibkr/tws/framing.h"
#include "core/ibkr/tws/incoming.h"
#include "core/ibkr/tws/socket.h"

namespace tavrik::tws {

// Request ids are taken from a range far above any order id, so that an error
// message's id field always tells a request from an order.
inline constexpr std::int32_t kFirstRequestId = 0x40000000;

class Session : public std::enable_shared_from_this<Session> {
public:
    static Result<std::shared_ptr<Session>> open(const std::string& host, std::uint16_t port,
                                                 std::int32_t client_id, ConnectOptions options);
    Session(Socket socket, std::int32_t client_id, ConnectOptions options);
    ~Session();

    // Ends the session: the socket is shut, the reader joined, and every
    // subscription still open fails with a Disconnected error. Idempotent.
    void close();
    bool is_open() const;

    int server_version() const { return server_version_; }
    const std::string& connection_time() const { return connection_time_; }
    std::int32_t client_id() const { return client_id_; }
    std::vector<std::string> accounts() const;

    std::int32_t next_order_id() { return next_order_id_.fetch_add(1); }
    std::int32_t next_request_id() { return next_request_id_.fetch_add(1); }

    // Frames and writes one payload; writers are serialised.
    Status send(std::string_view payload);

    Result<Subscription<OrderUpdate>> order_updates();
    Result<Subscription<Position>> positions(std::chrono::milliseconds wait_for_turn);
    Result<Subscription<PositionUpdate>> position_updates();
    Result<Subscription<OrderUpdate>> all_open_orders(std::chrono::milliseconds wait_for_turn);
    Result<Subscription<AccountSummaryRow>> account_summary(std::string_view group, std::string_view tags);
    Result<Subscription<PnL>> pnl(std::string_view account, std::string_view model_code);
    Result<Subscription<OrderUpdate>> cancel_order(std::int32_t order_id, std::string_view manual_cancel_time);
    Result<Subscription<OrderUpdate>> modify_order(std::int32_t order_id, const Contract& contract, const Order& order);
    Result<std::vector<ContractDescription>> matching_symbols(std::string_view pattern,
                                                              std::chrono::milliseconds timeout);
    Result<std::vector<ContractDetails>> contract_details(const Contract& contract,
                                                          std::chrono::milliseconds timeout);
    Status set_market_data_type(std::int32_t type);
    Result<Subscription<MarketData>> market_data(const Contract& contract);
    Result<HistoricalBars> historical_bars(const Contract& contract, const HistoricalRequest& request,
                                           std::chrono::milliseconds timeout);
    Result<Subscription<TapeData>> tick_by_tick(const Contract& contract);
    Result<Subscription<DepthData>> market_depth(const Contract& contract, std::int32_t rows, bool smart_depth);

private:
    template <typename T>
    using QueuePtr = std::shared_ptr<detail::Queue<T>>;
    // Replies that carry a request id.
    using RequestQueue = std::variant<QueuePtr<AccountSummaryRow>, QueuePtr<PnL>, QueuePtr<ContractDetails>,
                                      QueuePtr<std::vector<ContractDescription>>, QueuePtr<MarketData>,
                                      QueuePtr<HistoricalData>, QueuePtr<TapeData>, QueuePtr<DepthData>>;

    Status read_server_hello(std::chrono::steady_clock::time_point deadline);
    Status await_ready(std::chrono::steady_clock::time_point deadline);
    void start_reader();
    void reader_loop();
    // Ends every subscription with `error` and refuses new ones.
    void end(const Error& error);
    void log(const std::string& line) const;

    // Routing: one handler per incoming message kind (session_routes.cpp).
    void route(Incoming&& message);
    void on(OrderStatus&& status);
    void on(OpenOrder&& order);
    void on(Execution&& execution);
    void on(CommissionReport&& report);
    void on(Notice&& notice);
    void on(NextValidId&& id);
    void on(ManagedAccounts&& accounts);
    void on(Position&& position);
    void on(PositionEnd&&);
    void on(OpenOrderEnd&&);
    void on(AccountSummaryRow&& row);
    void on(AccountSummaryEnd&& end);
    void on(PnL&& pnl);
    void on(ContractDataMessage&& data);
    void on(ContractDataEnd&& end);
    void on(SymbolSamples&& samples);
    void on(ExecDetailsEnd&&) {}
    void on(CurrentTime&&) {}
    void on(OrderBound&&) {}
    void on(TickPrice&& tick) { route_market_data(tick.req_id, std::move(tick)); }
    void on(TickSize&& tick) { route_market_data(tick.req_id, std::move(tick)); }
    void on(TickString&& tick) { route_market_data(tick.req_id, std::move(tick)); }
    void on(TickGeneric&& tick) { route_market_data(tick.req_id, std::move(tick)); }
    void on(MarketDataType&& type) { route_market_data(type.req_id, std::move(type)); }
    void on(TickReqParams&& params) { route_market_data(params.req_id, std::move(params)); }
    void on(TickSnapshotEnd&& end);
    void on(HistoricalData&& data);
    void on(HistoricalDataEnd&& end);
    void on(TickByTick&& tick);
    void on(DepthUpdate&& update);
    void on(Unhandled&& unhandled);
    // Hands a market-data message to its request; messages of a request that
    // was cancelled or has ended are dropped.
    void route_market_data(std::int32_t req_id, MarketData&& data);
    // An error about a market-data request: the codes that end it fail the
    // subscription, the others are handed over as records.
    void on_market_data_notice(std::int32_t req_id, Notice&& notice);  // caller holds mutex_
    // Ends every market-data request with `notice` (1101: TWS lost them all).
    void end_all_market_data(const Notice& notice);  // caller holds mutex_

    // An error about a tick-by-tick or depth request: the codes `ends` picks
    // end it (and forget it: TWS has), the others are handed over as records.
    template <typename T>
    void on_stream_notice(std::int32_t req_id, Notice&& notice, bool (*ends)(int));  // caller holds mutex_
    // Registers a streaming request under `id` and sends `payload`; dropping
    // the subscription sends `cancel` while TWS still runs the request.
    template <typename T>
    Result<Subscription<T>> stream_request(std::int32_t id, std::string_view payload, std::string cancel);

    template <typename T>
    QueuePtr<T> find_request(std::int32_t id);  // caller holds mutex_
    template <typename T>
    Result<QueuePtr<T>> register_request(std::int32_t id, std::string_view payload);
    void forget_request(std::int32_t id);
    // Registers a watch on one order's records and notices, then sends
    // `payload` (a cancel or a placeOrder under the order's id).
    Result<Subscription<OrderUpdate>> watch_order(std::int32_t order_id, std::string_view payload, bool change);
    // Sends a cancel message if the session is still open; failures only logged.
    void send_quietly(std::string_view payload);
    // Waits up to `wait` for a download slot (positions_ or open_orders_) to be
    // free and fills it; the caller sends the request afterwards.
    template <typename T>
    Status take_slot(QueuePtr<T>& slot, const QueuePtr<T>& queue, std::chrono::milliseconds wait, const char* what);
    template <typename T>
    bool free_slot(QueuePtr<T>& slot, const detail::Queue<T>* queue);  // true if it was this queue's
    // Sends cancelPositions for this positions request, then frees its slot, so
    // the cancel always reaches TWS before the next request's reqPositions.
    // While the positions are followed, TWS's subscription is left running.
    void stop_positions(const detail::Queue<Position>* queue);
    // Ends the following of the positions; cancelPositions unless a download runs.
    void stop_position_updates(const detail::Queue<PositionUpdate>* queue);

    Socket socket_;
    const std::int32_t client_id_;
    const ConnectOptions options_;
    int server_version_ = 0;
    std::string connection_time_;
    FrameBuffer frames_;
    std::thread reader_;
    std::mutex write_mutex_;
    std::mutex close_mutex_;
    std::mutex positions_stop_mutex_;
    bool closed_ = false;  // guarded by close_mutex_
    std::atomic<std::int32_t> next_order_id_{0};
    std::atomic<std::int32_t> next_request_id_{kFirstRequestId};
    // The data type last asked for with reqMarketDataType (TWS's default is live).
    std::atomic<std::int32_t> market_data_type_{market_data_type::kLive};

    // Everything below is guarded by mutex_; changed_ signals handshake
    // progress, freed download slots and the end of the session.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    bool closing_ = false;
    bool ready_ = false;
    bool have_next_id_ = false;
    bool have_accounts_ = false;
    std::optional<Error> handshake_error_;
    std::optional<Error> end_error_;
    std::vector<std::string> accounts_;
    QueuePtr<OrderUpdate> order_stream_;
    QueuePtr<Position> positions_;
    QueuePtr<PositionUpdate> position_stream_;  // the followed positions
    // The follower's reqPositions is out and its positionEnd not in: a
    // download started now would end at that positionEnd, half read.
    bool follower_picture_due_ = false;
    // Executions and followed positions read so far (ArrivalOrder).
    std::uint64_t arrivals_ = 0;
    QueuePtr<OrderUpdate> open_orders_;
    std::unordered_map<std::int32_t, RequestQueue> requests_;
    // The orders a cancel or a modification waits on: each gets the order's
    // orderStatus records and the notices about it. A cancel's watch ends at
    // a final status or 202; a change's also gets the openOrder records (the
    // order as changed) and ends only on a refusal, since a final status or
    // 202 still in flight from before it says nothing of TWS's answer.
    struct OrderWatch {
        QueuePtr<OrderUpdate> queue;
        bool change = false;
    };
    std::multimap<std::int32_t, OrderWatch> order_watches_;
};

}  // namespace tavrik::tws
