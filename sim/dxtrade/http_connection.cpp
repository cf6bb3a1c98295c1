#include "sim/dxtrade/http_connection.h"

#include <chrono>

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
constexpr auto kWriteTimeout = std::chrono::seconds(30);

}  // namespace

HttpConnection::HttpConnection(boost::asio::ip::tcp::socket socket, ServerCore& core)
    : stream_(std::move(socket)), core_(core) {}

void HttpConnection::start() {
    read_request();
}

void HttpConnection::close() {
    beast::error_code ignored;
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
}

void HttpConnection::read_request() {
    parser_.emplace();
    limit_request_parser(*parser_);
    stream_.expires_after(kIdleTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
}

void HttpConnection::on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream) {
        beast::error_code ignored;
        stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
        return;
    }
    if (ec) {
        // A request the parser refuses gets an answer; a broken or closed
        // connection is simply let go.
        if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
            ec != http::error::partial_message && !core_.stopping) {
            SimResponse bad = error_response(400, "BAD_REQUEST", ec.message());
            respond(bad, 11, false);
        }
        return;
    }

    auto request = parser_->release();
    if (beast::websocket::is_upgrade(request)) {
        upgrade(std::move(request));
        return;
    }
    const SimRequest sim_request = to_sim_request(request);
    const auto answer = core_.handle(sim_request);
    const auto delay = core_.options.order_answer_delay;
    if (delay.count() > 0 && sim_request.method == "POST" && sim_request.path() == "/api/orders/single") {
        // Placed already; only the answer is late.
        hold_.emplace(stream_.get_executor(), delay);
        hold_->async_wait([self = shared_from_this(), answer, version = request.version(),
                           keep_alive = request.keep_alive()](beast::error_code ec) {
            if (!ec) self->respond(answer, version, keep_alive);
        });
        return;
    }
    respond(answer, request.version(), request.keep_alive());
}

void HttpConnection::upgrade(http::request<http::string_body> request) {
    auto opening = core_.open_channel(to_sim_request(request));
    if (!opening.accepted) {
        respond(opening.refusal, request.version(), false);
        return;
    }
    stream_.expires_never();
    auto channel = std::make_shared<PushChannel>(stream_.release_socket(), opening.channel, core_);
    core_.add_channel(channel);
    channel->accept(std::move(request), std::move(opening.frames));
}

void HttpConnection::respond(const SimResponse& answer, unsigned http_version, bool keep_alive) {
    response_ = std::make_shared<http::response<http::string_body>>();
    auto& res = *response_;
    res.version(http_version);
    res.result(answer.status);
    res.set(http::field::server, "tavrik-sim");
    res.set(http::field::content_type, answer.content_type);
    for (const auto& cookie : answer.set_cookies) res.insert(http::field::set_cookie, cookie);
    res.body() = answer.body;
    res.keep_alive(keep_alive && !core_.stopping);
    res.prepare_payload();

    stream_.expires_after(kWriteTimeout);
    http::async_write(stream_, res, [self = shared_from_this()](beast::error_code ec, size_t) {
        if (ec) return;
        if (!self->response_->keep_alive()) {
            beast::error_code ignored;
            self->stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
            return;
        }
        self->read_request();
    });
}

}  // namespace tavrik::sim
