/*
 * Builds a test certificate authority and leaf certificates with OpenSSL, and reads certificates
 * back from PEM files. The constructor makes the CA's key and self-signed certificate, writes the
 * certificate to test-ca.pem, and keeps the key and certificate for Make. Make signs each new
 * certificate with them unless a self-signed one is asked for. Fingerprint and Der read a PEM
 * file's first certificate and return its SHA-256 digest in hex or its DER bytes.
 */
#include "support/test_certs.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace telvanto::test {

namespace {

EVP_PKEY* NewKey() {
    return EVP_RSA_gen(2048);
}

// The context names the issuer and the subject, which extensions such as the subject key
// identifier need. A value OpenSSL cannot parse throws. The extension is freed after it is added,
// because X509_add_ext keeps its own copy.
void AddExt(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) throw std::runtime_error("bad extension " + value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* NewCert(EVP_PKEY* key, const std::string& cn, long serial, long fromDays, long toDays) {
    X509* cert = X509_new();
    // Version numbers count from zero, so 2 means X.509 v3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Days are turned into seconds from now; for example, -1 and 30 give validity from a day ago
    // to thirty days ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), fromDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert), toDays * 86400L);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Telvanto Tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    // The issuer name is left to the caller, who owns and frees the certificate.
    return cert;
}

void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) throw std::runtime_error("cannot write " + path);
    PEM_write_X509(f, cert);
    // The key follows the certificate in the same file, unencrypted. A null key writes the
    // certificate alone, as the CA file needs.
    if (key) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
}

X509* ReadPem(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return nullptr;
    // Only the first certificate is read; the result is null for a missing or unparsable file.
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    return cert;
}

}  // namespace

TestCertificates::TestCertificates(const std::string& dir)
    : m_dir(dir), m_caFile(dir + "/test-ca.pem") {
    EVP_PKEY* key = NewKey();
    // Serial 1, valid from a day ago for a year; the CA issues and signs itself.
    X509* ca = NewCert(key, "Telvanto Test CA", 1, -1, 365);
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    AddExt(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExt(ca, ca, NID_subject_key_identifier, "hash");
    X509_sign(ca, key, EVP_sha256());
    WritePem(m_caFile, ca, nullptr);
    m_caKey = key;
    m_caCert = ca;
}

TestCertificates::~TestCertificates() {
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_caKey));
    X509_free(static_cast<X509*>(m_caCert));
}

std::string TestCertificates::Make(const std::string& name, const Options& wanted) {
    // One counter shared by all instances, giving serials 101, 102 and so on, apart from the CA's
    // 1.
    static long serial = 100;
    EVP_PKEY* key = NewKey();
    X509* cert =
        NewCert(key, wanted.commonName, ++serial, wanted.notBeforeDays, wanted.notAfterDays);
    X509* issuer = wanted.selfSigned ? cert : static_cast<X509*>(m_caCert);
    EVP_PKEY* signer = wanted.selfSigned ? key : static_cast<EVP_PKEY*>(m_caKey);
    X509_set_issuer_name(cert, X509_get_subject_name(issuer));
    AddExt(cert, issuer, NID_basic_constraints, "CA:FALSE");
    AddExt(cert, issuer, NID_ext_key_usage, wanted.serverAuth ? "serverAuth" : "clientAuth");
    std::string sans;
    for (const auto& s : wanted.subjectAltNames) sans += (sans.empty() ? "" : ",") + s;
    if (!sans.empty()) AddExt(cert, issuer, NID_subject_alt_name, sans);
    X509_sign(cert, signer, EVP_sha256());
    const std::string path = m_dir + "/" + name + ".pem";
    WritePem(path, cert, key);
    // Only the PEM file outlives the call; the in-memory certificate and key are freed.
    X509_free(cert);
    EVP_PKEY_free(key);
    return path;
}

std::string TestCertificates::Fingerprint(const std::string& pemFile) {
    X509* cert = ReadPem(pemFile);
    if (!cert) return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // The digest covers the DER form. SHA-256 gives 32 bytes, so the result has 64 upper-case hex
    // digits; for example, byte 0x3F becomes "3F".
    X509_digest(cert, EVP_sha256(), md, &len);
    X509_free(cert);
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

std::string TestCertificates::Der(const std::string& pemFile) {
    X509* cert = ReadPem(pemFile);
    if (!cert) return {};
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert, &der);
    // i2d_X509 allocates the buffer; a length that is not positive gives an empty string.
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(len > 0 ? len : 0));
    OPENSSL_free(der);
    X509_free(cert);
    return out;
}

}  // namespace telvanto::test
