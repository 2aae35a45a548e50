#pragma once

#include "crypto/rijndael.h"
#include "support/fakes.h"
#include "support/ftp_servers.h"
#include "workflow/connect.h"
#include "workflow/workflow_context.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace telvanto::test {

// One permission record: ID, name, up to five two-digit job types, role,
// download limit and the QA/review mark, each in its fixed width.
inline QString PermRecord(const QString& id, const QString& name, QStringList types,
                          const QString& role = QStringLiteral("00"),
                          const QString& limit = QStringLiteral("00"), QChar qa = u'N') {
    while (types.size() < 5) types << QStringLiteral("00");
    return id.leftJustified(5, u' ', true) + name.leftJustified(25, u' ', true) + types[0] + limit +
           role + types[1] + types[2] + types[3] + types[4] + qa;
}

// "perm.dat" text with the records under U0, U1, ...
inline QByteArray PermText(const QStringList& records) {
    QByteArray text = "[Startup]\r\n";
    for (int i = 0; i < records.size(); ++i)
        text += "U" + QByteArray::number(i) + "=" + records[i].toLatin1() + "\r\n";
    return text;
}

// Writes `plain` to `path` encrypted as the administrators' tool writes
// "enc.prm" (through a scratch file "plain.txt" in the current folder).
inline void WritePermissionsFile(const QString& path, const QByteArray& plain,
                                 const std::string& keyWord = "lanternfish") {
    const QString scratch = QStringLiteral("plain.txt");
    TempCwd::Write(scratch, plain);
    TRijndael cipher;
    cipher.SetCipherMode(TCipherMode::ECB);
    cipher.SetKeySize(TKeySize::Large256);
    cipher.LoadIVString("Duzoze27");
    cipher.InitialiseString(keyWord);
    cipher.EncFile(scratch.toStdString(), QFile::encodeName(path).toStdString());
    cipher.Burn();
    QFile::remove(scratch);
}

// A workflow context over fakes and a real FTP server whose root holds the
// job folders, logged on to as the settings say.
class ConnectFixture {
public:
    explicit ConnectFixture(FtpServer::Kind kind = FtpServer::Kind::Pyftpdlib)
        : ConnectFixture(OptionsFor(kind)) {}
    explicit ConnectFixture(const FtpServer::Options& o) {
        server = FtpServer::Start(o, &whyNot);
        state.AttachViews(main, busy, progress, dialogs);
        if (!server) return;
        AppSettings& s = state.settings;
        s.Host = QStringLiteral("127.0.0.1");
        s.FTPPort = server->Port();
        s.UserName = QString::fromStdString(server->User());
        s.Password = QString::fromStdString(server->Password());
        s.PassiveMode = true;
        s.WinInet = false;
        s.MaxConnections = 1;  // one connection; the pool's connect is told apart
        s.InitDir = QString::fromStdString(server->RemoteDir());
        s.TransID = QStringLiteral("00456");
        s.UserType = QStringLiteral("1");
        session.syncAndSummarize = [this](WorkflowContext&) { ++syncs; };
    }

    static FtpServer::Options OptionsFor(FtpServer::Kind kind) {
        FtpServer::Options o;
        o.kind = kind;
        return o;
    }

    QString Root() const { return QString::fromStdString(server->LocalDir()); }
    // A file in the server's job root.
    void Put(const QString& name, const QByteArray& data = "voice") {
        TempCwd::Write(Root() + u'/' + name, data);
    }
    // One voice file in each of these job folders.
    void PutJobs(std::initializer_list<int> types) {
        for (int t : types) Put(QStringLiteral("type%1/N 03121234_0012300000.wav").arg(t));
    }
    // "enc.prm" on the server: `plain` encrypted as the administrators' tool does.
    void PutPermissions(const QByteArray& plain, const std::string& keyWord = "lanternfish") {
        WritePermissionsFile(Root() + "/enc.prm", plain, keyWord);
    }
    void PutRecords(const QStringList& records) { PutPermissions(PermText(records)); }

    // The folders listed since the last call, in order.
    QStringList Listed() {
        QStringList out;
        for (const QString& line : busy.history)
            if (line.startsWith(QLatin1String("Loading folder "))) out << line.mid(15);
        busy.history.clear();
        return out;
    }
    QByteArray LogText() const { return TempCwd::Read(QStringLiteral("log.txt")); }
    ConnectOutcome Connect() { return SetConnection(ctx, session, true); }
    ConnectOutcome Disconnect() { return SetConnection(ctx, session, false); }

    TempCwd cwd;
    std::string whyNot;
    std::unique_ptr<FtpServer> server;
    FakeMainView main;
    FakeBusyView busy;
    FakeProgressView progress;
    FakeDialogs dialogs;
    FakeShell shell;
    AppState state;
    WorkflowContext ctx{state, main, busy, progress, dialogs, shell};
    ConnectSession session;
    int syncs = 0;
};

#define TELVANTO_NEED_SERVER(f) \
    if (!(f).server) TELVANTO_MISSING((f).whyNot)

}  // namespace telvanto::test
