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
#include <vector>

namespace telvanto {

namespace {

std::string NameText(X509_NAME* name) {
    if (!name) return {};
    BIO* bio = BIO_new(BIO_s_mem());
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_ONELINE & ~XN_FLAG_SPC_EQ);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    if (text.size() > 2000) text.resize(2000);
    return text;
}

std::string TimeText(const ASN1_TIME* t) {
    if (!t) return {};
    BIO* bio = BIO_new(BIO_s_mem());
    ASN1_TIME_print(bio, t);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return text;
}

// Which of several verify errors the chain policy would name: the gravest.
int Rank(std::uint32_t code) {
    switch (code) {
        case 0x800B010C: case 0x80092010: return 0;  // revoked
        case 0x80096004: return 1;                   // signature
        case 0x800B0109: case 0x800B010A: return 2;  // untrusted root, no chain
        case 0x80096019: case 0x800B0103: return 3;  // constraints, role
        case 0x800B0101: case 0x800B0102: return 4;  // time
        case 0x800B0106: case 0x800B0110: return 5;  // purpose
        case 0x800B010F: return 6;                   // name
        default: return 7;
    }
}

}  // namespace

std::uint32_t PolicyCodeForVerifyError(int e) {
    switch (e) {
        case X509_V_OK: return 0;
        case X509_V_ERR_CERT_REVOKED: return 0x800B010C;
        case X509_V_ERR_UNABLE_TO_GET_CRL:
        case X509_V_ERR_CRL_HAS_EXPIRED:
        case X509_V_ERR_CRL_NOT_YET_VALID:
            return 0x80092013;
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        case X509_V_ERR_CRL_SIGNATURE_FAILURE:
            return 0x80096004;
        case X509_V_ERR_INVALID_CA:
        case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        case X509_V_ERR_INVALID_EXTENSION:
        case X509_V_ERR_INVALID_NON_CA:
            return 0x80096019;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
            return 0x800B0101;
        case X509_V_ERR_INVALID_PURPOSE:
        case X509_V_ERR_CERT_REJECTED:
            return 0x800B0106;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_CERT_UNTRUSTED:
            return 0x800B0109;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_CHAIN_TOO_LONG:
            return 0x800B010A;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
        case X509_V_ERR_EMAIL_MISMATCH:
            return 0x800B010F;
        case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
        case X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE:
            return 0x800B0110;
        default:
            return 0x800B010A;  // the chain could not be judged sound
    }
}

std::string PolicyText(std::uint32_t code) {
    static const std::map<std::uint32_t, const char*> kTexts = {
        {0, "OK"},
        {0x80092010, "The certificate or signature has been revoked."},
        {0x80092013, "Since the revocation server was offline, the called function was not able to complete the "
                     "revocation check."},
        {0x80096004, "The signature of the certificate cannot be verified."},
        {0x80096019, "The certificate's basic constraints are invalid or missing."},
        {0x800B0101, "A required certificate is not within its validity period."},
        {0x800B0102, "The validity periods of the certification chain do not nest correctly."},
        {0x800B0103, "A certificate that can only be used as an end-entity is being used as a CA or visa versa."},
        {0x800B0106, "A certificate is being used for a non permitted purpose."},
        {0x800B0109, "A certification chain processed correctly but terminated in a root certificate not trusted by "
                     "the trust provider."},
        {0x800B010A, "A chain of certificates was not correctly created."},
        {0x800B010C, "A certificate in the chain has been explicitly revoked by its issuer."},
        {0x800B010D, "The root certificate is a testing certificate and policy settings disallow test certificates."},
        {0x800B010E, "The revocation process could not continue. The certificates could not be checked."},
        {0x800B010F, "The certificate's CN name does not match the passed value."},
        {0x800B0110, "The certificate is not valid for the requested usage."},
    };
    auto it = kTexts.find(code);
    return it == kTexts.end() ? "(unknown status code)" : it->second;
}

struct OpenSslTlsProvider::State {
    SSL_CTX* ctx = nullptr;
    SSL_SESSION* newest = nullptr;  // of the control connection
    ~State() {
        if (newest) SSL_SESSION_free(newest);
        if (ctx) SSL_CTX_free(ctx);
    }
};

namespace {

int g_sessionIndex = -1;  // SSL ex-data slot: the OpenSslSession of an SSL

class OpenSslSession : public TlsSession {
public:
    OpenSslSession(std::shared_ptr<OpenSslTlsProvider::State> state, const std::string& host, bool control)
        : m_state(std::move(state)), m_control(control) {
        m_ssl = SSL_new(m_state->ctx);
        BIO* in = BIO_new(BIO_s_mem());
        BIO* out = BIO_new(BIO_s_mem());
        BIO_set_mem_eof_return(in, -1);
        BIO_set_mem_eof_return(out, -1);
        SSL_set_bio(m_ssl, in, out);
        m_in = in;
        m_out = out;
        SSL_set_connect_state(m_ssl);
        SSL_set_ex_data(m_ssl, g_sessionIndex, this);
        // The certificate must name the host as the application named it.
        X509_VERIFY_PARAM* param = SSL_get0_param(m_ssl);
        in_addr probe{};
        if (!host.empty()) {
            if (inet_pton(AF_INET, host.c_str(), &probe) == 1) {
                X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
            } else {
                X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
                SSL_set_tlsext_host_name(m_ssl, host.c_str());
            }
        }
        if (!control && m_state->newest) SSL_set_session(m_ssl, m_state->newest);
    }
    ~OpenSslSession() override { SSL_free(m_ssl); }

    Step Start(std::string& toSend) override { return Handshake(nullptr, 0, toSend); }

    Step Handshake(const char* data, std::size_t n, std::string& toSend) override {
        if (n) BIO_write(m_in, data, static_cast<int>(n));
        ERR_clear_error();
        const int rc = SSL_do_handshake(m_ssl);
        Drain(toSend);
        if (rc == 1) {
            JudgeCertificate();
            return Step::Established;
        }
        const int err = SSL_get_error(m_ssl, rc);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return Step::Continue;
        const unsigned long e = ERR_peek_last_error();
        m_lastCode = static_cast<std::uint32_t>(e ? e : static_cast<unsigned long>(err));
        m_lastError = "error during handshake[2]: " + HexCode(m_lastCode);
        return Step::Failed;
    }

    bool Decrypt(const char* data, std::size_t n, std::string& plain, std::string& toSend, bool* peerClosed) override {
        if (n) BIO_write(m_in, data, static_cast<int>(n));
        char buf[16384];
        for (;;) {
            ERR_clear_error();
            const int rc = SSL_read(m_ssl, buf, sizeof buf);
            if (rc > 0) {
                plain.append(buf, static_cast<std::size_t>(rc));
                continue;
            }
            const int err = SSL_get_error(m_ssl, rc);
            if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) break;
            if (err == SSL_ERROR_ZERO_RETURN) {
                *peerClosed = true;
                break;
            }
            const unsigned long e = ERR_peek_last_error();
            m_lastCode = static_cast<std::uint32_t>(e ? e : static_cast<unsigned long>(err));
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
            const int rc = SSL_write(m_ssl, data + done, static_cast<int>(std::min<std::size_t>(n - done, 1 << 20)));
            if (rc <= 0) {
                const unsigned long e = ERR_peek_last_error();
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
        SSL_shutdown(m_ssl);
        Drain(toSend);
    }

    const TlsPeerCertificate& PeerCertificate() const override { return m_cert; }
    std::string LastError() const override { return m_lastError; }
    std::uint32_t LastErrorCode() const override { return m_lastCode; }

    std::string NegotiatedParameters() const override {
        const SSL_CIPHER* cipher = SSL_get_current_cipher(m_ssl);
        if (!cipher) return "Connection info not available.";
        std::string s = "Negotiated SSL parameters: ";
        std::string version = SSL_get_version(m_ssl);  // "TLSv1.3"
        if (version.rfind("TLSv", 0) == 0) version = "TLS" + version.substr(4);
        s += "Protocol: " + version + " ";
        int bits = 0;
        SSL_CIPHER_get_bits(cipher, &bits);
        s += std::string("Cipher: ") + SSL_CIPHER_get_name(cipher) + " ";
        s += "Cipher strength: " + std::to_string(bits) + " ";
        const EVP_MD* md = SSL_CIPHER_get_handshake_digest(cipher);
        s += std::string("Hash: ") + (md ? EVP_MD_get0_name(md) : "0x0") + " ";
        s += "Hash strength: " + std::to_string(md ? EVP_MD_get_size(md) * 8 : 0) + " ";
        const int kx = SSL_CIPHER_get_kx_nid(cipher);
        std::string kxName = kx == NID_kx_rsa ? "RSA" : kx == NID_kx_dhe ? "DH Ephemeral" : OBJ_nid2sn(kx);
        int kxBits = 0;
        EVP_PKEY* tmp = nullptr;
        if (SSL_get_peer_tmp_key(m_ssl, &tmp) == 1 && tmp) {
            kxBits = EVP_PKEY_get_bits(tmp);
            if (kx == NID_kx_any || kx == NID_kx_ecdhe) {
                const int group = SSL_get_negotiated_group(m_ssl);
                if (group > 0) kxName = OBJ_nid2sn(group);
            }
            EVP_PKEY_free(tmp);
        }
        s += "Key exchange: " + kxName + " ";
        s += "Key exchange strength: " + std::to_string(kxBits) + " ";
        return s;
    }

    void RecordVerifyError(int error) {
        const std::uint32_t code = PolicyCodeForVerifyError(error);
        if (m_worst == 0 || Rank(code) < Rank(m_worst)) m_worst = code;
    }

    // The newest session of any connection of the component is the one to
    // resume next: with TLS 1.3 a ticket may be good for one resumption
    // only, and each resumed data connection brings a fresh one.
    void KeepSession(SSL_SESSION* session) {
        if (m_state->newest) SSL_SESSION_free(m_state->newest);
        m_state->newest = session;
    }

private:
    void Drain(std::string& out) {
        char buf[16384];
        int n;
        while ((n = BIO_read(m_out, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    }

    void JudgeCertificate() {
        m_cert = TlsPeerCertificate();
        X509* peer = SSL_get1_peer_certificate(m_ssl);
        if (!peer) {
            m_cert.result = 0x800B010A;
            m_cert.status = "can't find server certificate";
            return;
        }
        unsigned char* der = nullptr;
        const int len = i2d_X509(peer, &der);
        if (len > 0) m_cert.der.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
        OPENSSL_free(der);
        m_cert.subject = NameText(X509_get_subject_name(peer));
        m_cert.issuer = NameText(X509_get_issuer_name(peer));
        m_cert.notBefore = TimeText(X509_get0_notBefore(peer));
        m_cert.notAfter = TimeText(X509_get0_notAfter(peer));
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int mdLen = 0;
        X509_digest(peer, EVP_sha256(), md, &mdLen);
        static const char hex[] = "0123456789ABCDEF";
        for (unsigned int i = 0; i < mdLen; ++i) {
            if (i) m_cert.sha256 += ':';
            m_cert.sha256 += hex[md[i] >> 4];
            m_cert.sha256 += hex[md[i] & 15];
        }
        X509_free(peer);
        // The callback saw every error of the chain; the overall result counts too.
        const long result = SSL_get_verify_result(m_ssl);
        if (result != X509_V_OK) RecordVerifyError(static_cast<int>(result));
        m_cert.result = m_worst;
        char head[24];
        std::snprintf(head, sizeof head, "[0x%x] ", m_worst);
        m_cert.status = m_worst == 0 ? std::string("OK") : head + PolicyText(m_worst);
    }

    std::shared_ptr<OpenSslTlsProvider::State> m_state;
    bool m_control;
    SSL* m_ssl = nullptr;
    BIO* m_in = nullptr;
    BIO* m_out = nullptr;
    TlsPeerCertificate m_cert;
    std::uint32_t m_worst = 0;
    std::string m_lastError;
    std::uint32_t m_lastCode = 0;
};

// Every problem of the chain is noted; the decision is the application's.
int VerifyCallback(int ok, X509_STORE_CTX* store) {
    if (!ok) {
        SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        if (auto* s = ssl ? static_cast<OpenSslSession*>(SSL_get_ex_data(ssl, g_sessionIndex)) : nullptr)
            s->RecordVerifyError(X509_STORE_CTX_get_error(store));
    }
    return 1;
}

int NewSessionCallback(SSL* ssl, SSL_SESSION* session) {
    auto* s = static_cast<OpenSslSession*>(SSL_get_ex_data(ssl, g_sessionIndex));
    if (!s) return 0;
    s->KeepSession(session);
    return 1;  // the session is ours now
}

}  // namespace

OpenSslTlsProvider::OpenSslTlsProvider() : m_state(std::make_shared<State>()) {
    if (g_sessionIndex < 0) g_sessionIndex = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(ctx);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, VerifyCallback);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, NewSessionCallback);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    m_state->ctx = ctx;
}

OpenSslTlsProvider::~OpenSslTlsProvider() = default;

bool OpenSslTlsProvider::Available() const { return m_state->ctx != nullptr; }

std::unique_ptr<TlsSession> OpenSslTlsProvider::NewSession(const std::string& expectedHost, bool control) {
    if (!m_state->ctx) return nullptr;
    if (control) ForgetSession();
    return std::make_unique<OpenSslSession>(m_state, expectedHost, control);
}

void OpenSslTlsProvider::ForgetSession() {
    if (m_state->newest) SSL_SESSION_free(m_state->newest);
    m_state->newest = nullptr;
}

}  // namespace telvanto
