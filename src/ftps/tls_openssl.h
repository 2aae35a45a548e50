#pragma once

#include "ftps/tls_session.h"

#include <memory>
#include <string>

namespace telvanto {

// TLS sessions on OpenSSL for one component: one client context over the
// system's trust store, and the newest session its connections received,
// which every data connection resumes (servers such as vsftpd refuse data
// connections that do not resume the control connection's session).
class OpenSslTlsProvider {
public:
    OpenSslTlsProvider();
    ~OpenSslTlsProvider();
    OpenSslTlsProvider(const OpenSslTlsProvider&) = delete;
    OpenSslTlsProvider& operator=(const OpenSslTlsProvider&) = delete;

    // A session for the control connection (`control` true) or a data
    // connection, checking the certificate against `expectedHost` as the
    // application named the server.
    std::unique_ptr<TlsSession> NewSession(const std::string& expectedHost, bool control);
    // Forgets the stored session (a new control connection starts afresh).
    void ForgetSession();
    // FTPS speaks TLS 1.2 at most unless TLS 1.3 is allowed here; the choice
    // holds for connections made after it. Servers that refuse a data
    // connection which does not resume the control connection's session
    // (proftpd and vsftpd as shipped) work under TLS 1.2 on every sequence
    // of transfers. Under TLS 1.3 they hand out a session ticket only on a
    // connection they write to and may take each ticket once, so after an
    // upload (where the server writes nothing) there is no session left
    // that the next data connection could resume.
    void SetTls13Allowed(bool allowed);
    bool Tls13Allowed() const;
    bool Available() const;

    struct State;

private:
    bool EnsureContext() const;
    std::shared_ptr<State> m_state;
};

// The Windows policy code and text that stand for an OpenSSL verify error.
std::uint32_t PolicyCodeForVerifyError(int verifyError);
std::string PolicyText(std::uint32_t code);

}  // namespace telvanto
