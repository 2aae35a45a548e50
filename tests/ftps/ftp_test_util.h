#pragma once

#include "ftps/ftps_client.h"

#include <string>
#include <vector>

namespace telvanto::test {

// A component with every event recorded.
struct RecordingClient {
    TFtpsClient ftp;
    std::vector<std::string> trail;  // "> sent", "< received", "* note"
    std::vector<std::pair<int, std::string>> errors;
    std::vector<TFtpsDirListEventParams> entries;
    std::vector<std::int64_t> transfers;
    std::vector<std::string> statuses;  // connection status events
    std::vector<std::string> ssl;       // SSLStatus lines
    // Counts of start and end transfer events.
    int starts = 0, ends = 0;

    RecordingClient() {
        ftp.OnPITrail = [this](TFtpsClient&, TFtpsPITrailEventParams& p) {
            static const char* kMark[] = {"> ", "< ", "* "};
            // Direction indexes the prefix table, giving the "> ", "< " and "* " forms described
            // at the trail field.
            trail.push_back(kMark[p.Direction] + p.Text);
        };
        ftp.OnError = [this](TFtpsClient&, TFtpsErrorEventParams& p) {
            errors.emplace_back(p.Code, p.Description);
        };
        ftp.OnDirList = [this](TFtpsClient&, TFtpsDirListEventParams& p) { entries.push_back(p); };
        ftp.OnTransfer = [this](TFtpsClient&, TFtpsTransferEventParams& p) {
            transfers.push_back(p.Bytes);
        };
        ftp.OnStartTransfer = [this](TFtpsClient&, TFtpsStartTransferEventParams&) { ++starts; };
        ftp.OnEndTransfer = [this](TFtpsClient&, TFtpsEndTransferEventParams&) { ++ends; };
        ftp.OnConnectionStatus = [this](TFtpsClient&, TFtpsConnectionStatusEventParams& p) {
            statuses.push_back(p.Event);
        };
        ftp.OnSSLStatus = [this](TFtpsClient&, TFtpsSSLStatusEventParams& p) {
            ssl.push_back(p.Text);
        };
        // These defaults apply before any test changes them; tests override the host, the passive
        // mode and the time-out as they need.
        ftp.SetSSLStartMode(TSSLStartMode::sslNone);
        ftp.SetOverwrite(true);
        ftp.SetPassive(true);
        ftp.SetTransferMode(TFtpsTransferModes::tmBinary);
    }
    void Point(int port, const std::string& user = "tester",
               const std::string& password = "secret") {
        ftp.SetRemoteHost("127.0.0.1");
        ftp.SetRemotePort(port);
        ftp.SetUser(user);
        ftp.SetPassword(password);
    }
    bool Sent(const std::string& prefix) const {
        for (const auto& t : trail)
            if (t.rfind("> " + prefix, 0) == 0) return true;
        return false;
    }
    // The code of the EFtpsError a call raises, 0 when none.
    template <typename F>
    static int CodeOf(F f, std::string* message = nullptr) {
        // Returns 0 when f returns normally; exceptions of other types pass through to the test.
        try {
            f();
        } catch (const EFtpsError& e) {
            if (message) *message = e.what();
            return e.Code();
        }
        return 0;
    }
};

}  // namespace telvanto::test
