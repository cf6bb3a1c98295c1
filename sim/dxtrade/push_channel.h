#pragma once
// One push channel: a server-side WebSocket (plain or over TLS) that sends
// Atmosphere frames in order, one write at a time, and reads only to notice
// the client leaving.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "sim/dxtrade/http_connection.h"

namespace tavrik::sim {

struct ServerCore;

// What the server knows of a push channel, whatever stream it runs on.
class PushChannel {
public:
    explicit PushChannel(uint64_t id) : id_(id) {}
    virtual ~PushChannel() = default;
    uint64_t id() const { return id_; }
    virtual void send(std::string frame) = 0;
    // Sends what is queued, then a close frame.
    virtual void close() = 0;
    // Sends what is queued, then drops the connection without a close
    // frame, as a broken network does.
    virtual void drop() = 0;

private:
    uint64_t id_;
};

template <typename Stream>
class PushChannelOn : public PushChannel, public std::enable_shared_from_this<PushChannelOn<Stream>> {
public:
    // `stream`: the connection the upgrade request came on, TLS done.
    PushChannelOn(Stream stream, uint64_t id, ServerCore& core);

    // Completes the upgrade, then sends `first` before anything else.
    void accept(boost::beast::http::request<boost::beast::http::string_body> upgrade, std::vector<std::string> first);
    void send(std::string frame) override;
    void close() override;
    void drop() override;

private:
    void read_next();
    void write_next();
    void finish();

    // A client that reads nothing must not make the server hoard frames.
    static constexpr size_t kMaxQueued = 10000;

    boost::beast::websocket::stream<Stream> ws_;
    boost::beast::flat_buffer read_buffer_;
    std::deque<std::string> queue_;
    ServerCore& core_;
    bool ready_ = false;
    bool writing_ = false;
    bool closing_ = false;
    bool dropping_ = false;
    bool close_sent_ = false;
    bool done_ = false;
};

extern template class PushChannelOn<PlainStream>;
extern template class PushChannelOn<TlsStream>;

}  // namespace tavrik::sim
