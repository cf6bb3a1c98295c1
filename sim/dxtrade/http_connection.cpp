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
    : stream_(std::move(socket)), stall_timer_(stream_.get_executor()), core_(core) {}

void HttpConnection::start() {
    read_request();
}

void HttpConnection::close() {
    beast::error_code ignored;
    stall_timer_.cancel();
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
    switch (core_.faults.next_request()) {
        case FaultPlan::Action::Answer: break;
        case FaultPlan::Action::Refuse:
            respond(error_response(503, "UNAVAILABLE", "Service unavailable"), request.version(),
                    request.keep_alive() && !beast::websocket::is_upgrade(request));
            return;
        case FaultPlan::Action::Stall:
            stall_timer_.expires_after(core_.faults.stall());
            stall_timer_.async_wait([self = shared_from_this(), request = std::move(request)](beast::error_code ec) mutable {
                if (ec || self->core_.stopping) return;
                self->answer(std::move(request));
            });
            return;
    }
    answer(std::move(request));
}

void HttpConnection::answer(http::request<http::string_body> request) {
    if (beast::websocket::is_upgrade(request)) {
        upgrade(std::move(request));
        return;
    }
    const auto answer = core_.handle(to_sim_request(request));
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
