// The SFTP engine against a real OpenSSH sshd on 127.0.0.1.
#include "transfer/sftp_engine.h"
#include "support/fakes.h"
#include "support/memory_secrets.h"
#include "support/missing.h"
#include "support/ssh_server.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <thread>

namespace telvanto {
namespace {

using test::MemorySecrets;
using test::SshServer;

// What the engine reports, kept for the test to look at.
class RecordingHost : public EngineHost {
public:
    // Every line is appended in order, so a test reads how an operation ended from logs.last(),
    // and it joins all the lines to check that no secret was ever written.
    void Log(const QString& line) override { logs.append(line); }
    void Conversation(const QString&) override {}
    void ConnectionEvent(const QString& text) override { events.append(text); }
    void BusyLine(const QString&) override {}
    bool BusyVisible() const override { return false; }
    void StatusPanel(const QString&) override {}
    void FolderPanel(const QString&) override {}
    // Keeps the latest count, then calls the optional hook from inside the engine's transfer.
    // Tests use the hook to act mid-transfer, for example by calling Interrupt or by cutting the
    // server's sessions.
    void Progress(qint64 bytes) override {
        progress = bytes;
        if (onProgress) onProgress(bytes);
    }
    void ProcessEvents() override {}
    void Listed(const QString& name, const QDateTime& date, qint64 size) override {
        listed.append({name, date, size});
    }
    QDateTime ListingNow() override { return QDateTime::currentDateTime(); }
    // Refuses any certificate question. These tests log on over SSH, where the host key is settled
    // through HostKeyTrust and the dialogs instead.
    bool TrustCertificate(const TFtpsSSLServerAuthenticationEventParams&) override { return false; }

    struct Entry {
        QString name;
        QDateTime date;
        qint64 size;
    };
    QStringList logs, events;
    QList<Entry> listed;
    // -1 means nothing has been reported yet. The transfer test sets it back to -1 before a
    // download, so the upload's final count cannot pass for the download's.
    qint64 progress = -1;
    // Progress checks it before calling. Tests set it to nullptr again to stop acting on progress
    // reports.
    std::function<void(qint64)> onProgress;
};

// Random bytes, so a transfer that reorders or repeats blocks cannot match by chance, as uniform
// filler could. Each byte takes the low 8 bits of one 32-bit draw.
QByteArray Noise(int size) {
    QByteArray data(size, Qt::Uninitialized);
    for (char& c : data) c = static_cast<char>(QRandomGenerator::global()->generate());
    return data;
}

// True only if the file opened for writing and every byte was written. In Qt, WriteOnly truncates
// the file, so earlier content is replaced, and the QFile closes at scope exit.
bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as "<missing>", so a comparison with expected bytes fails
    // visibly instead of matching an empty read.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// One client: its host, its dialogs, its engine.
struct Client {
    // Members are built in declaration order: host and dialogs first, then trust and phrases over
    // the dialogs, then the engine over host, trust, the files and phrases. Reordering the fields
    // would hand the engine references to objects not yet built.
    Client(const SshServer& server, KnownHostsFiles files)
        : trust(dialogs), phrases(dialogs), engine(host, trust, std::move(files), &phrases) {
        // The default is a password logon to the local server. Tests change password or keyFile
        // before calling Logon.
        logon.host = QStringLiteral("127.0.0.1");
        logon.port = server.Port();
        logon.user = SshServer::User();
        logon.password = SshServer::Password();
    }
    RecordingHost host;
    test::FakeDialogs dialogs;
    HostKeyTrust trust;
    KeyPassPhrases phrases;
    SftpEngine engine;
    EngineLogon logon;
};

class SftpEngineTest : public ::testing::Test {
protected:
    // Each test gets a freshly started server. If it cannot start, the reason goes to
    // TELVANTO_MISSING. Writing the server's line into the user's file means a plain logon asks no
    // host-key question.
    void SetUp() override {
        std::string why;
        server = SshServer::Start(&why);
        if (!server) TELVANTO_MISSING(why);
        // The host key is known from the user's own known-hosts file.
        ASSERT_TRUE(WriteFile(UserKnownHosts(), server->KnownHostsLine().toUtf8()));
    }
    QString UserKnownHosts() const { return server->ScratchDir() + QStringLiteral("/user_hosts"); }
    // Our file sits in the subfolder "ours". The changed-key test creates that folder with mkpath
    // before writing there.
    QString OurKnownHosts() const { return server->ScratchDir() + QStringLiteral("/ours/hosts"); }
    KnownHostsFiles Files() const { return {UserKnownHosts(), OurKnownHosts()}; }
    // A failed logon is only an EXPECT, so the test goes on with the client and the log is printed
    // for the failure.
    std::unique_ptr<Client> Connected() {
        auto c = std::make_unique<Client>(*server, Files());
        EXPECT_TRUE(c->engine.Logon(c->logon)) << c->host.logs.join(u'\n').toStdString();
        return c;
    }
    // A path straight into the server's root, used to plant or read files without going through
    // the engine.
    QString OnServer(const QString& name) const { return server->RootDir() + u'/' + name; }
    QString Local(const QString& name) const { return server->ScratchDir() + u'/' + name; }

    std::unique_ptr<SshServer> server;
};

TEST_F(SftpEngineTest, LogsOnWithThePasswordOrTheKeyFileAndRefusesAWrongPassword) {
    struct Case {
        const char* name;
        QString password;
        bool withKey;
        bool connects;
    };
    const Case cases[] = {
        {"password", SshServer::Password(), false, true},
        {"key file", QString(), true, true},
        {"wrong password", QStringLiteral("not-it"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Client for each case, so no session, dialog answer or prompt count carries over.
        Client client(*server, Files());
        // The key-file case sets an empty password, so only the key can log it on.
        client.logon.password = c.password;
        if (c.withKey) client.logon.keyFile = server->KeyFile();
        EXPECT_EQ(client.engine.Logon(client.logon), c.connects)
            << client.host.logs.join(u'\n').toStdString();
        EXPECT_EQ(client.engine.Connected(), c.connects);
        EXPECT_TRUE(client.dialogs.shown.isEmpty());  // a known host asks nothing
        if (c.connects) {
            // A successful logon starts in the server's root directory.
            EXPECT_EQ(client.engine.CurrentDir(), server->RootDir());
        } else {
            ASSERT_FALSE(client.host.logs.isEmpty());
            EXPECT_TRUE(client.host.logs.last().startsWith(u"Logon failed: "));
            // No secret in the log.
            EXPECT_FALSE(client.host.logs.join(u' ').contains(c.password));
        }
    }
}

// A key file protected by a pass phrase: the stored pass phrase opens it,
// else the user is asked in a masked box; the one that opened it is kept in
// the keyring (for the session without one), one that did not is dropped,
// and the pass phrase is never logged.
TEST_F(SftpEngineTest, AKeyWithAPassPhraseIsAskedForOnceAndKeptInTheKeyring) {
    const QString right = QStringLiteral("Right-Phrase 7"), wrong = QStringLiteral("not it");
    const QString keyFile = server->AddProtectedKey(right);
    ASSERT_FALSE(keyFile.isEmpty());
    // The entry's key is the data folder given to SetStore, then "|", then
    // KeyPassPhrases::EntryKey(). This lets the test plant a stored phrase and inspect what was
    // kept.
    const QString entry = QStringLiteral("/data/|") + KeyPassPhrases::EntryKey();
    struct Case {
        const char* name;
        bool keyring;
        std::optional<QString> stored;
        // The answers to the masked box, taken in order. std::nullopt closes the box without a
        // phrase, as the "cancelled" case shows.
        std::vector<std::optional<QString>> typed;
        int prompts;
        bool connects;
        const char* lastLog;  // how a failure ends
    };
    // The case table traces the rule: "stored one wrong" tries the stored phrase, prompts once and
    // removes the entry, while "wrong every time" fails after three prompts.
    const Case cases[] = {
        {"asked and kept", true, {}, {right}, 1, true, ""},
        {"stored", true, right, {}, 0, true, ""},
        {"stored one wrong", true, wrong, {right}, 1, true, ""},
        {"typed wrong, then right", true, {}, {wrong, right}, 2, true, ""},
        {"wrong every time",
         true,
         {},
         {wrong, wrong, wrong},
         3,
         false,
         "was not opened: the pass phrase is wrong"},
        {"cancelled", true, {}, {std::nullopt}, 1, false, "needs its pass phrase: none was given"},
        {"no keyring", false, {}, {right}, 1, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySecrets keyring;
        keyring.usable = c.keyring;
        if (c.stored) keyring.entries.insert(entry, *c.stored);
        Client client(*server, Files());
        client.phrases.SetStore(&keyring, QStringLiteral("/data/"));
        client.logon.password.clear();
        client.logon.keyFile = keyFile;
        client.dialogs.inputs.assign(c.typed.begin(), c.typed.end());
        EXPECT_EQ(client.engine.Logon(client.logon), c.connects)
            << client.host.logs.join(u'\n').toStdString();
        // An ASSERT, so the loop below never indexes past the recorded prompts.
        ASSERT_EQ(client.dialogs.passwordPrompts.size(), c.prompts);
        for (int i = 0; i < c.prompts; ++i) {
            EXPECT_TRUE(client.dialogs.passwordPrompts[i].contains(keyFile));
            // Only prompts after the first mention "is wrong". In "stored one wrong" the single
            // prompt is the first one, so the wrong stored phrase is not shown to the user as a
            // wrong typed one.
            EXPECT_EQ(client.dialogs.passwordPrompts[i].contains(u"is wrong"), i > 0);
        }
        const QString logs = client.host.logs.join(u'\n');
        // Neither phrase may appear in any log line, whether the logon succeeded or not.
        EXPECT_FALSE(logs.contains(right) || logs.contains(wrong)) << logs.toStdString();
        if (!c.connects) {
            EXPECT_TRUE(client.host.logs.last().endsWith(QString::fromUtf8(c.lastLog)))
                << logs.toStdString();
            // A failed logon leaves no entry. continue skips the second-logon check, which only
            // makes sense after a success.
            EXPECT_FALSE(keyring.entries.contains(entry));
            continue;
        }
        // Kept where the next logon finds it: it asks nothing.
        EXPECT_EQ(keyring.entries.value(entry), c.keyring ? right : QString());
        // c.stored == wrong is false for an empty optional, so only the case that planted the
        // wrong phrase expects one removal.
        EXPECT_EQ(keyring.removed, c.stored == wrong ? 1 : 0);
        client.engine.Logoff();
        // The same client logs on again with its dialogs' queue used up. An unchanged prompt count
        // shows that the second logon asked nothing.
        EXPECT_TRUE(client.engine.Logon(client.logon)) << logs.toStdString();
        EXPECT_EQ(client.dialogs.passwordPrompts.size(), c.prompts);
    }
}

TEST_F(SftpEngineTest, AnUnknownHostKeyIsAskedAboutOnceAlwaysOrRefused) {
    struct Case {
        const char* name;
        int choice;  // -1: the box closed
        bool connects;
        bool stored;
    };
    const Case cases[] = {
        {"trust once", 0, true, false},
        {"always trust", 1, true, true},
        {"cancel", 2, false, false},
        {"closed", -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are removed, so the host key is unknown in every case, including the line
        // SetUp wrote.
        QFile::remove(UserKnownHosts());
        QFile::remove(OurKnownHosts());
        Client client(*server, Files());
        client.dialogs.chosen = {c.choice};
        EXPECT_EQ(client.engine.Logon(client.logon), c.connects);
        ASSERT_EQ(client.dialogs.choices.size(), 1);
        EXPECT_EQ(client.dialogs.choices[0], QStringList({"Trust once", "Always trust", "Cancel"}));
        EXPECT_TRUE(client.dialogs.shown[0].text.contains(u"SHA256:"));
        // Only "Always trust" writes a file, and it writes ours.
        EXPECT_EQ(QFile::exists(OurKnownHosts()), c.stored);
        EXPECT_FALSE(QFile::exists(UserKnownHosts()));  // the user's file is only read
        // A second connection asks again unless the key was stored.
        Client again(*server, Files());
        again.dialogs.chosen = {2};
        EXPECT_EQ(again.engine.Logon(again.logon), c.stored);
        EXPECT_EQ(again.dialogs.choices.size(), c.stored ? 0 : 1);
    }
}

TEST_F(SftpEngineTest, AChangedHostKeyIsRefusedWithAWarningAndNeverOfferedForTrust) {
    for (const bool inOurFile : {false, true}) {
        SCOPED_TRACE(inOurFile ? "our file" : "the user's file");
        QFile::remove(UserKnownHosts());
        // Creates the "ours" folder, without which writing our file on the next line would fail.
        QDir().mkpath(QFileInfo(OurKnownHosts()).absolutePath());
        ASSERT_TRUE(WriteFile(inOurFile ? OurKnownHosts() : UserKnownHosts(),
                              server->ChangedKnownHostsLine().toUtf8()));
        Client client(*server, Files());
        // If the engine offered trust, this answer would let the logon succeed and the checks
        // below would fail.
        client.dialogs.chosen = {1};  // would trust always, if asked
        EXPECT_FALSE(client.engine.Logon(client.logon));
        EXPECT_FALSE(client.engine.Connected());
        EXPECT_TRUE(client.dialogs.choices.isEmpty());
        ASSERT_EQ(client.dialogs.shown.size(), 1);
        EXPECT_EQ(client.dialogs.shown[0].icon, MsgIcon::Error);
        EXPECT_TRUE(client.dialogs.shown[0].text.contains(u"has changed"));
        // The file holding the changed key is left byte for byte as it was.
        EXPECT_EQ(ReadFile(inOurFile ? OurKnownHosts() : UserKnownHosts()),
                  server->ChangedKnownHostsLine().toUtf8());
        // Clears our file, so no changed entry from this pass is left behind the loop.
        QFile::remove(OurKnownHosts());
    }
}

TEST_F(SftpEngineTest, UploadsListsDownloadsRenamesAndDeletesWholeFiles) {
    auto c = Connected();
    SftpEngine& e = c->engine;
    // Larger than the reads in flight together, and no multiple of a block.
    const QByteArray data = Noise(3 * 1024 * 1024 + 123);
    ASSERT_TRUE(WriteFile(Local("up.wav"), data));
    ASSERT_TRUE(e.MakeDir(QStringLiteral("Type01")));
    ASSERT_TRUE(e.SetDir(QStringLiteral("Type01")));
    EXPECT_EQ(e.CurrentDir(), server->RootDir() + QStringLiteral("/Type01"));
    ASSERT_TRUE(e.Upload(Local("up.wav"), QStringLiteral("N_job.wav")));
    // The last progress report is the whole file's size.
    EXPECT_EQ(c->host.progress, data.size());
    EXPECT_EQ(ReadFile(OnServer("Type01/N_job.wav")), data);
    EXPECT_EQ(e.RemoteSize(QStringLiteral("N_job.wav")), data.size());
    EXPECT_TRUE(e.RemoteFileExists(QStringLiteral("N_job.wav")));
    EXPECT_FALSE(e.RemoteFileExists(QStringLiteral("nothing.wav")));

    ASSERT_TRUE(e.List(server->RootDir() + QStringLiteral("/Type01"), QStringLiteral("host")));
    ASSERT_EQ(c->host.listed.size(), 1);
    EXPECT_EQ(c->host.listed[0].name, QStringLiteral("N_job.wav"));
    EXPECT_EQ(c->host.listed[0].size, data.size());
    // The date of a file just uploaded is within a minute of the local clock.
    EXPECT_LE(qAbs(c->host.listed[0].date.secsTo(QDateTime::currentDateTime())), 60);

    c->host.progress = -1;
    ASSERT_TRUE(e.Download(QStringLiteral("N_job.wav"), Local("down.wav")));
    EXPECT_EQ(ReadFile(Local("down.wav")), data);
    EXPECT_EQ(c->host.progress, data.size());

    // A rename onto a file that exists is refused, and both files stay.
    ASSERT_TRUE(WriteFile(OnServer("Type01/D_job.wav"), "other"));
    EXPECT_FALSE(e.Rename(QStringLiteral("N_job.wav"), QStringLiteral("D_job.wav")));
    EXPECT_TRUE(c->host.logs.last().startsWith(u"Rename failed: "))
        << c->host.logs.last().toStdString();
    EXPECT_EQ(ReadFile(OnServer("Type01/D_job.wav")), "other");
    EXPECT_EQ(ReadFile(OnServer("Type01/N_job.wav")), data);
    ASSERT_TRUE(e.Rename(QStringLiteral("N_job.wav"), QStringLiteral("S_job.wav")));
    EXPECT_EQ(ReadFile(OnServer("Type01/S_job.wav")), data);

    ASSERT_TRUE(e.Delete(QStringLiteral("S_job.wav")));
    EXPECT_FALSE(QFile::exists(OnServer("Type01/S_job.wav")));
    // A second Delete of the same name fails, and so does downloading it.
    EXPECT_FALSE(e.Delete(QStringLiteral("S_job.wav")));
    EXPECT_FALSE(e.Download(QStringLiteral("S_job.wav"), Local("gone.wav")));
    EXPECT_FALSE(e.SetDir(QStringLiteral("NoSuchFolder")));
    EXPECT_TRUE(e.KeepAlive());
    EXPECT_TRUE(e.Connected());
    EXPECT_TRUE(e.Logoff());
    EXPECT_FALSE(e.Connected());
}

TEST_F(SftpEngineTest, CancelEndsATransferAndTheSessionGoesOn) {
    auto c = Connected();
    SftpEngine& e = c->engine;
    const QByteArray data = Noise(4 * 1024 * 1024);
    ASSERT_TRUE(WriteFile(OnServer("big.wav"), data));
    ASSERT_TRUE(WriteFile(Local("big.wav"), data));
    c->host.onProgress = [&](qint64) { e.Interrupt(); };
    EXPECT_FALSE(e.Download(QStringLiteral("big.wav"), Local("part.wav")));
    EXPECT_TRUE(c->host.logs.last().endsWith(u"Cancelled"));
    EXPECT_FALSE(e.Upload(Local("big.wav"), QStringLiteral("up.wav")));
    EXPECT_TRUE(c->host.logs.last().endsWith(u"Cancelled"));
    // With the hook cleared, the file is downloaded whole. This shows that neither the interrupt
    // nor the cut-off transfers broke the session.
    c->host.onProgress = nullptr;
    // The cancelled download left the server's file untouched.
    EXPECT_EQ(e.RemoteSize(QStringLiteral("big.wav")), data.size());
    ASSERT_TRUE(e.Download(QStringLiteral("big.wav"), Local("whole.wav")));
    EXPECT_EQ(ReadFile(Local("whole.wav")), data);
}

// Writes go out several at a time: one the server refuses (a full disk:
// /dev/full takes every open and refuses every write) fails the upload with
// the server's reason, the answers still due are taken, and the session
// goes on in step.
TEST_F(SftpEngineTest, AWriteTheServerRefusesFailsTheUploadAndTheSessionGoesOn) {
    auto c = Connected();
    SftpEngine& e = c->engine;
    const QByteArray data = Noise(2 * 1024 * 1024);
    ASSERT_TRUE(WriteFile(Local("up.wav"), data));
    EXPECT_FALSE(e.Upload(Local("up.wav"), QStringLiteral("/dev/full")));
    EXPECT_EQ(c->host.logs.last(), QStringLiteral("Upload failed: /dev/full: the server could not "
                                                  "write it (its disk may be full)"));
    // The session is still connected after the refused writes. The next upload arriving whole
    // shows that late answers were not paired with new requests.
    EXPECT_TRUE(e.Connected());
    ASSERT_TRUE(e.Upload(Local("up.wav"), QStringLiteral("after.wav")))
        << c->host.logs.join(u'\n').toStdString();
    EXPECT_EQ(ReadFile(OnServer("after.wav")), data);
    EXPECT_EQ(e.RemoteSize(QStringLiteral("after.wav")), data.size());
}

TEST_F(SftpEngineTest, AConnectionCutMidTransferIsReportedAsTheRemoteHostDisconnecting) {
    auto c = Connected();
    SftpEngine& e = c->engine;
    // 8 MiB, so the download is still running at its first progress report.
    ASSERT_TRUE(WriteFile(OnServer("big.wav"), Noise(8 * 1024 * 1024)));
    bool cut = false;
    // The flag makes only the first report cut the sessions.
    c->host.onProgress = [&](qint64) {
        if (!cut) server->CutSessions();
        cut = true;
    };
    EXPECT_FALSE(e.Download(QStringLiteral("big.wav"), Local("part.wav")));
    ASSERT_FALSE(c->host.logs.isEmpty());
    const QString said = c->host.logs.last();
    EXPECT_TRUE(said.startsWith(u"Download failed: ") &&
                said.endsWith(u"Remote host disconnected."))
        << said.toStdString();
    // After the cut the engine reports that it is not connected, and later operations such as
    // Rename fail.
    EXPECT_FALSE(e.Connected());
    EXPECT_FALSE(e.Rename(QStringLiteral("big.wav"), QStringLiteral("x.wav")));
}

// Two clients claim the same job by renaming their copy of its name onto
// the claimed name at the same moment: the server lets exactly one win.
// OpenSSH renames by a hard link, which fails on an existing name; the files
// belong to the account, as files it uploaded do (a link to another user's
// file is refused by the kernel's protected_hardlinks, and the server then
// falls back to a check and a rename, which two clients can race).
TEST_F(SftpEngineTest, OfTwoClientsClaimingAJobExactlyOneWinsEveryTime) {
    // Two clients, each with its own logged-on session.
    auto a = Connected();
    auto b = Connected();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Fresh names each round, so files left by earlier rounds play no part.
        const QString target = QStringLiteral("D_job%1.wav").arg(round);
        const QString fromA = QStringLiteral("A_job%1.wav").arg(round);
        const QString fromB = QStringLiteral("B_job%1.wav").arg(round);
        ASSERT_TRUE(WriteFile(OnServer(fromA), "A") && SshServer::GiveToUser(OnServer(fromA)));
        ASSERT_TRUE(WriteFile(OnServer(fromB), "B") && SshServer::GiveToUser(OnServer(fromB)));
        // Each thread waits until both have arrived, so the two renames go out as close together
        // as the threads allow.
        std::latch start(2);
        // Written by the threads and read only after both joins, which order the accesses.
        bool wonA = false, wonB = false;
        std::thread ta([&] {
            start.arrive_and_wait();
            wonA = a->engine.Rename(fromA, target);
        });
        std::thread tb([&] {
            start.arrive_and_wait();
            wonB = b->engine.Rename(fromB, target);
        });
        ta.join();
        tb.join();
        // Exactly one of the two renames succeeds.
        EXPECT_NE(wonA, wonB);
        EXPECT_EQ(ReadFile(OnServer(target)), wonA ? "A" : "B");
        // The loser's file is still there under its own name.
        EXPECT_TRUE(QFile::exists(OnServer(wonA ? fromB : fromA)));
    }
}

}  // namespace
}  // namespace telvanto
