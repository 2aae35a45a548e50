// Downloading jobs against real servers: the names on the server and on disk
// afterwards, the refusals, two clients racing for one job, a server lost in
// the middle of a batch and Cancel from the progress dialog.
#include "workflow/download.h"

#include "support/qt_printing.h"
#include "workflow/download_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace telvanto {
namespace {

using namespace test;

// Claims a five-job selection in one batch and checks each place a claimed job shows up: the
// server's names, the data folder, Headers, Documents, both lists, the log and the progress
// dialog. Claiming swaps the last five digits of the job number for the user's ID:
// "N~03121234_0012300456.wav" becomes "D~03121234_0012377777.wav", an S job becomes "D~", and
// another's Q job becomes R under its owner's ID, 11111.
TEST_P(DownloadTest, BatchClaimsEachJobAndStoresItsFiles) {
    Client c(*server, kUser, GetParam().curl);
    // Each voice file has its own length and byte, so the content checks below show which server
    // file landed under which local name.
    const QByteArray voiceA(3000, 'a'), voiceB(2000, 'b'), voiceC(5000, 'c'), voiceQ(100, 'q');
    Put("N~03121234_0012300456.wav", voiceA);
    // Attachments share only the job number's first part, "03121234_00123", and keep their own
    // names on the server after the job is claimed.
    Put("_ 03121234_00123ABCDE.hdr", "header a");
    Put("U 03121234_00123ABCDE Report.docx", "document a");
    Put("S 03121235_0012300456.wav", voiceB);
    // Encrypted uploads end in "_": locally they are stored decrypted without it, while the
    // claimed server voice file keeps it ("D 03121236_0012377777.ds2_").
    PutEncrypted(c, "N 03121236_0012300456.ds2_", voiceC);
    PutEncrypted(c, "_ 03121236_00123ABCDE.hdr_", "header c");
    PutEncrypted(c, "U 03121236_00123ABCDE Note.docx_", "document c");
    Put("Q 03121237_0012311111.wav", voiceQ);            // another's job sent for QA
    Put("A 03121238_0012311111.wav", "attachment job");  // another's: deselected silently
    // An older local copy of the first job goes; another job's copy stays,
    // even one whose number starts the same.
    TempCwd::Write("type1/D 03121234_0012377777.wav", "old copy");
    TempCwd::Write("type1/D 03121299_0012377777.wav", "other job");
    TempCwd::Write("type1/D 03121234_0012377777XY.wav", "longer job");
    // Loading the local list before the batch is what lets the batch find the older local copy of
    // the first job and drop it.
    c.LoadLocal();
    ASSERT_TRUE(c.Connect());
    c.Select({"N~03121234_0012300456.wav", "S 03121235_0012300456.wav",
              "N 03121236_0012300456.ds2_", "Q 03121237_0012311111.wav",
              "A 03121238_0012311111.wav"});
    WorkflowContext ctx = c.Context();

    const DownloadOutcome done = DownloadSelectedFiles(ctx);

    // The confirmation is the only message: the QA job asks nothing because kRecordQA allows
    // others' QA jobs, and the A job drops out without a word.
    EXPECT_EQ(c.Messages(), QStringList{ConfirmSelected()});
    // The other user's attachment job left the batch before it started.
    EXPECT_EQ(done.batchSize, 4);
    // Only the set of downloaded names is checked, not their order.
    QStringList downloaded = done.downloaded;
    downloaded.sort();
    EXPECT_EQ(downloaded, (QStringList{"N 03121236_0012300456.ds2_", "N~03121234_0012300456.wav",
                                       "Q 03121237_0012311111.wav", "S 03121235_0012300456.wav"}));
    // Nine names afterwards: the four claimed jobs under their new names, plus the A job and all
    // four attachments untouched.
    EXPECT_EQ(ServerNames(),
              (QStringList{"A 03121238_0012311111.wav", "D 03121236_0012377777.ds2_",
                           "D~03121234_0012377777.wav", "D~03121235_0012377777.wav",
                           "R 03121237_0012311111.wav", "U 03121234_00123ABCDE Report.docx",
                           "U 03121236_00123ABCDE Note.docx_", "_ 03121234_00123ABCDE.hdr",
                           "_ 03121236_00123ABCDE.hdr_"}));
    // The same six names must be on disk and in the local list, so the batch updates the list
    // along with the files.
    const QStringList local{"D 03121234_0012377777XY.wav", "D 03121236_0012377777.ds2",
                            "D 03121299_0012377777.wav",   "D~03121234_0012377777.wav",
                            "D~03121235_0012377777.wav",   "R 03121237_0012311111.wav"};
    EXPECT_EQ(Names("type1"), local);
    EXPECT_EQ(c.LocalCaptions(), local);
    EXPECT_EQ(TempCwd::Read("type1/D~03121234_0012377777.wav"), voiceA);
    // The decrypted content equals the plaintext handed to PutEncrypted, under the name without
    // "_".
    EXPECT_EQ(TempCwd::Read("type1/D 03121236_0012377777.ds2"), voiceC);
    EXPECT_EQ(TempCwd::Read("type1/R 03121237_0012311111.wav"), voiceQ);
    EXPECT_EQ(Names("Headers"),
              (QStringList{"_ 03121234_00123ABCDE.hdr", "_ 03121236_00123ABCDE.hdr"}));
    EXPECT_EQ(TempCwd::Read("Headers/_ 03121236_00123ABCDE.hdr"), "header c");
    EXPECT_EQ(Names("Documents"), (QStringList{"U 03121234_00123ABCDE Report.docx",
                                               "U 03121236_00123ABCDE Note.docx"}));
    EXPECT_EQ(TempCwd::Read("Documents/U 03121236_00123ABCDE Note.docx"), "document c");
    // The batch's temporary file in the working folder is gone once the batch ends.
    EXPECT_FALSE(QFile::exists("x.tmp"));

    // The server list shows the server's names.
    const int a = c.RemoteRow("D~03121234_0012377777.wav");
    ASSERT_GE(a, 0);
    const JobRow& rowA = c.state.remote.Row(a);
    EXPECT_EQ(rowA.Text(1), "Stat Downloaded");
    EXPECT_EQ(rowA.Text(5), "Tess Typist");
    EXPECT_EQ(rowA.smallIcon, 2);
    EXPECT_EQ(rowA.stateIcon, 6);  // one document attached
    const int q = c.RemoteRow("R 03121237_0012311111.wav");
    ASSERT_GE(q, 0);
    // Another's QA job, once claimed, reads "Being Reviewed" and keeps its owner from the 11111
    // record.
    EXPECT_EQ(c.state.remote.Row(q).Text(1), "Being Reviewed");
    EXPECT_EQ(c.state.remote.Row(q).Text(5), "Dr. Other Typist");
    // The A job stays in the server list but is no longer selected.
    EXPECT_FALSE(c.state.remote.Row(c.RemoteRow("A 03121238_0012311111.wav")).selected);

    const QByteArray log = LogText();
    // The log names each job by its local path under type1.
    for (const char* line : {"Downloaded: type1/D~03121234_0012377777.wav",
                             "Downloaded: type1/D~03121235_0012377777.wav",
                             "Downloaded: type1/D 03121236_0012377777.ds2",
                             "Downloaded: type1/R 03121237_0012311111.wav"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.toStdString();
    EXPECT_FALSE(log.contains("Error")) << log.toStdString();
    // The progress dialog counts voice files and attachments separately.
    EXPECT_TRUE(c.progress.fileCounts.contains("Tranferring File:  4 of 4  (Voice)"));
    EXPECT_TRUE(c.progress.fileCounts.contains("Transferring File:  1 of 4   (Attachment)"));
    // While a file transfers, the dialog names it with its old status letter and the claiming
    // user's ID, here "S~...77777".
    EXPECT_TRUE(c.progress.fileNames.contains("File Name:  S~03121235_0012377777.wav"));
    // The dialog is shown once for the whole batch and hidden when the batch ends.
    EXPECT_EQ(c.progress.shows, 1);
    EXPECT_FALSE(c.progress.visible);
}

// Takes only the N and S jobs: the completed C job, the user's own D job and the earlier selection
// are all left alone.
TEST_P(DownloadTest, DownloadNewFilesTakesOnlyNewJobs) {
    Client c(*server, kUser, GetParam().curl);
    Put("N 03121240_0012300456.wav", "new");
    Put("S 03121241_0012300456.wav", "stat");
    Put("D 03121242_0012377777.wav", "mine, downloaded");
    Put("C 03121243_0012311111.wav", "completed");
    ASSERT_TRUE(c.Connect());
    c.Select({"C 03121243_0012311111.wav"});
    WorkflowContext ctx = c.Context();
    // Answering No to the single question leaves all four server files as they were.
    c.dialogs.answers = {MsgAnswer::No};
    DownloadNewFiles(ctx);
    EXPECT_EQ(c.Messages(), QStringList{"Do you wish to download all new jobs?"});
    EXPECT_EQ(ServerNames().size(), 4);

    // Something at "x.tmp" that cannot be removed: the batch uses "x_.tmp".
    TempCwd::Write("x.tmp/keep", "kept");
    // The second call is answered by the fake's default, since its answer list is now empty.
    DownloadNewFiles(ctx);  // no question about the selection, none about completed jobs
    // The second call adds only one message.
    EXPECT_EQ(c.Messages().size(), 2);
    EXPECT_EQ(ServerNames(),
              (QStringList{"C 03121243_0012311111.wav", "D 03121240_0012377777.wav",
                           "D 03121242_0012377777.wav", "D~03121241_0012377777.wav"}));
    EXPECT_EQ(Names("type1"),
              (QStringList{"D 03121240_0012377777.wav", "D~03121241_0012377777.wav"}));
    // The folder at "x.tmp" keeps its file, and the fallback "x_.tmp" is removed when the batch
    // ends.
    EXPECT_EQ(TempCwd::Read("x.tmp/keep"), "kept");
    EXPECT_FALSE(QFileInfo::exists("x_.tmp"));
    // After DownloadNewFiles the server list is sorted on column 1, descending.
    EXPECT_EQ(c.state.remote.SortColumn(), 1);
    EXPECT_FALSE(c.state.remote.Ascending());
}

// Checks before a batch: a message and nothing transferred.
TEST_P(DownloadTest, RefusalsTransferNothing) {
    // One refusal per case: a permission record, a selection, an optional job already downloaded
    // here, and the text, caption and icon of the last message.
    struct Case {
        const char* what;
        const char* record;
        QStringList selected;
        const char* localJob;  // a job already downloaded here, or null
        MsgAnswer answer;      // to the question after the confirmation
        QString text;
        QString caption;
        MsgIcon icon;
    };
    const QString qaText =
        "You are not authorized to download files marked for QA or Review.  Check with system "
        "administrator for permissions.";
    const QString signedText =
        "The selected files include jobs that are digitally signed.  These files cannot be "
        "downloaded.";
    const QString doneText =
        "The selected files include jobs that are marked Completed or Downloaded.  Do you wish to "
        "download and change the status of these jobs?";
    const QString limitText =
        "Permissions set by the Administrator limit the number of 'Downloaded' files on your local "
        "computer to 1.  No more files can be downloaded until some of these files are completed.";
    // The first two cases use a record without the QA right. The limit case uses kRecordLimit1
    // with one downloaded job already on disk, which fills a limit of 1.
    const QList<Case> cases = {
        {"others' QA job without the right",
         kRecordNoQA,
         {"N 03121250_0012300456.wav", "Q~03121251_0012311111.wav"},
         nullptr,
         MsgAnswer::Yes,
         qaText,
         "Download Files",
         MsgIcon::Warning},
        {"others' review job without the right",
         kRecordNoQA,
         {"R 03121252_0012311111.wav"},
         nullptr,
         MsgAnswer::Yes,
         qaText,
         "Download Files",
         MsgIcon::Warning},
        {"a signed job",
         kRecordQA,
         {"N 03121250_0012300456.wav", "E 03121253_0012377777.wav"},
         nullptr,
         MsgAnswer::Yes,
         signedText,
         "Download Files",
         MsgIcon::Warning},
        {"a completed job, answered No",
         kRecordQA,
         {"N 03121250_0012300456.wav", "C 03121254_0012377777.wav"},
         nullptr,
         MsgAnswer::No,
         doneText,
         "Download Files",
         MsgIcon::Warning},
        {"the download limit",
         kRecordLimit1,
         {"N 03121250_0012300456.wav"},
         "type1/D~03121299_0012377777.wav",
         MsgAnswer::Yes,
         limitText,
         "Maximum Limit Reached",
         MsgIcon::Information},
    };
    // All cases share one server folder, so "before" holds the names that each case must leave
    // unchanged.
    Put("N 03121250_0012300456.wav", "new");
    Put("_ 03121250_00123ABCDE.hdr", "header");
    Put("Q~03121251_0012311111.wav", "qa");
    Put("R 03121252_0012311111.wav", "review");
    Put("E 03121253_0012377777.wav", "signed");
    Put("C 03121254_0012377777.wav", "completed");
    const QStringList before = ServerNames();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case gets a fresh client whose permission record is replaced by the case's record.
        Client c(*server, kUser, GetParam().curl);
        c.state.permission.Set(k.record);
        // Each case starts with an empty data folder, so only the case's own local job counts
        // toward the limit.
        QDir("type1").removeRecursively();
        if (k.localJob) TempCwd::Write(k.localJob, "downloaded");
        c.LoadLocal();
        ASSERT_TRUE(c.Connect());
        c.Select(k.selected);
        // Yes confirms the batch, and the case's answer goes to whichever question comes next.
        c.dialogs.answers = {MsgAnswer::Yes, k.answer};
        WorkflowContext ctx = c.Context();
        DownloadSelectedFiles(ctx);
        ASSERT_FALSE(c.dialogs.shown.isEmpty());
        EXPECT_EQ(c.dialogs.shown.last().text, k.text);
        EXPECT_EQ(c.dialogs.shown.last().caption, k.caption);
        EXPECT_EQ(c.dialogs.shown.last().icon, k.icon);
        // The question whose safe answer is No has No as its default button.
        if (k.text == doneText) {
            EXPECT_EQ(c.dialogs.shown.last().defaultButton, MsgAnswer::No);
        }
        EXPECT_EQ(ServerNames(), before);
        // The N job's header must not reach Headers.
        EXPECT_FALSE(QDir("Headers").exists() && !Names("Headers").isEmpty());
        // mid(6) drops "type1/", so the already-downloaded job is the only file expected here.
        EXPECT_EQ(Names("type1"),
                  k.localJob ? QStringList{QString(k.localJob).mid(6)} : QStringList());
        EXPECT_FALSE(c.progress.visible);
        // Logs off before the next case's client logs on, and fails the test if the logoff fails.
        ASSERT_TRUE(c.state.Transfer().FtpLogoff());
    }

    // Not connected: the main window's title as caption.
    Client c(*server, kUser, GetParam().curl);
    WorkflowContext ctx = c.Context();
    DownloadSelectedFiles(ctx);
    ASSERT_EQ(c.dialogs.shown.size(), 1);
    EXPECT_EQ(c.dialogs.shown[0].text,
              "You must be connected to the FTP site to perform this function.");
    EXPECT_EQ(c.dialogs.shown[0].caption, "Telvanto Transcriptionist");
    // A running batch only comes to the front.
    c.progress.visible = true;
    DownloadSelectedFiles(ctx);
    DownloadNewFiles(ctx);
    // Each entry point raises the dialog once and shows no new message.
    EXPECT_EQ(c.progress.raises, 2);
    EXPECT_EQ(c.dialogs.shown.size(), 1);
}

// A status change never replaces a file that the server already holds under
// the new name: the rename is refused and nothing is lost.
TEST_P(DownloadTest, RenamesNeverReplaceAServerFile) {
    // Two cases, each with a new job next to a server file that already holds a name the claim
    // needs. If the L name is taken, the lock fails and nothing is fetched. If the D name is
    // taken, the job is locked and stored locally, but the last rename is refused, so the old D
    // copy stays next to the L file.
    struct Case {
        const char* what;
        QStringList server;  // name, content pairs
        QString selected;
        QStringList messages;
        QStringList serverAfter;
        QStringList localAfter;
        QString logLine;
    };
    const QList<Case> cases = {
        {"the locked name is taken",
         {"N 03121291_0012300456.wav", "new", "L 03121291_0012377777.wav", "stale lock"},
         "N 03121291_0012300456.wav",
         {ConfirmSelected(),
          "Could not lock N 03121291_0012300456.wav.  Please check connection "
          "and permissions."},
         {"L 03121291_0012377777.wav", "N 03121291_0012300456.wav"},
         {},
         "*** Error:  Download Failed - N 03121291_0012300456.wav"},
        {"the downloaded name is taken",
         {"N 03121290_0012300456.wav", "new", "D 03121290_0012377777.wav", "old server copy"},
         "N 03121290_0012300456.wav",
         {ConfirmSelected(), "RenameFile Failed"},
         {"D 03121290_0012377777.wav", "L 03121290_0012377777.wav"},
         {"D 03121290_0012377777.wav"},
         "Rename failed: type1/D 03121290_0012377777.wav exists"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Empties the server folder and the local data folder between cases.
        for (const QString& n : Names(serverDir)) QFile::remove(serverDir + "/" + n);
        QDir("type1").removeRecursively();
        // The list holds name and content pairs; "i + 1 < size" skips a trailing name that has no
        // content.
        for (qsizetype i = 0; i + 1 < k.server.size(); i += 2)
            Put(k.server[i], k.server[i + 1].toUtf8());
        Client c(*server, kUser, GetParam().curl);
        ASSERT_TRUE(c.Connect());
        c.Select({k.selected});
        WorkflowContext ctx = c.Context();
        const DownloadOutcome done = DownloadSelectedFiles(ctx);
        EXPECT_EQ(c.Messages(), k.messages);
        // Neither job counts as downloaded, though the second one is stored here.
        EXPECT_EQ(done.batchSize, 1);
        EXPECT_TRUE(done.downloaded.isEmpty());
        EXPECT_EQ(ServerNames(), k.serverAfter);
        // Every file other than the new job keeps its content, so no rename overwrote it.
        for (qsizetype i = 0; i + 1 < k.server.size(); i += 2) {
            if (!k.server[i].startsWith("N ")) {
                EXPECT_EQ(TempCwd::Read(serverDir + "/" + k.server[i]), k.server[i + 1].toUtf8());
            }
        }
        EXPECT_EQ(Names("type1"), k.localAfter);
        EXPECT_EQ(c.LocalCaptions(), k.localAfter);
        // The expected log line shows which step failed: the lock in the first case, the rename in
        // the second.
        EXPECT_TRUE(LogText().contains(k.logLine.toUtf8())) << LogText().toStdString();
        EXPECT_FALSE(LogText().contains("Downloaded: "));
        c.state.Transfer().FtpLogoff();
    }
}

// A file that cannot be decrypted is kept as it came, never as garbage
// under its plain name. Its job is not downloaded: a job whose header or
// document cannot be read here is not claimed, and one whose voice file
// cannot be read is unlocked on the server again, for another try or another
// transcriptionist. The batch goes on with the next job.
TEST_P(DownloadTest, UndecryptableFilesKeepTheirEncryptedCopy) {
    Put("N 03121292_0012300456.wav", "voice");
    // The content's length is one that decryption refuses, so this header cannot be read and job
    // 92 is never claimed.
    Put("_ 03121292_00123ABCDE.hdr_", "not a multiple of the block");
    // Job 93's voice file is encrypted too and can't be decrypted either; it is claimed, fetched
    // and then unlocked.
    Put("N 03121293_0012300456.wa_", "not a multiple of the block");
    Put("N 03121294_0012300456.wav", "next job");
    Client c(*server, kUser, GetParam().curl);
    ASSERT_TRUE(c.Connect());
    c.Select(
        {"N 03121292_0012300456.wav", "N 03121293_0012300456.wa_", "N 03121294_0012300456.wav"});
    WorkflowContext ctx = c.Context();

    const DownloadOutcome done = DownloadSelectedFiles(ctx);

    // Each failed decryption shows one message naming the local path the decrypted file would have
    // had.
    EXPECT_EQ(c.Messages(),
              (QStringList{ConfirmSelected(), "Error: Decrypting Headers/_ 03121292_00123ABCDE.hdr",
                           "Error: Decrypting type1/D 03121293_0012377777.wav"}));
    EXPECT_EQ(c.dialogs.shown[1].icon, MsgIcon::Warning);
    // Only job 94 counts as downloaded.
    EXPECT_EQ(done.downloaded, QStringList{"N 03121294_0012300456.wav"});
    // Job 92 still has its N name, and job 93 is back under its N name with ".wa_"; only job 94
    // moved to D.
    EXPECT_EQ(ServerNames(),
              (QStringList{"D 03121294_0012377777.wav", "N 03121292_0012300456.wav",
                           "N 03121293_0012300456.wa_", "_ 03121292_00123ABCDE.hdr_"}));
    // The unreadable header is kept with its "_" and its encrypted bytes.
    EXPECT_EQ(Names("Headers"), QStringList{"_ 03121292_00123ABCDE.hdr_"});
    EXPECT_EQ(TempCwd::Read("Headers/_ 03121292_00123ABCDE.hdr_"), "not a multiple of the block");
    EXPECT_EQ(Names("type1"), QStringList{"D 03121294_0012377777.wav"});
    EXPECT_EQ(c.LocalCaptions(), QStringList{"D 03121294_0012377777.wav"});
    // The unlocked job's row reads "New" again, with smallIcon 1.
    const int back = c.RemoteRow("N 03121293_0012300456.wa_");
    ASSERT_GE(back, 0);
    EXPECT_EQ(c.state.remote.Row(back).Text(1), "New");
    EXPECT_EQ(c.state.remote.Row(back).smallIcon, 1);
    // Job 93's failure is logged under its locked name, "L ...77777.wa_", and its unlock under the
    // restored N name.
    const QByteArray log = LogText();
    for (const char* line : {"Error: Decrypting Headers/_ 03121292_00123ABCDE.hdr",
                             "*** Error:  Download Failed - N 03121292_0012300456.wav",
                             "*** Error:  Download Failed - L 03121293_0012377777.wa_",
                             "Unlocked on the server: type1/N 03121293_0012300456.wa_",
                             "Downloaded: type1/D 03121294_0012377777.wav"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.toStdString();
}

// Links in the data folder and odd names never lead a download outside it.
TEST_P(DownloadTest, NothingIsWrittenOutsideTheDataFolder) {
    // A folder outside the working folder holds the victim file. The links point into it from
    // "x.tmp", from a Documents file and from the Headers folder itself.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString victim = outside.path() + "/victim.txt";
    TempCwd::Write(victim, "precious");
    QDir().mkpath("Documents");
    ASSERT_TRUE(QFile::link(victim, "x.tmp"));
    ASSERT_TRUE(QFile::link(victim, "Documents/U 03121294_00123ABCDE Report.docx"));
    ASSERT_TRUE(QFile::link(outside.path(), "Headers"));  // a folder elsewhere
    Put("N 03121294_0012300456.wav", "voice 94");
    Put("U 03121294_00123ABCDE Report.docx", "document 94");
    Put("N 03121295_0012300456.wav", "voice 95");
    Put("_ 03121295_00123ABCDE.hdr", "header 95");
    Put("N 03121296_0012300456.wav", "voice 96");
    Put("N 03121297*0012300456.wav", "voice 97");  // a wildcard is no local name
    Client c(*server, kUser, GetParam().curl);
    ASSERT_TRUE(c.Connect());
    // An entry that no listing lets through, as if one had.
    c.state.RemoteAttachments().append({"_ 03121296_00123/../../escape.hdr", 1});
    c.Select({"N 03121294_0012300456.wav", "N 03121295_0012300456.wav", "N 03121296_0012300456.wav",
              "N 03121297*0012300456.wav"});
    WorkflowContext ctx = c.Context();

    DownloadSelectedFiles(ctx);

    // Only job 97 brings a message. Jobs 95 and 96 fail with log lines only.
    EXPECT_EQ(c.Messages(), (QStringList{ConfirmSelected(),
                                         "Could not lock N 03121297*0012300456.wav.  Please check "
                                         "connection and permissions."}));
    // The victim keeps its content, and the outside folder gets no new file.
    EXPECT_EQ(TempCwd::Read(victim), "precious");
    EXPECT_EQ(Names(outside.path()), QStringList{"victim.txt"});
    // The linked document is replaced by a regular file holding the server's content.
    EXPECT_FALSE(QFileInfo("Documents/U 03121294_00123ABCDE Report.docx").isSymLink());
    EXPECT_EQ(TempCwd::Read("Documents/U 03121294_00123ABCDE Report.docx"), "document 94");
    // The "x.tmp" link is neither followed nor left behind.
    EXPECT_FALSE(QFileInfo::exists("x.tmp") || QFileInfo("x.tmp").isSymLink());
    EXPECT_EQ(Names("type1"), QStringList{"D 03121294_0012377777.wav"});
    // Only job 94 is claimed. Jobs 95, 96 and 97 keep their N names, and the document stays on the
    // server.
    EXPECT_EQ(ServerNames(),
              (QStringList{"D 03121294_0012377777.wav", "N 03121295_0012300456.wav",
                           "N 03121296_0012300456.wav", "N 03121297*0012300456.wav",
                           "U 03121294_00123ABCDE Report.docx", "_ 03121295_00123ABCDE.hdr"}));
    const QByteArray log = LogText();
    EXPECT_TRUE(log.contains("*** Error:  Download Failed - N 03121295_0012300456.wav"));
    EXPECT_TRUE(log.contains("*** Error:  Download Failed - N 03121296_0012300456.wav"));
}

// Two clients, with IDs 77777 and 88888, both list and select the same job.
TEST_P(DownloadTest, TwoClientsRaceForOneJob) {
    Put("N~03121260_0012300456.wav", QByteArray(4000, 'v'));
    Put("_ 03121260_00123ABCDE.hdr", "header");
    Client first(*server, "77777", GetParam().curl);
    Client second(*server, "88888", GetParam().curl);
    ASSERT_TRUE(first.Connect());
    ASSERT_TRUE(second.Connect());
    first.Select({"N~03121260_0012300456.wav"});
    second.Select({"N~03121260_0012300456.wav"});
    WorkflowContext firstCtx = first.Context();
    WorkflowContext secondCtx = second.Context();
    // The first client takes the job while the second is being asked.
    second.dialogs.onMessage = [&](const QString& text) {
        if (text == ConfirmSelected()) DownloadSelectedFiles(firstCtx);
    };

    DownloadSelectedFiles(secondCtx);

    // The second client's claim fails with "Could not lock", under the caption "Telvanto".
    EXPECT_EQ(second.Messages(),
              (QStringList{ConfirmSelected(),
                           "Could not lock N~03121260_0012300456.wav.  Please check connection and "
                           "permissions."}));
    EXPECT_EQ(second.dialogs.shown.last().caption, "Telvanto");
    // The server shows only the first client's claim, and the header is untouched.
    EXPECT_EQ(ServerNames(),
              (QStringList{"D~03121260_0012377777.wav", "_ 03121260_00123ABCDE.hdr"}));
    // Both clients share one working folder, so type1 holds the first client's file, but only the
    // first client's local list shows it.
    EXPECT_EQ(Names("type1"), QStringList{"D~03121260_0012377777.wav"});
    EXPECT_EQ(first.LocalCaptions(), QStringList{"D~03121260_0012377777.wav"});
    EXPECT_TRUE(second.LocalCaptions().isEmpty());
    // The second client's list still has the job under its N~ name.
    EXPECT_GE(second.RemoteRow("N~03121260_0012300456.wav"), 0);
    EXPECT_TRUE(LogText().contains("*** Error:  Download Failed - N~03121260_0012300456.wav"));
}

// Only a server that can be lost mid-session: stopping vsftpd stops its
// listener, and the session it forked goes on serving.
class DownloadTestLostServer : public DownloadTest {};

TEST_P(DownloadTestLostServer, ServerLostInTheMiddleOfABatch) {
    // Each case names the big file whose transfer the server is lost during, the server names at
    // that moment, the documents expected afterwards and the expected error line.
    struct Case {
        const char* what;
        QString lostDuring;  // the file name shown when the server goes
        QStringList serverAtLoss;
        QStringList documents;
        QString errorLine;
    };
    // The snapshots show the order within a job. While its document transfers, the voice file
    // still has its N name. While the voice file transfers, it is locked as L and the document is
    // already in Documents.
    const QList<Case> cases = {
        {"during a voice file",
         "File Name:  N 03121271_0012377777.wav",
         {"D 03121270_0012377777.wav", "L 03121271_0012377777.wav", "N 03121272_0012300456.wav",
          "U 03121271_00123ABCDE big.docx"},
         {"U 03121271_00123ABCDE big.docx"},
         "*** Error:  Download Failed - L 03121271_0012377777.wav"},
        {"during another file of the job",
         "File Name:  U 03121271_00123ABCDE big.docx",
         {"D 03121270_0012377777.wav", "N 03121271_0012300456.wav", "N 03121272_0012300456.wav",
          "U 03121271_00123ABCDE big.docx"},
         {},
         "*** Error:  Download Failed - N 03121271_0012300456.wav"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The previous case left the server stopped.
        if (!server) Restart();
        QDir("type1").removeRecursively();
        QDir("Documents").removeRecursively();
        QFile::remove("log.txt");
        Put("N 03121270_0012300456.wav", QByteArray(3000, '1'));
        // 16 << 20 bytes is 16 MiB, the size MidTransfer waits for, so only the two big files can
        // trigger the loss.
        Put("N 03121271_0012300456.wav", QByteArray(16 << 20, '2'));
        Put("U 03121271_00123ABCDE big.docx", QByteArray(16 << 20, 'd'));
        Put("N 03121272_0012300456.wav", QByteArray(3000, '3'));
        Client c(*server, kUser, GetParam().curl);
        ASSERT_TRUE(c.Connect());
        c.Select({"N 03121270_0012300456.wav", "N 03121271_0012300456.wav",
                  "N 03121272_0012300456.wav"});
        WorkflowContext ctx = c.Context();
        QStringList serverAtLoss;
        // On each event pump, once the named big file is between its first and last byte, this
        // snapshots the server folder and stops the server. Resetting the pointer makes it run
        // only once.
        c.main.onProcessEvents = [&] {
            if (!server || !MidTransfer(c, k.lostDuring)) return;
            serverAtLoss = ServerNames();
            server.reset();
        };

        DownloadSelectedFiles(ctx);

        // A null server shows that the hook fired.
        ASSERT_EQ(server, nullptr) << "the big file never showed progress";
        EXPECT_EQ(serverAtLoss, k.serverAtLoss);
        // Only job 70, fetched before the loss, is stored locally.
        EXPECT_EQ(Names("type1"), QStringList{"D 03121270_0012377777.wav"});
        EXPECT_EQ(c.LocalCaptions(), QStringList{"D 03121270_0012377777.wav"});
        EXPECT_EQ(Names("Documents"), k.documents);
        // Names lists only files, so type1 and Documents don't count. The log must be the only
        // file left in the working folder.
        EXPECT_EQ(Names("."), (QStringList{"log.txt"}));  // no temporary file left
        const QByteArray log = LogText();
        EXPECT_TRUE(log.contains(k.errorLine.toUtf8())) << log.toStdString();
        // The batch ends with the connection: the last job is not tried.
        EXPECT_FALSE(log.contains("03121272")) << log.toStdString();
        // Losing the server brings no message.
        EXPECT_EQ(c.Messages(), QStringList{ConfirmSelected()});
        EXPECT_FALSE(c.progress.visible);
    }
}

TEST_P(DownloadTest, CancelEndsTheBatch) {
    // Each case names the file on show when Cancel is pressed, the server names afterwards, the
    // documents kept and the expected error line.
    struct Case {
        const char* what;
        QString cancelDuring;  // the file name shown when Cancel is pressed
        QStringList server;    // afterwards
        QStringList documents;
        QString errorLine;
    };
    const QList<Case> cases = {
        {"during a voice file",
         "File Name:  N 03121280_0012377777.wav",
         {"L 03121280_0012377777.wav", "N 03121281_0012300456.wav",
          "U 03121280_00123ABCDE big.docx"},
         {"U 03121280_00123ABCDE big.docx"},
         "*** Error:  Download Failed - L 03121280_0012377777.wav"},
        {"during another file of the job",
         "File Name:  U 03121280_00123ABCDE big.docx",
         {"N 03121280_0012300456.wav", "N 03121281_0012300456.wav",
          "U 03121280_00123ABCDE big.docx"},
         {},
         "*** Error:  Download Failed - N 03121280_0012300456.wav"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const QString& n : Names(serverDir)) QFile::remove(serverDir + "/" + n);
        QFile::remove("log.txt");
        QDir("Documents").removeRecursively();
        // Two big files for job 80, so MidTransfer can match either one, and a small job 81 after
        // it that Cancel must keep from starting.
        Put("N 03121280_0012300456.wav", QByteArray(16 << 20, 'v'));
        Put("U 03121280_00123ABCDE big.docx", QByteArray(16 << 20, 'd'));
        Put("N 03121281_0012300456.wav", "next job");
        Client c(*server, kUser, GetParam().curl);
        ASSERT_TRUE(c.Connect());
        c.Select({"N 03121280_0012300456.wav", "N 03121281_0012300456.wav"});
        WorkflowContext ctx = c.Context();
        // "pressed" keeps this to one press and proves afterwards that the press happened.
        bool pressed = false;
        c.main.onProcessEvents = [&] {
            if (pressed || !MidTransfer(c, k.cancelDuring)) return;
            pressed = true;  // what the dialog's Cancel does
            c.progress.cancelRequested = true;
            c.state.Transfer().FtpInterrupt();
        };

        DownloadSelectedFiles(ctx);

        EXPECT_TRUE(pressed);
        // Cancel during the voice file leaves job 80 under its L name with its document kept
        // locally. Cancel during the document leaves its N name and no document. Job 81 keeps its
        // N name in both cases.
        EXPECT_EQ(ServerNames(), k.server);
        EXPECT_TRUE(Names("type1").isEmpty());
        EXPECT_EQ(Names("Documents"), k.documents);
        EXPECT_TRUE(c.LocalCaptions().isEmpty());
        // The cancel request is cleared by the time the batch returns.
        EXPECT_FALSE(c.progress.cancelRequested);
        EXPECT_FALSE(c.progress.visible);
        EXPECT_TRUE(LogText().contains(k.errorLine.toUtf8())) << LogText().toStdString();
        c.state.Transfer().FtpLogoff();
    }
}

// Runs every DownloadTest once for each server and engine pair, named by EngineCaseName.
INSTANTIATE_TEST_SUITE_P(Servers, DownloadTest, ::testing::ValuesIn(test::EveryServerAndEngine()),
                         [](const auto& testInfo) { return test::EngineCaseName(testInfo.param); });
// The lost-server test runs only against the pairs listed as losable.
INSTANTIATE_TEST_SUITE_P(Servers, DownloadTestLostServer,
                         ::testing::ValuesIn(test::LosableServersAndEngines()),
                         [](const auto& testInfo) { return test::EngineCaseName(testInfo.param); });

// Turns a claimed server name into its local name: the status letter becomes D, or R for Q. A
// trailing "_" is dropped where the extension maps: ".wa_" becomes ".wav", and ".ai_" and ".wm_"
// take the rules' AddlExt1 and AddlExt2. Any other extension is kept as it is, "_" included.
TEST(DownloadedLocalName, MapsTheClaimedNameToTheLocalOne) {
    const JobRules rules;  // AddlExt1 ".aif", AddlExt2 ".wma"
    const struct {
        const char* claimed;
        const char* local;
    } cases[] = {
        {"N~03121234_0012377777.wav", "D~03121234_0012377777.wav"},
        {"S~03121234_0012377777.wav", "D~03121234_0012377777.wav"},
        {"Q 03121234_0012311111.wav", "R 03121234_0012311111.wav"},
        {"N 03121234_0012377777.ds2_", "D 03121234_0012377777.ds2"},
        {"N 03121234_0012377777.wa_", "D 03121234_0012377777.wav"},
        {"N 03121234_0012377777.m4a_", "D 03121234_0012377777.m4a"},
        {"N 03121234_0012377777.ai_", "D 03121234_0012377777.aif"},
        {"N 03121234_0012377777.wm_", "D 03121234_0012377777.wma"},
        {"N 03121234_0012377777.xyz_", "D 03121234_0012377777.xyz_"},  // no mapping: kept
        {"N 03121234_0012377777.s2_", "D 03121234_0012377777.s2_"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(DownloadedLocalName(k.claimed, rules), k.local) << k.claimed;
}

}  // namespace
}  // namespace telvanto
