#pragma once

#include <string>
#include <vector>

namespace telvanto::test {

// Certificates made for one test run with OpenSSL: a test CA and server
// certificates it signed or that sign themselves, each written as a PEM file
// holding the certificate and its key.
class TestCertificates {
public:
    struct Options {
        std::string commonName = "127.0.0.1";
        std::vector<std::string> subjectAltNames = {"IP:127.0.0.1", "DNS:localhost"};
        bool selfSigned = false;
        long notBeforeDays = -1;  // relative to now
        long notAfterDays = 30;
        bool serverAuth = true;  // extended key usage serverAuth (else clientAuth)
    };

    // Makes the CA in `dir`.
    explicit TestCertificates(const std::string& dir);
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // The CA certificate alone (for a trust store).
    const std::string& CaFile() const { return m_caFile; }
    // Writes `name`.pem with a server certificate and its key; returns the path.
    std::string Make(const std::string& name, const Options& wanted);
    // The SHA-256 fingerprint of a PEM file's certificate, as hex digits.
    static std::string Fingerprint(const std::string& pemFile);
    // The DER encoding of a PEM file's certificate.
    static std::string Der(const std::string& pemFile);

private:
    std::string m_dir;
    std::string m_caFile;
    void* m_caKey = nullptr;   // EVP_PKEY*
    void* m_caCert = nullptr;  // X509*
};

}  // namespace telvanto::test
