#pragma once
// What the DXtrade connections trust beyond the system's root certificates
// (the configuration's ca_file: a company TLS proxy's CA, a local test
// platform's CA), and how a refused server certificate is put in words. The
// HTTP client and the WebSocket client both verify the certificate chain and
// the host name; neither can be told to skip that.

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace tavrik::dxtrade {

// Certificates read from one PEM file, added to the system's trust store of
// each TLS connection. Immutable once loaded; shared by the session's clients.
class TrustAnchors {
public:
    // Reads every certificate of the PEM file at `path` ("~/" stands for
    // $HOME). A file that cannot be read or holds no certificate is a
    // configuration error naming ca_file and the path.
    static Result<std::shared_ptr<const TrustAnchors>> load(const std::string& path);

    ~TrustAnchors();
    TrustAnchors(const TrustAnchors&) = delete;
    TrustAnchors& operator=(const TrustAnchors&) = delete;

    // Adds the certificates to the context's trust store, next to the
    // system's roots already loaded there.
    void add_to(ssl_ctx_st* context) const;

    size_t size() const;
    const std::string& path() const { return path_; }

    struct Certificates;

private:
    TrustAnchors(std::string path, std::unique_ptr<Certificates> certificates);
    std::string path_;
    std::unique_ptr<Certificates> certificates_;
};

// Why the certificate of `host` was refused, from OpenSSL's verification
// result (X509_V_ERR_…): another host name, expired, not yet valid, or an
// issuer nobody here trusts; other results with OpenSSL's own words.
std::string certificate_refusal(long verify_result, std::string_view host);

// The words for a server that answered the TLS handshake with something
// else (a plain HTTP server at an https:// address): OpenSSL calls it a
// "wrong version number".
std::string not_tls(std::string_view host);

// The words for a certificate issued for a different host name.
std::string certificate_host_mismatch(std::string_view host);

// True when OpenSSL's result names what was wrong with the chain (rather
// than none, or an unspecified failure of a check made outside it, such as
// libcurl's own check of the host name).
bool names_chain_fault(long verify_result);

}  // namespace tavrik::dxtrade
