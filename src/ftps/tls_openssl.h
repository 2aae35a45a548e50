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
