#include "core/dxtrade/ws_client.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <variant>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "core/dxtrade/tls_trust.h"

namespace tavrik::dxtrade {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

using PlainWs = websocket::stream<tcp::socket>;
using TlsWs = websocket::stream<ssl::stream<tcp::socket>>;

// The casts matter: `std::tolower` is undefined for negative values, which a plain `char` can
// hold.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Expects the host without brackets, as `parse_ws_url` leaves it, so `::1` is recognised.
bool is_ip_literal(const std::string& host) {
    boost::system::error_code ec;
    net::ip::make_address(host, ec);
    return !ec;
}

}  // namespace

Result<WsUrl> parse_ws_url(std::string_view url) {
    WsUrl out;
    std::string_view rest;
    if (url.rfind("ws://", 0) == 0) {
        rest = url.substr(5);
    } else if (url.rfind("wss://", 0) == 0) {
        out.tls = true;
        rest = url.substr(6);
    } else {
        return Error::websocket(fmt::format("URL scheme not supported: {}", url));
    }
    const auto path_start = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, path_start);
    std::string_view target = path_start == std::string_view::npos ? std::string_view("/") : rest.substr(path_start);
    // A fragment is not part of a request. If nothing else followed the authority, the target is
    // empty now and becomes `/` below.
    target = target.substr(0, target.find('#'));
    // Drops user information up to the last `@`, so it ends up neither in the host nor in the
    // port.
    if (authority.find('@') != std::string_view::npos) authority = authority.substr(authority.rfind('@') + 1);
    std::string_view port;
    // An IPv6 address needs brackets because its own colons would be taken for the port separator:
    // `[::1]:8080` gives host `::1` and port `8080`. After the bracket only a colon or the end is
    // accepted.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return Error::websocket(fmt::format("invalid URL: {}", url));
        out.host = std::string(authority.substr(1, close - 1));
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return Error::websocket(fmt::format("invalid URL: {}", url));
            port = after.substr(1);
        }
    } else {
        // Without a colon `substr` takes the whole authority. A bare `::1` splits at its first
        // colon, which leaves an empty host and is refused below.
        const auto colon = authority.find(':');
        out.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    if (out.host.empty()) return Error::websocket(fmt::format("empty host in URL: {}", url));
    if (!port.empty() && !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return Error::websocket(fmt::format("invalid port in URL: {}", url));
    }
    // An empty port, as in `host:`, counts as no port and gets the scheme's default.
    out.port = port.empty() ? (out.tls ? "443" : "80") : std::string(port);
    out.target = target.empty() ? "/" : std::string(target);
    if (out.target.front() == '?') out.target.insert(out.target.begin(), '/');
    return out;
}

struct WsClient::Impl {
    net::io_context io;
    // Made only for a wss:// URL: an OpenSSL context loads and keeps every
    // cipher and algorithm of the library, which a plain channel never uses.
    std::optional<ssl::context> tls;
    // Holds `monostate` until `connect_tcp` picks the stream type; until then `with_ws` does
    // nothing.
    std::variant<std::monostate, std::unique_ptr<PlainWs>, std::unique_ptr<TlsWs>> ws;
    std::string key;
    std::chrono::milliseconds read_timeout{std::chrono::seconds(5)};

    // Belongs to the running read while `read_pending` is set and must not be touched then;
    // otherwise it holds the last message.
    beast::flat_buffer buffer;
    // A read was started and its result has not been handed out yet; it survives a timeout.
    bool read_pending = false;
    bool read_done = false;
    // Meaningful only once `read_done` is set.
    beast::error_code read_ec;
    bool broken = false;  // a read failed; nothing more will come
    bool closed = false;  // closed by us

    // Calls `f` with the stream itself, plain or TLS, so callers write one generic lambda for
    // both.
    template <typename F>
    void with_ws(F&& f) {
        std::visit(
            [&](auto& stream) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(stream)>, std::monostate>) f(*stream);
            },
            ws);
    }

    // Runs handlers until `done` turns true or the deadline passes.
    bool run_until(const bool& done, Clock::time_point deadline) {
        while (!done) {
            // An `io_context` that has run out of work is stopped and would return at once from
            // later runs, even with new operations queued.
            if (io.stopped()) io.restart();
            // Zero means that the deadline passed or no work was left. One handler run is often
            // only an inner step of a composed operation, so the loop goes on until `done` itself
            // is set.
            if (io.run_one_until(deadline) == 0) break;
        }
        return done;
    }

    // Closes the socket and lets every pending operation finish (aborted),
    // so no handler outlives this object.
    void shut_socket() {
        // Uses the overloads with an error code because the destructor comes through here too, and
        // shutting down a socket that never connected reports an error.
        with_ws([](auto& stream) {
            boost::system::error_code ignored;
            auto& socket = beast::get_lowest_layer(stream);
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
        });
        // The run delivers the aborted handlers. It returns as soon as no work is left, so the
        // second is an upper bound and not a fixed delay.
        io.restart();
        io.run_for(std::chrono::seconds(1));
        read_pending = false;
    }

    ~Impl() { shut_socket(); }
};

WsClient::WsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the `unique_ptr` needs the complete `Impl`, which exists only in
// this file.
WsClient::~WsClient() = default;

namespace {

// The four steps of opening a connection. Each runs its operation on the
// Impl's io_context until `deadline`, and every way out after an operation
// started drains it first (its handler refers to the step's locals).
using Deadline = Clock::time_point;

// For use once a socket may exist: it closes the socket before the error is built.
Error failed(WsClient::Impl& self, std::string text) {
    self.shut_socket();
    return Error::websocket(std::move(text));
}

Error timed_out(WsClient::Impl& self, std::string_view url) {
    return failed(self, fmt::format("timed out opening {}", url));
}

Result<tcp::resolver::results_type> resolve(WsClient::Impl& self, const WsUrl& url, std::string_view url_text,
                                            Deadline deadline) {
    tcp::resolver resolver(self.io);
    tcp::resolver::results_type endpoints;
    beast::error_code ec;
    bool done = false;
    resolver.async_resolve(url.host, url.port, [&](beast::error_code e, tcp::resolver::results_type r) {
        ec = e;
        endpoints = std::move(r);
        done = true;
    });
    if (!self.run_until(done, deadline)) {
        resolver.cancel();
        self.io.restart();
        self.io.run_for(std::chrono::seconds(1));
        return timed_out(self, url_text);
    }
    // Nothing to drain here: the lookup has finished and no socket has been made yet.
    if (ec) return Error::websocket(fmt::format("failed to resolve {}: {}", url.host, ec.message()));
    return endpoints;
}

// TCP connect with Nagle off, on a plain or TLS stream as the URL says.
Status connect_tcp(WsClient::Impl& self, const WsUrl& url, std::string_view url_text,
                   const tcp::resolver::results_type& endpoints, const WsConnectOptions& options, Deadline deadline) {
    beast::error_code ec;
    if (url.tls) {
        ssl::context& tls = self.tls.emplace(ssl::context::tls_client);
        tls.set_default_verify_paths(ec);
        if (ec) return Error::websocket(fmt::format("TLS set-up failed: {}", ec.message()));
        if (options.trust) options.trust->add_to(tls.native_handle());
        self.ws = std::make_unique<TlsWs>(self.io, tls);
    } else {
        self.ws = std::make_unique<PlainWs>(self.io);
    }
    bool done = false;
    self.with_ws([&](auto& stream) {
        net::async_connect(beast::get_lowest_layer(stream), endpoints, [&](beast::error_code e, const tcp::endpoint&) {
            ec = e;
            done = true;
        });
    });
    if (!self.run_until(done, deadline)) return timed_out(self, url_text);
    if (ec) return failed(self, fmt::format("failed to connect to {}:{}: {}", url.host, url.port, ec.message()));
    self.with_ws([&](auto& stream) { beast::get_lowest_layer(stream).set_option(tcp::no_delay(true), ec); });
    return {};
}

// TLS only: server name, certificate chain and host name (or IP address)
// verified by OpenSSL itself, so a refusal comes with its reason.
Status tls_handshake(WsClient::Impl& self, const WsUrl& url, std::string_view url_text, Deadline deadline) {
    auto* tls = std::get_if<std::unique_ptr<TlsWs>>(&self.ws);
    if (!tls) return {};
    auto& layer = (*tls)->next_layer();
    SSL* native = layer.native_handle();
    if (is_ip_literal(url.host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(native), url.host.c_str());
    } else {
        SSL_set_tlsext_host_name(native, url.host.c_str());
        SSL_set1_host(native, url.host.c_str());
    }
    layer.set_verify_mode(ssl::verify_peer);
    beast::error_code ec;
    bool done = false;
    layer.async_handshake(ssl::stream_base::client, [&](beast::error_code e) {
        ec = e;
        done = true;
    });
    if (!self.run_until(done, deadline)) return timed_out(self, url_text);
    if (ec) {
        const long verdict = SSL_get_verify_result(native);
        const bool plain_text = ec.category() == boost::asio::error::get_ssl_category() &&
                                ERR_GET_REASON(static_cast<unsigned long>(ec.value())) == SSL_R_WRONG_VERSION_NUMBER;
        const std::string why = verdict != X509_V_OK ? certificate_refusal(verdict, url.host)
                                : plain_text         ? not_tls(url.host)
                                                     : ec.message();
        return failed(self, fmt::format("TLS handshake with {} failed: {}", url.host, why));
    }
    return {};
}

// The upgrade. The client builds its own request; the decorator puts back
// exactly the headers wanted, in order, keeping the generated key.
Status upgrade(WsClient::Impl& self, const WsUrl& url, std::string_view url_text, const HeaderList& headers,
               Deadline deadline) {
    // Shared because the stream keeps the decorator, which may live longer than this function's
    // locals; `key` also carries the generated value back out of it.
    auto wanted = std::make_shared<const HeaderList>(headers);
    auto key = std::make_shared<std::string>();
    http::response<http::string_body> answer;
    beast::error_code ec;
    bool done = false;
    self.with_ws([&](auto& stream) {
        stream.set_option(websocket::stream_base::decorator([wanted, key](websocket::request_type& request) {
            *key = std::string(request[http::field::sec_websocket_key]);
            // The key must be copied before this line removes it. Only the header fields are
            // cleared; the request line stays.
            static_cast<http::fields&>(request).clear();
            bool key_placed = false;
            for (const auto& [name, value] : *wanted) {
                if (iequals(name, "Sec-WebSocket-Key")) {
                    request.insert(name, *key);
                    key_placed = true;
                } else {
                    request.insert(name, value);
                }
            }
            // A list without a key entry still gets the generated key at the end, as the server's
            // answer is checked against exactly that key.
            if (!key_placed) request.insert(http::field::sec_websocket_key, *key);
        }));
        // Beast writes this into a `Host` field that the decorator clears, so the value sent is
        // the one in `headers`.
        const std::string host = url.host + ":" + url.port;
        stream.async_handshake(answer, host, url.target, [&](beast::error_code e) {
            ec = e;
            done = true;
        });
    });
    if (!self.run_until(done, deadline)) return timed_out(self, url_text);
    if (ec) {
        std::string text = fmt::format("WebSocket upgrade to {} failed: {}", url_text, ec.message());
        if (answer.result_int() != 0) text += fmt::format(" (HTTP {})", answer.result_int());
        return failed(self, std::move(text));
    }
    self.key = *key;
    return {};
}

}  // namespace

Result<std::unique_ptr<WsClient>> WsClient::open(std::string_view url_text, const HeaderList& headers,
                                                 const WsConnectOptions& options) {
    auto url = parse_ws_url(url_text);
    if (!url.ok()) return url.error();
    auto impl = std::make_unique<Impl>();
    // One deadline covers all four steps: with 30 s allowed, a lookup of 10 s leaves 20 s for
    // connect, TLS and upgrade together.
    const auto deadline = Clock::now() + options.open_timeout;
    auto endpoints = resolve(*impl, *url, url_text, deadline);
    if (!endpoints) return endpoints.error();
    if (Status connected = connect_tcp(*impl, *url, url_text, *endpoints, options, deadline); !connected) {
        return connected.error();
    }
    if (Status secured = tls_handshake(*impl, *url, url_text, deadline); !secured) return secured.error();
    if (Status upgraded = upgrade(*impl, *url, url_text, headers, deadline); !upgraded) return upgraded.error();
    return std::unique_ptr<WsClient>(new WsClient(std::move(impl)));
}

void WsClient::set_read_timeout(std::chrono::milliseconds timeout) { impl_->read_timeout = timeout; }

WsRead WsClient::read() { return read(impl_->read_timeout); }

// After a timeout the read stays pending and the next call waits for the same one, since a stream
// allows only one read at a time. A short timeout therefore loses no data.
WsRead WsClient::read(std::chrono::milliseconds timeout) {
    Impl& self = *impl_;
    // The end of a connection is told once as `Closed` or with its error text; each later call
    // gets this answer.
    if (self.closed || self.broken) return {WsReadKind::Failed, "connection is closed"};
    if (!self.read_pending) {
        // Drops the previous message. This is allowed only here, where no read is using the
        // buffer.
        self.buffer.consume(self.buffer.size());
        self.read_done = false;
        self.read_pending = true;
        self.with_ws([&](auto& stream) {
            // Captures only the `Impl`, not locals of this call, because the handler may run
            // during a later one.
            stream.async_read(self.buffer, [&self](beast::error_code e, size_t) {
                self.read_ec = e;
                self.read_done = true;
            });
        });
    }
    if (!self.run_until(self.read_done, Clock::now() + timeout)) return {WsReadKind::Timeout, {}};
    self.read_pending = false;
    // Beast reports this code after a proper closing handshake; a connection that just breaks off
    // comes out as `Failed`.
    if (self.read_ec == websocket::error::closed) {
        self.broken = true;
        return {WsReadKind::Closed, {}};
    }
    if (self.read_ec) {
        self.broken = true;
        return {WsReadKind::Failed, self.read_ec.message()};
    }
    bool text = true;
    self.with_ws([&](auto& stream) { text = stream.got_text(); });
    return {text ? WsReadKind::Text : WsReadKind::Binary, beast::buffers_to_string(self.buffer.data())};
}

// Waits up to `grace` for the closing handshake. Calling it again does nothing, and reads are
// refused from the first call on.
void WsClient::close(std::chrono::milliseconds grace) {
    Impl& self = *impl_;
    if (self.closed) return;
    self.closed = true;
    bool open = false;
    self.with_ws([&](auto& stream) { open = stream.is_open(); });
    // After a failed or closed read the peer is not expected to answer, so the handshake is left
    // out and the socket closed directly.
    if (open && !self.broken) {
        bool done = false;
        self.with_ws([&](auto& stream) {
            // A default close reason carries no status code.
            stream.async_close(websocket::close_reason{}, [&done](beast::error_code) { done = true; });
        });
        self.run_until(done, Clock::now() + grace);
    }
    self.shut_socket();
}

// Reports what the client has already seen and does not probe: a lost connection still counts as
// open until a read fails.
bool WsClient::is_open() const { return !impl_->closed && !impl_->broken; }

const std::string& WsClient::sent_key() const { return impl_->key; }

}  // namespace tavrik::dxtrade
