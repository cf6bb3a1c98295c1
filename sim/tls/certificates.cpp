/*
 * Makes a throwaway CA and a server certificate signed by it, both as PEM text, or reads a
 * ready-made chain and key from disk. issue_certificates completes and signs the CA first, because
 * the server certificate takes its issuer name and key identifier from it. Keys and certificates
 * sit in owning pointers, so an early return frees them. A failed step gives no result and leaves
 * the reason in `error`.
 */
#include "sim/tls/certificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace tavrik::sim {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

// OpenSSL's newest error in words, and the queue emptied.
std::string openssl_error(const char* what) {
    const unsigned long code = ERR_get_error();
    // Entries left in the queue would otherwise turn up in the message of a later, unrelated
    // failure.
    ERR_clear_error();
    char text[256] = {};
    if (code) ERR_error_string_n(code, text, sizeof text);
    return std::string(what) + (code ? std::string(": ") + text : std::string());
}

bool add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Values such as "hash" and "keyid:always" are worked out from the two certificates given
    // here, so the self-signed CA passes itself as both issuer and subject.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension) return false;
    // X509_add_ext stores a copy, so the extension is freed here whether or not adding it worked;
    // -1 appends it at the end.
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A random positive 63-bit serial, so two runs never issue the same one.
bool set_random_serial(X509* cert) {
    unsigned char bytes[8];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    // BN_bin2bn reads big-endian, so this is the most significant byte. Clearing its top bit turns
    // 0xff into 0x7f and keeps the number below 2^63.
    bytes[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    const bool set = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
    BN_free(number);
    return set;
}

// A certificate for `key` named `common_name`, valid over the window,
// with the issuer's name (its own for a self-signed one).
Cert new_certificate(EVP_PKEY* key, const std::string& common_name, X509* issuer, std::chrono::seconds not_before,
                     std::chrono::seconds not_after) {
    Cert cert(X509_new());
    // Version numbers count from zero: 2 means X.509 v3, the version that allows extensions.
    if (!cert || X509_set_version(cert.get(), 2) != 1 || !set_random_serial(cert.get())) return nullptr;
    // Both offsets are added to the current time, so a negative one lies in the past: -3600 starts
    // the validity an hour ago.
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(not_before.count())) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(not_after.count()))) {
        return nullptr;
    }
    if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;
    // The name belongs to the certificate, so the entries below edit it in place. They must come
    // before the issuer is set, since a self-signed certificate copies this name.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("tavrik-sim"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    if (X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name) != 1) return nullptr;
    return cert;
}

std::string pem_of(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the text is copied out before `bio` is
    // destroyed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

std::string pem_of(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    // No cipher or passphrase is given, so the key is written as unencrypted PEM.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

std::string subject_alt_names(const CertificateRequest& request) {
    std::string names;
    for (const auto& dns : request.dns_names) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    for (const auto& ip : request.ip_addresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
    return names;
}

bool read_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return !in.bad();
}

}  // namespace

std::optional<IssuedCertificates> issue_certificates(const CertificateRequest& request, std::string& error) {
    Key ca_key(EVP_EC_gen("P-256"));
    Key server_key(EVP_EC_gen("P-256"));
    if (!ca_key || !server_key) {
        error = openssl_error("cannot make a key");
        return std::nullopt;
    }
    // The CA outlives the server certificate on both sides, so an expired
    // or early server certificate is refused for its own dates.
    const auto ca_from = std::min(request.not_before, std::chrono::seconds(0)) - std::chrono::hours(1);
    // With the default window of -1 h to 30 days the CA runs from -2 h to 30 days. For an expired
    // server certificate, say -2 h to -1 h, the CA still gets -3 h to 30 days.
    const auto ca_until = std::max(request.not_after, std::chrono::seconds(std::chrono::hours(24 * 30)));
    Cert ca = new_certificate(ca_key.get(), "tavrik-sim throwaway CA", nullptr, ca_from, ca_until);
    // pathlen:0 lets this CA sign end certificates but no further CA. The subject key identifier
    // must be present before the server certificate is built, which refers to it. Signing comes
    // last because the signature covers the extensions.
    if (!ca || !add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
        !add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
        X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0) {
        error = openssl_error("cannot make the CA certificate");
        return std::nullopt;
    }

    const std::string common_name = !request.dns_names.empty()       ? request.dns_names.front()
                                    : !request.ip_addresses.empty() ? request.ip_addresses.front()
                                                                    : std::string("tavrik-sim");
    Cert server = new_certificate(server_key.get(), common_name, ca.get(), request.not_before, request.not_after);
    const std::string names = subject_alt_names(request);
    // With no names requested, the subject alternative name is left out. The signature is made
    // with the CA's key, not the server's own.
    if (!server || !add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !add_extension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature") ||
        !add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
        !add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") ||
        (!names.empty() && !add_extension(server.get(), ca.get(), NID_subject_alt_name, names)) ||
        X509_sign(server.get(), ca_key.get(), EVP_sha256()) == 0) {
        error = openssl_error("cannot make the server certificate");
        return std::nullopt;
    }

    IssuedCertificates issued;
    // The chain holds the server certificate alone; the CA's goes in its own field.
    issued.ca_certificate_pem = pem_of(ca.get());
    issued.server.certificate_chain_pem = pem_of(server.get());
    issued.server.private_key_pem = pem_of(server_key.get());
    if (issued.ca_certificate_pem.empty() || issued.server.certificate_chain_pem.empty() ||
        issued.server.private_key_pem.empty()) {
        error = openssl_error("cannot write the certificates");
        return std::nullopt;
    }
    return issued;
}

std::optional<TlsIdentity> read_identity(const std::string& certificate_path, const std::string& key_path,
                                         std::string& error) {
    // The text is not parsed here, so a file that is readable but not valid PEM is found only when
    // make_server_context loads it.
    TlsIdentity identity;
    if (!read_file(certificate_path, identity.certificate_chain_pem)) {
        error = "cannot read the certificate " + certificate_path;
        return std::nullopt;
    }
    if (!read_file(key_path, identity.private_key_pem)) {
        error = "cannot read the key " + key_path;
        return std::nullopt;
    }
    return identity;
}

}  // namespace tavrik::sim
