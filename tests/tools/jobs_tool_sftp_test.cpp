// telvanto-jobs over SFTP: the data folder's settings choose the protocol,
// and a day's download, status change and upload run against a real sshd.
#include "support/fakes.h"
#include "support/ssh_server.h"
#include "workflow/connect_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::PermRecord;
using test::PermText;
using test::SshServer;
using test::TempCwd;

QStringList Files(const QString& dir) {
    QStringList names = QDir(dir).entryList(QDir::Files);
    names.sort();
    return names;
}

TEST(JobsToolSftp, DownloadsCompletesAndUploadsAJobOverSftp) {
    std::string why;
    const auto server = SshServer::Start(&why);
    if (!server) TELVANTO_MISSING(why);
    TempCwd cwd;
    const QString root = server->RootDir(), data = cwd.Path() + "/data";
    const QString fresh = "N 03121234_0012300456.wav", other = "D 03121236_0012300789.wav";
    const QByteArray voice(61440, 'v');
    for (const QString& name : {fresh, other}) TempCwd::Write(root + "/type1/" + name, voice);
    test::WritePermissionsFile(root + "/enc.prm",
                               PermText({PermRecord("00456", "Tess Typist", {"01"}),
                                         PermRecord("00123", "Dr. Alice Morgan", {"01"}, "02")}));
    // The SSH account is not the test's: it renames and stores in type1.
    QFile::setPermissions(root + "/type1", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                               QFileDevice::WriteOther | QFileDevice::ExeOther);
    TempCwd::Write(data + "/qorv.ini",
                   QStringLiteral("[Startup]\r\nProtocol=SFTP\r\nHost=127.0.0.1\r\nFTPPort=%1\r\n"
                                  "UserName=%2\r\nInitDir=%3\r\nUserType=1\r\nTransID=00456\r\n"
                                  "ShowTips=0\r\n")
                       .arg(server->Port())
                       .arg(SshServer::User(), root)
                       .toUtf8());
    // The host key is known from our own known-hosts file in the data folder.
    TempCwd::Write(data + "/known_hosts", server->KnownHostsLine().toUtf8());

    // Each run passes --data and --yes, so every question the tool asks is answered yes; it waits
    // up to 60 s, expects exit code 0 (showing standard error otherwise) and returns standard
    // output.
    auto jobs = [&](const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TELVANTO_FTP_PASSWORD", SshServer::Password());
        // HOME points at the temporary folder, so the host key can only be matched through the
        // data folder's known_hosts.
        env.insert("HOME", cwd.Path());  // no known hosts of the developer's
        // With an unreachable session bus, no desktop service can supply or store a password; it
        // comes only from TELVANTO_FTP_PASSWORD.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        p.setProcessEnvironment(env);
        p.start(TELVANTO_JOBS_BIN, QStringList{"--data", data, "--yes"} + args);
        // Closing standard input means any read by the tool sees end of input at once instead of
        // waiting.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        const QByteArray err = p.readAllStandardError();
        EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
        return p.readAllStandardOutput();
    };
    const QString downloaded = "D 03121234_0012300456.wav";
    const QString completed = "C 03121234_0012300456.wav";
    const QString uploaded = "U 03121234_0012300456.wav";
    const QString report = "D 03121234_0012300456 Report.doc";
    // Downloading the N job claims it: the server's copy is renamed to its D name, while the other
    // job stays untouched.
    jobs({"download", fresh});
    // Sorted, "D 03121234…" comes before "D 03121236…" because the names first differ at the 9th
    // character, '4' against '6'.
    EXPECT_EQ(Files(root + "/type1"), (QStringList{downloaded, other}));
    // The program makes its type folders as it always has: Type1 ...
    EXPECT_EQ(Files(data + "/Type1"), QStringList{downloaded});
    EXPECT_EQ(TempCwd::Read(data + "/Type1/" + downloaded), voice);
    TempCwd::Write(data + "/Documents/" + report, "the report");
    // A status change prints the job's new name, C in place of D.
    EXPECT_EQ(jobs({"status", downloaded, "completed"}), (completed + "\n").toUtf8());
    EXPECT_EQ(jobs({"upload", completed}), (uploaded + "\n").toUtf8());
    // The report keeps its name on the server and sorts first (…34 against …36), before the other
    // job and the U voice file.
    EXPECT_EQ(Files(root + "/type1"), (QStringList{report, other, uploaded}));
    EXPECT_EQ(TempCwd::Read(root + "/type1/" + report), "the report");
    EXPECT_TRUE(TempCwd::Read(data + "/log.txt").contains("Connected (SFTP)"));
}

}  // namespace
}  // namespace telvanto
