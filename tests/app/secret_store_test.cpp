// The passwords against a real Secret Service: each case starts a session bus
// of its own and, where it needs one, an unlocked gnome-keyring on it, with
// a temporary home. The keyring library binds to the session bus at its first
// use, so every case runs in a process of its own (ctest runs them so).
#include "app/secret_store.h"
#include "app/activity_log.h"
#include "app/startup.h"
#include "support/fakes.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::FakeBusyView;
using test::FakeDialogs;
using test::FakeMainView;
using test::TempCwd;

const QString kService = KeyringSecretStore::Service();
const QString kSecrets = QStringLiteral("org.freedesktop.secrets");

// A session bus with nothing on it but what the case starts: no service
// files, so nothing is started behind the test's back.
class PrivateSession {
public:
    PrivateSession() {
        static bool used = false;
        // A second session in one process would reach the first one's bus.
        if (used) m_error = "each case needs a process of its own: run the cases through ctest";
        used = true;
    }
    ~PrivateSession() {
        for (QProcess* p : {&m_keyring, &m_bus})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
    }
    const std::string& Error() const { return m_error; }

    // No session bus at all, and none to be found or launched.
    bool WithoutBus() {
        if (!m_error.empty()) return false;
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Dir("run")));
        return true;
    }

    bool StartBus() {
        if (!m_error.empty()) return false;
        const QString conf = m_dir.filePath("bus.conf");
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly)) return Fail("cannot write " + conf);
        f.write(QStringLiteral(
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                    "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                    "<auth>EXTERNAL</auth><policy context=\"default\">"
                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                    "<allow own=\"*\"/></policy></busconfig>\n")
                    .arg(m_dir.path())
                    .toUtf8());
        f.close();
        m_bus.start("dbus-daemon", {"--config-file=" + conf, "--nofork", "--print-address"});
        if (!m_bus.waitForStarted(10000))
            return Fail("dbus-daemon cannot be started: " + m_bus.errorString());
        const QDeadlineTimer deadline(10000);
        while (!m_bus.canReadLine() && !deadline.hasExpired() && m_bus.state() == QProcess::Running)
            m_bus.waitForReadyRead(200);
        const QByteArray address = m_bus.readLine().trimmed();
        if (address.isEmpty())
            return Fail("dbus-daemon gave no address: " + m_bus.readAllStandardError());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Dir("run")));
        return true;
    }

    // gnome-keyring's Secret Service, unlocked with a password (an empty one
    // would make it ask a prompter, which needs a display).
    bool StartKeyring() {
        if (!StartBus()) return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", Dir("home"));
        env.insert("XDG_DATA_HOME", Dir("data"));
        env.insert("XDG_RUNTIME_DIR", Dir("run"));
        m_keyring.setProcessEnvironment(env);
        m_keyring.start("gnome-keyring-daemon",
                        {"--foreground", "--unlock", "--components=secrets"});
        if (!m_keyring.waitForStarted(10000))
            return Fail("gnome-keyring-daemon cannot be started: " + m_keyring.errorString());
        // Written before the wait below, which runs no event loop.
        m_keyring.write("test-keyring-pw");
        m_keyring.waitForBytesWritten(5000);
        m_keyring.closeWriteChannel();
        // Ready once the default collection exists.
        const QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            if (DefaultCollection() != "/" && !DefaultCollection().isEmpty()) return true;
            if (m_keyring.state() != QProcess::Running) break;
            QThread::msleep(100);
        }
        return Fail("the Secret Service did not come up: " + m_keyring.readAllStandardError());
    }

    bool Lock() {
        QDBusMessage m = QDBusMessage::createMethodCall(kSecrets, "/org/freedesktop/secrets",
                                                        "org.freedesktop.Secret.Service", "Lock");
        m << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(DefaultCollection())});
        const QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::Block, 5000);
        return reply.type() == QDBusMessage::ReplyMessage || Fail("cannot lock the keyring");
    }

    // What the keyring holds for an entry, read by libsecret's own tool.
    QString Lookup(const QString& key) {
        QProcess tool;
        tool.start("secret-tool", {"lookup", "server", kService, "user", key});
        if (!tool.waitForFinished(10000)) return "(secret-tool did not finish)";
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

private:
    QString Dir(const QString& name) {
        QDir(m_dir.path()).mkpath(name);
        QFile::setPermissions(m_dir.filePath(name),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return m_dir.filePath(name);
    }
    QString DefaultCollection() {
        QDBusMessage m = QDBusMessage::createMethodCall(
            kSecrets, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias");
        m << QStringLiteral("default");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::Block, 1000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path();
    }
    bool Fail(const QString& why) {
        m_error = why.toStdString();
        return false;
    }

    QTemporaryDir m_dir;
    QProcess m_bus, m_keyring;
    std::string m_error;
};

// A settings file with both passwords among other lines and a comment.
const QByteArray kBefore =
    "; site settings\r\n[Startup]\r\nHost=ftp.example\r\nPassword=ftp pass\r\nUserName=ann\r\n"
    "EncryptPassword=phrase 1\r\nTransID=1234 \r\n";
const QByteArray kWithout =
    "; site settings\r\n[Startup]\r\nHost=ftp.example\r\nUserName=ann\r\nTransID=1234 \r\n";

AppSettings Load(const QString& folder) {
    return LoadAppSettings(IniProfile("qorv.ini"), folder);
}

TEST(SecretStore, PasswordsInTheFileMoveIntoTheKeyringOncePerDataFolder) {
    PrivateSession session;
    ASSERT_TRUE(session.StartKeyring()) << session.Error();
    TempCwd cwd;
    const QString folder = cwd.Path() + "/";
    TempCwd::Write("qorv.ini", kBefore);
    KeyringSecretStore store;

    AppSettings s = Load(folder);
    const SecretLoadReport first = LoadSecrets(s, "qorv.ini", store);
    EXPECT_EQ(first.moved, QStringList({"Password", "EncryptPassword"}));
    EXPECT_TRUE(SecretLoadMessages(first).isEmpty());
    EXPECT_EQ(TempCwd::Read("qorv.ini"), kWithout);
    EXPECT_EQ(s.Password, "ftp pass");
    EXPECT_EQ(s.EncryptPassword, "phrase 1");
    EXPECT_EQ(session.Lookup(KeyringSecretStore::EntryKey(folder, "Password")), "ftp pass");
    EXPECT_EQ(session.Lookup(KeyringSecretStore::EntryKey(folder, "EncryptPassword")), "phrase 1");

    // The next start finds them in the keyring; the file stays as it is.
    AppSettings again = Load(folder);
    EXPECT_EQ(again.Password, "ravine");
    EXPECT_TRUE(LoadSecrets(again, "qorv.ini", store).moved.isEmpty());
    EXPECT_EQ(again.Password, "ftp pass");
    EXPECT_EQ(again.EncryptPassword, "phrase 1");
    EXPECT_EQ(TempCwd::Read("qorv.ini"), kWithout);

    // Another data folder has entries of its own.
    AppSettings other = Load("/elsewhere/");
    LoadSecrets(other, "qorv.ini", store);
    EXPECT_EQ(other.Password, "ravine");

    // Saving: the keyring takes the new values, the file gets none.
    again.Password = "new pass";
    const SecretSave save = SaveSecrets(again, "qorv.ini", store, false);
    EXPECT_TRUE(save.refused.isEmpty());
    ASSERT_TRUE(WriteSettings("qorv.ini", again, SettingWriter::Dialog, save.fileRule));
    EXPECT_FALSE(TempCwd::Read("qorv.ini").contains("Password"));
    EXPECT_EQ(session.Lookup(KeyringSecretStore::EntryKey(folder, "Password")), "new pass");
}

// An entry the program no longer wants (a pass phrase that stopped opening
// its key) is removed from the keyring, not left with an empty value.
TEST(SecretStore, AnEntryIsRemovedFromTheKeyring) {
    PrivateSession session;
    ASSERT_TRUE(session.StartKeyring()) << session.Error();
    KeyringSecretStore store;
    const QString folder = "/data/";
    ASSERT_EQ(store.Write(folder, "KeyFilePassPhrase", "phrase").status, SecretStatus::Ok);
    EXPECT_EQ(session.Lookup(KeyringSecretStore::EntryKey(folder, "KeyFilePassPhrase")), "phrase");
    EXPECT_EQ(store.Remove(folder, "KeyFilePassPhrase").status, SecretStatus::Ok);
    EXPECT_EQ(store.Read(folder, "KeyFilePassPhrase").status, SecretStatus::NotFound);
    // Removing what is not there is no failure (the Secret Service says Ok).
    const SecretStatus again = store.Remove(folder, "KeyFilePassPhrase").status;
    EXPECT_TRUE(again == SecretStatus::Ok || again == SecretStatus::NotFound);
    EXPECT_TRUE(store.Usable());
}

TEST(SecretStore, AKeyringThatRefusesTheWriteLeavesThePasswordsInTheFile) {
    PrivateSession session;
    ASSERT_TRUE(session.StartKeyring()) << session.Error();
    ASSERT_TRUE(session.Lock()) << session.Error();
    TempCwd cwd;
    TempCwd::Write("qorv.ini", kBefore);
    KeyringSecretStore store;

    AppSettings s = Load(cwd.Path() + "/");
    const SecretLoadReport report = LoadSecrets(s, "qorv.ini", store);
    EXPECT_TRUE(report.moved.isEmpty());
    EXPECT_FALSE(report.noKeyring);
    ASSERT_EQ(report.keptInFile.size(), 2);
    EXPECT_TRUE(report.keptInFile[0].startsWith("Password: "))
        << report.keptInFile[0].toStdString();
    EXPECT_EQ(TempCwd::Read("qorv.ini"), kBefore);
    EXPECT_EQ(s.Password, "ftp pass");
    EXPECT_EQ(s.EncryptPassword, "phrase 1");
    for (const QString& line : SecretLoadMessages(report)) {
        EXPECT_TRUE(line.startsWith("Not moved to the keyring: ")) << line.toStdString();
        EXPECT_FALSE(line.contains("ftp pass") || line.contains("phrase 1"));
    }

    // A save that the keyring refuses keeps an unchanged password where it
    // is, and never leaves an outdated one behind.
    s.EncryptPassword = "phrase 2";
    const SecretSave save = SaveSecrets(s, "qorv.ini", store, false);
    EXPECT_EQ(save.refused.size(), 3);  // the update server's password too
    ASSERT_TRUE(WriteSettings("qorv.ini", s, SettingWriter::Dialog, save.fileRule));
    const QByteArray after = TempCwd::Read("qorv.ini");
    EXPECT_TRUE(after.contains("\r\nPassword=ftp pass\r\n"));
    EXPECT_FALSE(after.contains("phrase"));
}

// Start-up without any session bus: the values of the file are used and stay
// there, and the user is told once, in the log and the status bar.
TEST(SecretStore, WithoutAKeyringPasswordsStayForTheSessionAndTheUserIsToldOnce) {
    PrivateSession session;
    ASSERT_TRUE(session.WithoutBus()) << session.Error();
    TempCwd cwd;
    const QString data = cwd.Path() + "/data";
    TempCwd::Write(data + "/qorv.ini", kBefore);
    PerUserStore users(cwd.Path() + "/store.ini");
    users.WriteString("Settings", "AppDataDir", data);
    AppSettings s;
    JobListModel local{LocalListColumns()};
    UserDirectory directory;
    FakeMainView view;
    FakeBusyView busy;
    FakeDialogs dialogs;
    ActivityLog log(view, dialogs);
    KeyringSecretStore store;
    StartupContext ctx{
        {users, cwd.Path(), QString()}, s, local, directory, view, busy, dialogs, &store, &log};
    ASSERT_TRUE(RunStartup(ctx));

    EXPECT_FALSE(store.Usable());
    EXPECT_EQ(s.Password, "ftp pass");
    EXPECT_EQ(s.EncryptPassword, "phrase 1");
    EXPECT_EQ(TempCwd::Read(data + "/qorv.ini"), kBefore);
    // The status bar says it plainly; the keyring's own reason (a D-Bus
    // text) is in the log only.
    EXPECT_EQ(view.ftpPanels.value(2), "Passwords cannot be stored: no keyring service");
    const QString logged = QString::fromUtf8(TempCwd::Read(data + "/log.txt"));
    EXPECT_EQ(logged.count("Passwords cannot"), 1);
    EXPECT_TRUE(logged.contains("Passwords cannot be stored: no keyring service (" +
                                store.Problem().left(40)))
        << logged.toStdString();
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // Saving: only the user's explicit choice writes them in clear.
    s.Password = "typed";
    ASSERT_TRUE(WriteSettings("qorv.ini", s, SettingWriter::Dialog,
                              SaveSecrets(s, "qorv.ini", store, false).fileRule));
    QByteArray after = TempCwd::Read("qorv.ini");
    EXPECT_FALSE(after.contains("typed"));
    EXPECT_FALSE(after.contains("ftp pass"));  // outdated: gone
    EXPECT_TRUE(after.contains("EncryptPassword=phrase 1\r\n"));
    ASSERT_TRUE(WriteSettings("qorv.ini", s, SettingWriter::Dialog,
                              SaveSecrets(s, "qorv.ini", store, true).fileRule));
    after = TempCwd::Read("qorv.ini");
    EXPECT_TRUE(after.contains("Password=typed\r\n"));
}

// A Secret Service that takes calls and never answers them.
class SilentService : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

TEST(SecretStore, AKeyringThatNeverAnswersCostsOneWait) {
    PrivateSession session;
    ASSERT_TRUE(session.StartBus()) << session.Error();
    QDBusConnection owner = QDBusConnection::connectToBus(
        QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")), "silent");
    ASSERT_TRUE(owner.isConnected());
    SilentService silent;
    ASSERT_TRUE(
        owner.registerVirtualObject("/org/freedesktop/secrets", &silent, QDBusConnection::SubPath));
    ASSERT_TRUE(owner.registerService(kSecrets));
    TempCwd cwd;
    TempCwd::Write("qorv.ini", kBefore);
    KeyringSecretStore store(300);

    AppSettings s = Load(cwd.Path() + "/");
    const SecretLoadReport report = LoadSecrets(s, "qorv.ini", store);
    EXPECT_TRUE(report.noKeyring);
    EXPECT_EQ(report.problem, "no answer from the keyring");
    EXPECT_EQ(TempCwd::Read("qorv.ini"), kBefore);
    EXPECT_EQ(s.Password, "ftp pass");
    // Not asked again in this run.
    EXPECT_EQ(store.Write(s.DataFolder, "Password", "x").status, SecretStatus::NoKeyring);
    QDBusConnection::disconnectFromBus("silent");
}

}  // namespace
}  // namespace telvanto
