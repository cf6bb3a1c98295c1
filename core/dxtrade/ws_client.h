#pragma once
// A WebSocket client connection (ws or wss) on Boost.Beast. The upgrade
// request carries exactly the headers given, in their order; reads wait at
// most a given time and a read that times out stays pending, so the message
// on its way is delivered whole by the next read.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/dxtrade/http_client.h"
#include "core/result.h"

namespace tavrik::dxtrade {

class TrustAnchors;

struct WsUrl {
    bool tls = false;
    std::string host;    // without brackets for an IPv6 address
    std::string port;    // "80" / "443" unless the URL names one
    std::string target;  // path and query, "/" at least
};

// "ws://host[:port]/path?query" or "wss://…".
Result<WsUrl> parse_ws_url(std::string_view url);

enum class WsReadKind {
    Text,
    Binary,
    Closed,   // the peer closed the connection (close frame or end of stream)
    Timeout,  // nothing complete arrived in time; the read goes on next time
    Failed,   // any other error; `data` holds its description
};

struct WsRead {
    WsReadKind kind = WsReadKind::Failed;
    std::string data;
};

struct WsConnectOptions {
    // Covers name resolution, TCP connect, TLS and the upgrade together.
    std::chrono::milliseconds open_timeout{std::chrono::seconds(30)};
    // wss: certificates trusted next to the system's roots (the
    // configuration's ca_file). The chain and the host name are always
    // verified.
    std::shared_ptr<const TrustAnchors> trust;
};

class WsClient {
public:
    // Opens the connection and performs the upgrade. `headers` are the
    // request's headers in order; a "Sec-WebSocket-Key" entry gets the key
    // the client generated (its value in the list is ignored), so the
    // server's answer is still verified against it. Every failure is a
    // WebSocketError with the client's description.
    static Result<std::unique_ptr<WsClient>> open(std::string_view url, const HeaderList& headers,
                                                  const WsConnectOptions& options = {});

    ~WsClient();
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    // The wait of read() without an argument.
    void set_read_timeout(std::chrono::milliseconds timeout);
    WsRead read();
    WsRead read(std::chrono::milliseconds timeout);

    // Sends a close frame without status code and waits at most `grace` for
    // the peer's answer; the connection is closed afterwards in any case.
    // Failures are ignored.
    void close(std::chrono::milliseconds grace = std::chrono::seconds(2));

    bool is_open() const;

    // The Sec-WebSocket-Key that went out with the upgrade.
    const std::string& sent_key() const;

    // The connection's insides (Beast stream, io_context, read state); only
    // ws_client.cpp knows them.
    struct Impl;

private:
    explicit WsClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavrik::dxtrade
