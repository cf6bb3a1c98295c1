#pragma once
// One HTTP connection of the simulated platform, plain or over TLS: reads
// requests one after the other (keep-alive), answers each through the
// platform, and hands a WebSocket upgrade of the push channel over to a
// push channel on the same stream.

#include <memory>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace tavrik::sim {

struct ServerCore;
struct SimResponse;

using PlainStream = boost::beast::tcp_stream;
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// What the server keeps of a connection: a way to drop it when stopping.
class Connection {
public:
    virtual ~Connection() = default;
    // Drops the connection; pending operations end with an error.
    virtual void close() = 0;
};

template <typename Stream>
class HttpConnection : public Connection, public std::enable_shared_from_this<HttpConnection<Stream>> {
public:
    HttpConnection(Stream stream, ServerCore& core);
    // Over TLS the handshake comes first, bounded like a request.
    void start();
    void close() override;

private:
    void read_request();
    void on_read(boost::beast::error_code ec);
    void answer(boost::beast::http::request<boost::beast::http::string_body> request);
    void upgrade(boost::beast::http::request<boost::beast::http::string_body> request);
    void respond(const SimResponse& answer, unsigned http_version, bool keep_alive);
    void shutdown_send();

    Stream stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::shared_ptr<boost::beast::http::response<boost::beast::http::string_body>> response_;
    boost::asio::steady_timer stall_timer_;  // a request the fault plan stalls
    ServerCore& core_;
    bool handed_over_ = false;  // the stream went to a push channel
};

extern template class HttpConnection<PlainStream>;
extern template class HttpConnection<TlsStream>;

}  // namespace tavrik::sim
