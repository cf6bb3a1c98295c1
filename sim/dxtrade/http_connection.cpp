/*
 * Runs one HTTP connection as a loop: read a request, answer it, read the next. The steps are
 * asynchronous and chained by their completion handlers, which hold a shared pointer to the
 * connection, so it lives as long as an operation is pending. Between reading and answering, the
 * fault plan may refuse the request or hold it back. The loop ends when a response does not keep
 * the connection alive, when reading or writing fails, or when a WebSocket upgrade moves the
 * stream into a push channel.
 */
#include "sim/dxtrade/http_connection.h"

#include <chrono>
#include <type_traits>

#include <boost/beast/websocket/rfc6455.hpp>

#include "sim/dxtrade/push_channel.h"
#include "sim/dxtrade/request_head.h"
#include "sim/dxtrade/server_core.h"

namespace tavrik::sim {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// An idle keep-alive connection is dropped after this; clients reconnect.
constexpr auto kIdleTimeout = std::chrono::minutes(5);
// Set afresh by respond for each answer, so time a request spent stalled or delayed does not count
// against the write.
constexpr auto kWriteTimeout = std::chrono::seconds(30);
// A client that opens a connection and never finishes the TLS handshake.
constexpr auto kHandshakeTimeout = std::chrono::seconds(30);

// Used with if constexpr, because the handshake and shutdown calls of the TLS stream do not exist
// on the plain one and would not compile there.
template <typename Stream>
constexpr bool kIsTls = std::is_same_v<Stream, TlsStream>;

}  // namespace

// The timer takes its executor from the member stream_, not from the parameter, which has been
// moved from by then. This relies on stream_ being declared before stall_timer_ in the class. The
// core is held by reference and must outlive the connection.
template <typename Stream>
HttpConnection<Stream>::HttpConnection(Stream stream, ServerCore& core)
    : stream_(std::move(stream)), stall_timer_(stream_.get_executor()), core_(core) {}

// The connection must already be owned by a shared_ptr here, since the handlers get their
// reference from shared_from_this. That rules out starting it from the constructor.
template <typename Stream>
void HttpConnection<Stream>::start() {
    if constexpr (kIsTls<Stream>) {
        beast::get_lowest_layer(stream_).expires_after(kHandshakeTimeout);
        stream_.async_handshake(boost::asio::ssl::stream_base::server,
                                [self = this->shared_from_this()](beast::error_code ec) {
                                    // A client that refuses our certificate just leaves.
                                    if (!ec) self->read_request();
                                });
    } else {
        read_request();
    }
}

template <typename Stream>
void HttpConnection<Stream>::close() {
    // After an upgrade stream_ has been moved from and the socket belongs to the push channel, so
    // there is nothing left here to close.
    if (handed_over_) return;
    beast::error_code ignored;
    // A stalled request wakes with an error, returns without answering and releases its reference
    // to the connection.
    stall_timer_.cancel();
    auto& socket = beast::get_lowest_layer(stream_).socket();
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

// The end of the answers: over TLS a close_notify first (bounded), so the
// client sees a clean end rather than a cut connection.
template <typename Stream>
void HttpConnection<Stream>::shutdown_send() {
    // The TLS branch closes the socket once the shutdown ends, whether it succeeded or timed out.
    // The plain branch ends the sending side alone; the socket itself closes when the connection
    // object is destroyed.
    if constexpr (kIsTls<Stream>) {
        beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
        stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->close(); });
    } else {
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    }
}

template <typename Stream>
void HttpConnection<Stream>::read_request() {
    // A parser serves a single message, so each request gets a new one. buffer_ is kept across
    // requests instead, because a read may already have taken in the first bytes of the next
    // request.
    parser_.emplace();
    limit_request_parser(*parser_);
    // One deadline covers both the wait for a request to begin and the reading of it to its end.
    beast::get_lowest_layer(stream_).expires_after(kIdleTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
}

template <typename Stream>
void HttpConnection<Stream>::on_read(beast::error_code ec) {
    // The client closed between two requests, which is the normal end of a keep-alive connection.
    if (ec == http::error::end_of_stream) {
        shutdown_send();
        return;
    }
    if (ec) {
        // A request the parser refuses gets an answer; a broken or closed
        // connection is simply let go.
        if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
            ec != http::error::partial_message && !core_.stopping) {
            // No complete request exists to take a version from, so the answer goes out as
            // HTTP/1.1 (11). The connection ends after it, since the start of a next request can
            // no longer be found in the bytes.
            SimResponse bad = error_response(400, "BAD_REQUEST", ec.message());
            respond(bad, 11, false);
        }
        return;
    }

    auto request = parser_->release();
    switch (core_.faults.next_request()) {
        case FaultPlan::Action::Answer: break;
        case FaultPlan::Action::Refuse:
            // A refused upgrade ends the connection whatever the request says of keep-alive, the
            // same as a refusal in upgrade.
            respond(error_response(503, "UNAVAILABLE", "Service unavailable"), request.version(),
                    request.keep_alive() && !beast::websocket::is_upgrade(request));
            return;
        case FaultPlan::Action::Stall:
            stall_timer_.expires_after(core_.faults.stall());
            // The request moves into the handler, as the local one is gone when the timer fires.
            // No further request is read meanwhile, because reading resumes from respond, so
            // answers keep the order of their requests.
            stall_timer_.async_wait([self = this->shared_from_this(), request = std::move(request)](beast::error_code ec) mutable {
                if (ec || self->core_.stopping) return;
                self->answer(std::move(request));
            });
            return;
    }
    answer(std::move(request));
}

template <typename Stream>
void HttpConnection<Stream>::answer(http::request<http::string_body> request) {
    if (beast::websocket::is_upgrade(request)) {
        upgrade(std::move(request));
        return;
    }
    // The platform works on its own request type, so the fields of the Beast request are converted
    // first. The original is still needed below for its version and keep-alive wish.
    const SimRequest sim_request = to_sim_request(request);
    const auto answer = core_.handle(sim_request);
    const bool order = sim_request.method == "POST" && sim_request.path() == "/api/orders/single";
    const bool suggest = sim_request.method == "GET" && sim_request.path() == "/api/suggest";
    // Order placement and symbol search have a delay of their own; other requests get zero and are
    // answered at once.
    const auto delay = order ? core_.options.order_answer_delay
                       : suggest ? core_.options.suggest_answer_delay
                                 : std::chrono::milliseconds(0);
    if (delay.count() > 0) {
        // Done already; only the answer is late.
        hold_.emplace(stream_.get_executor(), delay);
        hold_->async_wait([self = this->shared_from_this(), answer, version = request.version(),
                           keep_alive = request.keep_alive()](beast::error_code ec) {
            if (!ec) self->respond(answer, version, keep_alive);
        });
        return;
    }
    respond(answer, request.version(), request.keep_alive());
}

template <typename Stream>
void HttpConnection<Stream>::upgrade(http::request<http::string_body> request) {
    auto opening = core_.open_channel(to_sim_request(request));
    if (!opening.accepted) {
        respond(opening.refusal, request.version(), false);
        return;
    }
    // The deadline left from reading the request would otherwise still apply to the stream and
    // could cut a long-lived channel.
    beast::get_lowest_layer(stream_).expires_never();
    handed_over_ = true;
    // From here stream_ must not be used. The channel is registered with the core before it
    // accepts, and this connection starts no further read, so it goes away once its last handler
    // returns.
    auto channel = std::make_shared<PushChannelOn<Stream>>(std::move(stream_), opening.channel, core_);
    core_.add_channel(channel);
    channel->accept(std::move(request), std::move(opening.frames));
}

template <typename Stream>
void HttpConnection<Stream>::respond(const SimResponse& answer, unsigned http_version, bool keep_alive) {
    // The write refers to the message without copying it, so it is held in a member until the
    // handler has run; the handler also reads its keep-alive flag.
    response_ = std::make_shared<http::response<http::string_body>>();
    auto& res = *response_;
    res.version(http_version);
    res.result(answer.status);
    res.set(http::field::server, "tavrik-sim");
    res.set(http::field::content_type, answer.content_type);
    // insert adds a header line for each cookie, where set would replace the one before.
    for (const auto& cookie : answer.set_cookies) res.insert(http::field::set_cookie, cookie);
    res.body() = answer.body;
    // How keep-alive is expressed depends on the HTTP version, so the version is set first. A
    // stopping server ends the connection after this answer.
    res.keep_alive(keep_alive && !core_.stopping);
    // Derives the Content-Length from the body, so it must come after the body is set.
    res.prepare_payload();

    beast::get_lowest_layer(stream_).expires_after(kWriteTimeout);
    http::async_write(stream_, res, [self = this->shared_from_this()](beast::error_code ec, size_t) {
        if (ec) return;
        if (!self->response_->keep_alive()) {
            self->shutdown_send();
            return;
        }
        self->read_request();
    });
}

// The member templates are defined here and the header declares these instantiations extern, so a
// further stream type needs a line in both places.
template class HttpConnection<PlainStream>;
template class HttpConnection<TlsStream>;

}  // namespace tavrik::sim
