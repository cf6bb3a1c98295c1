/*
 * Sends queued frames over one WebSocket, a single write at a time. accept() queues the opening
 * frames and, once the handshake is done, sets ready_ and starts the read and write loops; send()
 * adds a frame and nudges write_next(). close() lets the queue drain and then sends a close frame,
 * while drop() drains and cuts the socket. Those ends and any read or write error meet in
 * finish(), which tells the core that the channel is gone.
 */
#include "sim/dxtrade/push_channel.h"

#include <chrono>

#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "sim/dxtrade/server_core.h"

namespace tavrik::sim {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

template <typename Stream>
PushChannelOn<Stream>::PushChannelOn(Stream stream, uint64_t id, ServerCore& core)
    : PushChannel(id), ws_(std::move(stream)), core_(core) {}

template <typename Stream>
void PushChannelOn<Stream>::accept(beast::http::request<beast::http::string_body> upgrade, std::vector<std::string> first) {
    // Queued before the handshake, so the opening frames go out ahead of anything send() adds
    // meanwhile.
    for (auto& frame : first) queue_.push_back(std::move(frame));
    // The WebSocket layer runs its own timers, and a deadline left on the TCP stream would work
    // against them.
    beast::get_lowest_layer(ws_).expires_never();
    // The push channel is quiet for long stretches: no idle limit, and a
    // client that does not answer a close is given two seconds.
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::seconds(2);
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    // Must be set before async_accept(), because the decorator applies to the handshake response.
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(beast::http::field::server, "tavrik-sim"); }));
    ws_.async_accept(upgrade, [self = this->shared_from_this()](beast::error_code ec) {
        if (ec) {
            self->finish();
            return;
        }
        // write_next() does nothing until this is set.
        self->ready_ = true;
        self->read_next();
        self->write_next();
    });
}

template <typename Stream>
void PushChannelOn<Stream>::send(std::string frame) {
    if (done_ || closing_) return;
    // A client that reads too slowly loses its channel, so the queue cannot grow without limit.
    if (queue_.size() >= kMaxQueued) {
        finish();
        return;
    }
    queue_.push_back(std::move(frame));
    write_next();
}

template <typename Stream>
void PushChannelOn<Stream>::close() {
    if (done_) return;
    // From here send() refuses frames, so the queue can only shrink. If a write is in flight, its
    // handler reaches the close frame once the queue is empty.
    closing_ = true;
    if (!ready_) {
        finish();
        return;
    }
    write_next();
}

template <typename Stream>
void PushChannelOn<Stream>::drop() {
    if (done_) return;
    dropping_ = true;
    // Before the handshake is done, queued frames are discarded; after it, write_next() finishes
    // when the last one is out.
    if (!ready_ || (!writing_ && queue_.empty())) finish();
}

template <typename Stream>
void PushChannelOn<Stream>::read_next() {
    // The client sends nothing the platform needs; reading keeps control
    // frames answered and tells when the client is gone.
    ws_.async_read(read_buffer_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
        if (ec) {
            self->finish();
            return;
        }
        self->read_buffer_.consume(self->read_buffer_.size());
        self->read_next();
    });
}

template <typename Stream>
void PushChannelOn<Stream>::write_next() {
    // Beast allows one write at a time, so a call during a write returns and the handler of that
    // write carries on with the queue.
    if (!ready_ || writing_ || done_) return;
    if (queue_.empty()) {
        if (dropping_) {
            finish();
            return;
        }
        // close_sent_ keeps a repeated close() from starting a second close operation.
        if (closing_ && !close_sent_) {
            close_sent_ = true;
            ws_.async_close(websocket::close_code::normal, [self = this->shared_from_this()](beast::error_code) {
                self->finish();
            });
        }
        return;
    }
    writing_ = true;
    ws_.text(true);
    // The buffer points into the front frame without copying it, so the frame is popped only after
    // the write has ended.
    ws_.async_write(boost::asio::buffer(queue_.front()), [self = this->shared_from_this()](beast::error_code ec, size_t) {
        self->writing_ = false;
        if (ec) {
            self->finish();
            return;
        }
        self->queue_.pop_front();
        self->write_next();
    });
}

template <typename Stream>
void PushChannelOn<Stream>::finish() {
    if (done_) return;
    // Set first, so the core is told once: closing the socket makes pending operations fail, and
    // their handlers call finish() again.
    done_ = true;
    // The queue stays: a write in flight may still point into its front.
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
    core_.channel_closed(id());
}

template class PushChannelOn<PlainStream>;
template class PushChannelOn<TlsStream>;

}  // namespace tavrik::sim
