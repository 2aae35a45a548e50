// Uploading jobs against real servers: the whole way from download to upload
// with encryption off and on, the checks and messages of a batch, the copies
// a new file supersedes on the server, renames that would overwrite, and
// batches that are cancelled or lose their server. (Replies no real server
// gives are in upload_scripted_test.cpp.)
#include "workflow/upload.h"

#include "app/job_crypto.h"
#include "crypto/rijndael.h"
#include "jobs/job_file_name.h"
#include "jobs/job_sort.h"
#include "jobs/local_jobs.h"
#include "support/fakes.h"
#include "support/ftp_servers.h"
#include "support/qt_printing.h"
#include "support/test_certs.h"
#include "workflow/connect.h"
#include "workflow/download.h"
#include "workflow/status_sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace telvanto {
namespace {

using namespace test;

// This transcriptionist ID is the TransID of every Client, and it is the trailing digits of the
// job names the client owns, for example "0012377777".
constexpr char kUser[] = "77777";
const QString kConfirmSelected =
    QStringLiteral("Do you wish to upload attachments for the selected file(s)?");
const QString kConfirmAll = QStringLiteral("Do you wish to upload all new attachments?");

// Lists only files, hidden and system ones included, and sorts them so comparisons do not depend
// on directory order. A missing folder yields an empty list.
QStringList Names(const QString& dir) {
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::System | QDir::Hidden);
    names.sort();
    return names;
}

// A file the server's own user may overwrite, as the clients' uploads are.
void PutFile(const QString& path, const QByteArray& data) {
    // The owner and others may read and write the file; the group gets no rights.
    TempCwd::Write(path, data);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadOther | QFileDevice::WriteOther);
}

// A folder the server may run as another user in: renames, deletes and
// uploads need to write it.
bool OpenFolder(const QString& dir) {
    QDir().mkpath(dir);
    // The result is that of setPermissions alone. A folder that mkpath failed to create shows up
    // as false here, because setting permissions on a missing path fails.
    return QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther);
}

// One transcriptionist's program over fakes; Connect runs the real connect
// sequence (no permissions file: the job-type setting decides the folders)
// with the real SyncAndSummarize at its end.
struct Client {
    // The curl flag goes into the WinInet setting, which chooses the transfer engine. The user
    // type holds the job types whose type folders a connection uses.
    Client(const FtpServer& server, bool curl, const QString& userType = QStringLiteral("1")) {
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
        s.TransID = kUser;
        s.InitDir = QString::fromStdString(server.RemoteDir());
        s.UserType = userType;
        // The fixed-width user records give the names shown for IDs 77777 and 00456. An uploaded
        // server row's user column reads "Tess Typist" from here.
        state.users.SetRecords({"77777Tess Typist              01000000000000N",
                                "00456Dr. Alice Morgan         01000000000000N"});
        // The connect sequence ends in the real SyncAndSummarize, so remote rows, statuses and
        // renames come from the real synchronisation.
        state.connect.syncAndSummarize = [](WorkflowContext& ctx) { SyncAndSummarize(ctx); };
    }
    WorkflowContext Context() { return {state, main, busy, progress, dialogs, shell}; }
    bool Connect() {
        WorkflowContext ctx = Context();
        return SetConnection(ctx, state.connect, true) == ConnectOutcome::Connected;
    }
    void Disconnect() {
        WorkflowContext ctx = Context();
        SetConnection(ctx, state.connect, false);
    }
    // The local list from the type folders, in name order (a batch runs top to bottom).
    void LoadLocal() {
        const JobRules rules = state.Rules();
        LoadLocalJobs({state.local, rules, state.users, 9, main, busy, QDateTime()});
        SortJobList(state.local, true, 0);
    }
    // Clears the selection first, so only the named rows end up selected. The ASSERT returns from
    // Select only, not from the calling test, which continues after a name that is not found.
    static void Select(JobListModel& list, const QStringList& names) {
        list.ClearSelection();
        for (const QString& n : names) {
            const int i = list.FindCaption(n);
            ASSERT_GE(i, 0) << n.toStdString();
            list.SetSelected(i, true);
        }
    }
    // Sorted, so a check does not depend on the order of the job list.
    QStringList LocalCaptions() const {
        QStringList out;
        for (const JobRow& r : state.local.Rows()) out.append(r.caption);
        out.sort();
        return out;
    }
    QStringList Messages() const {
        QStringList out;
        for (const auto& m : dialogs.shown) out.append(m.text);
        return out;
    }
    // Decrypts into decrypted.bin in the working folder, returns its bytes and removes the file. A
    // failure returns a marker text, so the comparison fails instead of matching.
    QByteArray Decrypted(const QString& path) {
        TRijndael rijndael;
        JobFileCipher cipher(rijndael, state.settings, state.Log(), dialogs, main);
        if (!cipher.DecryptJobFile(path, QStringLiteral("decrypted.bin"))) return "(undecryptable)";
        const QByteArray out = TempCwd::Read(QStringLiteral("decrypted.bin"));
        QFile::remove(QStringLiteral("decrypted.bin"));
        return out;
    }

    FakeMainView main;
    FakeBusyView busy;
    FakeProgressView progress;
    FakeDialogs dialogs;
    FakeShell shell;
    AppState state;
};

// True while the big file the progress dialog names is between its first and
// last byte.
bool MidTransfer(Client& c, const QString& fileName) {
    // Tied to the big test document: the transfer size must be 16 << 20 = 16,777,216 bytes and the
    // last percent strictly between 0 and 100. The caller can then act while that file's bytes are
    // moving, not before or after.
    return !c.progress.fileNames.isEmpty() && c.progress.fileNames.last() == fileName &&
           c.state.Transfer().TransferSize() == (16 << 20) && !c.main.percents.isEmpty() &&
           c.main.percents.last() > 0 && c.main.percents.last() < 100;
}

QByteArray LogText() {
    return TempCwd::Read(QStringLiteral("log.txt"));
}

// The server, and the engine the client speaks to it with (the WinInet setting).
using test::EngineCase;

class UploadTest : public ::testing::TestWithParam<EngineCase> {
protected:
    void SetUp() override {
        std::string why;
        // A server that cannot be started is reported, with its reason, through TELVANTO_MISSING.
        if (!Start(&why)) TELVANTO_MISSING(why);
    }
    // Mid-test the server must come back, so a failed start is a fatal assertion here.
    void Restart() {
        std::string why;
        ASSERT_TRUE(Start(&why)) << why;
    }
    // Both type1 and type7 are opened, because some cases upload into type7. Start also sets root
    // anew, which matters after Restart.
    bool Start(std::string* why) {
        FtpServer::Options o;
        o.kind = GetParam().kind;
        server = FtpServer::Start(o, why);
        if (!server) return false;
        root = QString::fromStdString(server->LocalDir());
        return OpenFolder(Folder(1)) && OpenFolder(Folder(7));
    }
    QString Folder(int type) const { return root + QStringLiteral("/type%1").arg(type); }
    void Put(const QString& name, const QByteArray& data, int type = 1) {
        PutFile(Folder(type) + u'/' + name, data);
    }
    QStringList ServerNames(int type = 1) const { return Names(Folder(type)); }
    QByteArray ServerFile(const QString& name, int type = 1) const {
        return TempCwd::Read(Folder(type) + u'/' + name);
    }
    // Removes files only, leaving both folders and their permissions in place.
    void ClearServer() {
        for (int type : {1, 7})
            for (const QString& n : Names(Folder(type))) QFile::remove(Folder(type) + u'/' + n);
    }
    // Local type folders, Headers, Documents and the log all go, so each case starts empty and log
    // checks see only that case.
    static void ClearLocal() {
        for (const char* dir : {"type1", "type7", "Headers", "Documents"})
            QDir(dir).removeRecursively();
        QFile::remove(QStringLiteral("log.txt"));
    }

    TempCwd cwd;
    std::unique_ptr<FtpServer> server;
    QString root;
};

// Download a job, write its document, upload it: the names on the server and
// here afterwards, then once more with encryption off.
TEST_P(UploadTest, FromDownloadToUploadAndBack) {
    // The server's N voice file is the doctor's (00456). Downloading it renames it on the server
    // to the D name under this transcriptionist's ID.
    const QString serverVoice = "N 03121234_0012300456.wav";
    const QString downloaded = "D 03121234_0012377777.wav";
    const QString header = "_ 03121234_00123ABCDE.hdr";
    const QString merge = "N 03121234_0012300456_wav.txt";
    const QByteArray voice(3000, 'v');
    const QByteArray headerText = "\"Account\"\r\n\"General\"\r\n";
    const QByteArray report = "the report";
    struct Case {
        const char* what;
        QChar mark;  // what the new document made of the job: "A", or "M" for QA
        bool encrypt;
        bool voiceLost;  // the server lost the voice file before the upload
        QString document;
        QStringList server;       // after the upload
        QStringList serverAgain;  // after uploading again with encryption off
        QString local;            // the job's voice file afterwards
        QString status;           // the server row's Status
    };
    // After upload the A mark becomes U and the M mark (for QA) becomes Q. The documents carry a U
    // or P flag to match.
    const QString u = "U 03121234_0012377777.wav";
    const QString q = "Q 03121234_0012377777.wav";
    const QString uDoc = "U 03121234_0012377777 Report.docx";
    const QString pDoc = "P 03121234_0012377777 Report.docx";
    const QList<Case> cases = {
        {"a new job",
         u'A',
         false,
         false,
         uDoc,
         {uDoc, u, header},
         {uDoc, u, header},
         u,
         "Uploaded"},
        {"a new job, encrypted",
         u'A',
         true,
         false,
         uDoc,
         {uDoc + "_", u, header + "_"},
         {uDoc, u, header},
         u,
         "Uploaded"},
        {"a job marked for QA",
         u'M',
         false,
         false,
         pDoc,
         {pDoc, q, header},
         {pDoc, q, header},
         q,
         "Sent for QA"},
        {"a job marked for QA, encrypted",
         u'M',
         true,
         false,
         pDoc,
         {pDoc + "_", q, header + "_"},
         {pDoc, q, header},
         q,
         "Sent for QA"},
        {"the server lost the voice file",
         u'A',
         false,
         true,
         uDoc,
         {uDoc, u, header},
         {uDoc, u, header},
         u,
         "Uploaded"},
        {"the server lost the voice file, encrypted",
         u'A',
         true,
         true,
         uDoc,
         {uDoc + "_", "U 03121234_0012377777.wa_", header + "_"},
         {uDoc, "U 03121234_0012377777.wa_", header},
         u,
         "Uploaded"},
    };
    // Each case rebuilds both the server folders and the local folders, and uses a new Client.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ClearServer();
        ClearLocal();
        Put(serverVoice, voice);
        Put(header, headerText);
        Put(merge, "what the recogniser heard");
        Client c(*server, GetParam().curl);
        ASSERT_TRUE(c.Connect());
        WorkflowContext ctx = c.Context();

        Client::Select(c.state.remote, {serverVoice});
        DownloadSelectedFiles(ctx);
        // After the download the header and merge text stay on the server. Locally the list shows
        // only the voice file, and the merge text sits in Documents.
        ASSERT_EQ(ServerNames(), (QStringList{downloaded, merge, header}));
        ASSERT_EQ(c.LocalCaptions(), QStringList{downloaded});
        ASSERT_EQ(Names("Documents"), QStringList{merge});
        // The new document, and the flag it gives the job.
        PutFile("Documents/" + k.document, report);
        ASSERT_TRUE(ChangeLocalFlag(ctx, c.state.local.FindCaption(downloaded), k.mark));
        // The D copy is removed on the server and the client reconnects, so the remote list no
        // longer has the voice. The upload must then send the voice file itself, which the log
        // check at 697 relies on.
        if (k.voiceLost) {
            QFile::remove(Folder(1) + u'/' + downloaded);
            c.Disconnect();
            ASSERT_TRUE(c.Connect());
        }
        c.dialogs.shown.clear();

        // Encryption is read when the upload runs, so it can change between two uploads in the
        // same session.
        c.state.settings.EncryptFiles = k.encrypt;
        UploadAllFiles(ctx);

        // Only the confirmation question appears; a batch that succeeds shows no result message.
        EXPECT_EQ(c.Messages(), QStringList{kConfirmAll});
        EXPECT_EQ(ServerNames(), k.server);
        EXPECT_EQ(Names("type1"), QStringList{k.local});
        EXPECT_EQ(c.LocalCaptions(), QStringList{k.local});
        EXPECT_EQ(Names("Headers"), QStringList{header});
        EXPECT_EQ(Names("Documents"), QStringList{k.document});  // the merge text went too
        // What the server holds is what was written here, encrypted or not.
        for (const QString& name : k.server) {
            // Expected content is chosen by name: a leading '_' means the header, "Report" means
            // the document, and anything else is the voice. Encrypted names, which end in '_', are
            // decrypted before comparing.
            const QByteArray expected = name.startsWith(u'_')     ? headerText
                                        : name.contains("Report") ? report
                                                                  : voice;
            EXPECT_EQ(name.endsWith(u'_') ? c.Decrypted(Folder(1) + u'/' + name) : ServerFile(name),
                      expected)
                << name.toStdString();
        }
        // k.server is in sorted order. The document sorts first, because a space comes before '.'.
        // The voice comes next, and the '_' header comes last, so index 1 is the voice.
        const QString serverVoiceNow = k.server[1];
        const int row = c.state.remote.FindCaption(serverVoiceNow);
        ASSERT_GE(row, 0);
        // In the remote row, column 1 holds the status and column 5 the user name.
        EXPECT_EQ(c.state.remote.Row(row).Text(1), k.status);
        EXPECT_EQ(c.state.remote.Row(row).Text(5), "Tess Typist");
        const QByteArray log = LogText();
        EXPECT_TRUE(log.contains(("Uploaded: Headers/" + k.server[2]).toUtf8()))
            << log.toStdString();
        EXPECT_TRUE(log.contains(("Uploaded: Documents/" + k.server[0]).toUtf8()));
        EXPECT_EQ(log.contains(("Uploaded: type1/" + serverVoiceNow).toUtf8()), k.voiceLost);
        EXPECT_FALSE(log.contains("*** Error")) << log.toStdString();
        // The progress dialog named each file as the server knows it.
        QStringList shown =
            c.progress.fileNames.mid(c.progress.fileNames.size() - (k.voiceLost ? 3 : 2));
        EXPECT_EQ(shown.first(), "FileName:  " + k.server[2]);
        EXPECT_EQ(shown.last(), "FileName:  " + k.server[k.voiceLost ? 1 : 0]);
        EXPECT_EQ(c.progress.fileCounts.last(), "Transferring File:  1 of 1");
        // Encryption adds 6 bytes to the 10-byte report, so the label reads "0 of 16" when
        // encrypted and "0 of 10" when plain.
        EXPECT_TRUE(c.progress.labels.contains(
            QStringLiteral("Bytes Transferred:  0 of %1").arg(report.size() + (k.encrypt ? 6 : 0))))
            << c.progress.labels.join('|').toStdString();
        EXPECT_FALSE(c.progress.visible);
        EXPECT_FALSE(QFileInfo::exists("x.tmp"));

        // Once more with encryption off: the plain copies replace the
        // encrypted ones, which go.
        c.dialogs.shown.clear();
        // No voice file is sent the second time. In the lost-voice encrypted case the .wa_ voice
        // copy therefore stays, while the plain header and document replace and delete their
        // encrypted twins.
        c.state.settings.EncryptFiles = false;
        Client::Select(c.state.local, {k.local});
        UploadSelectedFiles(ctx);
        EXPECT_EQ(c.Messages(), QStringList{kConfirmSelected});
        EXPECT_EQ(ServerNames(), k.serverAgain);
        EXPECT_EQ(ServerFile(k.document), report);
        EXPECT_EQ(c.LocalCaptions(), QStringList{k.local});
        c.Disconnect();
    }
}

// The checks of a batch, with their exact texts, and what each leaves behind.
TEST_P(UploadTest, ChecksAndMessages) {
    // The job names differ only in their 0312123x number; every one belongs to kUser.
    const QString nothing = "A 03121238_0012377777.wav";  // no header, no document
    const QString type7 = "A 03121239_0012377777.wav";    // the server has no voice file of it
    const QString job = "A 03121240_0012377777.wav";
    const QString signedJob = "E 03121241_0012377777.wav";
    const QString pipe = "Documents/U 03121238_0012377777 Pipe.doc";
    const QStringList server1 = {nothing, job, signedJob};
    const QStringList local = {nothing, type7, job, signedJob};
    const QStringList server1Done = {nothing, signedJob, "U 03121240_0012377777 Note.doc",
                                     "U 03121240_0012377777.wav"};
    const QStringList server7Done = {"U 03121239_0012377777 Note.doc", "U 03121239_0012377777.wav"};
    const QStringList localDone = {nothing, signedJob, "U 03121239_0012377777.wav",
                                   "U 03121240_0012377777.wav"};
    // With one job type set, a local folder that was not connected is refused outright. With
    // several types set, the user is asked instead, and a Yes uploads there.
    const QString notConnectedTo7 =
        "File \"A 03121239_0012377777.wav\" was downloaded into folder \"type7\".  You are not "
        "connected to this folder on the FTP site.  You must connect to \"type7\" on the FTP site "
        "in order to upload this file.";
    const QString askFor7 =
        "File \"A 03121239_0012377777.wav\" was downloaded into folder \"type7\".  A matching "
        "voice file was not found in the FTP folders to which you are connected.  Do you wish to "
        "upload this voice file and attachments to folder \"type7\" on the FTP site?";
    struct Case {
        const char* what;
        QString userType;
        bool connect;
        bool all;  // "Upload All New Attachments"
        QStringList selected;
        std::deque<MsgAnswer> answers;
        bool progressUp = false;
        bool fifo = false;  // a document of the first job that is no file
        bool encrypt = false;
        QStringList messages = {};
        QString caption = {};  // of the last message
        MsgIcon icon = MsgIcon::None;
        QStringList server1After = {};
        QStringList server7After = {};
        QStringList localAfter = {};
    };
    // Among the cases, "7,1" lists type7 first, so its folder counts as connected and the type7
    // job uploads without a question. In the fifo cases the "nothing" job's pipe document fails
    // while the other selected job still completes.
    const QList<Case> cases = {
        {"not connected",
         "1",
         false,
         false,
         {job},
         {},
         false,
         false,
         false,
         {"You must be connected to the FTP site to perform this function."},
         "Telvanto Transcriptionist",
         MsgIcon::Information,
         server1,
         {},
         local},
        {"the question answered No",
         "1",
         true,
         false,
         {job},
         {MsgAnswer::No},
         false,
         false,
         false,
         {kConfirmSelected},
         "Upload Files",
         MsgIcon::Question,
         server1,
         {},
         local},
        {"a signed job among the selected",
         "1",
         true,
         false,
         {job, signedJob},
         {},
         false,
         false,
         false,
         {kConfirmSelected,
          "The selected files include jobs that have already been completed and digitally "
          "signed.  These files cannot be uploaded."},
         "Upload Files",
         MsgIcon::Warning,
         server1,
         {},
         local},
        {"a folder not listed, one job type set",
         "2",
         true,
         false,
         {type7, job},
         {},
         false,
         false,
         false,
         {kConfirmSelected, notConnectedTo7},
         "Upload Files",
         MsgIcon::Warning,
         server1,
         {},
         local},
        {"a folder not listed, several job types set, answered No",
         "1,2",
         true,
         false,
         {type7, job},
         {MsgAnswer::Yes, MsgAnswer::No},
         false,
         false,
         false,
         {kConfirmSelected, askFor7},
         "Upload Files",
         MsgIcon::Warning,
         server1,
         {},
         local},
        {"a folder not listed, answered Yes",
         "1,2",
         true,
         false,
         {type7, job},
         {MsgAnswer::Yes, MsgAnswer::Yes},
         false,
         false,
         false,
         {kConfirmSelected, askFor7},
         "Upload Files",
         MsgIcon::Warning,
         server1Done,
         server7Done,
         localDone},
        {"a job with nothing to send",
         "1",
         true,
         false,
         {nothing},
         {},
         false,
         false,
         false,
         {kConfirmSelected},
         "Upload Files",
         MsgIcon::Question,
         server1,
         {},
         local},
        {"a batch is running",
         "1",
         true,
         false,
         {job},
         {},
         true,
         false,
         false,
         {},
         {},
         MsgIcon::None,
         server1,
         {},
         local},
        {"upload all answered No",
         "1",
         true,
         true,
         {},
         {MsgAnswer::No},
         false,
         false,
         false,
         {kConfirmAll},
         "Upload Files",
         MsgIcon::Question,
         server1,
         {},
         local},
        {"upload all, the first job type's folder counts as connected",
         "7,1",
         true,
         true,
         {},
         {},
         false,
         false,
         false,
         {kConfirmAll},
         "Upload Files",
         MsgIcon::Question,
         server1Done,
         server7Done,
         localDone},
        {"a document that is no file",
         "1",
         true,
         false,
         {nothing, job},
         {},
         false,
         true,
         false,
         {kConfirmSelected, "Copy failed " + pipe},
         "Telvanto",
         MsgIcon::Information,
         {nothing, signedJob, "U 03121240_0012377777 Note.doc", "U 03121240_0012377777.wav"},
         {},
         {nothing, type7, signedJob, "U 03121240_0012377777.wav"}},
        {"a document that is no file, encrypted",
         "1",
         true,
         false,
         {nothing, job},
         {},
         false,
         true,
         true,
         {kConfirmSelected, "Error: Encrypting " + pipe},
         "Telvanto",
         MsgIcon::Warning,
         {nothing, signedJob, "U 03121240_0012377777 Note.doc_", "U 03121240_0012377777.wav"},
         {},
         {nothing, type7, signedJob, "U 03121240_0012377777.wav"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ClearServer();
        ClearLocal();
        // The server's type1 folder holds the nothing, job and signed voices. The type7 job exists
        // only locally, with its note document.
        for (const QString& n : server1) Put(n, "voice");
        TempCwd::Write("type1/" + nothing, "voice");
        TempCwd::Write("type7/" + type7, "voice 39");
        TempCwd::Write("Documents/U 03121239_0012377777 Note.doc", "note 39");
        TempCwd::Write("type1/" + job, "voice 40");
        TempCwd::Write("Documents/U 03121240_0012377777 Note.doc", "note 40");
        TempCwd::Write("type1/" + signedJob, "voice 41");
        // Documents already exists from the writes above, so the named pipe can be made there. It
        // is named as a document of the "nothing" job, so copying or encrypting it fails.
        if (k.fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        }
        Client c(*server, GetParam().curl, k.userType);
        c.state.settings.EncryptFiles = k.encrypt;
        if (k.connect) {
            ASSERT_TRUE(c.Connect());
        }
        // Messages shown while connecting are dropped so that only the upload's messages are
        // compared.
        c.dialogs.shown.clear();
        c.LoadLocal();
        Client::Select(c.state.local, k.selected);
        c.dialogs.answers = k.answers;
        // A visible progress dialog stands for a batch already running. The upload then only
        // raises the dialog, once, and shows nothing else.
        c.progress.visible = k.progressUp;
        WorkflowContext ctx = c.Context();

        if (k.all)
            UploadAllFiles(ctx);
        else
            UploadSelectedFiles(ctx);

        EXPECT_EQ(c.Messages(), k.messages);
        if (!k.messages.isEmpty()) {
            EXPECT_EQ(c.dialogs.shown.last().caption, k.caption);
            EXPECT_EQ(c.dialogs.shown.last().icon, k.icon);
        }
        EXPECT_EQ(c.progress.raises, k.progressUp ? 1 : 0);
        EXPECT_EQ(ServerNames(1), k.server1After);
        EXPECT_EQ(ServerNames(7), k.server7After);
        EXPECT_EQ(c.LocalCaptions(), k.localAfter);
        // The files on disk must agree with the list's captions, so a rename in the list is also a
        // rename on disk.
        QStringList onDisk = Names("type1") + Names("type7");
        onDisk.sort();
        EXPECT_EQ(onDisk, k.localAfter);
        // When the type7 job went up, its server row shows folder "type7" in column 3 and
        // "Uploaded" in column 1. Column 7 shows the 8-byte voice as "0KB".
        if (k.server7After.contains("U 03121239_0012377777.wav")) {
            EXPECT_EQ(ServerFile("U 03121239_0012377777.wav", 7), "voice 39");
            EXPECT_TRUE(LogText().contains("Uploaded: type7/U 03121239_0012377777.wav"));
            const int row = c.state.remote.FindCaption("U 03121239_0012377777.wav");
            ASSERT_GE(row, 0);
            EXPECT_EQ(c.state.remote.Row(row).Text(3), "type7");
            EXPECT_EQ(c.state.remote.Row(row).Text(1), "Uploaded");
            EXPECT_EQ(c.state.remote.Row(row).Text(7), "0KB");
        }
        // The failed job is logged by name. The pipe is left where it was.
        if (k.fifo) {
            const QByteArray log = LogText();
            EXPECT_TRUE(log.contains("*** Error:  Upload Failed - " + nothing.toUtf8()))
                << log.toStdString();
            const QByteArray line =
                k.encrypt ? "Error: Encrypting " : "Error uploading: Copy failed ";
            EXPECT_TRUE(log.contains(line + pipe.toUtf8())) << log.toStdString();
            EXPECT_TRUE(QFileInfo::exists(pipe));
        }
        // The progress dialog is never left visible unless the case itself made it visible.
        EXPECT_FALSE(c.progress.visible && !k.progressUp);
        c.Disconnect();
    }
}

// A confirmed header or document deletes on the server what it supersedes:
// its plain or encrypted twin, the same document under an older flag, and
// the merge text (here too). Other files stay.
TEST_P(UploadTest, SupersededCopiesGo) {
    // The server holds the job's encrypted header and report, the report under another ID's P
    // flag, a Letter under an older U flag, the merge text, a .docx of the same name, and another
    // job's report.
    Put("A 03121250_0012377777.wav", "voice");
    Put("_ 03121250_00123ABCDE.hdr_", "encrypted header");
    Put("U 03121250_0012377777 Report.doc_", "encrypted report");
    Put("P 03121250_0012311111 Report.doc", "report before QA");
    Put("U 03121250_0012377777 Letter.doc", "letter, older flag");
    Put("N 03121250_0012300456_wav.txt", "merge text");
    Put("U 03121250_0012377777 Report.docx", "another document");
    Put("U 03121251_0012377777 Report.doc_", "another job's");
    TempCwd::Write("type1/A 03121250_0012377777.wav", "voice");
    TempCwd::Write("Headers/_ 03121250_00123ABCDE.hdr", "header");
    TempCwd::Write("Documents/U 03121250_0012377777 Report.doc", "report");
    TempCwd::Write("Documents/S 03121250_0012377777 Letter.doc", "letter");
    TempCwd::Write("Documents/N 03121250_0012300456_wav.txt", "merge text");
    Client c(*server, GetParam().curl);
    ASSERT_TRUE(c.Connect());
    c.LoadLocal();
    Client::Select(c.state.local, {"A 03121250_0012377777.wav"});
    WorkflowContext ctx = c.Context();

    UploadSelectedFiles(ctx);

    // Gone are the encrypted header and report, the P report, the U Letter (superseded by the S
    // Letter) and the merge text. The .docx and the other job's file remain.
    EXPECT_EQ(ServerNames(),
              (QStringList{"S 03121250_0012377777 Letter.doc", "U 03121250_0012377777 Report.doc",
                           "U 03121250_0012377777 Report.docx", "U 03121250_0012377777.wav",
                           "U 03121251_0012377777 Report.doc_", "_ 03121250_00123ABCDE.hdr"}));
    EXPECT_EQ(ServerFile("U 03121250_0012377777 Report.doc"), "report");
    EXPECT_EQ(Names("Documents"), (QStringList{"S 03121250_0012377777 Letter.doc",
                                               "U 03121250_0012377777 Report.doc"}));
    EXPECT_EQ(c.LocalCaptions(), QStringList{"U 03121250_0012377777.wav"});
    // The attachment list knows the server's files as they are now.
    QStringList listed;
    // Every attachment entry is filed under job type 1. Its names are exactly the server's files
    // other than the voice.
    for (const RemoteAttachmentEntry& e : c.state.RemoteAttachments()) {
        EXPECT_EQ(e.jobType, 1);
        listed.append(e.name);
    }
    listed.sort();
    QStringList attachments = ServerNames();
    attachments.removeAll("U 03121250_0012377777.wav");
    EXPECT_EQ(listed, attachments);
    const QByteArray log = LogText();
    for (const char* line : {"Uploaded: Headers/_ 03121250_00123ABCDE.hdr",
                             "Uploaded: Documents/U 03121250_0012377777 Report.doc",
                             "Uploaded: Documents/S 03121250_0012377777 Letter.doc"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.toStdString();
}

// Neither the local status change nor the server's rename in the closing
// synchronisation ever replaces a file that is there.
TEST_P(UploadTest, RenamesNeverOverwrite) {
    // Locally, the uploaded name is taken by a file the list does not show.
    TempCwd::Write("type1/A 03121280_0012377777.wav", "mine");
    // Job 80's server voice keeps the A name, since its local status change failed; its note is
    // still uploaded.
    TempCwd::Write("Documents/U 03121280_0012377777 Note.doc", "note 80");
    Put("A 03121280_0012377777.wav", "mine");
    // On the server, the uploaded name is taken by another copy of the job.
    TempCwd::Write("type1/A 03121281_0012377777.wav", "mine 81");
    TempCwd::Write("Documents/U 03121281_0012377777 Note.doc", "note 81");
    Put("D 03121281_0012377777.wav", "downloaded copy");
    Put("U 03121281_0012377777.wav", "someone else's upload");
    Client c(*server, GetParam().curl);
    ASSERT_TRUE(c.Connect());
    c.LoadLocal();
    // Written after LoadLocal, so the list does not show the file that takes the uploaded name.
    TempCwd::Write("type1/U 03121280_0012377777.wav", "stale");
    Client::Select(c.state.local, {"A 03121280_0012377777.wav", "A 03121281_0012377777.wav"});
    WorkflowContext ctx = c.Context();

    UploadSelectedFiles(ctx);

    // Both local files keep their content, and job 80 keeps its A caption.
    EXPECT_EQ(TempCwd::Read("type1/A 03121280_0012377777.wav"), "mine");
    EXPECT_EQ(TempCwd::Read("type1/U 03121280_0012377777.wav"), "stale");
    EXPECT_EQ(c.LocalCaptions(),
              (QStringList{"A 03121280_0012377777.wav", "U 03121281_0012377777.wav"}));
    // On the server, job 81's D copy is not renamed over the existing U file; the local job still
    // becomes U.
    EXPECT_EQ(ServerFile("D 03121281_0012377777.wav"), "downloaded copy");
    EXPECT_EQ(ServerFile("U 03121281_0012377777.wav"), "someone else's upload");
    EXPECT_EQ(ServerNames(),
              (QStringList{"A 03121280_0012377777.wav", "D 03121281_0012377777.wav",
                           "U 03121280_0012377777 Note.doc", "U 03121281_0012377777 Note.doc",
                           "U 03121281_0012377777.wav"}));
    const QByteArray log = LogText();
    EXPECT_TRUE(log.contains("Error changeing status: type1/A 03121280_0012377777.wav"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Rename failed: type1/U 03121281_0012377777.wav exists"))
        << log.toStdString();
}

// The two jobs of the interrupted batches: one with a header and a big
// document whose encrypted older copy is on the server, and a small job
// after it.
struct InterruptedWorld {
    // 16 << 20 bytes, the size MidTransfer waits for, so there are progress events to act in
    // mid-transfer.
    static constexpr char kBig[] = "U 03121260_0012377777 big.docx";
    static void Local() {
        TempCwd::Write("type1/A 03121260_0012377777.wav", "voice 60");
        TempCwd::Write("Headers/_ 03121260_0012377777.hdr", "header 60");
        TempCwd::Write(QStringLiteral("Documents/") + kBig, QByteArray(16 << 20, 'd'));
        TempCwd::Write("type1/A 03121261_0012377777.wav", "voice 61");
        TempCwd::Write("Documents/U 03121261_0012377777 Note.doc", "note 61");
    }
    // The older encrypted copy of the big document is the file its plain upload would supersede.
    static QStringList Server() {
        return {"A 03121260_0012377777.wav", QString(kBig) + "_", "A 03121261_0012377777.wav"};
    }
    // When complete, the plain big document has replaced its encrypted copy, both voices carry U,
    // and the header and note are there.
    static QStringList ServerDone() {
        return {QString(kBig), "U 03121260_0012377777.wav", "U 03121261_0012377777 Note.doc",
                "U 03121261_0012377777.wav", "_ 03121260_0012377777.hdr"};
    }
};

TEST_P(UploadTest, CancelEndsTheBatchAndTheNextSendsTheJobAgain) {
    for (const QString& n : InterruptedWorld::Server()) Put(n, "older");
    InterruptedWorld::Local();
    Client c(*server, GetParam().curl);
    ASSERT_TRUE(c.Connect());
    c.LoadLocal();
    WorkflowContext ctx = c.Context();
    bool pressed = false;
    // The pressed flag makes the hook act once, at the first progress event in the middle of the
    // big document.
    c.main.onProcessEvents = [&] {
        if (pressed || !MidTransfer(c, QStringLiteral("FileName:  ") + InterruptedWorld::kBig))
            return;
        pressed = true;  // what the dialog's Cancel does
        c.progress.cancelRequested = true;
        c.state.Transfer().FtpInterrupt();
    };

    UploadAllFiles(ctx);

    ASSERT_TRUE(pressed);
    // The header went, but nothing the document supersedes, and no job
    // counts as uploaded.
    EXPECT_EQ(ServerFile("_ 03121260_0012377777.hdr"), "header 60");
    EXPECT_EQ(ServerFile(QString(InterruptedWorld::kBig) + "_"), "older");
    EXPECT_TRUE(ServerNames().contains("A 03121260_0012377777.wav"));
    EXPECT_TRUE(ServerNames().contains("A 03121261_0012377777.wav"));
    EXPECT_FALSE(ServerNames().contains("U 03121261_0012377777 Note.doc"));
    EXPECT_EQ(c.LocalCaptions(),
              (QStringList{"A 03121260_0012377777.wav", "A 03121261_0012377777.wav"}));
    // Job 61 is never named, so the cancel ended the whole batch rather than one file.
    EXPECT_TRUE(c.progress.fileNames.filter("03121261").isEmpty());
    // The batch's end resets the cancel request, so the next batch is not cancelled at once.
    EXPECT_FALSE(c.progress.cancelRequested);
    EXPECT_FALSE(c.progress.visible);
    EXPECT_TRUE(LogText().contains("*** Error:  Upload Failed - A 03121260_0012377777.wav"));
    EXPECT_FALSE(LogText().contains(QByteArray("Uploaded: Documents/") + InterruptedWorld::kBig));

    // The next batch re-sends job 60 and completes both jobs.
    UploadAllFiles(ctx);

    EXPECT_EQ(ServerNames(), InterruptedWorld::ServerDone());
    EXPECT_EQ(ServerFile(InterruptedWorld::kBig).size(), 16 << 20);
    EXPECT_EQ(c.LocalCaptions(),
              (QStringList{"U 03121260_0012377777.wav", "U 03121261_0012377777.wav"}));
}

// Only a server that can be lost mid-session: stopping vsftpd stops its
// listener, and the session it forked goes on serving.
class UploadTestLostServer : public UploadTest {};

TEST_P(UploadTestLostServer, ServerLostInTheMiddleOfABatch) {
    for (const QString& n : InterruptedWorld::Server()) Put(n, "older");
    InterruptedWorld::Local();
    QStringList serverAtLoss;
    {
        Client c(*server, GetParam().curl);
        ASSERT_TRUE(c.Connect());
        c.LoadLocal();
        WorkflowContext ctx = c.Context();
        // Copies the server's file names and then destroys the server, at most once because
        // `server` is null afterwards. The loss happens while the big file is in transfer.
        c.main.onProcessEvents = [&] {
            if (!server || !MidTransfer(c, QStringLiteral("FileName:  ") + InterruptedWorld::kBig))
                return;
            serverAtLoss = ServerNames();
            server.reset();
        };

        UploadAllFiles(ctx);

        // A server still present means the hook never fired.
        ASSERT_EQ(server, nullptr) << "the big file never showed progress";
        // At the moment of loss the header had gone up, but the encrypted copy the document
        // supersedes was still there.
        EXPECT_TRUE(serverAtLoss.contains(QString(InterruptedWorld::kBig) + "_"));
        EXPECT_TRUE(serverAtLoss.contains("_ 03121260_0012377777.hdr"));
        EXPECT_EQ(c.LocalCaptions(),
                  (QStringList{"A 03121260_0012377777.wav", "A 03121261_0012377777.wav"}));
        EXPECT_EQ(c.Messages(), QStringList{kConfirmAll});
        // The batch ends with the connection: the next job is not tried.
        EXPECT_TRUE(c.progress.fileNames.filter("03121261").isEmpty());
        EXPECT_FALSE(c.progress.visible);
        const QByteArray log = LogText();
        EXPECT_TRUE(log.contains("*** Error:  Upload Failed - A 03121260_0012377777.wav"))
            << log.toStdString();
        EXPECT_FALSE(log.contains("Uploaded: Documents/U 03121260"));
    }

    // The server is back with what it held: the next batch sends the job again.
    Restart();
    // The restarted server gets a new root, so its older copies are put there again.
    for (const QString& n : InterruptedWorld::Server()) Put(n, "older");
    Client c(*server, GetParam().curl);
    ASSERT_TRUE(c.Connect());
    c.LoadLocal();
    WorkflowContext ctx = c.Context();
    UploadAllFiles(ctx);
    EXPECT_EQ(ServerNames(), InterruptedWorld::ServerDone());
    EXPECT_EQ(c.LocalCaptions(),
              (QStringList{"U 03121260_0012377777.wav", "U 03121261_0012377777.wav"}));
}

// Each server and engine pair becomes its own test, named by EngineCaseName.
INSTANTIATE_TEST_SUITE_P(Servers, UploadTest, ::testing::ValuesIn(test::EveryServerAndEngine()),
                         [](const auto& testInfo) { return test::EngineCaseName(testInfo.param); });
INSTANTIATE_TEST_SUITE_P(Servers, UploadTestLostServer,
                         ::testing::ValuesIn(test::LosableServersAndEngines()),
                         [](const auto& testInfo) { return test::EngineCaseName(testInfo.param); });

// A job with its header and two documents over FTPS, on the ports that choose
// TLS (2500 explicit, 990 implicit), to proftpd with its stock options: it
// refuses every data connection that does not resume the control
// connection's TLS session, and under TLS 1.3 each session ticket serves one
// resumption only.
TEST(UploadOverFtps, AJobWithTwoDocumentsToAServerThatRequiresSessionReuse) {
    for (const int port : {2500, 990}) {
        SCOPED_TRACE(port);
        TempCwd cwd;
        QTemporaryDir certDir;
        TestCertificates certs(certDir.path().toStdString());
        FtpServer::Options o;
        o.kind = FtpServer::Kind::Proftpd;
        o.tls = port == 2500 ? FtpServer::Tls::Explicit : FtpServer::Tls::Implicit;
        // One generated file serves as both the certificate and the key.
        o.certFile = o.keyFile = certs.Make("server", {});
        o.port = port;
        std::string why;
        auto server = FtpServer::Start(o, &why);
        if (!server) TELVANTO_MISSING(why);
        ::setenv("SSL_CERT_FILE", certs.CaFile().c_str(), 1);
        const QString type1 = QString::fromStdString(server->LocalDir()) + "/type1";
        QDir().mkpath(type1);
        const QString voiceName = "N 03121234_0012300456.wav";
        const QString header = "_ 03121234_00123ABCDE.hdr";
        const QByteArray headerText = "\"Account\"\r\n\"General\"\r\n";
        PutFile(type1 + u'/' + voiceName, QByteArray(3000, 'v'));
        PutFile(type1 + u'/' + header, headerText);

        // WinInet off selects the component engine for these TLS transfers.
        Client c(*server, false);
        ASSERT_TRUE(c.Connect()) << LogText().toStdString();
        WorkflowContext ctx = c.Context();
        Client::Select(c.state.remote, {voiceName});
        DownloadSelectedFiles(ctx);
        const QString downloaded = "D 03121234_0012377777.wav";
        ASSERT_EQ(c.LocalCaptions(), QStringList{downloaded}) << LogText().toStdString();
        PutFile("Documents/U 03121234_0012377777 Report.docx", "the report");
        PutFile("Documents/U 03121234_0012377777 lab.pdf", QByteArray(20000, 'p'));
        ASSERT_TRUE(ChangeLocalFlag(ctx, c.state.local.FindCaption(downloaded), u'A'));
        UploadAllFiles(ctx);
        c.Disconnect();
        ::unsetenv("SSL_CERT_FILE");

        const QByteArray log = LogText();
        // On failure the server's TLS log is printed along with the client's.
        EXPECT_FALSE(log.contains("Error")) << log.toStdString() << server->TlsLog();
        // The header, two documents and the renamed voice are all in type1.
        EXPECT_EQ(Names(type1),
                  (QStringList{"U 03121234_0012377777 Report.docx", "U 03121234_0012377777 lab.pdf",
                               "U 03121234_0012377777.wav", header}));
        // The 20000-byte PDF arrives whole.
        EXPECT_EQ(TempCwd::Read(type1 + "/U 03121234_0012377777 lab.pdf"), QByteArray(20000, 'p'));
        EXPECT_EQ(TempCwd::Read(type1 + u'/' + header), headerText);
        EXPECT_EQ(c.LocalCaptions(), QStringList{"U 03121234_0012377777.wav"});
    }
}

}  // namespace
}  // namespace telvanto
