// telvanto-jobs as a script runs it: a process against a real FTP server,
// with a data folder and a job tree made here, judged by its exit code,
// its output and the names on the server and on disk afterwards.
#include "support/fakes.h"
#include "support/ftp_servers.h"
#include "support/qt_printing.h"
#include "workflow/connect_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <ostream>

namespace telvanto {
namespace {

using test::FtpServer;
using test::PermRecord;
using test::PermText;
using test::TempCwd;

const QString kNew = QStringLiteral("N 03121234_0012300000.wav");
const QString kStatNew = QStringLiteral("N~03121235_0012300000.wav");
const QString kHeader = QStringLiteral("_ 03121234_00123ABCDE.hdr");
const QString kOthers = QStringLiteral("D 03121236_0012300789.wav");  // another user's job
const QString kLocal = QStringLiteral("D 03121299_0012300456.wav");   // downloaded earlier

QStringList Names(const QString& dir) {
    QStringList names = QDir(dir).entryList(QDir::Files);
    names.sort();
    return names;
}

QStringList SortedLines(const QByteArray& text) {
    QStringList lines = QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

class JobsTool : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        server = FtpServer::Start({}, &why);
        if (!server) TELVANTO_MISSING(why);
        root = QString::fromStdString(server->LocalDir());
        data = cwd.Path() + "/data";
        const QByteArray voice(61440, 'v');  // one minute of WAV
        for (const QString& name : {kNew, kStatNew, kOthers})
            TempCwd::Write(root + "/type1/" + name, voice);
        TempCwd::Write(root + "/type1/" + kHeader, "header");
        test::WritePermissionsFile(root + "/enc.prm",
                                   PermText({PermRecord("00456", "Tess Typist", {"01"}),
                                             PermRecord("00123", "Dr. Alice Morgan", {"01"}, "02"),
                                             PermRecord("00789", "Other Typist", {"01"})}));
        // The server may run as another user: renames need a folder it can write.
        QFile::setPermissions(root + "/type1", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                   QFileDevice::WriteOther | QFileDevice::ExeOther);
        TempCwd::Write(data + "/type1/" + kLocal, voice);
        // No password stored: it comes from the environment.
        ini = QStringLiteral(
                  "[Startup]\r\nHost=127.0.0.1\r\nFTPPort=%1\r\nUserName=%2\r\nPassiveMode=1\r\n"
                  "InitDir=%3\r\nUserType=1\r\nTransID=00456\r\nShowTips=0\r\n")
                  .arg(server->Port())
                  .arg(QString::fromStdString(server->User()),
                       QString::fromStdString(server->RemoteDir()))
                  .toUtf8();
        TempCwd::Write(data + "/qorv.ini", ini);
    }

    struct Result {
        int code;
        QByteArray out, err;
    };
    // The password from the server unless another (or none) is given.
    Result Jobs(const QStringList& args, std::optional<QString> password = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("TELVANTO_FTP_PASSWORD");
        // No session bus: the tool never reaches the developer's own keyring.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        const QString pass = password.value_or(QString::fromStdString(server->Password()));
        if (!pass.isEmpty()) env.insert("TELVANTO_FTP_PASSWORD", pass);
        p.setProcessEnvironment(env);
        p.start(TELVANTO_JOBS_BIN, QStringList{"--data", data} + args);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    QStringList ServerNames() const { return Names(root + "/type1"); }

    TempCwd cwd;
    std::unique_ptr<FtpServer> server;
    QString root, data;
    QByteArray ini;
};

TEST_F(JobsTool, ListsBothListsWithTheirColumnTexts) {
    Result r = Jobs({"list"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(
        SortedLines(r.out).join(u'\n'),
        (QStringList{kOthers + "\tDownloaded\ttype1\tDr. Alice Morgan\tOther Typist\t60KB\t1.00min",
                     kNew + "\tNew\ttype1\tDr. Alice Morgan\t00000\t60KB\t1.00min",
                     kStatNew + "\tStat\ttype1\tDr. Alice Morgan\t00000\t60KB\t1.00min"})
            .join(u'\n'));
    EXPECT_TRUE(r.err.contains("Connected to 127.0.0.1")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QByteArray::fromStdString(server->Password())));

    r = Jobs({"local"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(
        r.out,
        (kLocal + "\tDownloaded\ttype1\tDr. Alice Morgan\tTess Typist\t60KB\t1.00min\n").toUtf8());

    // Neither run changed the user's settings or a name on the server.
    EXPECT_EQ(TempCwd::Read(data + "/qorv.ini"), ini);
    EXPECT_EQ(ServerNames(), (QStringList{kOthers, kNew, kStatNew, kHeader}));
}

TEST_F(JobsTool, DownloadsTheNewJobsAndResetsAJob) {
    // Two connections at once: the jobs end as on one.
    Result r = Jobs({"--yes", "--connections", "2", "download", "--new"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(SortedLines(r.out), (QStringList{kNew, kStatNew}));
    EXPECT_EQ(ServerNames(), (QStringList{"D 03121234_0012300456.wav", kOthers,
                                          "D~03121235_0012300456.wav", kHeader}));
    EXPECT_EQ(Names(data + "/type1"),
              (QStringList{"D 03121234_0012300456.wav", kLocal, "D~03121235_0012300456.wav"}));
    EXPECT_EQ(TempCwd::Read(data + "/Headers/" + kHeader), "header");
    EXPECT_TRUE(r.err.contains("Downloaded: type1/D~03121235_0012300456.wav"))
        << r.err.toStdString();
    EXPECT_TRUE(TempCwd::Read(data + "/log.txt").contains("Downloaded: type1/D 03121234"));

    r = Jobs({"--yes", "reset", kOthers});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(ServerNames().contains("N 03121236_0012300789.wav"));
    EXPECT_EQ(TempCwd::Read(data + "/qorv.ini"), ini);
}

// A job whose header cannot be stored here is not claimed, and the run that
// asked for it fails; the other new job is downloaded.
TEST_F(JobsTool, AJobWhoseHeaderCannotBeStoredFailsTheDownload) {
    QDir().mkpath(data + "/Headers/" + kHeader);  // in the header's way
    const Result r = Jobs({"--yes", "download", "--new"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(SortedLines(r.out), QStringList{kStatNew});
    EXPECT_TRUE(r.err.contains("telvanto-jobs: 1 of 2 new jobs downloaded")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("*** Error:  Download Failed - " + kNew.toUtf8()))
        << r.err.toStdString();
    EXPECT_EQ(ServerNames(), (QStringList{kOthers, "D~03121235_0012300456.wav", kNew, kHeader}));
    EXPECT_EQ(Names(data + "/type1"), (QStringList{kLocal, "D~03121235_0012300456.wav"}));
}

// Whatever stops a command before its work is done ends in exit code 1 with
// the reason, and leaves the server and the data folder as they were.
TEST_F(JobsTool, RefusalsAndFailuresExitOneAndChangeNothing) {
    struct Case {
        const char* what;
        QStringList args;
        std::optional<QString> password;
        QStringList said;  // on standard error
    };
    const QList<Case> cases = {
        {"a question without --yes",
         {"download", "--new"},
         {},
         {"Do you wish to download all new jobs?", "-> No (answer Yes with --yes)",
          "telvanto-jobs: refused: Do you wish to download all new jobs?"}},
        {"the reset question without --yes",
         {"reset", kOthers},
         {},
         {"This file was accessed by a user with a different user ID.",
          "telvanto-jobs: not reset: " + kOthers}},
        {"a name the server does not have",
         {"--yes", "download", kNew, "N 03129999_0012300000.wav"},
         {},
         {"telvanto-jobs: not on the server: N 03129999_0012300000.wav"}},
        {"another user's downloaded job, refused without --yes",
         {"download", kOthers},
         {},
         {"telvanto-jobs: refused: Do you wish to download the selected jobs?",
          "telvanto-jobs: not downloaded: " + kOthers}},
        {"a wrong password",
         {"--yes", "list"},
         QStringLiteral("not-the-password"),
         {"530 ", "telvanto-jobs: could not connect to 127.0.0.1"}},
        {"no password at all",
         {"list"},
         QString(),
         {"telvanto-jobs: no password: qorv.ini stores none and $TELVANTO_FTP_PASSWORD is not "
          "set"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Result r = Jobs(k.args, k.password);
        EXPECT_EQ(r.code, 1);
        for (const QString& text : k.said)
            EXPECT_TRUE(r.err.contains(text.toUtf8())) << text.toStdString() << "\n"
                                                       << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_FALSE(r.err.contains("not-the-password"));
        EXPECT_EQ(ServerNames(), (QStringList{kOthers, kNew, kStatNew, kHeader}));
        EXPECT_EQ(Names(data + "/type1"), QStringList{kLocal});
        EXPECT_EQ(TempCwd::Read(data + "/qorv.ini"), ini);
    }
}

// The round of one job as a script drives it: claimed and downloaded,
// completed locally, then uploaded with its document; the server's voice
// file follows the local flag.
TEST_F(JobsTool, DownloadsCompletesAndUploadsAJob) {
    const QString downloaded = "D 03121234_0012300456.wav";
    const QString completed = "C 03121234_0012300456.wav";
    const QString uploaded = "U 03121234_0012300456.wav";
    const QString report = "D 03121234_0012300456 Report.doc";
    Result r = Jobs({"--yes", "download", kNew});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    TempCwd::Write(data + "/Documents/" + report, "the report");

    r = Jobs({"--yes", "status", downloaded, "completed"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, (completed + "\n").toUtf8());
    EXPECT_EQ(Names(data + "/type1"), (QStringList{completed, kLocal}));
    // A local change: the server follows at the next connect.
    EXPECT_FALSE(r.err.contains("Connected to")) << r.err.toStdString();
    EXPECT_TRUE(ServerNames().contains(downloaded));

    r = Jobs({"--yes", "upload", completed});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, (uploaded + "\n").toUtf8());
    EXPECT_EQ(Names(data + "/type1"), (QStringList{kLocal, uploaded}));
    QStringList server = {report, kOthers, uploaded, kStatNew, kHeader};
    server.sort();
    EXPECT_EQ(ServerNames(), server);
    EXPECT_EQ(TempCwd::Read(root + "/type1/" + report), "the report");
    EXPECT_TRUE(
        TempCwd::Read(data + "/log.txt").contains("Uploaded: Documents/" + report.toUtf8()));
    EXPECT_EQ(TempCwd::Read(data + "/qorv.ini"), ini);
}

// Success is the result of the work, not a name found afterwards: a status
// change refused because a file of the new name is there, and an upload
// whose job the server still shows as before (its voice file could not be
// renamed: a file of the new name is there too), both exit 1 and print
// nothing.
TEST_F(JobsTool, ChangesThatDidNotHappenExitOne) {
    const QString completed = "C 03121299_0012300456.wav";  // kLocal completed
    TempCwd::Write(data + "/type1/" + completed, "another job's file");
    Result r = Jobs({"--yes", "status", kLocal, "completed"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(("telvanto-jobs: status not changed: " + kLocal).toUtf8()))
        << r.err.toStdString();
    EXPECT_EQ(Names(data + "/type1"), (QStringList{completed, kLocal}));
    EXPECT_EQ(TempCwd::Read(data + "/type1/" + completed), "another job's file");

    const QString job = "C 03121240_0012300456.wav";
    const QString report = "C 03121240_0012300456 Report.doc";
    const QString uploaded = "U 03121240_0012300456.wav";
    TempCwd::Write(data + "/type1/" + job, QByteArray(61440, 'v'));
    TempCwd::Write(data + "/Documents/" + report, "the report");
    TempCwd::Write(root + "/type1/" + job, QByteArray(61440, 'v'));
    TempCwd::Write(root + "/type1/" + uploaded, "in the way");
    r = Jobs({"--yes", "upload", job});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(
        r.err.contains(("telvanto-jobs: status not changed on the server: " + uploaded).toUtf8()))
        << r.err.toStdString();
    EXPECT_TRUE(ServerNames().contains(job));
    EXPECT_EQ(TempCwd::Read(root + "/type1/" + uploaded), "in the way");
    EXPECT_EQ(TempCwd::Read(root + "/type1/" + report), "the report");
}

// Delete and purge remove whole jobs (voice file, header, documents) and
// print their names; a file of a job that cannot go fails the command.
TEST_F(JobsTool, DeletesAndPurgesFinishedJobsWithTheirFiles) {
    const QDateTime old = QDateTime::currentDateTime().addDays(-10);
    const QString completed = "C 03121297_0012300456.wav";
    const QString oldUpload = "U 03121298_0012300456.wav";
    const QString newUpload = "U 03121296_0012300456.wav";
    for (const QString& name : {completed, oldUpload, newUpload}) {
        const QDateTime when = name == oldUpload ? old : QDateTime();
        TempCwd::Write(data + "/type1/" + name, QByteArray(61440, 'v'), when);
        TempCwd::Write(data + "/Headers/_ " + name.mid(2, 14) + "ABCDE.hdr", "header");
        TempCwd::Write(data + "/Documents/" + name.left(21) + " Report.doc", "report");
    }
    const QStringList serverBefore = ServerNames();

    Result r = Jobs({"--yes", "delete", completed});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, (completed + "\n").toUtf8());
    EXPECT_EQ(Names(data + "/type1"), (QStringList{kLocal, newUpload, oldUpload}));
    EXPECT_FALSE(Names(data + "/Headers").contains("_ 03121297_00123ABCDE.hdr"));
    EXPECT_FALSE(Names(data + "/Documents").contains("C 03121297_0012300456 Report.doc"));
    EXPECT_TRUE(TempCwd::Read(data + "/log.txt").contains("Deleted: type1/" + completed.toUtf8()));

    // Only the job older than the purge days goes.
    r = Jobs({"--yes", "purge"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, (oldUpload + "\n").toUtf8());
    EXPECT_EQ(Names(data + "/type1"), (QStringList{kLocal, newUpload}));
    EXPECT_EQ(Names(data + "/Headers"), QStringList{"_ 03121296_00123ABCDE.hdr"});
    EXPECT_EQ(Names(data + "/Documents"), QStringList{"U 03121296_0012300456 Report.doc"});
    EXPECT_TRUE(TempCwd::Read(data + "/log.txt").contains("Purged:  type1/" + oldUpload.toUtf8()));

    // A folder under a document's name: the job goes, the folder stays.
    const QString stuck = "U 03121296_0012300456 Stuck.doc";
    ASSERT_TRUE(QDir().mkpath(data + "/Documents/" + stuck));
    r = Jobs({"--yes", "delete", newUpload});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, (newUpload + "\n").toUtf8());
    EXPECT_TRUE(r.err.contains(("Could not delete: Documents/" + stuck).toUtf8()))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("telvanto-jobs: not every file of the jobs was removed"));
    EXPECT_EQ(Names(data + "/type1"), QStringList{kLocal});

    EXPECT_EQ(ServerNames(), serverBefore);
    EXPECT_EQ(TempCwd::Read(data + "/qorv.ini"), ini);
}

// The local commands stop, with exit code 1 and the reason, on a refused
// question, a name that is no local job (before anything is done), a job
// that is not theirs to touch, a failed upload or a failed connect; the
// server and the data folder stay as they were.
TEST_F(JobsTool, ReportsOverTheLocalJobsWithoutAConnection) {
    Result r = Jobs({"report", "quick"}, QString());  // no password: no connection either
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString summary = QString::fromUtf8(r.out).trimmed();
    EXPECT_TRUE(summary.endsWith("summary.txt")) << summary.toStdString();
    // The path as the tool names it, relative to the data folder it works in.
    const QString file = QDir(data).filePath(summary);
    EXPECT_TRUE(TempCwd::Read(file).contains(kLocal.toUtf8())) << file.toStdString();

    const QString csv = cwd.Path() + "/jobs.csv";
    r = Jobs({"report", "custom", "--csv", csv}, QString());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray rows = TempCwd::Read(csv);
    EXPECT_TRUE(rows.contains(kLocal.toUtf8())) << rows.toStdString();

    for (const QStringList& bad : {QStringList{"report"}, QStringList{"report", "weekly"},
                                   QStringList{"report", "custom", "--from", "13/12/2026"}}) {
        r = Jobs(bad, QString());
        EXPECT_EQ(r.code, 1) << bad.join(u' ').toStdString();
    }
}

TEST_F(JobsTool, LocalCommandsRefusedOrFailedExitOneAndChangeNothing) {
    // Uploaded before, ten days ago; its document cannot be read now.
    const QString uploaded = "U 03121298_0012300456.wav";
    const QString unreadable = "U 03121298_0012300456 Letter.doc";
    TempCwd::Write(data + "/type1/" + uploaded, QByteArray(61440, 'v'),
                   QDateTime::currentDateTime().addDays(-10));
    ASSERT_TRUE(QDir().mkpath(data + "/Documents"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(data + "/Documents/" + unreadable).constData(), 0600), 0);
    const QString nowhere = "U 03129999_0012300456.wav";
    auto tree = [this] {
        return Names(data + "/type1") + Names(data + "/Headers") +
               QDir(data + "/Documents").entryList(QDir::Files | QDir::System);
    };
    const QStringList local = tree();
    struct Case {
        const char* what;
        QStringList args;
        std::optional<QString> password;
        QStringList said;  // on standard error
        bool connects;
    };
    const QList<Case> cases = {
        {"the status question without --yes",
         {"status", kLocal, "completed"},
         {},
         {"Do you wish to change the status for the file(s) to Completed?",
          "telvanto-jobs: refused: ", "telvanto-jobs: status not changed: " + kLocal},
         false},
        {"a status change of a name that is no local job",
         {"--yes", "status", kLocal, kNew, "downloaded"},
         {},
         {"telvanto-jobs: not a local job: " + kNew},
         false},
        {"the upload question without --yes",
         {"upload", kLocal},
         {},
         {"Do you wish to upload attachments for the selected file(s)?",
          "telvanto-jobs: not uploaded: " + kLocal},
         true},
        {"upload --all without --yes",
         {"upload", "--all"},
         {},
         {"telvanto-jobs: refused: Do you wish to upload all new attachments?"},
         true},
        // The job had its uploaded flag before: only the batch can tell.
        {"a document that cannot be read",
         {"--yes", "upload", uploaded},
         {},
         {"Copy failed Documents/" + unreadable, "telvanto-jobs: not uploaded: " + uploaded},
         true},
        {"an upload of a name that is no local job",
         {"--yes", "upload", uploaded, nowhere},
         {},
         {"telvanto-jobs: not a local job: " + nowhere},
         false},
        {"the delete question without --yes",
         {"delete", uploaded},
         {},
         {"Do you wish to permanently delete selected local files marked as 'Completed' or "
          "'Uploaded'?",
          "telvanto-jobs: not deleted: " + uploaded},
         true},
        {"a delete of a job not completed or uploaded",
         {"--yes", "delete", kLocal},
         {},
         {"The selected items include files which have not been completed or uploaded.",
          "telvanto-jobs: not deleted: " + kLocal},
         true},
        {"a delete of a name that is no local job",
         {"--yes", "delete", uploaded, nowhere},
         {},
         {"telvanto-jobs: not a local job: " + nowhere},
         false},
        {"the purge question without --yes",
         {"purge"},
         {},
         {"files marked as 'Uploaded' or 'Completed' that are older than 2 days?",
          "telvanto-jobs: not every old finished job was purged"},
         true},
        {"a purge without a connection",
         {"--yes", "purge"},
         QStringLiteral("not-the-password"),
         {"telvanto-jobs: could not connect to 127.0.0.1"},
         false},
        {"status without its word",
         {"--yes", "status", kLocal},
         {},
         {"telvanto-jobs: status takes one or more NAMEs, then completed or downloaded", "usage:"},
         false},
        {"upload --all with a name", {"upload", "--all", kLocal}, {}, {"usage:"}, false},
        {"connections out of range",
         {"--connections", "11", "list"},
         {},
         {"telvanto-jobs: --connections takes a number from 1 to 10", "usage:"},
         false},
        {"connections that are no number",
         {"--connections", "two", "list"},
         {},
         {"telvanto-jobs: --connections takes a number from 1 to 10", "usage:"},
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Result r = Jobs(k.args, k.password);
        EXPECT_EQ(r.code, 1);
        for (const QString& text : k.said)
            EXPECT_TRUE(r.err.contains(text.toUtf8())) << text.toStdString() << "\n"
                                                       << r.err.toStdString();
        EXPECT_EQ(r.err.contains("Connected to"), k.connects) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_EQ(ServerNames(), (QStringList{kOthers, kNew, kStatNew, kHeader}));
        EXPECT_EQ(tree(), local);
        EXPECT_EQ(TempCwd::Read(data + "/qorv.ini"), ini);
    }
}

TEST_F(JobsTool, SummaryWritesAndPrintsTheStatusTab) {
    const Result r = Jobs({"summary"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString rule = QString(66, u'-');
    const QByteArray expected =
        ("\nFlag       Status           Number of Jobs     Minutes  Percentage\n" + rule +
         "\nN~         Stat                          1           1          33"
         "\nN          New                           1           1          33"
         "\nD          Downloaded                    1           1          33\n"
         "\n\nTotal Records:  3    Total Minutes:  3\n")
            .toUtf8();
    EXPECT_EQ(r.out.toStdString(), expected.toStdString());
    QByteArray file = TempCwd::Read(data + "/status_summary.txt");
    EXPECT_EQ(file.replace("\r\n", "\n").toStdString(), expected.toStdString());
    EXPECT_TRUE(r.err.contains("not opened: ")) << r.err.toStdString();
}

}  // namespace
}  // namespace telvanto
