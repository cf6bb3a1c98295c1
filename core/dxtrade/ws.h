#pragma once
// The DXtrade push channel: an Atmosphere WebSocket that carries every change
// of accounts, balances, orders, positions, quotes and short locates. During
// connect it is read for the initial state; afterwards a read thread turns
// its messages into broker events.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/broker.h"
#include "core/dxtrade/order_watch.h"
#include "core/dxtrade/quote_notices.h"
#include "core/dxtrade/trade_tape.h"
#include "core/dxtrade/types.h"
#include "core/dxtrade/ws_client.h"
#include "core/state.h"

namespace tavrik::dxtrade {

namespace ws {

// Waits of the push channel. The defaults are the platform client's own;
// tests shrink them.
struct Timings {
    // Read timeout during the initial synchronisation.
    std::chrono::milliseconds sync_read_timeout{std::chrono::seconds(15)};
    // Phase one ends with the account list or at this deadline.
    std::chrono::milliseconds first_phase{std::chrono::seconds(12)};
    // Phase two collects what follows the account list: it ends as soon as
    // the current account's figures, positions and orders have come, at
    // the latest after this long.
    std::chrono::milliseconds second_phase{std::chrono::seconds(3)};
    // Without traffic the read thread reports a heartbeat this often.
    std::chrono::milliseconds stream_read_timeout{std::chrono::seconds(5)};
    // Opening (resolve, connect, TLS, upgrade) gives up after this long.
    std::chrono::milliseconds open_timeout{std::chrono::seconds(30)};
};

struct Handshake {
    AppState state;
    std::string tracking_id;  // empty when the server sent none
    std::unique_ptr<WsClient> connection;
};

// "/client/connector?X-Atmosphere-tracking-id=0&…" appended to the base URL
// with its scheme turned into ws/wss.
std::string connector_url(std::string_view base);
// The upgrade request's headers, in order (the key is filled in by the client).
HeaderList upgrade_headers(std::string_view base, std::string_view cookie_header);

// Opens the push channel and reads the first messages into a fresh state.
// Fails only when the channel cannot be opened (WebSocketError). `trust`:
// certificates trusted next to the system's roots, for wss.
Result<Handshake> handshake(const std::string& base, const std::string& cookie_header, const Timings& timings = {},
                            std::shared_ptr<const TrustAnchors> trust = nullptr);

// Reads the channel until the platform says `account` is current (its
// ACCOUNT_SWITCHED, or an account list naming it current), at most `bound`.
// True when it did. What is read meanwhile is dropped: the caller reopens
// the channel, which starts with the account's whole picture.
bool await_current_account(WsClient& connection, const std::string& account, std::chrono::milliseconds bound);

struct AtmosphereFrame {
    std::optional<std::string> tracking_id;
    std::vector<DxTradeMessage> messages;
};

// Splits one Atmosphere frame at "|": length prefixes and empty pieces are
// skipped, the first 36-character UUID-like piece is the tracking id, every
// other piece is read as a message envelope. Never fails; pieces that do
// not read are skipped with a diagnostic.
AtmosphereFrame parse_atmosphere_frame(std::string_view text);

// Folds the message's events into the state, in order.
void apply_message(AppState& state, DxTradeMessage message);

// The read thread's loop: forwards every message's events until the
// connection ends or the receiver is gone; a heartbeat after each read wait
// that brought nothing. Pushed orders are noted in `watch` (when given)
// before they go on, and the watch is closed when the loop ends. The
// handle's notices of unknown quote symbols (when given) go on after each
// read, so at most a read wait after the subscription was answered. The
// trades of the symbol `tape` follows (when given) also go as its tape.
void stream(std::unique_ptr<WsClient> connection, EventSender events, std::chrono::milliseconds read_timeout,
            std::shared_ptr<OrderWatch> watch = nullptr, std::shared_ptr<QuoteNotices> notices = nullptr,
            std::shared_ptr<TapeFollow> tape = nullptr);

}  // namespace ws

class DxTradeStreamer : public BrokerStreamer {
public:
    // `watch`: the handle's, told of every pushed order (none: no one waits).
    explicit DxTradeStreamer(std::unique_ptr<WsClient> connection,
                             std::chrono::milliseconds read_timeout = ws::Timings{}.stream_read_timeout,
                             std::shared_ptr<OrderWatch> watch = nullptr,
                             std::shared_ptr<QuoteNotices> notices = nullptr,
                             std::shared_ptr<TapeFollow> tape = nullptr);
    Result<StreamStart> start() override;

private:
    std::unique_ptr<WsClient> connection_;
    std::chrono::milliseconds read_timeout_;
    std::shared_ptr<OrderWatch> watch_;
    std::shared_ptr<QuoteNotices> notices_;
    std::shared_ptr<TapeFollow> tape_;
};

}  // namespace tavrik::dxtrade
