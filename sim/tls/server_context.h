#pragma once
// The TLS side of tavrik-sim's server: an OpenSSL context with the server's
// certificate chain and key, TLS 1.2 and newer.

#include <memory>
#include <string>

#include <boost/asio/ssl/context.hpp>

#include "sim/tls/certificates.h"

namespace tavrik::sim {

// Empty, with `error` set, when the chain or the key does not read or the
// key does not belong to the certificate.
std::unique_ptr<boost::asio::ssl::context> make_server_context(const TlsIdentity& identity, std::string& error);

}  // namespace tavrik::sim
