/*
 * Turns PEM text into an OpenSSL server context for Boost.Asio. One error code runs through the
 * options, the key and the chain, and a step is skipped once an earlier one has failed. The match
 * check runs only when both have loaded. The caller gets a finished context, or null and a reason.
 */
#include "sim/tls/server_context.h"

#include <openssl/ssl.h>

namespace tavrik::sim {

namespace ssl = boost::asio::ssl;

std::unique_ptr<ssl::context> make_server_context(const TlsIdentity& identity, std::string& error) {
    auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
    boost::system::error_code ec;
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                             ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use,
                         ec);
    // The key first: a certificate loaded after it drops a key that is not
    // its own, which the check below then reports.
    if (!ec) {
        context->use_private_key(
            boost::asio::buffer(identity.private_key_pem.data(), identity.private_key_pem.size()),
            ssl::context::pem, ec);
        if (ec) error = "the key does not read: " + ec.message();
    }
    if (!ec) {
        context->use_certificate_chain(
            boost::asio::buffer(identity.certificate_chain_pem.data(), identity.certificate_chain_pem.size()), ec);
        if (ec) error = "the certificate does not read: " + ec.message();
    }
    if (!ec && SSL_CTX_check_private_key(context->native_handle()) != 1) {
        error = "the key does not belong to the certificate";
        return nullptr;
    }
    if (ec) {
        // A bad key or chain has already set its own message; this one is for a failure of
        // set_options.
        if (error.empty()) error = "TLS set-up failed: " + ec.message();
        return nullptr;
    }
    return context;
}

}  // namespace tavrik::sim
