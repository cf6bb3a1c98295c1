/*
 * Lets tests talk to a server on the loopback address through plain blocking calls. Each HTTP
 * exchange makes its own io_context, nests connect, write and read as completion handlers, and
 * runs the context until none is left, with the stream's timer as the bound. Browser carries the
 * cookies and the token from one request to the next, and its cookie header is what a test hands
 * to PushClient so that the channel joins the same session. PushClient keeps one io_context for
 * its whole life, because a read may outlast the call that began it.
 */
#pragma once
// A small browser-like client for the simulator's tests: keeps cookies and
// the page's CSRF token, speaks HTTP and the push channel's WebSocket, and
// never waits without a deadline.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

namespace tavrik::sim::testing {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Set once per exchange and not renewed between steps, so connect, write and read share these five
// seconds.
inline constexpr auto kDeadline = std::chrono::seconds(5);

struct Reply {
    unsigned status = 0;  // 0: no answer before the deadline
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Header names compare without regard to case, as HTTP requires. Repeated headers such as
    // Set-Cookie all come back in arrival order; an absent one gives an empty vector.
    std::vector<std::string> values(std::string_view name) const {
        std::vector<std::string> out;
        for (const auto& [n, v] : headers)
            if (beast::iequals(n, beast::string_view(name.data(), name.size()))) out.push_back(v);
        return out;
    }
    // With exceptions off, a body that is not JSON yields a discarded value, on which contains()
    // is false, so a test fails on its expectation instead of throwing.
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// Sends raw bytes and reads whatever comes back until the peer closes.
inline std::string raw_exchange(uint16_t port, const std::string& bytes) {
    net::io_context io;
    beast::tcp_stream stream(io);
    std::string received;
    stream.expires_after(kDeadline);
    stream.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), [&](beast::error_code ec) {
        if (ec) return;
        net::async_write(stream, net::buffer(bytes), [&](beast::error_code ec, size_t) {
            if (ec) return;
            // Until the peer closes; what arrived stays in `received`.
            net::async_read(stream, net::dynamic_buffer(received), [](beast::error_code, size_t) {});
        });
    });
    // The handlers hold references to the locals above; that works because run() returns only
    // after the last of them has finished.
    io.run();
    return received;
}

class Browser {
public:
    explicit Browser(uint16_t port) : port_(port) {}

    Reply request(const std::string& method, const std::string& target, const std::string& body = {},
                  bool with_csrf = true) {
        http::request<http::string_body> req{http::string_to_verb(method), target, 11};
        req.set(http::field::host, "127.0.0.1");
        req.set(http::field::content_type, "application/json; charset=UTF-8");
        if (with_csrf) req.set("X-CSRF-Token", csrf_);
        req.set(http::field::cookie, cookie_header());
        req.body() = body;
        // Derives Content-Length from the body, so it has to come after the body is set.
        req.prepare_payload();

        net::io_context io;
        beast::tcp_stream stream(io);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        Reply reply;
        // If any step fails or the time runs out, the handlers return early and the reply keeps
        // its status 0.
        stream.expires_after(kDeadline);
        stream.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_), [&](beast::error_code ec) {
            if (ec) return;
            http::async_write(stream, req, [&](beast::error_code ec, size_t) {
                if (ec) return;
                http::async_read(stream, buffer, res, [&](beast::error_code ec, size_t) {
                    if (ec) return;
                    reply.status = res.result_int();
                    for (const auto& f : res) reply.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
                    reply.body = res.body();
                });
            });
        });
        io.run();
        // Keeps the part before the first semicolon: "JSESSIONID=abc; Path=/; HttpOnly" stores
        // JSESSIONID as abc. Attributes are ignored, and a later cookie of the same name replaces
        // the earlier one.
        for (const auto& cookie : reply.values("Set-Cookie")) {
            const auto pair = cookie.substr(0, cookie.find(';'));
            const auto eq = pair.find('=');
            if (eq != std::string::npos) cookies_[pair.substr(0, eq)] = pair.substr(eq + 1);
        }
        return reply;
    }

    // Loads the login page (keeping its token) and logs in.
    Reply login(const std::string& user, const std::string& password) {
        const auto page = request("GET", "/", {}, false);
        const auto at = page.body.find("name=\"csrf\" content=\"");
        if (at != std::string::npos) {
            // 21 is the length of the marker searched for above, so start is the first character
            // of the token, which runs to the next quote.
            const auto start = at + 21;
            csrf_ = page.body.substr(start, page.body.find('"', start) - start);
        }
        nlohmann::json body{{"password", password}, {"username", user}};
        return request("POST", "/api/auth/login", body.dump(), false);
    }

    std::string cookie_header() const {
        std::string out;
        for (const auto& [n, v] : cookies_) out += (out.empty() ? "" : "; ") + n + "=" + v;
        return out;
    }
    const std::string& csrf() const { return csrf_; }
    std::map<std::string, std::string>& cookies() { return cookies_; }
    uint16_t port() const { return port_; }

private:
    uint16_t port_;
    std::map<std::string, std::string> cookies_;
    std::string csrf_;
};

// The client side of the push channel. Reads wait at most until a deadline;
// a read that is still on its way is continued by the next call.
class PushClient {
public:
    PushClient() : ws_(io_) {}

    // The status of the upgrade answer: 101 when the channel is open.
    unsigned open(uint16_t port, const std::string& cookie_header, const std::string& origin = {}) {
        unsigned status = 0;
        beast::get_lowest_layer(ws_).expires_after(kDeadline);
        beast::get_lowest_layer(ws_).async_connect(
            tcp::endpoint(net::ip::make_address("127.0.0.1"), port), [&](beast::error_code ec) {
                if (ec) return;
                // The decorator edits the upgrade request, so it must be set before the handshake.
                // It copies both strings because the stream keeps it after this call returns.
                ws_.set_option(beast::websocket::stream_base::decorator(
                    [cookie_header, origin](beast::websocket::request_type& req) {
                        req.set(http::field::cookie, cookie_header);
                        if (!origin.empty()) req.set(http::field::origin, origin);
                    }));
                ws_.async_handshake(response_, "127.0.0.1:" + std::to_string(port),
                                    "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Transport=websocket",
                                    [&](beast::error_code) { status = response_.result_int(); });
            });
        io_.run();
        io_.restart();
        // Without this the five seconds set for connecting would also cut off later reads on the
        // open channel.
        beast::get_lowest_layer(ws_).expires_never();
        return status;
    }

    // The next frame; nothing when none came before the deadline or the
    // channel ended (then closed() tells which).
    std::optional<std::string> next(std::chrono::milliseconds wait = kDeadline) {
        // A WebSocket stream allows one outstanding read. If a call times out, pending_ stays true
        // and the next call merely runs the context further, so a late frame is not lost.
        if (!pending_ && !closed_) {
            pending_ = true;
            ws_.async_read(buffer_, [this](beast::error_code ec, size_t) {
                pending_ = false;
                if (ec) {
                    closed_ = true;
                    return;
                }
                ready_ = beast::buffers_to_string(buffer_.data());
                buffer_.consume(buffer_.size());
            });
        }
        io_.run_for(wait);
        // Running out of work or time leaves the context stopped; it must be restarted before the
        // next call can run it.
        io_.restart();
        return std::exchange(ready_, std::nullopt);
    }

    // Reads frames until one holds a message of `type`; gives its envelope.
    std::optional<nlohmann::json> until(const std::string& type, std::chrono::milliseconds wait = kDeadline) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Each read gets what remains of one overall deadline. Frames of other types are
            // dropped on the way, so callers must wait for messages in the order they arrive.
            const auto frame = next(left);
            if (!frame) {
                if (closed_) return std::nullopt;
                continue;
            }
            auto message = message_of(*frame);
            if (message.is_object() && message.value("type", "") == type) return message;
        }
        return std::nullopt;
    }

    // "<length>|<json>" → the JSON, checking the length prefix.
    static nlohmann::json message_of(const std::string& frame) {
        const auto bar = frame.find('|');
        if (bar == std::string::npos) return nullptr;
        const auto payload = frame.substr(bar + 1);
        // Compares as text and counts bytes: "2|{}" passes, "02|{}" does not. The channel's
        // opening frame has a correct length but no JSON, so it parses to a discarded value and
        // until() skips it.
        if (std::to_string(payload.size()) != frame.substr(0, bar)) return nullptr;
        return nlohmann::json::parse(payload, nullptr, false);
    }

    bool closed() const { return closed_; }

private:
    // Declared before ws_, which is built on it and must be destroyed first.
    net::io_context io_;
    beast::websocket::stream<beast::tcp_stream> ws_;
    beast::websocket::response_type response_;
    beast::flat_buffer buffer_;
    std::optional<std::string> ready_;
    bool pending_ = false;
    bool closed_ = false;
};

}  // namespace tavrik::sim::testing
