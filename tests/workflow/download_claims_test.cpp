// Which jobs a download claims on the server, and what becomes of a job that
// cannot be stored whole: one job to one transcriptionist, never a claimed
// job without its patient data, never a job left locked unseen.
#include "workflow/download.h"

#include "support/qt_printing.h"
#include "workflow/download_fixture.h"
#include "workflow/status_sync.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <ostream>

namespace telvanto {
namespace {

using namespace test;

class DownloadClaims : public DownloadTest {};

// Two jobs that differ only in their job type share the job key, and with it
// the names of their header and documents here: only the first one taken
// comes here, the other stays on the server as it was.
TEST_P(DownloadClaims, AJobKeyHeldInAnotherTypeFolderIsNotClaimed) {
    const QString type2Dir = ServerFolder("type2");
    ASSERT_FALSE(type2Dir.isEmpty());
    const QString job1 = "N 12131300_007770000001.wav", job2 = job1;
    Put(job1, "voice one");
    Put("_ 12131300_00777ABCDE01.hdr", "patient one");
    TempCwd::Write(type2Dir + "/" + job2, "voice two");
    TempCwd::Write(type2Dir + "/_ 12131300_00777ABCDE01.hdr", "patient two");
    TempCwd::Write(type2Dir + "/U 12131300_00777ABCDE01 Report.docx", "report two");
    Client c(*server, kUser, GetParam().curl);
    ASSERT_TRUE(c.Connect({"type1", "type2"}));
    WorkflowContext ctx = c.Context();

    const DownloadOutcome done = DownloadNewFiles(ctx);

    const QString mine = "D 12131300_007777777701.wav";
    EXPECT_EQ(done.batchSize, 2);
    EXPECT_EQ(done.downloaded, QStringList{job1});
    EXPECT_EQ(ServerNames(), (QStringList{mine, "_ 12131300_00777ABCDE01.hdr"}));
    const QStringList type2After{job2, "U 12131300_00777ABCDE01 Report.docx",
                                 "_ 12131300_00777ABCDE01.hdr"};
    EXPECT_EQ(Names(type2Dir), type2After);
    EXPECT_EQ(Names("type1"), QStringList{mine});
    EXPECT_EQ(TempCwd::Read("type1/" + mine), "voice one");
    EXPECT_FALSE(QDir("type2").exists() && !Names("type2").isEmpty());
    EXPECT_EQ(Names("Headers"), QStringList{"_ 12131300_00777ABCDE01.hdr"});
    EXPECT_EQ(TempCwd::Read("Headers/_ 12131300_00777ABCDE01.hdr"), "patient one");
    EXPECT_FALSE(QDir("Documents").exists() && !Names("Documents").isEmpty());
    // The user is told which job and why.
    const QString told =
        "N 12131300_007770000001.wav in type2 was not downloaded: your job "
        "D 12131300_007777777701.wav in type1 has the same job key, so their "
        "headers and documents would overwrite each other.  It stays on the "
        "server.";
    EXPECT_EQ(c.Messages(), (QStringList{"Do you wish to download all new jobs?", told}));
    EXPECT_EQ(c.dialogs.shown.last().icon, MsgIcon::Warning);
    EXPECT_TRUE(
        LogText().contains("Not downloaded: type2/N 12131300_007770000001.wav - same job "
                           "key as type1/D 12131300_007777777701.wav"))
        << LogText().toStdString();

    // The closing synchronisation does not take it either: a job of another
    // folder is another job.
    SyncAndSummarize(ctx);
    EXPECT_EQ(Names(type2Dir), type2After);

    // A later batch finds the local job on disk, listed or not.
    c.state.local.Clear();
    c.Select({job2});
    c.dialogs.shown.clear();
    const DownloadOutcome again = DownloadSelectedFiles(ctx);
    EXPECT_TRUE(again.downloaded.isEmpty());
    EXPECT_EQ(c.Messages(), (QStringList{ConfirmSelected(), told}));
    EXPECT_EQ(Names(type2Dir), type2After);
    EXPECT_EQ(TempCwd::Read("Headers/_ 12131300_00777ABCDE01.hdr"), "patient one");
    EXPECT_EQ(Names("type1"), QStringList{mine});
}

// A header or document that cannot be stored here is a failed download of
// its job: the job is not claimed, the batch goes on with the next one.
TEST_P(DownloadClaims, AJobWhoseFilesCannotBeStoredIsNotClaimed) {
    Put("N 03121310_0012300456.wav", "voice 10");
    Put("_ 03121310_00123ABCDE.hdr", "header 10");
    Put("N 03121311_0012300456.wav", "voice 11");
    Put("U 03121311_00123ABCDE Report.docx", "document 11");
    Put("N 03121312_0012300456.wav", "voice 12");
    Put("_ 03121312_00123ABCDE.hdr", "header 12");
    // Something in the way of the header and of the document, as a full or
    // read-only folder would be.
    ASSERT_TRUE(QDir().mkpath("Headers/_ 03121310_00123ABCDE.hdr"));
    ASSERT_TRUE(QDir().mkpath("Documents/U 03121311_00123ABCDE Report.docx"));
    Client c(*server, kUser, GetParam().curl);
    ASSERT_TRUE(c.Connect());
    WorkflowContext ctx = c.Context();

    const DownloadOutcome done = DownloadNewFiles(ctx);

    EXPECT_EQ(done.batchSize, 3);
    EXPECT_EQ(done.downloaded, QStringList{"N 03121312_0012300456.wav"});
    EXPECT_EQ(ServerNames(),
              (QStringList{"D 03121312_0012377777.wav", "N 03121310_0012300456.wav",
                           "N 03121311_0012300456.wav", "U 03121311_00123ABCDE Report.docx",
                           "_ 03121310_00123ABCDE.hdr", "_ 03121312_00123ABCDE.hdr"}));
    EXPECT_EQ(Names("type1"), QStringList{"D 03121312_0012377777.wav"});
    EXPECT_EQ(c.LocalCaptions(), QStringList{"D 03121312_0012377777.wav"});
    EXPECT_EQ(TempCwd::Read("Headers/_ 03121312_00123ABCDE.hdr"), "header 12");
    const QByteArray log = LogText();
    for (const char* line : {"Error: Copying Headers/_ 03121310_00123ABCDE.hdr",
                             "*** Error:  Download Failed - N 03121310_0012300456.wav",
                             "Error: Copying Documents/U 03121311_00123ABCDE Report.docx",
                             "*** Error:  Download Failed - N 03121311_0012300456.wav",
                             "Downloaded: type1/D 03121312_0012377777.wav"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.toStdString();
}

// A voice file sent under another pass phrase cannot be read here: its job
// is unlocked on the server again, nothing unreadable stays here, and the
// batch goes on.
TEST_P(DownloadClaims, AVoiceFileUnderAnotherPassPhraseIsUnlockedAgain) {
    Client c(*server, kUser, GetParam().curl);
    c.state.settings.EncryptPassword = "the office's phrase";
    PutEncrypted(c, "N 03121340_0012300456.wa_", QByteArray(5000, 'v'));
    Put("N 03121341_0012300456.wav", "voice 41");
    c.state.settings.EncryptPassword = "a mistyped phrase";
    ASSERT_TRUE(c.Connect());
    WorkflowContext ctx = c.Context();

    const DownloadOutcome done = DownloadNewFiles(ctx);

    EXPECT_EQ(done.downloaded, QStringList{"N 03121341_0012300456.wav"});
    EXPECT_EQ(c.Messages(), (QStringList{"Do you wish to download all new jobs?",
                                         "Error: Decrypting type1/D 03121340_0012377777.wav"}));
    EXPECT_EQ(ServerNames(),
              (QStringList{"D 03121341_0012377777.wav", "N 03121340_0012300456.wa_"}));
    EXPECT_EQ(Names("type1"), QStringList{"D 03121341_0012377777.wav"});
    const int back = c.RemoteRow("N 03121340_0012300456.wa_");
    ASSERT_GE(back, 0);
    EXPECT_EQ(c.state.remote.Row(back).Text(1), "New");
    EXPECT_FALSE(LogText().contains("still locked by you")) << LogText().toStdString();
}

// A name too short to hold a job's fields is no job: it is neither offered
// nor claimed, and the jobs after it are downloaded.
TEST_P(DownloadClaims, ANameTooShortForAJobIsNeverClaimed) {
    Put("N .wav", "no job");
    Put("N 03121330_0012300456.wav", "voice 30");
    Client c(*server, kUser, GetParam().curl);
    ASSERT_TRUE(c.Connect());
    WorkflowContext ctx = c.Context();

    DownloadOutcome done = DownloadNewFiles(ctx);
    EXPECT_EQ(done.batchSize, 1);
    EXPECT_EQ(done.downloaded, QStringList{"N 03121330_0012300456.wav"});
    EXPECT_EQ(ServerNames(), (QStringList{"D 03121330_0012377777.wav", "N .wav"}));

    // Chosen by hand, before a job: passed over with a line in the log.
    Put("N 03121331_0012300456.wav", "voice 31");
    c.state.Transfer().FtpLogoff();
    ASSERT_TRUE(c.Connect());
    c.Select({"N .wav", "N 03121331_0012300456.wav"});
    done = DownloadSelectedFiles(ctx);
    EXPECT_EQ(done.downloaded, QStringList{"N 03121331_0012300456.wav"});
    EXPECT_EQ(ServerNames(),
              (QStringList{"D 03121330_0012377777.wav", "D 03121331_0012377777.wav", "N .wav"}));
    EXPECT_EQ(Names("type1"),
              (QStringList{"D 03121330_0012377777.wav", "D 03121331_0012377777.wav"}));
    EXPECT_TRUE(LogText().contains("Not a job: type1/N .wav")) << LogText().toStdString();
}

// A job left locked under the user's own ID by an earlier failure: shown as
// such, counted after the batch, and "Download New Files" offers to finish it.
TEST_P(DownloadClaims, JobsLockedByTheUserAreShownAndOfferedAgain) {
    Put("L 03121320_0012377777.wav", "left locked");
    Put("L 03121321_0012311111.wav", "another's lock");
    Put("N 03121322_0012300456.wav", "new");
    Client c(*server, kUser, GetParam().curl);
    ASSERT_TRUE(c.Connect());
    WorkflowContext ctx = c.Context();
    SyncAndSummarize(ctx);
    const int own = c.RemoteRow("L 03121320_0012377777.wav");
    const int others = c.RemoteRow("L 03121321_0012311111.wav");
    ASSERT_GE(own, 0);
    ASSERT_GE(others, 0);
    EXPECT_EQ(c.state.remote.Row(own).Text(1), "Locked by you");
    EXPECT_EQ(c.state.remote.Row(others).Text(1), "Locked");

    const QString offer =
        "1 job is still locked by you from an earlier download.  Do you wish to download it "
        "as well?";
    c.dialogs.answers = {MsgAnswer::Yes, MsgAnswer::No};
    DownloadOutcome done = DownloadNewFiles(ctx);
    EXPECT_EQ(c.Messages(), (QStringList{"Do you wish to download all new jobs?", offer}));
    EXPECT_EQ(c.dialogs.shown.last().buttons, MsgButtons::YesNo);
    EXPECT_EQ(done.downloaded, QStringList{"N 03121322_0012300456.wav"});
    EXPECT_TRUE(LogText().contains("Jobs still locked by you: 1")) << LogText().toStdString();

    c.dialogs.shown.clear();
    c.dialogs.answers = {MsgAnswer::Yes, MsgAnswer::Yes};
    done = DownloadNewFiles(ctx);
    EXPECT_EQ(c.Messages(), (QStringList{"Do you wish to download all new jobs?", offer}));
    EXPECT_EQ(done.downloaded, QStringList{"L 03121320_0012377777.wav"});
    EXPECT_EQ(ServerNames(), (QStringList{"D 03121320_0012377777.wav", "D 03121322_0012377777.wav",
                                          "L 03121321_0012311111.wav"}));
    EXPECT_EQ(TempCwd::Read("type1/D 03121320_0012377777.wav"), "left locked");
    EXPECT_EQ(LogText().count("Jobs still locked by you"), 1);
}

INSTANTIATE_TEST_SUITE_P(Servers, DownloadClaims, ::testing::ValuesIn(EveryServerAndEngine()),
                         [](const auto& testInfo) { return EngineCaseName(testInfo.param); });

}  // namespace
}  // namespace telvanto
