/*
 * Opens the push channel, gathers the first picture of the account from it, and later turns its
 * frames into broker events on a thread of their own. Each text frame passes through
 * parse_atmosphere_frame, which cuts it into typed messages. During the handshake their events are
 * applied to an AppState, which is returned with the still open connection; in stream they are
 * sent through a channel to the receiver. DxTradeStreamer takes over a connection and can start
 * that loop once. The connection has one owner at a time and is passed on by move.
 */
#include "core/dxtrade/ws.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "core/debug.h"
#include "core/dxtrade/frame_events.h"
#include "core/dxtrade/initial_picture.h"

namespace tavrik::dxtrade {

namespace {

using Clock = std::chrono::steady_clock;

// TrackMessageSize=true asks the server to put a length before each message, followed by '|';
// parse_atmosphere_frame relies on that separator and skips the lengths.
constexpr std::string_view kConnectorQuery =
    "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
    "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
    "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-new&guest-mode=false";

// Replaces every occurrence. The search goes on behind the inserted text, so a replacement that
// contains `from` is not replaced again. `from` must not be empty, since an empty text is found at
// every position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

bool is_length_prefix(std::string_view piece) {
    return std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks only the length of a UUID's text form (36) and its characters; where the hyphens stand is
// not looked at.
bool looks_like_tracking_id(std::string_view piece) {
    return piece.size() == 36 && std::all_of(piece.begin(), piece.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
           });
}

bool is_accounts(const DxTradeMessage& message) { return std::holds_alternative<msg::Accounts>(message); }

// Whether the message says `account` is now the current one.
bool announces_current(const DxTradeMessage& message, const std::string& account) {
    // Ids are compared as text, so a numeric id 42 in the account list matches the account "42".
    // An account list without a current account announces nothing.
    if (const auto* switched = std::get_if<msg::AccountSwitched>(&message)) return switched->account_id == account;
    if (const auto* accounts = std::get_if<msg::Accounts>(&message))
        return accounts->current && value_to_string(accounts->current->id) == account;
    return false;
}

enum class ReadEnd { Done, Deadline, Ended };

// Reads frames and hands each to `on_frame` until it returns true (Done),
// the deadline passes, or the connection closes or fails (Ended). With
// `cut_reads` a read waits no longer than the deadline: the wait ends on
// time even on a quiet channel, and a read cut short stays pending, so the
// next reader gets the message. Without, a read may run its whole read
// timeout past the deadline.
template <typename OnFrame>
ReadEnd read_until(WsClient& connection, Clock::time_point deadline, bool cut_reads, OnFrame on_frame) {
    while (Clock::now() <= deadline) {
        // Rounded up, so that 0.4 ms left becomes a wait of 1 ms and not 0. The clock may also
        // pass the deadline between the loop's test and this line; the lower bound of 1 ms below
        // then keeps the wait positive.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        WsRead read = cut_reads ? connection.read(std::max(left, std::chrono::milliseconds(1))) : connection.read();
        switch (read.kind) {
            case WsReadKind::Text: {
                ws::AtmosphereFrame frame = ws::parse_atmosphere_frame(read.data);
                if (on_frame(frame)) return ReadEnd::Done;
                break;
            }
            case WsReadKind::Binary:
            // A read timeout does not end the wait; the loop's condition decides whether time is
            // left for another read.
            case WsReadKind::Timeout:
                break;
            case WsReadKind::Closed:
                debug_line("[ws] Push channel closed during connect");
                return ReadEnd::Ended;
            case WsReadKind::Failed:
                debug_line("[ws] Push channel read failed during connect: {}", read.data);
                return ReadEnd::Ended;
        }
    }
    return ReadEnd::Deadline;
}

}  // namespace

namespace ws {

std::string connector_url(std::string_view base) {
    std::string url = replace_all(std::string(base), "https://", "wss://");
    url = replace_all(std::move(url), "http://", "ws://");
    url += kConnectorQuery;
    return url;
}

HeaderList upgrade_headers(std::string_view base, std::string_view cookie_header) {
    std::string_view host = base;
    if (const auto scheme = base.find("://"); scheme != std::string_view::npos) {
        host = base.substr(scheme + 3);
        host = host.substr(0, host.find('/'));
    }
    return {{"Host", std::string(host)},
            {"Cookie", std::string(cookie_header)},
            {"Origin", std::string(base)},
            {"Connection", "Upgrade"},
            {"Upgrade", "websocket"},
            {"Sec-WebSocket-Version", "13"},
            {"Sec-WebSocket-Key", ""}};
}

// Fails only when the connection cannot be opened. A deadline or a channel that closes during the
// synchronisation still gives a result, with whatever state had arrived and the missing parts
// noted in `awaited`.
Result<Handshake> handshake(const std::string& base, const std::string& cookie_header, const Timings& timings,
                            std::shared_ptr<const TrustAnchors> trust) {
    auto connection = WsClient::open(connector_url(base), upgrade_headers(base, cookie_header),
                                     WsConnectOptions{timings.open_timeout, std::move(trust)});
    if (!connection.ok()) return connection.error();

    Handshake result{AppState{}, std::string(), std::move(*connection)};
    WsClient& channel = *result.connection;
    channel.set_read_timeout(timings.sync_read_timeout);

    // Phase one: up to the account list. Phase two: until the current
    // account's figures, positions and orders have come, or its deadline;
    // what comes later waits in the socket for the read thread.
    InitialPicture picture;
    const auto take_frame = [&](ws::AtmosphereFrame& frame, bool first_phase) {
        // In the first phase a later tracking id replaces an earlier one; in the second an id is
        // taken only if none has come yet.
        if (frame.tracking_id && (first_phase || result.tracking_id.empty())) result.tracking_id = *frame.tracking_id;
        const bool accounts = std::any_of(frame.messages.begin(), frame.messages.end(), is_accounts);
        for (auto& message : frame.messages) {
            // The picture must note the message before apply_message, which moves its contents
            // away.
            picture.note(message);
            ws::apply_message(result.state, std::move(message));
        }
        return accounts;
    };
    // Reads are not cut here, so this phase can overrun its deadline by up to one
    // sync_read_timeout.
    const ReadEnd first = read_until(channel, Clock::now() + timings.first_phase, false,
                                     [&](ws::AtmosphereFrame& frame) { return take_frame(frame, true); });
    // Asks for the current account anew at each call, because a frame just applied may have
    // changed it.
    const auto complete = [&] { return picture.complete_for(result.state.current_account_id()); };
    // The second phase is skipped when no account list came in the first, or when the frames so
    // far already brought the whole picture.
    if (first == ReadEnd::Done && !complete()) {
        read_until(channel, Clock::now() + timings.second_phase, true, [&](ws::AtmosphereFrame& frame) {
            take_frame(frame, false);
            return complete();
        });
    }
    // Records what has not arrived for the current account. Without a current account there is
    // nothing to ask about, and `awaited` keeps its initial value.
    if (const auto current = result.state.current_account_id()) result.state.awaited = picture.missing_for(*current);
    debug_line("[ws] Initial synchronisation done: accounts={} tracking_id={} picture={}", result.state.accounts.size(),
               result.tracking_id.empty() ? "none" : "received", complete() ? "complete" : "incomplete");
    return result;
}

// Frames read while waiting are only looked at: their messages are neither applied to a state nor
// passed on. Reads are cut at the deadline, so a quiet channel does not hold the caller beyond
// `bound`. False covers both a passed deadline and a channel that ended.
bool await_current_account(WsClient& connection, const std::string& account, std::chrono::milliseconds bound) {
    const ReadEnd end = read_until(connection, Clock::now() + bound, true, [&](AtmosphereFrame& frame) {
        return std::any_of(frame.messages.begin(), frame.messages.end(),
                           [&](const DxTradeMessage& message) { return announces_current(message, account); });
    });
    return end == ReadEnd::Done;
}

AtmosphereFrame parse_atmosphere_frame(std::string_view text) {
    AtmosphereFrame frame;
    size_t start = 0;
    while (start <= text.size()) {
        // Without a further '|' the piece runs to the end of the text. In "12|{}" the first piece
        // is "12" and start becomes 3; the second is "{}", start becomes 6, past the size of 5,
        // and the loop ends.
        const size_t bar = std::min(text.find('|', start), text.size());
        const std::string_view piece = text.substr(start, bar - start);
        start = bar + 1;

        if (piece.empty() || is_length_prefix(piece)) continue;
        // Only the first id-like piece is taken; a later one falls through to the envelope parser
        // and is skipped there with a debug line.
        if (!frame.tracking_id && looks_like_tracking_id(piece)) {
            frame.tracking_id = std::string(piece);
            continue;
        }
        auto envelope = parse_envelope(piece);
        if (!envelope.ok()) {
            // front() needs a non-empty piece, which the test at the top of the loop ensures. One
            // unreadable piece is dropped alone; the rest of the frame is still read.
            if (piece.front() == '{') {
                debug_line("[ws] Failed to parse envelope: {} | raw: {:.300}", envelope.error().text(), piece);
            } else {
                debug_line("[ws] Non-JSON frame part ({} chars): {:.200}", piece.size(), piece);
            }
            continue;
        }
        // Tested here so that accountId is not written out as text when nothing is logged. The
        // `replace` handler keeps dump from throwing on invalid UTF-8.
        if (debug_enabled()) {
            debug_line("[ws] Got message type={} accountId={}", envelope->type,
                       envelope->accountId.dump(-1, ' ', false, Json::error_handler_t::replace));
        }
        frame.messages.push_back(into_message(std::move(*envelope)));
    }
    return frame;
}

void apply_message(AppState& state, DxTradeMessage message) {
    for (auto& event : into_broker_events(std::move(message))) state.apply(std::move(event));
}

namespace {

// Ends the read loop's watch, whatever way the loop is left.
struct WatchCloser {
    // May be null. The pointer stays valid because stream's own shared_ptr parameter outlives this
    // local object.
    OrderWatch* watch;
    ~WatchCloser() {
        if (watch) watch->close();
    }
};

}  // namespace

// Runs until the channel closes or fails, or the receiver is gone. `watch`, `notices` and `tape`
// may each be null, which turns that part off.
void stream(std::unique_ptr<WsClient> connection, EventSender events, std::chrono::milliseconds read_timeout,
            std::shared_ptr<OrderWatch> watch, std::shared_ptr<QuoteNotices> notices,
            std::shared_ptr<TapeFollow> tape) {
    const WatchCloser closer{watch.get()};
    connection->set_read_timeout(read_timeout);
    for (;;) {
        WsRead read = connection->read();
        // Taken after every read, whatever its outcome, so notices leave ahead of the frame just
        // read, and on a quiet channel they go out when the read times out.
        if (notices) {
            std::vector<events::Notice> told = notices->take();
            if (!told.empty()) {
                std::vector<BrokerEvent> batch(std::make_move_iterator(told.begin()), std::make_move_iterator(told.end()));
                (void)events.send_all(std::move(batch));  // a receiver gone shows on the next send
            }
        }
        switch (read.kind) {
            case WsReadKind::Text: {
                AtmosphereFrame frame = parse_atmosphere_frame(read.data);
                FrameEvents batch(!debug_enabled());
                // Copied once per frame: all its messages are matched against the same symbol,
                // even if the trader changes it meanwhile, and the lock is taken only once.
                const std::string taped = tape ? tape->followed() : std::string();
                for (auto& message : frame.messages) {
                    // The prints must be made before into_broker_events moves the message away;
                    // they therefore precede the message's other events in the batch.
                    if (const auto* trades = std::get_if<msg::Trades>(&message); trades && !taped.empty()) {
                        if (std::optional<events::Tape> prints = trade_prints(*trades, taped)) batch.add(std::move(*prints));
                    }
                    for (auto& event : into_broker_events(std::move(message))) {
                        // The watch learns of the orders before the batch is sent, so it already
                        // knows them when the receiver sees the event. It must also happen before
                        // the event is moved into the batch.
                        if (const auto* orders = std::get_if<events::Orders>(&event); orders && watch)
                            watch->note(orders->orders);
                        batch.add(std::move(event));
                    }
                }
                // The events of one frame are sent together; a frame that yields none sends
                // nothing.
                if (!batch.empty() && !events.send_all(batch.take())) {
                    debug_line("[ws] Event receiver gone; closing the push channel");
                    connection->close();
                    return;
                }
                break;
            }
            case WsReadKind::Binary:
                break;
            case WsReadKind::Timeout:
                // Besides showing that the loop is alive, this send is how a quiet channel finds
                // out that its receiver has gone.
                if (!events.send(events::Heartbeat{})) {
                    debug_line("[ws] Event receiver gone; closing the push channel");
                    connection->close();
                    return;
                }
                break;
            case WsReadKind::Closed:
                debug_line("[ws] Push channel closed by the server");
                connection->close();
                return;
            case WsReadKind::Failed:
                debug_line("[ws] Push channel read failed: {}", read.data);
                connection->close();
                return;
        }
    }
}

}  // namespace ws

DxTradeStreamer::DxTradeStreamer(std::unique_ptr<WsClient> connection, std::chrono::milliseconds read_timeout,
                                 std::shared_ptr<OrderWatch> watch, std::shared_ptr<QuoteNotices> notices,
                                 std::shared_ptr<TapeFollow> tape)
    : connection_(std::move(connection)),
      read_timeout_(read_timeout),
      watch_(std::move(watch)),
      notices_(std::move(notices)),
      tape_(std::move(tape)) {}

Result<StreamStart> DxTradeStreamer::start() {
    // The first start moves the connection out, so an empty pointer means that start was already
    // called.
    if (!connection_) return Error::websocket("push channel already started");
    auto [sender, receiver] = make_channel<BrokerEvent>();
    try {
        // The thread gets its own shared_ptr copies of the watch, notices and tape, so these live
        // on even if the streamer is destroyed first.
        std::thread reader(ws::stream, std::move(connection_), std::move(sender), read_timeout_, watch_, notices_,
                           tape_);
        return StreamStart{std::move(receiver), std::move(reader)};
    } catch (const std::system_error& e) {
        // std::thread throws when no thread can be created. The connection has been moved out by
        // then and is destroyed with the thread's arguments, so calling start again gives the
        // error above instead of a retry.
        return Error::io(e.what());
    }
}

}  // namespace tavrik::dxtrade
