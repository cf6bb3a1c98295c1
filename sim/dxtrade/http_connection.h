#pragma once
// One HTTP connection of the simulated platform: reads requests one after
// the other (keep-alive), answers each through the platform, and hands a
// WebSocket upgrade of the push channel over to a PushChannel.

#include <memory>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace tavrik::sim {

struct ServerCore;
struct SimResponse;

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(boost::asio::ip::tcp::socket socket, ServerCore& core);
    void start();
    // Drops the connection; pending operations end with an error.
    void close();

private:
    void read_request();
    void on_read(boost::beast::error_code ec);
    void answer(boost::beast::http::request<boost::beast::http::string_body> request);
    void upgrade(boost::beast::http::request<boost::beast::http::string_body> request);
    void respond(const SimResponse& answer, unsigned http_version, bool keep_alive);

    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::shared_ptr<boost::beast::http::response<boost::beast::http::string_body>> response_;
    boost::asio::steady_timer stall_timer_;  // a request the fault plan stalls
    ServerCore& core_;
};

}  // namespace tavrik::sim
