#pragma once
// Client of the TWS API socket protocol (Trader Workstation / IB Gateway),
// pinned to server version 200 (text protocol, NUL-separated fields).
//
// One Client is one API session: it owns the socket and a reader thread that
// decodes every incoming frame and routes it:
//   - replies carrying a request id go to the subscription of that request;
//   - orderStatus, openOrder, execDetails, commissionReport and error messages
//     about orders (or about the connection) go to the order-update stream;
//   - positions and open orders go to the one running positions / open-order
//     download (TWS gives them no request id, so these never overlap);
//   - orderStatus and error messages of an order being cancelled also go to
//     that cancel's subscription;
//   - ticks and market-data notices go to the market-data request of their id.
//   - tick-by-tick prints and depth rows, and the notices about them, go to
//     the tick-by-tick or depth request of their id.
// When the session ends (the server closes the socket, a malformed message,
// disconnect(), or the Client is destroyed) every open subscription fails with
// a Disconnected or Protocol error; Ended always means complete (end marker,
// terminal status, or cancel()).
//
// Every method may be called from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ibkr/tws/depth.h"
#include "core/ibkr/tws/historical.h"
#include "core/ibkr/tws/market_data.h"
#include "core/ibkr/tws/records.h"
#include "core/ibkr/tws/result.h"
#include "core/ibkr/tws/subscription.h"
#include "core/ibkr/tws/tape.h"

namespace tavrik::tws {

inline constexpr int kServerVersion = 200;
// Frames longer than this are a fatal protocol error.
inline constexpr std::size_t kMaxFrameBytes = 0xFFFFFF;

struct ConnectOptions {
    // TCP connect.
    std::chrono::milliseconds connect_timeout{10'000};
    // From the client hello until nextValidId and managedAccounts have both arrived.
    std::chrono::milliseconds handshake_timeout{10'000};
    std::size_t max_frame_bytes = kMaxFrameBytes;
    // Diagnostics (skipped messages, notices nobody asked for); may be empty.
    // Called from the reader thread.
    std::function<void(std::string_view)> log;
};

class Session;

class Client {
public:
    // Connects to "host:port" (the port after the last colon; "[::1]:4002" for
    // IPv6), sends the hello announcing v100..200, requires the server to answer
    // exactly 200, sends startApi with `client_id` and waits for nextValidId and
    // managedAccounts. Error texts name the address; a refused TCP connect
    // contains "Connection refused", a server closing during the handshake
    // "connection reset".
    static Result<std::shared_ptr<Client>> connect(std::string_view address, std::int32_t client_id,
                                                   ConnectOptions options = {});
    static Result<std::shared_ptr<Client>> connect(const std::string& host, std::uint16_t port,
                                                   std::int32_t client_id, ConnectOptions options = {});

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client();  // disconnect()

    int server_version() const;          // 200
    std::string connection_time() const;  // as the server hello gave it
    std::int32_t client_id() const;
    bool is_connected() const;

    // Closes the socket; every open subscription fails with Disconnected.
    // Idempotent.
    void disconnect();

    // The account codes of the login, in TWS's order, without empty pieces.
    Result<std::vector<std::string>> managed_accounts() const;

    // A fresh order id: the counter is seeded from nextValidId (and raised by any
    // later nextValidId), and every call takes the next value atomically.
    std::int32_t next_order_id();

    // The session's order-update stream: orderStatus, openOrder, execDetails,
    // commissionReport and error notices not answered to a pending request
    // (order rejections, cancel confirmations, farm notices with id -1).
    // Records arrive from the moment it is opened. One at a time per session:
    // a second call while one is open fails with Busy.
    Result<Subscription<OrderUpdate>> order_updates();

    // reqPositions: one record per position row of every account, then Ended at
    // positionEnd (the subscription is cancelled with cancelPositions then, or
    // when dropped earlier). Only one positions request runs at a time; a second
    // caller waits up to `wait_for_turn` for the first to finish, else Busy.
    Result<Subscription<Position>> positions(std::chrono::milliseconds wait_for_turn = std::chrono::seconds(10));

    // reqPositions followed: every position row of every account, a
    // PositionsComplete at positionEnd, then a row whenever a position
    // changes, until dropped (cancelPositions). One per session (else Busy).
    // A positions() download beside it renews TWS's one subscription
    // (cancelPositions, reqPositions) and waits for a picture of the
    // follower's still coming; its rows and end reach the follower too.
    Result<Subscription<PositionUpdate>> position_updates();

    // reqAllOpenOrders: openOrder and orderStatus records of every client and
    // account, then Ended at openOrderEnd. Same one-at-a-time rule as positions.
    Result<Subscription<OrderUpdate>> all_open_orders(
        std::chrono::milliseconds wait_for_turn = std::chrono::seconds(10));

    // reqAccountSummary: rows, then Ended at accountSummaryEnd. An error reply
    // fails it. cancel() or dropping it sends cancelAccountSummary.
    Result<Subscription<AccountSummaryRow>> account_summary(std::string_view group, std::string_view tags);

    // reqPnL: one record per P&L update (about once a second) until dropped
    // (cancelPnL) or the session ends (then it fails). An error reply fails it.
    Result<Subscription<PnL>> pnl(std::string_view account, std::string_view model_code = {});

    // placeOrder: writes the order to the socket and returns; no reply is awaited
    // (acceptance, rejection and fills come on the order-update stream).
    // Fails when the order cannot be encoded (text outside printable ASCII) or sent.
    Status place_order(std::int32_t order_id, const Contract& contract, const Order& order);

    // cancelOrder: sends the cancel and returns a subscription of the order's
    // orderStatus records and notices. It ends after a terminal status
    // (Cancelled, ApiCancelled, Filled, Inactive) and fails on an error reply for
    // the order (for example 10147, order not found).
    Result<Subscription<OrderUpdate>> cancel_order(std::int32_t order_id,
                                                   std::string_view manual_order_cancel_time = {});

    // placeOrder under the id of a working order, which TWS takes as a change
    // of that order (the same message as a new order, every field sent again).
    // Returns a subscription of the order's openOrder and orderStatus records
    // and notices, opened before the message leaves. It fails on an error
    // reply for the order (103 duplicate id, 104 filled, 105 not matching the
    // original, 201, ...); a notice that is not a failure (2102: the previous
    // change is still being processed, 202: cancelled) and a final status are
    // handed over as records without ending it: one still in flight from
    // before the change is no answer to it. Fails at once like place_order.
    Result<Subscription<OrderUpdate>> modify_order(std::int32_t order_id, const Contract& contract,
                                                   const Order& order);

    // reqMatchingSymbols: blocks for the single symbolSamples reply.
    Result<std::vector<ContractDescription>> matching_symbols(
        std::string_view pattern, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // reqContractDetails: blocks until contractDataEnd; an error reply (for
    // example 200, no security definition) fails it.
    Result<std::vector<ContractDetails>> contract_details(
        const Contract& contract, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // reqMarketDataType: the kind of data of the market-data requests sent
    // after it (market_data_type::kLive .. kDelayedFrozen); kDelayed gives live
    // data where the account is subscribed and delayed data otherwise.
    Status set_market_data_type(std::int32_t type);

    // reqMktData, streaming the default ticks of `contract` under a fresh
    // request id: marketDataType, tickReqParams, tickPrice, tickSize, tickString
    // and tickGeneric records, and the notices that do not end the request
    // (10167 delayed data, 10090, warnings). An error that ends the request
    // (354, 10168, 10197, 200, 101, ...) fails it with Rejected and the TWS
    // code, as does error 1101 (connectivity restored, data lost), after
    // which TWS has dropped every market-data request of the session. cancel()
    // or dropping it sends cancelMktData; nothing of the request is delivered
    // afterwards.
    Result<Subscription<MarketData>> market_data(const Contract& contract);

    // reqHistoricalData without updates: blocks until historicalDataEnd and
    // answers every bar (in TWS's order, oldest first) with the problems of
    // bars that did not read. An error reply (162 no permission or pacing,
    // 200 unknown contract, 354 not subscribed, ...) fails it with Rejected
    // and the TWS code; no answer in time cancels it and fails with Timeout.
    Result<HistoricalBars> historical_bars(const Contract& contract, const HistoricalRequest& request = {},
                                           std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // reqTickByTickData "AllLast": every trade of `contract` as TWS prints
    // it, under a fresh request id, with the notices that do not end it.
    // TWS's refusal (10189 no permission, 10190 too many requests, 200, ...)
    // fails it with Rejected and the TWS code. TWS takes one request per
    // instrument per 15 s: the caller paces. cancel() or dropping it sends
    // cancelTickByTickData while the request runs.
    Result<Subscription<TapeData>> tick_by_tick(const Contract& contract);

    // reqMktDepth: the row updates of `rows` levels a side (smart_depth: the
    // SMART book over every venue). 316 (halted) and 317 (reset) are handed
    // over as records for the caller to act on; any other error (309 too
    // many books, 200, ...) fails it with Rejected. cancel() or dropping it
    // sends cancelMktDepth while the request runs.
    Result<Subscription<DepthData>> market_depth(const Contract& contract, std::int32_t rows = 10,
                                                 bool smart_depth = true);

private:
    explicit Client(std::shared_ptr<Session> session);

    std::shared_ptr<Session> session_;
};

}  // namespace tavrik::tws
