#pragma once
// Certificates for tavrik-sim's HTTPS and WSS: a throwaway certificate
// authority made at start, and a server certificate it signs for the names
// the platform is reached by. Only the CA's certificate leaves the process
// (for the client to trust); its key is dropped once the server certificate
// is signed. Tests make certificates that must be refused (another host
// name, expired, signed by a CA nobody trusts) the same way.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tavrik::sim {

// A server's certificate chain and private key, PEM-encoded.
struct TlsIdentity {
    std::string certificate_chain_pem;  // the server's certificate first
    std::string private_key_pem;
};

struct CertificateRequest {
    std::vector<std::string> dns_names{"localhost"};
    std::vector<std::string> ip_addresses{"127.0.0.1", "::1"};
    // Validity, relative to now.
    std::chrono::seconds not_before{-std::chrono::hours(1)};
    std::chrono::seconds not_after{std::chrono::hours(24 * 30)};
};

struct IssuedCertificates {
    std::string ca_certificate_pem;  // what the client trusts
    TlsIdentity server;
};

// A fresh CA (P-256) and a server certificate signed by it. Empty, with
// `error` set, when OpenSSL fails.
std::optional<IssuedCertificates> issue_certificates(const CertificateRequest& request, std::string& error);

// A server certificate chain and key from PEM files (--cert, --key).
std::optional<TlsIdentity> read_identity(const std::string& certificate_path, const std::string& key_path,
                                         std::string& error);

}  // namespace tavrik::sim
