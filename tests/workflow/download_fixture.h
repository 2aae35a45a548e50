#pragma once

// What the download tests share: one transcriptionist's program over fakes,
// connected to a real server, and the fixture that starts the server.
#include "app/job_crypto.h"
#include "crypto/rijndael.h"
#include "jobs/job_sort.h"
#include "jobs/local_jobs.h"
#include "support/fakes.h"
#include "support/ftp_servers.h"
#include "workflow/workflow_context.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace telvanto::test {

constexpr char kUser[] = "77777";
// Own record: job type 01, no download limit, may take others' QA jobs.
constexpr char kRecordQA[] = "77777Tess Typist              01000000000000Y";
constexpr char kRecordNoQA[] = "77777Tess Typist              01000000000000N";
constexpr char kRecordLimit1[] = "77777Tess Typist              01010000000000N";

inline QString ConfirmSelected() {
    return QStringLiteral("Do you wish to download the selected jobs?");
}

// Message boxes that can run something when a given text is shown, as a
// user's other window would between two clicks.
class HookDialogs : public FakeDialogs {
public:
    MsgAnswer Message(const QString& text, const QString& caption, MsgIcon icon,
                      MsgButtons buttons) override {
        if (onMessage) onMessage(text);
        return FakeDialogs::Message(text, caption, icon, buttons);
    }
    std::function<void(const QString&)> onMessage;
};

// One transcriptionist's program: its state over fakes, connected to the
// test's server and with "type1" listed.
struct Client {
    Client(const FtpServer& server, const QString& transID, bool curl = false) {
        state.AttachViews(main, busy, progress, dialogs);
        AppSettings& s = state.settings;
        s.Host = "127.0.0.1";
        s.FTPPort = server.Port();
        s.UserName = QString::fromStdString(server.User());
        s.Password = QString::fromStdString(server.Password());
        s.PassiveMode = true;
        s.WinInet = curl;
        // One connection: these tests tell its batch step by step (the
        // pool's batches are told in connection_pool_test.cpp).
        s.MaxConnections = 1;
        s.TransID = transID;
        root = QString::fromStdString(server.RemoteDir());
        state.users.SetRecords({kRecordQA, "11111Dr. Other Typist         01000000000000N",
                                "00456Dr. Alice Morgan         01000000000000N"});
        state.permission.Set(kRecordQA);
    }
    WorkflowContext Context() { return {state, main, busy, progress, dialogs, shell}; }
    bool Connect(const QStringList& folders = {QStringLiteral("type1")}) {
        TfrmComFunc& ftp = state.Transfer();
        if (!ftp.FtpLogon([&] { return ftp.FtpSetDir(root); })) return false;
        for (const QString& folder : folders)
            if (!ftp.FtpListFolder(folder)) return false;
        SortJobList(state.remote, true, 0);  // a batch runs top to bottom: fix the order
        return true;
    }
    void LoadLocal() {
        const JobRules rules = state.Rules();
        LoadLocalJobs({state.local, rules, state.users, 9, main, busy, QDateTime()});
    }
    void Select(const QStringList& names) {
        state.remote.ClearSelection();
        for (const QString& n : names) {
            const int i = state.remote.FindCaption(n);
            ASSERT_GE(i, 0) << n.toStdString();
            state.remote.SetSelected(i, true);
        }
    }
    QStringList LocalCaptions() const {
        QStringList out;
        for (const JobRow& r : state.local.Rows()) out.append(r.caption);
        out.sort();
        return out;
    }
    int RemoteRow(const QString& name) const { return state.remote.FindCaption(name); }
    QStringList Messages() const {
        QStringList out;
        for (const auto& m : dialogs.shown) out.append(m.text);
        return out;
    }

    FakeMainView main;
    FakeBusyView busy;
    FakeProgressView progress;
    HookDialogs dialogs;
    FakeShell shell;
    AppState state;
    QString root;
};

// True while the big file the progress dialog names is between its first and
// last byte.
inline bool MidTransfer(Client& c, const QString& fileName) {
    return !c.progress.fileNames.isEmpty() && c.progress.fileNames.last() == fileName &&
           c.state.Transfer().TransferSize() == (16 << 20) && !c.main.percents.isEmpty() &&
           c.main.percents.last() > 0 && c.main.percents.last() < 100;
}

inline QStringList Names(const QString& dir) {
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::System | QDir::Hidden);
    names.sort();
    return names;
}

// The server, and the engine the client speaks to it with (the WinInet setting).
class DownloadTest : public ::testing::TestWithParam<EngineCase> {
protected:
    void SetUp() override {
        std::string why;
        if (!Start(&why)) TELVANTO_MISSING(why);
    }
    void Restart() {
        std::string why;
        ASSERT_TRUE(Start(&why)) << why;
    }
    bool Start(std::string* why) {
        FtpServer::Options o;
        o.kind = GetParam().kind;
        server = FtpServer::Start(o, why);
        if (!server) return false;
        serverDir = ServerFolder(QStringLiteral("type1"));
        return !serverDir.isEmpty();
    }
    // A job folder on the server; empty when it cannot be made.
    QString ServerFolder(const QString& folder) const {
        const QString dir = QString::fromStdString(server->LocalDir()) + u'/' + folder;
        QDir().mkpath(dir);
        // The server may run as another user: renames need a folder it can write.
        const bool writable = QFile::setPermissions(
            dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                     QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
        return writable ? dir : QString();
    }
    void Put(const QString& name, const QByteArray& data) {
        TempCwd::Write(serverDir + "/" + name, data);
    }
    // A file as the other clients upload it with encryption on.
    void PutEncrypted(Client& c, const QString& name, const QByteArray& plain) {
        TempCwd::Write(cwd.Path() + "/plain.bin", plain);
        TRijndael rijndael;
        JobFileCipher cipher(rijndael, c.state.settings, c.state.Log(), c.dialogs, c.main);
        cipher.EncryptJobFile(cwd.Path() + "/plain.bin", serverDir + "/" + name);
        QFile::remove(cwd.Path() + "/plain.bin");
    }
    QStringList ServerNames() const { return Names(serverDir); }
    QByteArray LogText() const { return TempCwd::Read("log.txt"); }

    TempCwd cwd;
    std::unique_ptr<FtpServer> server;
    QString serverDir;
};

}  // namespace telvanto::test
