#pragma once
// One push channel: a server-side WebSocket that sends Atmosphere frames in
// order, one write at a time, and reads only to notice the client leaving.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace tavrik::sim {

struct ServerCore;

class PushChannel : public std::enable_shared_from_this<PushChannel> {
public:
    PushChannel(boost::asio::ip::tcp::socket socket, uint64_t id, ServerCore& core);

    uint64_t id() const { return id_; }
    // Completes the upgrade, then sends `first` before anything else.
    void accept(boost::beast::http::request<boost::beast::http::string_body> upgrade, std::vector<std::string> first);
    void send(std::string frame);
    // Sends what is queued, then a close frame.
    void close();
    // Sends what is queued, then drops the connection without a close
    // frame, as a broken network does.
    void drop();

private:
    void read_next();
    void write_next();
    void finish();

    // A client that reads nothing must not make the server hoard frames.
    static constexpr size_t kMaxQueued = 10000;

    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    boost::beast::flat_buffer read_buffer_;
    std::deque<std::string> queue_;
    uint64_t id_;
    ServerCore& core_;
    bool ready_ = false;
    bool writing_ = false;
    bool closing_ = false;
    bool dropping_ = false;
    bool close_sent_ = false;
    bool done_ = false;
};

}  // namespace tavrik::sim
