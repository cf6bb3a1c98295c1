// HTTPS and WSS against tavrik-sim's platform serving certificates made for
// the test: a whole connect with the CA from ca_file, and each certificate
// that must be refused (another host name, expired, from a CA nobody
// trusts) refused by both clients with words that say why, before any
// request goes out. A server that never answers the TLS handshake is given
// up on like any other stalled connect.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "core/credentials.h"
#include "core/dxtrade/connect.h"
#include "core/dxtrade/http_client.h"
#include "core/dxtrade/tls_trust.h"
#include "core/dxtrade/ws.h"
#include "core/dxtrade/ws_client.h"
#include "sim/dxtrade/server.h"
#include "sim/tls/certificates.h"
#include "tests/dxtrade/peer.h"
#include "tests/support/dxtrade_sim_session.h"
#include "tests/support/private_keyring.h"
#include "tests/support/temp_dir.h"

namespace tavrik::dxtrade {
namespace {

using namespace std::chrono_literals;

// The platform over TLS with the certificate `request` asks for, and the
// PEM file of the CA that signed it.
class TlsPlatform {
public:
    explicit TlsPlatform(const sim::CertificateRequest& request = {}) {
        std::string error;
        auto issued = sim::issue_certificates(request, error);
        EXPECT_TRUE(issued) << error;
        if (!issued) return;
        ca_path = dir / "ca.pem";
        std::ofstream(ca_path) << issued->ca_certificate_pem;
        sim::DxTradeServerOptions options;
        options.quote_interval = 0ms;
        options.seed_activity = false;
        options.tls = issued->server;
        server = std::make_unique<sim::DxTradeServer>(std::move(options));
        EXPECT_TRUE(server->start(0)) << server->last_error();
    }

    std::shared_ptr<const TrustAnchors> trust() const {
        auto loaded = TrustAnchors::load(ca_path.string());
        EXPECT_TRUE(loaded.ok()) << loaded.error().display();
        return loaded.ok() ? *loaded : nullptr;
    }

    ::tavrik::testing::TempDir dir;
    std::filesystem::path ca_path;
    std::unique_ptr<sim::DxTradeServer> server;
};

TEST(DxTradeTls, WholeConnectOverHttpsAndWssWithTheConfiguredCa) {
    if (!::tavrik::testing::clear_private_keyring()) GTEST_SKIP() << "no private key ring available";
    ASSERT_TRUE(save_credentials("demo", "demo").ok());
    TlsPlatform platform;
    ASSERT_TRUE(platform.server);
    ASSERT_EQ(platform.server->base_url().rfind("https://", 0), 0u) << platform.server->base_url();

    Config config;
    config.broker.base_url = platform.server->base_url();
    config.broker.ca_file = platform.ca_path.string();
    auto session = connect(config, ::tavrik::testing::quick_connect_options());
    ASSERT_TRUE(session.ok()) << session.error().display();
    EXPECT_TRUE(session->state.current_account_id().has_value());
    EXPECT_FALSE(session->state.accounts.empty()) << "the push channel spoke over WSS";
    EXPECT_TRUE(session->handle->subscribe_quotes({"AAPL"}).ok());

    // Without ca_file the same platform is not trusted: nothing goes out.
    platform.server->clear_requests();
    config.broker.ca_file.reset();
    auto refused = connect(config, ::tavrik::testing::quick_connect_options());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::HttpError);
    EXPECT_NE(refused.error().text().find("is not trusted"), std::string::npos) << refused.error().text();
    EXPECT_TRUE(platform.server->requests().empty());
}

// Each certificate that must be refused, with the words that say why.
TEST(DxTradeTls, RefusedCertificatesSayWhy) {
    sim::CertificateRequest other_host;
    other_host.dns_names = {"trade.example.com"};
    other_host.ip_addresses = {"192.0.2.7"};
    sim::CertificateRequest expired;
    expired.not_before = -std::chrono::hours(48);
    expired.not_after = -std::chrono::hours(24);
    struct Case {
        const char* name;
        sim::CertificateRequest request;
        bool trust_the_ca;
        const char* words;
    };
    const Case cases[] = {
        {"another host name", other_host, true, "the certificate of 127.0.0.1 is for another host name"},
        {"expired", expired, true, "the certificate of 127.0.0.1 has expired"},
        {"untrusted", {}, false,
         "the certificate of 127.0.0.1 is not trusted (its issuer is in neither the system's trust store nor "
         "ca_file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsPlatform platform(c.request);
        ASSERT_TRUE(platform.server);
        const auto trust = c.trust_the_ca ? platform.trust() : nullptr;
        const std::string base = platform.server->base_url();

        HttpClientOptions http;
        http.trust = trust;
        HttpClient client(http);
        auto page = client.send({"GET", base + "/", {}, {}});
        ASSERT_FALSE(page.ok());
        EXPECT_EQ(page.error().kind(), ErrorKind::HttpError);
        // The reason first, then what was asked.
        EXPECT_EQ(page.error().display(), std::string(c.words) + " — GET " + base + "/");

        auto channel = WsClient::open(ws::connector_url(base), ws::upgrade_headers(base, ""), WsConnectOptions{5s, trust});
        ASSERT_FALSE(channel.ok());
        EXPECT_EQ(channel.error().kind(), ErrorKind::WebSocketError);
        EXPECT_NE(channel.error().text().find("TLS handshake with 127.0.0.1 failed: " + std::string(c.words)),
                  std::string::npos)
            << channel.error().text();

        EXPECT_TRUE(platform.server->requests().empty()) << "a request went out past a refused certificate";
    }
}

// An http:// server at an https:// address: said in words, not in OpenSSL's
// ("error:0A00010B:SSL routines::wrong version number").
TEST(DxTradeTls, PlainServerAtAnHttpsAddressDoesNotSpeakTls) {
    testpeer::RawAnswerServer plain("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    const std::string https = "https://127.0.0.1:" + std::to_string(plain.port());
    const std::string words =
        "127.0.0.1 does not speak TLS (it answered in plain text: is the address http:// rather than https://?)";

    HttpClient client;
    auto page = client.send({"GET", https + "/", {}, {}});
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().kind(), ErrorKind::HttpError);
    EXPECT_EQ(page.error().display(), words + " — GET " + https + "/");

    auto channel = WsClient::open("wss://127.0.0.1:" + std::to_string(plain.port()) + "/client/connector", {},
                                  WsConnectOptions{5s, nullptr});
    ASSERT_FALSE(channel.ok());
    EXPECT_EQ(channel.error().display(), "WebSocket error: TLS handshake with 127.0.0.1 failed: " + words);
}

// A redirect would carry the session's cookies and CSRF token: from https it
// is followed to https only, never to a plain http address. Between plain
// http addresses redirects go on as before.
TEST(DxTradeTls, RedirectFromHttpsToHttpIsNotFollowed) {
    testpeer::Peer plain;
    plain.on("GET", "/landing", [](const testpeer::RawRequest&) { return testpeer::RawResponse{200, {}, "plain"}; });
    std::string error;
    auto issued = sim::issue_certificates({}, error);
    ASSERT_TRUE(issued) << error;
    ::tavrik::testing::TempDir dir;
    std::ofstream(dir / "ca.pem") << issued->ca_certificate_pem;
    auto trust = TrustAnchors::load((dir / "ca.pem").string());
    ASSERT_TRUE(trust.ok()) << trust.error().display();
    const std::string answer = "HTTP/1.1 302 Found\r\nLocation: " + plain.base_url() +
                               "/landing\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    testpeer::TlsAnswerServer secure(issued->server.certificate_chain_pem, issued->server.private_key_pem, answer);

    HttpClientOptions http;
    http.trust = *trust;
    HttpClient client(http);
    auto followed = client.send({"GET", secure.base_url() + "/", {{"Cookie", "session=secret"}}, {}});
    ASSERT_FALSE(followed.ok()) << "followed to " << followed->final_url;
    EXPECT_EQ(followed.error().kind(), ErrorKind::HttpError);
    EXPECT_NE(followed.error().text().find("redirected to " + plain.base_url() + "/landing"), std::string::npos)
        << followed.error().text();
    EXPECT_EQ(secure.requests_answered(), 1) << "the https server was asked";
    EXPECT_TRUE(plain.requests().empty()) << "the session's cookie went out over plain http";

    plain.on("GET", "/hop", [&plain](const testpeer::RawRequest&) {
        return testpeer::RawResponse{302, {{"Location", plain.base_url() + "/landing"}}, ""};
    });
    auto between_plain = client.send({"GET", plain.base_url() + "/hop", {}, {}});
    ASSERT_TRUE(between_plain.ok()) << between_plain.error().display();
    EXPECT_EQ(between_plain->body, "plain");
}

TEST(DxTradeTls, CaFileThatDoesNotReadIsAConfigurationError) {
    ::tavrik::testing::TempDir dir;
    std::ofstream(dir / "empty.pem") << "not a certificate\n";
    const struct {
        std::filesystem::path path;
        std::string words;
    } cases[] = {
        {dir / "missing.pem", "Cannot read ca_file " + (dir / "missing.pem").string() + ": No such file or directory"},
        {dir / "empty.pem", "ca_file " + (dir / "empty.pem").string() + " holds no PEM certificate"},
    };
    for (const auto& c : cases) {
        auto loaded = TrustAnchors::load(c.path.string());
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().kind(), ErrorKind::ConfigError);
        EXPECT_EQ(loaded.error().text(), c.words);

        // connect() stops there, before anything is sent.
        Config config;
        config.broker.base_url = "https://127.0.0.1:9";
        config.broker.ca_file = c.path.string();
        auto session = connect(config, ::tavrik::testing::quick_connect_options());
        ASSERT_FALSE(session.ok());
        EXPECT_EQ(session.error().text(), c.words);
    }
}

// --cert/--key: a key that is not the certificate's stops the start with a
// reason, rather than serving handshakes that can only fail.
TEST(DxTradeTls, ServerRefusesAKeyThatIsNotTheCertificates) {
    std::string error;
    auto first = sim::issue_certificates({}, error);
    auto second = sim::issue_certificates({}, error);
    ASSERT_TRUE(first && second) << error;
    sim::DxTradeServerOptions options;
    options.tls = sim::TlsIdentity{first->server.certificate_chain_pem, second->server.private_key_pem};
    sim::DxTradeServer server(std::move(options));
    EXPECT_FALSE(server.start(0));
    EXPECT_EQ(server.last_error(), "Cannot serve TLS: the key does not belong to the certificate");
}

// A listening socket that never accepts: the TCP connect succeeds (the
// kernel's backlog), the TLS handshake never gets an answer.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    std::string base_url(const char* scheme) const { return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

TEST(DxTradeTls, StalledHandshakeIsGivenUpOn) {
    SilentListener silent;

    HttpClientOptions http;
    http.connect_timeout = 300ms;
    HttpClient client(http);
    auto page = client.send({"GET", silent.base_url("https") + "/", {}, {}});
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().kind(), ErrorKind::HttpError);
    EXPECT_NE(page.error().text().find("timeout"), std::string::npos) << page.error().text();

    auto channel = WsClient::open(silent.base_url("wss") + "/client/connector", {}, WsConnectOptions{300ms, nullptr});
    ASSERT_FALSE(channel.ok());
    EXPECT_EQ(channel.error().kind(), ErrorKind::WebSocketError);
    EXPECT_NE(channel.error().text().find("timed out opening"), std::string::npos) << channel.error().text();
}

}  // namespace
}  // namespace tavrik::dxtrade
