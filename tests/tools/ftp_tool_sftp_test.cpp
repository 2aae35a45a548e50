// telvanto-ftp --protocol sftp against a real sshd: the commands and a
// batch on one connection, and the host key trusted only as the known-hosts
// file or --trust-hostkey says.
#include "support/fakes.h"
#include "support/missing.h"
#include "support/ssh_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::SshServer;
using test::TempCwd;

// Each test gets its own sshd and working folder. SetUp also works out the host key fingerprint in
// the form --trust-hostkey takes.
class FtpToolSftp : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        server = SshServer::Start(&why);
        if (!server) TELVANTO_MISSING(why);
        home = cwd.Path() + "/home";
        // This folder is passed as HOME, so the tool's known_hosts is home/.ssh/known_hosts, and
        // that file is empty until a test writes it.
        QDir().mkpath(home + "/.ssh");
        // The fingerprint as ssh-keygen shows it, from the server's line.
        TempCwd::Write("line", server->KnownHostsLine().toUtf8());
        QProcess keygen;
        keygen.start("ssh-keygen", {"-lf", cwd.Path() + "/line"});
        ASSERT_TRUE(keygen.waitForFinished(10000));
        // ssh-keygen -l prints the size first and the fingerprint second, so field 1 is the
        // "SHA256:…" form.
        fingerprint = QString::fromUtf8(keygen.readAllStandardOutput()).split(u' ').value(1);
        ASSERT_TRUE(fingerprint.startsWith(u"SHA256:")) << fingerprint.toStdString();
    }
    struct Result {
        int code;
        QByteArray out, err;
    };
    // Every run gets the protocol, port and user first, with the password from
    // TELVANTO_FTP_PASSWORD. SSH_AUTH_SOCK is removed so no agent key can log on.
    Result Run(QStringList args, const QByteArray& input = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TELVANTO_FTP_PASSWORD", SshServer::Password());
        env.insert("HOME", home);  // no known hosts of the developer's
        env.remove("SSH_AUTH_SOCK");
        p.setProcessEnvironment(env);
        p.start(TELVANTO_FTP_BIN,
                QStringList{"--protocol", "sftp", "--port", QString::number(server->Port()),
                            "--user", SshServer::User()} +
                    args);
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    // Maps a name on the server to its path on disk under RootDir, where every session starts.
    QString OnServer(const QString& name) const { return server->RootDir() + u'/' + name; }

    TempCwd cwd;
    std::unique_ptr<SshServer> server;
    QString home, fingerprint;
};

TEST_F(FtpToolSftp, CommandsAndBatchOnOneConnection) {
    const QByteArray voice(300000, 'v');
    TempCwd::Write("a file.wav", voice);
    const QStringList trust{"--trust-hostkey", fingerprint};
    Result r =
        Run(trust + QStringList{"127.0.0.1", "put", cwd.Path() + "/a file.wav", "a file.wav"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(TempCwd::Read(OnServer("a file.wav")), voice);

    r = Run(trust + QStringList{"127.0.0.1", "batch"},
            "mkdir type1\nrename \"a file.wav\" type1/N~1.wav\n# a comment\nsize type1/N~1.wav\n"
            "get type1/N~1.wav \"" +
                cwd.Path().toUtf8() + "/back.wav\"\nnlst type1\nls type1\npwd\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QList<QByteArray> lines = r.out.split('\n');
    // Four printed results (size, nlst, ls, pwd) plus the empty piece after the final newline;
    // mkdir, rename and get print nothing.
    ASSERT_EQ(lines.size(), 5) << r.out.toStdString();
    EXPECT_EQ(lines[0], "300000");
    EXPECT_EQ(lines[1], "N~1.wav");
    // Over SFTP a listing line starts with "?" in the type field.
    EXPECT_TRUE(lines[2].startsWith("?\t300000\t") && lines[2].endsWith("\tN~1.wav"))
        << lines[2].toStdString();
    // pwd shows RootDir, the folder ForceCommand starts the session in.
    EXPECT_EQ(lines[3], server->RootDir().toUtf8());
    EXPECT_EQ(TempCwd::Read("back.wav"), voice);

    // A rename onto a name that exists fails, and so does the batch.
    TempCwd::Write(OnServer("type1/D~1.wav"), "other");
    r = Run(trust + QStringList{"--cd", "type1", "127.0.0.1", "batch"},
            "rename N~1.wav D~1.wav\ndelete N~1.wav\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("error: Rename failed: N~1.wav to D~1.wav: "))
        << r.err.toStdString();
    // The delete after the failed rename never ran.
    EXPECT_TRUE(QFile::exists(OnServer("type1/N~1.wav")));
    r = Run(trust + QStringList{"--cd", "type1", "127.0.0.1", "delete", "N~1.wav"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(OnServer("type1/N~1.wav")));
    r = Run(trust + QStringList{"127.0.0.1", "quote", "NOOP"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("error: quote is not available over SFTP"));
}

TEST_F(FtpToolSftp, TheHostKeyIsTrustedByTheKnownHostsFileOrItsFingerprint) {
    // Unknown: refused, with the fingerprint to pass.
    Result r = Run({"127.0.0.1", "pwd"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("--trust-hostkey " + fingerprint.toUtf8())) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    // A fingerprint of the right form (43 characters after "SHA256:") for a key the server does
    // not have.
    r = Run({"--trust-hostkey", "SHA256:" + QString(43, u'A'), "127.0.0.1", "pwd"});
    EXPECT_EQ(r.code, 1);
    // Known from the user's file: the key file logs on without a password.
    TempCwd::Write(home + "/.ssh/known_hosts", server->KnownHostsLine().toUtf8());
    // The password variable named here is unset, so only the key file can log on.
    r = Run({"--password-env", "NO_SUCH_VARIABLE", "--key", server->KeyFile(), "127.0.0.1", "pwd"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, server->RootDir().toUtf8() + "\n");
    // Changed: refused even with its fingerprint named.
    TempCwd::Write(home + "/.ssh/known_hosts", server->ChangedKnownHostsLine().toUtf8());
    // A changed key is refused even with its fingerprint passed.
    r = Run({"--trust-hostkey", fingerprint, "127.0.0.1", "pwd"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("has changed")) << r.err.toStdString();
}

}  // namespace
}  // namespace telvanto
