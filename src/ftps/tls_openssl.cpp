// TLS on OpenSSL with memory BIOs: the connection feeds received bytes in and
// sends what comes out, so the handshake runs inside the engine's pump steps.
#include "tls_openssl.h"

#include "ftps/socket_errors.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace telvanto {

namespace {

// OpenSSL handles owned with their free functions.
template <auto Free>
struct OpenSslFree {
    template <typename T>
    void operator()(T* p) const {
        // The deleter calls the free function only for non-null handles.
        if (p) Free(p);
    }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, OpenSslFree<&SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, OpenSslFree<&SSL_free>>;
using SslSessionPtr = std::unique_ptr<SSL_SESSION, OpenSslFree<&SSL_SESSION_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslFree<&BIO_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslFree<&X509_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<&EVP_PKEY_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, OpenSslFree<&X509_STORE_CTX_free>>;
struct OpenSslBytesFree {
    // Frees buffers that OpenSSL allocated, such as the DER output of i2d_X509.
    void operator()(unsigned char* p) const { OPENSSL_free(p); }
};
using OpenSslBytes = std::unique_ptr<unsigned char, OpenSslBytesFree>;

// Subject and issuer text is cut to 2000 characters.
constexpr std::size_t kMaxNameText = 2000;
// Sets the size of the stack buffers used for SSL_read and for draining the outgoing BIO: 16384
// bytes.
constexpr std::size_t kTlsReadChunk = 16384;
// Each SSL_write gets at most 1 << 20 bytes, so the length cast to int stays in range.
constexpr std::size_t kTlsWriteChunk = 1 << 20;

// The text a memory BIO collected.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    // Memory BIO data is not NUL-terminated, so the returned length bounds the copy.
    const long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

std::string NameText(X509_NAME* name) {
    if (!name) return {};
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) return {};
    // One-line form with XN_FLAG_SPC_EQ cleared, so no spaces surround '='.
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_ONELINE & ~XN_FLAG_SPC_EQ);
    std::string text = BioText(bio.get());
    if (text.size() > kMaxNameText) text.resize(kMaxNameText);
    return text;
}

std::string TimeText(const ASN1_TIME* t) {
    if (!t) return {};
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) return {};
    ASN1_TIME_print(bio.get(), t);
    return BioText(bio.get());
}

// Whether the expected server name is an address: a certificate names an
// address in an IP entry, a host in a DNS entry, and the two must not be
// mixed up.
bool IsIpAddress(const std::string& host) {
    // The buffer is sized for IPv6, which is also large enough for IPv4.
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Which of several verify errors the chain policy would name: the gravest.
int Rank(std::uint32_t code) {
    // A lower rank is graver, and unlisted codes rank 7. For example, if expired (4) is met and
    // then untrusted root (2), the untrusted root is named.
    switch (code) {
        case kCertRevoked:
        case kCertRevokedSignature:
            return 0;
        case kCertSignature:
            return 1;
        case kCertUntrustedRoot:
        case kCertChaining:
            return 2;
        case kCertBasicConstraints:
        case kCertRole:
            return 3;
        case kCertExpired:
        case kCertValidityNesting:
            return 4;
        case kCertPurpose:
        case kCertWrongUsage:
            return 5;
        case kCertNameMismatch:
            return 6;
        default:
            return 7;
    }
}

}  // namespace

// Maps an OpenSSL verify error to a policy code. Errors not listed fall to kCertChaining.
std::uint32_t PolicyCodeForVerifyError(int e) {
    switch (e) {
        case X509_V_OK:
            return kCertOk;
        case X509_V_ERR_CERT_REVOKED:
            return kCertRevoked;
        case X509_V_ERR_UNABLE_TO_GET_CRL:
        case X509_V_ERR_CRL_HAS_EXPIRED:
        case X509_V_ERR_CRL_NOT_YET_VALID:
            return kCertRevocationOffline;
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        case X509_V_ERR_CRL_SIGNATURE_FAILURE:
            return kCertSignature;
        case X509_V_ERR_INVALID_CA:
        case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        case X509_V_ERR_INVALID_EXTENSION:
        case X509_V_ERR_INVALID_NON_CA:
            return kCertBasicConstraints;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
            return kCertExpired;
        case X509_V_ERR_INVALID_PURPOSE:
        case X509_V_ERR_CERT_REJECTED:
            return kCertPurpose;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_CERT_UNTRUSTED:
            return kCertUntrustedRoot;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_CHAIN_TOO_LONG:
            return kCertChaining;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
        case X509_V_ERR_EMAIL_MISMATCH:
            return kCertNameMismatch;
        case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
        case X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE:
            return kCertWrongUsage;
        default:
            return kCertChaining;  // the chain could not be judged sound
    }
}

std::string PolicyText(std::uint32_t code) {
    // Built once on first use. A code missing from the map yields the placeholder text.
    static const std::map<std::uint32_t, const char*> kTexts = {
        {kCertOk, "OK"},
        {kCertRevokedSignature, "The certificate or signature has been revoked."},
        {kCertRevocationOffline,
         "Since the revocation server was offline, the called function was not able to complete "
         "the "
         "revocation check."},
        {kCertSignature, "The signature of the certificate cannot be verified."},
        {kCertBasicConstraints, "The certificate's basic constraints are invalid or missing."},
        {kCertExpired, "A required certificate is not within its validity period."},
        {kCertValidityNesting,
         "The validity periods of the certification chain do not nest correctly."},
        {kCertRole,
         "A certificate that can only be used as an end-entity is being used as a CA or visa "
         "versa."},
        {kCertPurpose, "A certificate is being used for a non permitted purpose."},
        {kCertUntrustedRoot,
         "A certification chain processed correctly but terminated in a root certificate not "
         "trusted by "
         "the trust provider."},
        {kCertChaining, "A chain of certificates was not correctly created."},
        {kCertRevoked, "A certificate in the chain has been explicitly revoked by its issuer."},
        {kCertUntrustedTestRoot,
         "The root certificate is a testing certificate and policy settings disallow test "
         "certificates."},
        {kCertRevocationFailure,
         "The revocation process could not continue. The certificates could not be checked."},
        {kCertNameMismatch, "The certificate's CN name does not match the passed value."},
        {kCertWrongUsage, "The certificate is not valid for the requested usage."},
    };
    auto it = kTexts.find(code);
    return it == kTexts.end() ? "(unknown status code)" : it->second;
}

// Shared by the provider and each session it creates, so a session keeps the context alive and
// sees the newest session to resume.
struct OpenSslTlsProvider::State {
    SslCtxPtr ctx;
    bool failed = false;   // the context could not be made
    SslSessionPtr newest;  // the session the next data connection resumes
    bool tls13Allowed = false;
};

namespace {

// The SSL ex-data slot that leads from an SSL to its OpenSslSession, made
// once for the process.
int SessionIndex() {
    // call_once makes the index creation safe when several threads call this first.
    static std::once_flag once;
    static int index = -1;
    std::call_once(once,
                   [] { index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr); });
    return index;
}

int VerifyCallback(int ok, X509_STORE_CTX* store);

class OpenSslSession : public TlsSession {
public:
    OpenSslSession(std::shared_ptr<OpenSslTlsProvider::State> state, const std::string& host,
                   bool control)
        : m_state(std::move(state)), m_host(host) {
        m_ssl.reset(SSL_new(m_state->ctx.get()));
        // Constructor failures throw, so a session object always holds a valid SSL.
        if (!m_ssl) throw std::bad_alloc();
        BioPtr in(BIO_new(BIO_s_mem()));
        BioPtr out(BIO_new(BIO_s_mem()));
        if (!in || !out) throw std::bad_alloc();
        // With -1, an empty memory BIO reads as "retry later" instead of end of file. That makes
        // OpenSSL report WANT_READ until more bytes are fed.
        BIO_set_mem_eof_return(in.get(), -1);
        BIO_set_mem_eof_return(out.get(), -1);
        // The SSL owns both BIOs from here on; the session only reads and
        // writes them.
        m_in = in.release();
        m_out = out.release();
        SSL_set_bio(m_ssl.get(), m_in, m_out);
        // The SSL acts as the client.
        SSL_set_connect_state(m_ssl.get());
        // Lets VerifyCallback and NewSessionCallback find this session from the SSL.
        SSL_set_ex_data(m_ssl.get(), SessionIndex(), this);
        // The certificate must name the server as the application named it:
        // an address in an IP entry, a host name in a DNS entry. Control and
        // data connections are judged against the same name.
        if (!host.empty()) {
            X509_VERIFY_PARAM* param = SSL_get0_param(m_ssl.get());
            if (IsIpAddress(host)) {
                X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
            } else {
                // SNI is sent only for host names; an address literal gets no server-name
                // extension.
                X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
                SSL_set_tlsext_host_name(m_ssl.get(), host.c_str());
            }
        }
        // TLS 1.3 is allowed only when enabled; otherwise the cap is 1.2. The floor of 1.2 is set
        // on the context.
        SSL_set_max_proto_version(m_ssl.get(),
                                  m_state->tls13Allowed ? TLS1_3_VERSION : TLS1_2_VERSION);
        // Data connections resume the newest kept session, while a control connection always does
        // a full handshake.
        if (!control && m_state->newest) SSL_set_session(m_ssl.get(), m_state->newest.get());
    }

    // With no input, the first handshake step leaves the ClientHello in toSend.
    Step Start(std::string& toSend) override { return Handshake(nullptr, 0, toSend); }

    Step Handshake(const char* data, std::size_t n, std::string& toSend) override {
        // Received ciphertext goes into the input BIO before OpenSSL is asked to advance.
        if (n) BIO_write(m_in, data, static_cast<int>(n));
        ERR_clear_error();
        const int rc = SSL_do_handshake(m_ssl.get());
        // Output is drained on every path, so records or alerts produced by this step reach the
        // peer.
        Drain(toSend);
        if (rc == 1) {
            JudgeCertificate();
            return Step::Established;
        }
        const int err = SSL_get_error(m_ssl.get(), rc);
        // The handshake needs more bytes from the peer, which a later call will feed.
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return Step::Continue;
        const unsigned long e = ERR_peek_last_error();
        // Records the last queued OpenSSL error, or the SSL_get_error value when the queue is
        // empty.
        m_lastCode = static_cast<std::uint32_t>(e ? e : static_cast<unsigned long>(err));
        m_lastError = "error during handshake[2]: " + HexCode(m_lastCode);
        return Step::Failed;
    }

    bool Decrypt(const char* data, std::size_t n, std::string& plain, std::string& toSend,
                 bool* peerClosed) override {
        if (n) BIO_write(m_in, data, static_cast<int>(n));
        char buf[kTlsReadChunk];
        // Reads until OpenSSL has no complete record left, appending all plaintext. Each call
        // yields up to 16384 bytes.
        for (;;) {
            ERR_clear_error();
            const int rc = SSL_read(m_ssl.get(), buf, sizeof buf);
            if (rc > 0) {
                plain.append(buf, static_cast<std::size_t>(rc));
                continue;
            }
            const int err = SSL_get_error(m_ssl.get(), rc);
            if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) break;
            if (err == SSL_ERROR_ZERO_RETURN) {
                *peerClosed = true;
                break;
            }
            const unsigned long e = ERR_peek_last_error();
            m_lastCode = static_cast<std::uint32_t>(e ? e : static_cast<unsigned long>(err));
            // Output is drained before failing, so any alert OpenSSL produced is sent.
            Drain(toSend);
            return false;
        }
        Drain(toSend);
        return true;
    }

    bool Encrypt(const char* data, std::size_t n, std::string& toSend) override {
        std::size_t done = 0;
        while (done < n) {
            ERR_clear_error();
            const int rc = SSL_write(m_ssl.get(), data + done,
                                     static_cast<int>(std::min(n - done, kTlsWriteChunk)));
            if (rc <= 0) {
                const unsigned long e = ERR_peek_last_error();
                // When no OpenSSL error is queued, code 1 stands for the failure.
                m_lastCode = static_cast<std::uint32_t>(e ? e : 1);
                Drain(toSend);
                return false;
            }
            done += static_cast<std::size_t>(rc);
            Drain(toSend);
        }
        return true;
    }

    void Close(std::string& toSend) override {
        ERR_clear_error();
        // Queues a close_notify without waiting for the peer's reply; the result is not checked.
        SSL_shutdown(m_ssl.get());
        Drain(toSend);
    }

    const TlsPeerCertificate& PeerCertificate() const override { return m_cert; }
    std::string LastError() const override { return m_lastError; }
    std::uint32_t LastErrorCode() const override { return m_lastCode; }

    std::string Protocol() const override {
        // Stays empty until the handshake has finished.
        if (!SSL_is_init_finished(m_ssl.get())) return {};
        std::string version = SSL_get_version(m_ssl.get());  // "TLSv1.2"
        // Turns "TLSv1.2" into "TLS 1.2".
        if (version.rfind("TLSv", 0) == 0) version = "TLS " + version.substr(4);
        return version;
    }

    std::string NegotiatedParameters() const override {
        SSL* ssl = m_ssl.get();
        const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl);
        if (!cipher) return "Connection info not available.";
        std::string s = "Negotiated SSL parameters: ";
        std::string version = SSL_get_version(ssl);  // "TLSv1.3"
        // Here the form has no space, so "TLSv1.3" becomes "TLS1.3".
        if (version.rfind("TLSv", 0) == 0) version = "TLS" + version.substr(4);
        s += "Protocol: " + version + " ";
        int bits = 0;
        SSL_CIPHER_get_bits(cipher, &bits);
        s += std::string("Cipher: ") + SSL_CIPHER_get_name(cipher) + " ";
        s += "Cipher strength: " + std::to_string(bits) + " ";
        const EVP_MD* md = SSL_CIPHER_get_handshake_digest(cipher);
        s += std::string("Hash: ") + (md ? EVP_MD_get0_name(md) : "0x0") + " ";
        // Strength is the digest size in bits. For example, a 32-byte SHA-256 gives 256.
        s += "Hash strength: " + std::to_string(md ? EVP_MD_get_size(md) * 8 : 0) + " ";
        const int kx = SSL_CIPHER_get_kx_nid(cipher);
        std::string kxName = kx == NID_kx_rsa   ? "RSA"
                             : kx == NID_kx_dhe ? "DH Ephemeral"
                                                : OBJ_nid2sn(kx);
        int kxBits = 0;
        EVP_PKEY* tmpKey = nullptr;
        // SSL_get_peer_tmp_key hands over a reference that the caller must free, so it is wrapped.
        // kxBits is the size of the peer's ephemeral key.
        if (SSL_get_peer_tmp_key(ssl, &tmpKey) == 1 && tmpKey) {
            const EvpPkeyPtr tmp(tmpKey);
            kxBits = EVP_PKEY_get_bits(tmp.get());
            // For TLS 1.3 suites (kx any) and ECDHE, the name becomes the negotiated group's short
            // name.
            if (kx == NID_kx_any || kx == NID_kx_ecdhe) {
                const int group = SSL_get_negotiated_group(ssl);
                if (group > 0) kxName = OBJ_nid2sn(group);
            }
        }
        s += "Key exchange: " + kxName + " ";
        s += "Key exchange strength: " + std::to_string(kxBits) + " ";
        return s;
    }

    void RecordVerifyError(int error) {
        const std::uint32_t code = PolicyCodeForVerifyError(error);
        // The first error is always kept, because m_worst starts at kCertOk. Later errors replace
        // it only when strictly graver, so on a tie the earlier one stays.
        if (m_worst == kCertOk || Rank(code) < Rank(m_worst)) {
            m_worst = code;
            m_worstError = error;
        }
    }

    // The newest session of any connection of the component is the one to
    // resume next: with TLS 1.3 a ticket may be good for one resumption
    // only, and a resumed data connection the server wrote to brings a
    // fresh one.
    void KeepSession(SSL_SESSION* session) { m_state->newest.reset(session); }

private:
    // Moves everything OpenSSL has written to the output BIO into out, for the connection to send.
    void Drain(std::string& out) {
        char buf[kTlsReadChunk];
        int n;
        while ((n = BIO_read(m_out, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
    }

    // A resumed session skips the chain check, and the result it carries is
    // only the last error its first check met. The certificate is checked
    // again here, with the same name and purpose, so that every connection
    // of a logon gets the verdict the control connection got.
    void VerifyResumedChain(X509* peer) {
        // Builds a fresh verification over the context's trust store, with the peer's sent chain
        // as untrusted certificates.
        StoreCtxPtr store(X509_STORE_CTX_new());
        if (!store) throw std::bad_alloc();
        STACK_OF(X509)* chain = SSL_get_peer_cert_chain(m_ssl.get());
        if (X509_STORE_CTX_init(store.get(), SSL_CTX_get_cert_store(m_state->ctx.get()), peer,
                                chain) != 1) {
            RecordVerifyError(X509_V_ERR_UNSPECIFIED);
            return;
        }
        // Uses the SSL-server purpose, and copies the SSL's parameters so that the host or IP
        // check matches the first handshake.
        X509_STORE_CTX_set_default(store.get(), "ssl_server");
        X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(store.get()), SSL_get0_param(m_ssl.get()));
        // The SSL pointer lets VerifyCallback reach this session and record each error.
        X509_STORE_CTX_set_ex_data(store.get(), SSL_get_ex_data_X509_STORE_CTX_idx(), m_ssl.get());
        X509_STORE_CTX_set_verify_cb(store.get(), VerifyCallback);
        // The callback records errors as they occur, so the final error is added only when it
        // recorded none.
        if (X509_verify_cert(store.get()) != 1 && m_worst == kCertOk)
            RecordVerifyError(X509_STORE_CTX_get_error(store.get()));
    }

    void JudgeCertificate() {
        // Every verdict starts from an empty certificate record.
        m_cert = TlsPeerCertificate();
        const X509Ptr peer(SSL_get1_peer_certificate(m_ssl.get()));
        if (!peer) {
            // No peer certificate is judged a chaining failure.
            m_cert.result = kCertChaining;
            m_cert.status = "can't find server certificate";
            m_cert.reason = m_cert.status;
            return;
        }
        unsigned char* derBytes = nullptr;
        // With a null output pointer, i2d_X509 allocates the DER buffer. If len is not positive,
        // der stays empty.
        const int len = i2d_X509(peer.get(), &derBytes);
        const OpenSslBytes der(derBytes);
        if (len > 0)
            m_cert.der.assign(reinterpret_cast<char*>(der.get()), static_cast<std::size_t>(len));
        m_cert.subject = NameText(X509_get_subject_name(peer.get()));
        m_cert.issuer = NameText(X509_get_issuer_name(peer.get()));
        m_cert.notBefore = TimeText(X509_get0_notBefore(peer.get()));
        m_cert.notAfter = TimeText(X509_get0_notAfter(peer.get()));
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int mdLen = 0;
        // The fingerprint is the SHA-256 digest as uppercase hex pairs joined by ':'. For example,
        // bytes 0xAB 0x01 give "AB:01".
        X509_digest(peer.get(), EVP_sha256(), md, &mdLen);
        static const char hex[] = "0123456789ABCDEF";
        for (unsigned int i = 0; i < mdLen; ++i) {
            if (i) m_cert.sha256 += ':';
            m_cert.sha256 += hex[md[i] >> 4];
            m_cert.sha256 += hex[md[i] & 15];
        }
        if (SSL_session_reused(m_ssl.get())) {
            VerifyResumedChain(peer.get());
        } else {
            // The callback saw every error of the chain; the overall result counts too.
            const long result = SSL_get_verify_result(m_ssl.get());
            if (result != X509_V_OK) RecordVerifyError(static_cast<int>(result));
        }
        m_cert.result = m_worst;
        char head[24];
        // The status is "[0x<code>] " followed by the policy text. The 24-byte buffer holds any
        // 32-bit code in hex.
        std::snprintf(head, sizeof head, "[0x%x] ", m_worst);
        m_cert.status = m_worst == kCertOk ? std::string("OK") : head + PolicyText(m_worst);
        // OpenSSL's own words for the gravest error, which people recognise
        // ("self-signed certificate", "certificate has expired").
        if (m_worst != kCertOk) m_cert.reason = X509_verify_cert_error_string(m_worstError);
    }

    std::shared_ptr<OpenSslTlsProvider::State> m_state;
    std::string m_host;
    SslPtr m_ssl;
    BIO* m_in = nullptr;   // owned by m_ssl
    BIO* m_out = nullptr;  // owned by m_ssl
    TlsPeerCertificate m_cert;
    // The gravest policy code recorded so far by RecordVerifyError.
    std::uint32_t m_worst = kCertOk;
    int m_worstError = X509_V_OK;  // the OpenSSL error behind m_worst
    std::string m_lastError;
    // Stays 0 until a handshake, read or write fails.
    std::uint32_t m_lastCode = 0;
};

// Every problem of the chain is noted; the decision is the application's.
int VerifyCallback(int ok, X509_STORE_CTX* store) {
    // Errors are recorded for the session, and 1 is returned every time, so the handshake goes on
    // whatever the chain shows.
    if (!ok) {
        SSL* ssl = static_cast<SSL*>(
            X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        if (auto* s =
                ssl ? static_cast<OpenSslSession*>(SSL_get_ex_data(ssl, SessionIndex())) : nullptr)
            s->RecordVerifyError(X509_STORE_CTX_get_error(store));
    }
    return 1;
}

int NewSessionCallback(SSL* ssl, SSL_SESSION* session) {
    auto* s = static_cast<OpenSslSession*>(SSL_get_ex_data(ssl, SessionIndex()));
    // Returning 0 leaves the session with OpenSSL, since no OpenSslSession is attached.
    if (!s) return 0;
    s->KeepSession(session);
    // Returning 1 tells OpenSSL that the callback keeps the reference.
    return 1;  // the session is ours now
}

}  // namespace

OpenSslTlsProvider::OpenSslTlsProvider() : m_state(std::make_shared<State>()) {}

// The context and its trust store are made when the first TLS session is
// wanted: reading the system's trust store costs time and memory that a
// plain FTP connection never needs.
bool OpenSslTlsProvider::EnsureContext() const {
    // The context is made once. A failed attempt is remembered and not retried.
    if (m_state->ctx) return true;
    if (m_state->failed) return false;
    // The ex-data index exists before any SSL is created.
    SessionIndex();
    SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) {
        m_state->failed = true;
        return false;
    }
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    // Loads OpenSSL's default trust locations.
    SSL_CTX_set_default_verify_paths(ctx.get());
    // SSL_VERIFY_PEER runs chain checks through VerifyCallback. Because it accepts every
    // certificate, the verdict is recorded, not enforced.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, VerifyCallback);
    // Sessions are not stored inside the context. They reach the application only through
    // NewSessionCallback.
    SSL_CTX_set_session_cache_mode(ctx.get(),
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx.get(), NewSessionCallback);
    // These modes let SSL_write return after writing part of a buffer, and let a retry pass a
    // different pointer.
    SSL_CTX_set_mode(ctx.get(),
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    m_state->ctx = std::move(ctx);
    return true;
}

OpenSslTlsProvider::~OpenSslTlsProvider() = default;

bool OpenSslTlsProvider::Available() const {
    // Asking whether TLS is available builds the context.
    return EnsureContext();
}

std::unique_ptr<TlsSession> OpenSslTlsProvider::NewSession(const std::string& expectedHost,
                                                           bool control) {
    if (!EnsureContext()) return nullptr;
    // A new control connection drops the previously kept session, so a logon does not resume an
    // earlier one.
    if (control) ForgetSession();
    return std::make_unique<OpenSslSession>(m_state, expectedHost, control);
}

void OpenSslTlsProvider::SetTls13Allowed(bool allowed) {
    // Read in each session's constructor, so the setting affects only sessions created afterwards.
    m_state->tls13Allowed = allowed;
}

bool OpenSslTlsProvider::Tls13Allowed() const {
    return m_state->tls13Allowed;
}

void OpenSslTlsProvider::ForgetSession() {
    m_state->newest.reset();
}

}  // namespace telvanto
