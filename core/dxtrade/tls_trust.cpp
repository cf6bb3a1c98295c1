/*
 * Loads extra trusted certificates from a PEM file, adds them to a TLS context, and words the
 * messages for a failed TLS connection. load builds the whole set or returns a config error, and
 * the result is shared as const, so one set can serve several contexts through add_to. The
 * remaining functions keep no state and turn OpenSSL's verify results into text.
 */
#include "core/dxtrade/tls_trust.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace tavrik::dxtrade {

namespace {

// Lets unique_ptr release OpenSSL objects, so that each return path in load frees what it holds.
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// "~/rest" → "$HOME/rest", as the debug log's path is read.
std::string expand_home(const std::string& path) {
    // Only a leading "~/" is expanded; "~" alone or "~name/x" is returned as it is. With
    // HOME=/home/a, "~/ca.pem" becomes "/home/a/ca.pem"; with HOME unset or empty it becomes
    // "./ca.pem".
    if (path.rfind("~/", 0) != 0) return path;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + path.substr(1);
}

}  // namespace

struct TrustAnchors::Certificates {
    std::vector<std::unique_ptr<X509, X509Free>> list;
};

TrustAnchors::TrustAnchors(std::string path, std::unique_ptr<Certificates> certificates)
    : path_(std::move(path)), certificates_(std::move(certificates)) {}

// Defined here because unique_ptr can delete Certificates only where that type is complete.
TrustAnchors::~TrustAnchors() = default;

Result<std::shared_ptr<const TrustAnchors>> TrustAnchors::load(const std::string& configured) {
    const std::string path = expand_home(configured);
    // Cleared so that an older error is not reported if the open fails without setting errno.
    errno = 0;
    std::unique_ptr<BIO, BioFree> file(BIO_new_file(path.c_str(), "r"));
    if (!file) {
        // Saved first, since later calls may change errno before the message is built.
        const int error = errno;
        ERR_clear_error();
        return Error::config(fmt::format("Cannot read ca_file {}: {}", path,
                                         error ? std::strerror(error) : "cannot open the file"));
    }
    // The list takes ownership of each certificate as it is read.
    auto certificates = std::make_unique<Certificates>();
    while (X509* cert = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)) certificates->list.emplace_back(cert);
    // Reading stops with an error at the end of the file; only a file
    // without any certificate is refused.
    ERR_clear_error();
    if (certificates->list.empty()) {
        return Error::config(fmt::format("ca_file {} holds no PEM certificate", path));
    }
    return std::shared_ptr<const TrustAnchors>(new TrustAnchors(path, std::move(certificates)));
}

// Adds to what the context's store already holds and replaces nothing. The store belongs to the
// context and must not be freed here.
void TrustAnchors::add_to(ssl_ctx_st* context) const {
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    // The store takes its own reference to each certificate, so the context stays valid after
    // these anchors are gone.
    for (const auto& cert : certificates_->list) X509_STORE_add_cert(store, cert.get());
    // A certificate the system already trusts is reported as a duplicate.
    ERR_clear_error();
}

size_t TrustAnchors::size() const { return certificates_->list.size(); }

std::string certificate_host_mismatch(std::string_view host) {
    return fmt::format("the certificate of {} is for another host name", host);
}

std::string not_tls(std::string_view host) {
    return fmt::format("{} does not speak TLS (it answered in plain text: is the address http:// rather than https://?)",
                       host);
}

// True when the result says what is wrong with the certificate. X509_V_OK reports no fault, and
// X509_V_ERR_UNSPECIFIED gives no cause worth showing.
bool names_chain_fault(long verify_result) {
    return verify_result != X509_V_OK && verify_result != X509_V_ERR_UNSPECIFIED;
}

// Expects a failed result: X509_V_OK would fall through to the default and be worded as a refusal.
std::string certificate_refusal(long verify_result, std::string_view host) {
    switch (verify_result) {
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return certificate_host_mismatch(host);
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return fmt::format("the certificate of {} has expired", host);
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return fmt::format("the certificate of {} is not valid yet", host);
        // These codes differ in where the chain broke, but all mean that it led to no trusted
        // issuer, so they share one message that points to ca_file.
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return fmt::format(
                "the certificate of {} is not trusted (its issuer is in neither the system's trust store nor "
                "ca_file)",
                host);
        // Other codes keep OpenSSL's own wording, so the cause is still visible.
        default:
            return fmt::format("the certificate of {} was refused: {}", host,
                               X509_verify_cert_error_string(verify_result));
    }
}

}  // namespace tavrik::dxtrade
