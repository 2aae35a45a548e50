/*
 * Tests the local job workflows against a temporary data folder: changing a job's status,
 * deleting, purging and archiving its voice, header and document files. Helpers build jobs on disk
 * and matching rows in the local job list. Each test then compares the folder tree, the rows and
 * the log before and after a command. The LocalOps fixture supplies settings, a user list, and
 * fake dialogs and progress through WorkflowFakes. Hostile moves the working folder into "data" to
 * check that names, Type columns and links never reach files beside it. The ArchiveMoves and
 * Maintenance tests drive the no-replace moves and the start-up archiving directly, including a
 * process file-size limit that makes writes fail as on a full disk.
 */
#include "workflow/local_ops.h"

#include "app/startup.h"
#include "jobs/local_jobs.h"
#include "platform/per_user_store.h"
#include "support/fakes.h"
#include "workflow/archive.h"
#include "workflow/connect_fixture.h"
#include "workflow/workflow_fakes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using namespace test;

// Every file and link below `root` (and, with `emptyFolders`, every empty
// folder, with a "/" behind), relative to it, sorted.
QStringList Tree(const QString& root, bool emptyFolders = true) {
    QStringList out;
    const QDir base(QDir(root).absolutePath());
    // Hidden and System are included so dot files and dangling links are listed too. Without
    // QDirIterator::FollowSymlinks the walk does not descend into a linked folder, so a link out
    // of the tree appears once, by name, and its target's content never does.
    QDirIterator it(base.path(),
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString rel = base.relativeFilePath(info.absoluteFilePath());
        // A real folder adds nothing unless it is empty; a link to a folder falls through and is
        // listed like a file. Example: "Type3/a.wav", an empty "Headers" and a folder link "Docs"
        // give {"Docs", "Headers/", "Type3/a.wav"}.
        if (info.isDir() && !info.isSymLink()) {
            if (emptyFolders &&
                QDir(info.filePath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot))
                out << rel + u'/';
            continue;
        }
        out << rel;
    }
    // Sorting removes any dependence on directory order, so whole trees can be compared with
    // EXPECT_EQ.
    out.sort();
    return out;
}

// Removes everything inside `dir` (links as links), keeping `dir` itself.
void EmptyFolder(const QString& dir) {
    // Uses the same filter as Tree, so hidden files and broken links are removed too.
    for (const QFileInfo& e : QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                      QDir::Hidden | QDir::System)) {
        // A link to a folder is removed with QFile::remove, so only the link goes and a target
        // outside the test folder is untouched. removeRecursively is used only on real folders.
        if (e.isDir() && !e.isSymLink())
            QDir(e.filePath()).removeRecursively();
        else
            QFile::remove(e.filePath());
    }
}

// The last-write time of anything, folders included.
void SetModified(const QString& path, const QDateTime& when) {
    const qint64 ms = when.toMSecsSinceEpoch();
    // utimensat wants seconds and nanoseconds, so the leftover milliseconds are scaled by a
    // million: 1500 ms becomes {1, 500000000}. The access time and the modification time get the
    // same value.
    const timespec times[2] = {{ms / 1000, (ms % 1000) * 1000000},
                               {ms / 1000, (ms % 1000) * 1000000}};
    // Flags 0 follow a final link, so a link's target gets the time. The assertion fails the test
    // when the call fails, for instance on a missing path.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Builds a local-time value; the hour defaults to noon when only a date is given.
QDateTime At(int y, int m, int d, int hh = 12, int mm = 0, int ss = 0) {
    return QDateTime(QDate(y, m, d), QTime(hh, mm, ss));
}

QString Text(const QString& path) {
    return QString::fromUtf8(TempCwd::Read(path));
}

// A job's three kinds of file, named as the program names them.
struct JobNames {
    QString voice;  // "U 03121234_0012322222.wav"
    QString header;
    QString document;
};
// NamesOf('U', "03121234_00123") gives "U 03121234_0012322222.wav", "_ 03121234_0012300456.hdr"
// and "U 03121234_0012300456 Report.docx". Only the voice name takes the flag; the header always
// starts "_ " and the document "U ".
JobNames NamesOf(QChar flag, const QString& job) {
    return {QString(flag) + u' ' + job + QStringLiteral("22222.wav"),
            QStringLiteral("_ ") + job + QStringLiteral("00456.hdr"),
            QStringLiteral("U ") + job + QStringLiteral("00456 Report.docx")};
}

// A voice file in `folder` ("Type3" on disk, "type3" in the list) and its row.
int AddJob(JobListModel& list, const QString& name, bool selected = true,
           const QDateTime& modified = {}, const QString& folder = QStringLiteral("Type3")) {
    // Only the voice file takes `modified`. The default, an invalid QDateTime, is handed to
    // TempCwd::Write as it is.
    TempCwd::Write(folder + u'/' + name, "voice", modified);
    JobRow row;
    row.caption = name;
    // Column 1 gets the eight characters after the flag and space, "03121234" for "U
    // 03121234_0012322222.wav". Column 2 gets the folder in lower case, so the row says "type3"
    // while the disk says "Type3".
    row.columns = {QString(), name.mid(2, 8), folder.toLower()};
    row.selected = selected;
    // Returns the index AddRow gives the new row.
    return list.AddRow(row);
}

// A job with a header and a document.
JobNames AddFullJob(JobListModel& list, QChar flag, const QString& job, bool selected = true,
                    const QDateTime& modified = {}) {
    const JobNames n = NamesOf(flag, job);
    // The header and the document are written without a time; only the voice file is dated.
    AddJob(list, n.voice, selected, modified);
    TempCwd::Write(QStringLiteral("Headers/") + n.header, "\"Account\"\r\n\"X\"\r\n");
    TempCwd::Write(QStringLiteral("Documents/") + n.document, "doc");
    return n;
}

// ---- the local workflows over a temporary data folder ----

class LocalOps : public ::testing::Test {
protected:
    void SetUp() override {
        // Defaults for every LocalOps test: no archiving unless a test turns it on, a two-day
        // purge age, and nine type folders.
        AppSettings& s = f.state.settings;
        s.TransID = QStringLiteral("11111");
        s.DoArchive = false;
        s.ArchiveDir = QStringLiteral("Archive");
        s.PurgeDays = 2;
        s.TypeFolderCount = 9;
        // The first record begins with TransID, and the status test expects its name, "Pat
        // Typist", in the row. The second begins with the 22222 that the sample voice names carry
        // after the job number.
        f.state.users.SetRecords({"11111Pat Typist                01000000000000Y",
                                  "22222Sam Other                 01000000000000Y"});
    }
    WorkflowContext Ctx() { return f.Context(); }

    int AddJob(const QString& name, bool selected = true, const QDateTime& modified = {},
               const QString& folder = QStringLiteral("Type3")) {
        // These wrappers bind the free helpers to the fixture's local list.
        return telvanto::AddJob(f.state.local, name, selected, modified, folder);
    }
    JobNames AddFullJob(QChar flag, const QString& job, bool selected = true,
                        const QDateTime& modified = {}) {
        return telvanto::AddFullJob(f.state.local, flag, job, selected, modified);
    }
    // Captions come back in row order, so a test can check both which rows a command kept and
    // their order.
    QStringList Captions() const {
        QStringList out;
        for (const JobRow& r : f.state.local.Rows()) out << r.caption;
        return out;
    }
    QString Log() const { return Text(QStringLiteral("log.txt")); }
    QStringList LogMessages() const {
        QStringList out;
        // Log lines are CRLF-separated. Each keeps the text after its first ": ", so the leading
        // field goes and a message such as "Deleted: type3/x.wav" stays whole.
        for (const QString& line : Log().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            out << line.mid(line.indexOf(QStringLiteral(": ")) + 2);
        return out;
    }

    // Holds the application state (settings, users, local list), the dialog and progress fakes,
    // and the temporary working folder used as f.cwd.
    WorkflowFakes f;
};

TEST_F(LocalOps, ChangeStatusRenamesWithTheUsersIdAndUpdatesTheRow) {
    struct Case {
        const char* word;  // the menu item's caption
        const char* from;
        const char* to;
        const char* status;
    };
    // The cases cover a flag change each way, with the ID 22222 replaced by TransID 11111. A "~"
    // after the flag is kept and shows as "Stat Downloaded". A suffix after the ID ("01 x") stays
    // in place. A name that already holds the user's ID changes only its flag.
    const Case cases[] = {
        {"Downloade&d", "C 03121234_0012322222.wav", "D 03121234_0012311111.wav", "Downloaded"},
        {"Downloade&d", "C~03121235_0012322222.wav", "D~03121235_0012311111.wav",
         "Stat Downloaded"},
        {"Co&mpleted", "D 03121236_001232222201 x.wav", "C 03121236_001231111101 x.wav",
         "Completed"},
        // Already the user's: only the flag changes.
        {"Co&mpleted", "D 03121237_0012311111.wav", "C 03121237_0012311111.wav", "Completed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        // The list is cleared each time so the job is always row 0. Earlier cases' files stay in
        // Type3, but their names differ.
        f.state.local.Clear();
        AddJob(c.from);
        // The document is named after the renamed job: "D 03121234_0012311111.wav" yields
        // "Documents/U 03121234_0012311111 Report.docx". The state icon of 6 counts it.
        TempCwd::Write(QStringLiteral("Documents/U ") + QString(c.to).mid(2).chopped(4) +
                           QStringLiteral(" Report.docx"),
                       "doc");
        WorkflowContext ctx = Ctx();
        // No answer is queued, yet the rename is expected, so the test relies on the fake's answer
        // when its queue is empty.
        ChangeStatusTo(ctx, c.word);
        ASSERT_EQ(f.dialogs.shown.size(), 1);
        // The question names the status without the menu's "&" accelerator.
        EXPECT_EQ(f.dialogs.shown[0].text,
                  QStringLiteral("Do you wish to change the status for the file(s) to %1?")
                      .arg(QString(c.word).remove(u'&')));
        EXPECT_EQ(f.dialogs.shown[0].caption, "Telvanto");
        EXPECT_EQ(f.dialogs.shown[0].icon, MsgIcon::Question);
        EXPECT_EQ(f.dialogs.shown[0].buttons, MsgButtons::YesNo);
        f.dialogs.shown.clear();

        EXPECT_FALSE(QFile::exists(QStringLiteral("Type3/") + c.from));
        EXPECT_EQ(TempCwd::Read(QStringLiteral("Type3/") + c.to), "voice");
        const JobRow& row = f.state.local.Row(0);
        EXPECT_EQ(row.caption, c.to);
        EXPECT_EQ(row.Text(1), c.status);
        EXPECT_EQ(row.Text(5), "Pat Typist");
        // The expected small icon is 2 for a "D" name and 3 for a "C" name.
        EXPECT_EQ(row.smallIcon, 3 - (c.to[0] == 'D'));
        EXPECT_EQ(row.stateIcon, 6);  // one document
    }
}

TEST_F(LocalOps, ChangeStatusAsksFirstAndNeedsASelection) {
    // The row is added unselected, so the command's first guard is reached before any question.
    AddJob("C 03121234_0012322222.wav", false);
    WorkflowContext ctx = Ctx();
    ChangeStatusTo(ctx, "Downloade&d");
    ASSERT_EQ(f.dialogs.shown.size(), 1);
    EXPECT_EQ(f.dialogs.shown[0].text, "No jobs have been selected.");
    EXPECT_EQ(f.dialogs.shown[0].icon, MsgIcon::Information);
    EXPECT_EQ(f.dialogs.shown[0].buttons, MsgButtons::Ok);

    f.state.local.SetSelected(0, true);
    // Answering No shows a second dialog but leaves the caption and the file as they were.
    f.dialogs.answers = {MsgAnswer::No};
    ChangeStatusTo(ctx, "Downloade&d");
    EXPECT_EQ(f.dialogs.shown.size(), 2);
    EXPECT_EQ(Captions(), QStringList{"C 03121234_0012322222.wav"});
    EXPECT_TRUE(QFile::exists("Type3/C 03121234_0012322222.wav"));
}

TEST_F(LocalOps, AChangeOntoAnExistingNameKeepsBothFilesAndLogs) {
    struct Case {
        const char* what;
        const char* existing;  // in Type3 beside the job
        const char* id;
    };
    // The clash is checked regardless of letter case, as the second case differs only in case. An
    // empty ID keeps 22222, so the third target, "D 03121234_0012322222.wav", is itself present.
    const Case cases[] = {
        {"the same name", "D 03121234_0012311111.wav", "11111"},
        {"the same name in other letters", "d 03121234_0012311111.WAV", "11111"},
        {"the same name, the ID kept", "D 03121234_0012322222.wav", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.state.local.Clear();
        QDir(QStringLiteral("Type3")).removeRecursively();
        // The log is removed per case, so LogMessages holds only this case's line.
        QFile::remove("log.txt");
        AddJob("C 03121234_0012322222.wav");
        TempCwd::Write(QStringLiteral("Type3/") + c.existing, "other");
        WorkflowContext ctx = Ctx();
        // Passes row 0, the new flag 'D' and the ID to write in. False means nothing was renamed.
        EXPECT_FALSE(ChangeLocalStatus(ctx, 0, u'D', c.id));
        EXPECT_EQ(Captions(), QStringList{"C 03121234_0012322222.wav"});
        EXPECT_EQ(TempCwd::Read("Type3/C 03121234_0012322222.wav"), "voice");
        EXPECT_EQ(TempCwd::Read(QStringLiteral("Type3/") + c.existing), "other");
        EXPECT_EQ(LogMessages(),
                  QStringList{"Error changeing status: type3/C 03121234_0012322222.wav"});
    }
}

TEST_F(LocalOps, AnIdThatWouldLeadOutOfTheFolderIsRefused) {
    AddJob("C 03121234_0012322222.wav");
    WorkflowContext ctx = Ctx();
    // "/../x" spliced into the name would put a separator into it. The test expects false, and the
    // same error line as for a name clash.
    EXPECT_FALSE(ChangeLocalStatus(ctx, 0, u'D', "/../x"));
    // Only the job and the log remain, so no file or folder was made anywhere under the working
    // folder.
    EXPECT_EQ(Tree("."), QStringList({"Type3/C 03121234_0012322222.wav", "log.txt"}));
    EXPECT_TRUE(Log().contains("Error changeing status: type3/C 03121234_0012322222.wav"));
}

// ---- the commands' guards and questions ----

TEST_F(LocalOps, DeleteAndPurgeWaitForABatchAndNeedTheServer) {
    // The job is finished ("U"), old and selected, so either command would have work to do if its
    // guards let it through.
    AddFullJob(u'U', "03121234_00123", true, At(2020, 1, 1));
    const QStringList before = Tree(".");
    using Command = bool (*)(WorkflowContext&);
    struct Case {
        Command command;
        const char* caption;
    };
    const Case cases[] = {{DeleteSelectedFiles, "Delete Files"}, {PurgeFiles, "Purge Files"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        WorkflowContext ctx = Ctx();
        // While the progress window is visible, each command only brings it forward and returns.
        // `raises` counts those calls, and no dialog appears.
        f.progress.visible = true;
        f.progress.raises = 0;
        c.command(ctx);
        EXPECT_EQ(f.progress.raises, 1);
        EXPECT_TRUE(f.dialogs.shown.isEmpty());

        // With the window hidden, the fixture's unconnected state gives the must-connect message,
        // captioned by the command.
        f.progress.visible = false;
        c.command(ctx);
        ASSERT_EQ(f.dialogs.shown.size(), 1);
        EXPECT_EQ(f.dialogs.shown[0].text,
                  "You must be connected to the FTP site in order to delete files so that all "
                  "files will be synchronized.");
        EXPECT_EQ(f.dialogs.shown[0].caption, c.caption);
        EXPECT_EQ(f.dialogs.shown[0].icon, MsgIcon::Information);
        EXPECT_EQ(f.dialogs.shown[0].buttons, MsgButtons::Ok);
        f.dialogs.shown.clear();
    }
    // Neither guard touched a file or a row.
    EXPECT_EQ(Tree("."), before);
    EXPECT_EQ(f.state.local.Count(), 1);
}

// Connected to a real server: the questions, and what Yes and No do.
TEST(LocalOpsConnected, DeleteAndPurgeAskBeforeTheyRemove) {
    ConnectFixture f;
    TELVANTO_NEED_SERVER(f);
    AppSettings& s = f.state.settings;
    s.ArchiveDir = QStringLiteral("Archive");
    s.PurgeDays = 5;
    // Logs on and, from the callback, changes to InitDir; the assertion stops the test if either
    // step fails.
    ASSERT_TRUE(
        f.state.Transfer().FtpLogon([&] { return f.state.Transfer().FtpSetDir(s.InitDir); }));

    using Command = bool (*)(WorkflowContext&);
    struct Case {
        Command command;
        bool archive;
        const char* caption;
        const char* question;
        MsgIcon icon;
    };
    // Delete warns and Purge asks; both default to No. With archiving, "permanently delete"
    // becomes "archive", and Purge quotes PurgeDays, here 5.
    const Case cases[] = {
        {DeleteSelectedFiles, false, "Delete Files",
         "Do you wish to permanently delete selected local files marked as 'Completed' or "
         "'Uploaded'?",
         MsgIcon::Warning},
        {DeleteSelectedFiles, true, "Delete Files",
         "Do you wish to archive selected local files marked as 'Completed' or 'Uploaded'?",
         MsgIcon::Warning},
        {PurgeFiles, false, "Purge Files",
         "Do you wish to permanently delete all local files marked as 'Uploaded' or 'Completed' "
         "that are older than 5 days?",
         MsgIcon::Question},
        {PurgeFiles, true, "Purge Files",
         "Do you wish to archive all local files marked as 'Uploaded' or 'Completed' that are "
         "older than 5 days?",
         MsgIcon::Question},
    };
    // Thirty days is past PurgeDays of 5, so Purge takes the job just as Delete does.
    const QDateTime old = QDateTime::currentDateTime().addDays(-30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        s.DoArchive = c.archive;
        f.state.local.Clear();
        const JobNames job = AddFullJob(f.state.local, u'U', "03121234_00123", true, old);
        const QStringList before = Tree(".");
        WorkflowContext& ctx = f.ctx;

        f.dialogs.answers = {MsgAnswer::No};
        c.command(ctx);
        ASSERT_EQ(f.dialogs.shown.size(), 1);
        EXPECT_EQ(f.dialogs.shown[0].text, c.question);
        EXPECT_EQ(f.dialogs.shown[0].caption, c.caption);
        EXPECT_EQ(f.dialogs.shown[0].icon, c.icon);
        EXPECT_EQ(f.dialogs.shown[0].buttons, MsgButtons::YesNo);
        EXPECT_EQ(f.dialogs.shown[0].defaultButton, MsgAnswer::No);
        EXPECT_EQ(Tree("."), before);
        EXPECT_EQ(f.state.local.Count(), 1);

        // After Yes, all three files leave the data folder. The voice file appears in
        // Archive/<current year>/type3 only when archiving. The archive is cleared after each case
        // so the next check starts empty.
        f.dialogs.answers = {MsgAnswer::Yes};
        c.command(ctx);
        EXPECT_EQ(f.dialogs.shown.size(), 2);
        f.dialogs.shown.clear();
        EXPECT_FALSE(QFile::exists(QStringLiteral("Type3/") + job.voice));
        EXPECT_FALSE(QFile::exists(QStringLiteral("Headers/") + job.header));
        EXPECT_FALSE(QFile::exists(QStringLiteral("Documents/") + job.document));
        EXPECT_EQ(
            QFile::exists(QStringLiteral("Archive/%1/type3/").arg(QDate::currentDate().year()) +
                          job.voice),
            c.archive);
        EXPECT_EQ(f.state.local.Count(), 0);
        QDir(QStringLiteral("Archive")).removeRecursively();
    }
}

// ---- delete ----

TEST_F(LocalOps, DeleteStopsAtTheFirstUnfinishedJob) {
    const JobNames u = AddFullJob(u'U', "03121234_00123");
    const JobNames d = AddFullJob(u'D', "03121235_00123");
    // All three jobs are selected, in row order U, D, C.
    const JobNames c = AddFullJob(u'C', "03121236_00123");
    // What delete leaves alone: another job's document, a lock file, a voice
    // file and a finished document of the same job.
    TempCwd::Write("Documents/U 03121299_0012300456 Report.docx", "other job");
    TempCwd::Write("Documents/~$03121234_0012300456 Report.docx", "lock");
    TempCwd::Write("Documents/U 03121234_0012300456 dictation.wav", "voice");
    TempCwd::Write("Documents/Done/U 03121234_0012300456 Old.docx", "done");
    TempCwd::Write("Documents/U 03121234_0012300456 notes.txt", "notes");
    WorkflowContext ctx = Ctx();
    DeleteSelectedJobs(ctx);

    // Rows are handled in order: the U job is removed, and the D job stops the command with one
    // message. The C job is therefore kept, although it is finished.
    ASSERT_EQ(f.dialogs.shown.size(), 1);
    EXPECT_EQ(f.dialogs.shown[0].text,
              "The selected items include files which have not been completed or uploaded.  "
              "Please complete or upload these files before deleting.");
    EXPECT_EQ(f.dialogs.shown[0].caption, "Delete Files");
    EXPECT_EQ(f.dialogs.shown[0].icon, MsgIcon::Information);
    EXPECT_EQ(Captions(), QStringList({d.voice, c.voice}));
    // The log is sorted because the documents' order may vary. The check below fixes that the
    // voice file is logged first. The header leaves no log line.
    QStringList logged = LogMessages();
    logged.sort();
    // Of the Documents folder, only files starting with the U job's prefix and not ending ".wav"
    // go, notes.txt included. The "~$" lock, the .wav, the Done subfolder and the other job's
    // document stay.
    EXPECT_EQ(logged, QStringList({"Deleted: Documents/" + u.document,
                                   "Deleted: Documents/U 03121234_0012300456 notes.txt",
                                   "Deleted: type3/" + u.voice}));
    EXPECT_EQ(LogMessages().first(), "Deleted: type3/" + u.voice);
    QStringList left = {"Documents/Done/U 03121234_0012300456 Old.docx",
                        "Documents/U 03121234_0012300456 dictation.wav",
                        "Documents/U 03121299_0012300456 Report.docx",
                        "Documents/~$03121234_0012300456 Report.docx",
                        "Documents/" + d.document,
                        "Documents/" + c.document,
                        "Headers/" + d.header,
                        "Headers/" + c.header,
                        "Type3/" + d.voice,
                        "Type3/" + c.voice,
                        "log.txt"};
    left.sort();
    EXPECT_EQ(Tree("."), left);
}

TEST_F(LocalOps, DeleteArchivesIntoTheYearOfTheDeletion) {
    f.state.settings.DoArchive = true;
    const JobNames q = AddFullJob(u'Q', "03121234_00123");
    // The Q job is selected and goes; the E job is not selected and stays with all its files.
    const JobNames e = AddFullJob(u'E', "03121235_00123", false);
    WorkflowContext ctx = Ctx();
    // The archive year comes from the time passed, 2025, not from the files' dates.
    DeleteSelectedJobs(ctx, At(2025, 6, 1));
    EXPECT_TRUE(f.dialogs.shown.isEmpty());
    EXPECT_EQ(Captions(), QStringList{e.voice});
    // The voice file's archive folder takes the row's lower-case Type column ("type3"); Headers
    // and Documents keep their names.
    QStringList expected = {"Archive/2025/Documents/" + q.document,
                            "Archive/2025/Headers/" + q.header,
                            "Archive/2025/type3/" + q.voice,
                            "Documents/" + e.document,
                            "Headers/" + e.header,
                            "Type3/" + e.voice,
                            "log.txt"};
    expected.sort();
    EXPECT_EQ(Tree("."), expected);
    // Only the voice and document moves are logged; the header moves silently.
    EXPECT_EQ(LogMessages(),
              QStringList({"Deleted: type3/" + q.voice, "Deleted: Documents/" + q.document}));
}

TEST_F(LocalOps, AJobWhoseVoiceFileStaysKeepsItsRowAndItsFiles) {
    struct Case {
        const char* what;
        bool archive;
        std::function<void(const JobNames&)> block;
    };
    // Each case stops the voice file from leaving: its archive place already holds a file; a
    // folder stands under its name; or archiving is on with no ArchiveDir. Because the voice file
    // goes first, nothing else of the job is touched.
    const Case cases[] = {
        {"its archive place is taken", true,
         [](const JobNames& n) { TempCwd::Write("Archive/2025/type3/" + n.voice, "earlier"); }},
        {"a folder under the voice file's name", false,
         [](const JobNames& n) {
             QFile::remove("Type3/" + n.voice);
             QDir().mkpath("Type3/" + n.voice + "/inside");
         }},
        {"no archive folder set", true,
         [this](const JobNames&) { f.state.settings.ArchiveDir.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.state.local.Clear();
        // Clears the working folder, the log included, so the before and after trees compare only
        // this case.
        EmptyFolder(".");
        f.state.settings.DoArchive = c.archive;
        // Restored every time because the third case clears it.
        f.state.settings.ArchiveDir = "Archive";
        const JobNames n = AddFullJob(u'U', "03121234_00123");
        c.block(n);
        const QStringList before = Tree(".");
        WorkflowContext ctx = Ctx();
        DeleteSelectedJobs(ctx, At(2025, 6, 1));
        EXPECT_EQ(Captions(), QStringList{n.voice});
        // The tree is unchanged, so not even log.txt was written.
        EXPECT_EQ(Tree("."), before);
        EXPECT_TRUE(f.dialogs.shown.isEmpty());
    }
}

// A document that cannot go is logged and passed over; the job's other
// documents go, and the operation ends.
TEST_F(LocalOps, ADocumentThatCannotBeRemovedIsSkippedOnce) {
    struct Case {
        const char* what;
        bool archive;
        bool purge;
        const char* failure;
    };
    const Case cases[] = {
        {"delete", false, false, "Could not delete: "},
        {"delete to the archive", true, false, "Could not archive: "},
        {"purge", false, true, "Could not delete: "},
        {"purge to the archive", true, true, "Could not archive: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.state.local.Clear();
        EmptyFolder(".");
        f.state.settings.DoArchive = c.archive;
        // Dated 2025-05-01, the job is 31 days old at the 2025-06-01 run, past PurgeDays of 2, so
        // Purge takes it too.
        const JobNames n = AddFullJob(u'U', "03121234_00123", true, At(2025, 5, 1));
        // Sorted first and last whatever the folder's order: a folder that
        // looks like a document, and a file whose archive place is taken.
        const QString stuck = "U 03121234_0012300456 A stuck.docx";
        const QString taken = "U 03121234_0012300456 Z taken.doc";
        QDir().mkpath("Documents/" + stuck);
        TempCwd::Write("Documents/" + taken, "mine");
        // Only in the archive cases does the taken document find an older copy at its archive
        // place.
        if (c.archive) TempCwd::Write("Archive/2025/Documents/" + taken, "earlier");
        WorkflowContext ctx = Ctx();
        if (c.purge)
            PurgeJobs(ctx, At(2025, 6, 1));
        else
            DeleteSelectedJobs(ctx, At(2025, 6, 1));

        // The row goes even though some of its documents stayed.
        EXPECT_EQ(f.state.local.Count(), 0);
        EXPECT_TRUE(QFileInfo("Documents/" + stuck).isDir());
        EXPECT_FALSE(QFile::exists("Documents/" + n.document));
        // The taken document stays only when archiving; otherwise it is deleted like the others.
        EXPECT_EQ(QFile::exists("Documents/" + taken), c.archive);
        // Purge's log prefix is "Purged:" followed by two spaces.
        const QString verb = c.purge ? "Purged:  " : "Deleted: ";
        QStringList expected = {verb + "type3/" + n.voice, verb + "Documents/" + n.document,
                                c.failure + QString("Documents/") + stuck};
        expected << (c.archive ? c.failure + QString("Documents/") + taken
                               : verb + "Documents/" + taken);
        QStringList logged = LogMessages();
        EXPECT_EQ(logged.first(), verb + "type3/" + n.voice);
        logged.sort();
        expected.sort();
        EXPECT_EQ(logged, expected);
    }
}

// ---- purge ----

TEST_F(LocalOps, PurgeTakesFinishedJobsOlderThanPurgeDays) {
    const QDateTime now = At(2025, 6, 10, 12, 0, 0);
    // Two days back from `now`, matching PurgeDays.
    const QDateTime cutOff = now.addDays(-2);
    struct Case {
        const char* name;
        QDateTime modified;
        bool purged;
    };
    // U, C, E~ and T are purged when old. D, Q, R, lower-case e and A stay whatever their age; for
    // example D is kept at 300 days.
    const Case cases[] = {
        {"U 03121201_0012322222.wav", now.addDays(-3), true},
        {"U 03121202_0012322222.wav", now.addDays(-1), false},
        {"D 03121203_0012322222.wav", now.addDays(-300), false},
        {"C 03121204_0012322222.wav", now.addDays(-3), true},
        {"E~03121205_0012322222.wav", now.addDays(-3), true},
        {"T 03121206_0012322222.wav", now.addDays(-3), true},
        {"Q 03121207_0012322222.wav", now.addDays(-3), false},
        {"R 03121208_0012322222.wav", now.addDays(-3), false},
        {"e 03121209_0012322222.wav", now.addDays(-3), false},
        {"A 03121210_0012322222.wav", now.addDays(-3), false},
        // Kept to two seconds: one second past the cut-off counts as on it.
        {"U 03121211_0012322222.wav", cutOff, true},
        {"U 03121212_0012322222.wav", cutOff.addSecs(1), true},
        {"U 03121213_0012322222.wav", cutOff.addSecs(2), false},
    };
    QStringList kept;
    QStringList purged;
    bool selected = false;
    for (const Case& c : cases) {
        // `selected` flips before use, so rows alternate selected and unselected; Purge is
        // expected to ignore selection.
        AddJob(c.name, selected = !selected, c.modified);  // selected or not
        (c.purged ? purged : kept) << c.name;
    }
    // A row whose file has gone is left alone.
    JobRow gone;
    gone.caption = "U 03121299_0012322222.wav";
    gone.columns = {QString(), QString(), "type3"};
    f.state.local.AddRow(gone);
    // Appended last, so it is the final entry of `kept`.
    kept << gone.caption;

    WorkflowContext ctx = Ctx();
    PurgeJobs(ctx, now);
    // The kept rows keep their order.
    EXPECT_EQ(Captions(), kept);
    QStringList logged;
    for (const QString& name : purged) logged << "Purged:  type3/" + name;
    // Purged files are logged in row order.
    EXPECT_EQ(LogMessages(), logged);
    for (const QString& name : purged)
        EXPECT_FALSE(QFile::exists("Type3/" + name)) << qPrintable(name);
    // The last kept entry, the row without a file, is left out of the existence check.
    for (const QString& name : kept.mid(0, kept.size() - 1))
        EXPECT_TRUE(QFile::exists("Type3/" + name)) << qPrintable(name);
}

TEST_F(LocalOps, PurgeTakesEveryHeaderOfAJobWithTwoVoiceFiles) {
    // One job, two voice files (in two folders), two headers and documents.
    const QDateTime old = At(2025, 1, 1);
    AddJob("U 03121234_0012322222.wav", false, old);
    // One job in two folders with different flags, both unselected, both older than the 2025-06-01
    // run.
    AddJob("C 03121234_0012322222.wav", false, old, "Type4");
    TempCwd::Write("Headers/_ 03121234_0012300456.hdr", "1");
    // The headers differ after the job number (00456, 00457), and both go with the job.
    TempCwd::Write("Headers/_ 03121234_0012300457.hdr", "2");
    TempCwd::Write("Documents/U 03121234_0012300456 a.docx", "a");
    TempCwd::Write("Documents/U 03121234_0012300456 b.docx", "b");
    WorkflowContext ctx = Ctx();
    PurgeJobs(ctx, At(2025, 6, 1));
    EXPECT_EQ(f.state.local.Count(), 0);
    // Only empty folders and the log remain, so every header and document was taken.
    EXPECT_EQ(Tree("."), QStringList({"Documents/", "Headers/", "Type3/", "Type4/", "log.txt"}));
    // The second voice file's pass finds the shared files gone and logs no failure for them.
    EXPECT_FALSE(Log().contains("Could not"));
}

TEST_F(LocalOps, PurgeArchivesIntoTheCurrentYear) {
    f.state.settings.DoArchive = true;
    f.state.settings.FilterDays = 36500;
    const QDateTime now = QDateTime::currentDateTime();
    const JobNames n = AddFullJob(u'U', "03121234_00123", false, now.addDays(-10));
    AddJob("D 03121235_0012322222.wav", false, now.addDays(-10));
    WorkflowContext ctx = Ctx();
    // Called without a time, so the archive year is expected to be the year of `now`.
    PurgeJobs(ctx);
    const QString year = QString::number(now.date().year());
    EXPECT_TRUE(QFile::exists("Archive/" + year + "/type3/" + n.voice));
    EXPECT_TRUE(QFile::exists("Archive/" + year + "/Headers/" + n.header));
    EXPECT_TRUE(QFile::exists("Archive/" + year + "/Documents/" + n.document));
    // The D job is unfinished, so its row stays while the purged U row goes.
    EXPECT_EQ(Captions(), QStringList{"D 03121235_0012322222.wav"});
    // The archived voice file keeps its time.
    EXPECT_EQ(QFileInfo("Archive/" + year + "/type3/" + n.voice).lastModified().toSecsSinceEpoch(),
              now.addDays(-10).toSecsSinceEpoch());
}

// ---- names that would lead elsewhere ----

// The data folder is "data" below the test's folder; "outside" is beside it.
class Hostile : public LocalOps {
protected:
    void SetUp() override {
        LocalOps::SetUp();
        // These files share names with a job's voice, header and document. A path leading out of
        // data would find something to move or remove.
        TempCwd::Write("outside/U 03121234_0012322222.wav", "outside voice");
        TempCwd::Write("outside/_ 03121234_0012300456.hdr", "outside header");
        TempCwd::Write("outside/U 03121234_0012300456 Report.docx", "outside doc");
        TempCwd::Write("outside/victim.txt", "victim");
        QDir().mkpath("data");
        // From here, relative paths resolve inside data, while f.cwd.Path() still names the test's
        // top folder.
        ASSERT_TRUE(QDir::setCurrent("data"));
        // The archive sits beside data and is reached through "..". A leading ".." in ArchiveDir
        // is therefore used as it stands, while job paths with one are refused.
        f.state.settings.ArchiveDir = "../archive";
    }
    QStringList Outside() const { return Tree(f.cwd.Path() + "/outside"); }
    QStringList Everything() const { return Tree(f.cwd.Path()); }
};

TEST_F(Hostile, RemoveJobFileTakesOnlyFilesOfTheJobFolders) {
    TempCwd::Write("Voice/U 03121234_0012322222.wav", "copy");
    // A copy under Voice and a settings file inside data, both present and still refused.
    TempCwd::Write("qorv.ini", "[Startup]");
    TempCwd::Write("Type3/U 03121234_0012322222.wav", "voice");
    // Refused: paths climbing out through "..", even by way of a job folder; the settings file; an
    // absolute path; the Voice folder; a folder name that merely starts with "type3"; the type
    // folder itself; and the empty path.
    const char* const refused[] = {
        "../outside/victim.txt",
        "Documents/../../outside/victim.txt",
        "type3/../../outside/victim.txt",
        "Type3/../../outside/victim.txt",
        "Documents/Done/../../../outside/victim.txt",
        "../data/qorv.ini",
        "qorv.ini",
        "/etc/hostname",
        "Voice/U 03121234_0012322222.wav",
        "type3x/victim.txt",
        "Type3/",
        "Type3/..",
        "Type3",
        "",
    };
    // Runs with and without archiving. Everything covers the whole test folder, outside and
    // archive included.
    for (const bool archive : {false, true}) {
        f.state.settings.DoArchive = archive;
        const QStringList before = Everything();
        for (const char* path : refused) {
            WorkflowContext ctx = Ctx();
            EXPECT_FALSE(RemoveJobFile(ctx, path)) << path;
        }
        EXPECT_EQ(Everything(), before);
    }
    // What it is for.
    WorkflowContext ctx = Ctx();
    // The lower-case "type3" in the path reaches the "Type3" folder on disk.
    EXPECT_TRUE(RemoveJobFile(ctx, "type3/U 03121234_0012322222.wav"));
    EXPECT_FALSE(QFile::exists("Type3/U 03121234_0012322222.wav"));
}

TEST_F(Hostile, DeleteAndPurgeStayInTheDataAndArchiveFolders) {
    struct Case {
        const char* what;
        std::function<void()> make;  // rows and files of the data folder
    };
    const QString job = "U 03121234_0012322222.wav";
    // Adds a selected row with the given Type column and caption; no file is written.
    auto row = [this](const QString& type, const QString& name) {
        JobRow r;
        r.caption = name;
        r.columns = {QString(), QString(), type};
        r.selected = true;
        f.state.local.AddRow(r);
    };
    const Case cases[] = {
        {"a Type column leading out", [&] { row("../outside", job); }},
        {"a Type column through a type folder",
         [&] {
             QDir().mkpath("Type3");
             row("type3/../../outside", job);
         }},
        {"a name leading out",
         [&] {
             QDir().mkpath("Type3");
             row("type3", "../../outside/" + job);
         }},
        {"a type folder that is a link out",
         [&] {
             // Type3 becomes a link to ../outside, which holds a file named exactly like this
             // job's voice file.
             QFile::link("../outside", "Type3");
             row("type3", job);
         }},
        {"a name with wildcards would take every document",
         [&] {
             // "U *" is a real file. Read as a pattern, it would match every "U " document.
             TempCwd::Write("Type3/U *", "voice");
             TempCwd::Write("Documents/U 03121299_0012300456 Report.docx", "other job");
             row("type3", "U *");
         }},
        {"a name with a single-character wildcard",
         [&] {
             // The same with "?": as a pattern it would match the job whose document is written
             // here.
             TempCwd::Write("Type3/U 0312123?_0012322222.wav", "voice");
             TempCwd::Write("Documents/U 03121234_0012300456 Report.docx", "other job");
             row("type3", "U 0312123?_0012322222.wav");
         }},
    };
    for (const Case& c : cases) {
        for (const bool purge : {false, true}) {
            for (const bool archive : {false, true}) {
                SCOPED_TRACE(
                    QStringLiteral("%1, %2, %3")
                        .arg(c.what, purge ? "purge" : "delete", archive ? "archive" : "remove")
                        .toStdString());
                EmptyFolder(".");
                // The archive beside data is cleared too, so each run starts from the same tree.
                QDir(f.cwd.Path() + "/archive").removeRecursively();
                f.state.local.Clear();
                f.state.settings.DoArchive = archive;
                c.make();
                const QStringList before = Everything();
                WorkflowContext ctx = Ctx();
                // Purging 30 days ahead makes the just-written files old enough.
                if (purge)
                    PurgeJobs(ctx, QDateTime::currentDateTime().addDays(30));
                else
                    DeleteSelectedJobs(ctx);
                // In every case the row stays.
                EXPECT_EQ(f.state.local.Count(), 1);
                QStringList after = Everything();
                // The log may be written; it is left out of the comparison.
                after.removeAll("data/log.txt");
                EXPECT_EQ(after, before);
            }
        }
    }
}

TEST_F(Hostile, LinksInTheCompanionFoldersAreNotFollowed) {
    // "Headers" is a link out of the data folder, and one document is a
    // link to a file outside it: the header outside stays, the link goes
    // (or is archived) as a link, and its target stays.
    for (const bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "archive" : "remove");
        EmptyFolder(".");
        QDir(f.cwd.Path() + "/archive").removeRecursively();
        f.state.local.Clear();
        f.state.settings.DoArchive = archive;
        AddJob("U 03121234_0012322222.wav");
        // Headers links to ../outside, which holds "_ 03121234_0012300456.hdr", this job's header
        // name.
        ASSERT_TRUE(QFile::link("../outside", "Headers"));
        QDir().mkpath("Documents");
        // The link's target is resolved from Documents: two levels up is the test's top folder.
        ASSERT_TRUE(
            QFile::link("../../outside/victim.txt", "Documents/U 03121234_0012300456 linked.doc"));
        const QStringList outside = Outside();
        WorkflowContext ctx = Ctx();
        DeleteSelectedJobs(ctx, At(2025, 6, 1));
        EXPECT_EQ(f.state.local.Count(), 0);
        EXPECT_EQ(Outside(), outside);
        EXPECT_EQ(TempCwd::Read(f.cwd.Path() + "/outside/victim.txt"), "victim");
        EXPECT_FALSE(QFileInfo::exists("Documents/U 03121234_0012300456 linked.doc"));
        const QFileInfo archived(f.cwd.Path() +
                                 "/archive/2025/Documents/U 03121234_0012300456 linked.doc");
        // When archiving, the archive receives the link itself.
        EXPECT_EQ(archived.isSymLink(), archive);
    }
}

TEST_F(Hostile, LinksInTheArchiveOrTheDataFolderAreNotFollowed) {
    // The archive folder itself may be a link; a folder below it that is a
    // link out, or a data folder's job folder that is one, is not used.
    QDir().mkpath(f.cwd.Path() + "/disk");
    // The link's relative target "disk" resolves inside the test's top folder.
    ASSERT_TRUE(QFile::link("disk", f.cwd.Path() + "/archive"));
    // Made through the link, so the year folder lands in disk.
    QDir().mkpath(f.cwd.Path() + "/archive/2025");
    // Resolved from disk/2025, "../../outside" points at the top folder's outside.
    ASSERT_TRUE(QFile::link("../../outside", f.cwd.Path() + "/archive/2025/type3"));
    f.state.settings.DoArchive = true;
    // (A name the outside folder does not hold, so nothing would stop a move there.)
    AddJob("U 03121277_0012322222.wav", true);
    const QStringList outside = Outside();
    WorkflowContext ctx = Ctx();
    DeleteSelectedJobs(ctx, At(2025, 6, 1));
    // The row stays because its archive folder is a link, and nothing outside changed.
    EXPECT_EQ(Captions(), QStringList{"U 03121277_0012322222.wav"});
    EXPECT_EQ(Outside(), outside);

    // The maintenance neither takes from nor puts into a linked folder.
    ASSERT_TRUE(QFile::link("../outside", "Headers"));
    TempCwd::Write("Documents/Done/U 03121234_0012300456 old.doc", "old", At(2024, 1, 1));
    AppSettings s = f.state.settings;
    s.ArchiveDays = 120;
    // 1 March 2026 minus 120 days is 1 November 2025, so the year is 2025. The Done file from
    // 2024-01-01 is older. The Type3 voice file was just written, so it is not old.
    EXPECT_EQ(ArchiveOldFiles(s, At(2026, 3, 1)), 1);  // only Documents/Done, into 2025
    EXPECT_EQ(Outside(), outside);
    EXPECT_TRUE(QFile::exists("Type3/U 03121277_0012322222.wav"));
    // Only the moved file and the type3 link are in disk. No ReadMe.txt appears, as 2025 already
    // existed before this run.
    EXPECT_EQ(Tree(f.cwd.Path() + "/disk"),
              QStringList({"2025/Documents/Done/U 03121234_0012300456 old.doc", "2025/type3"}));
}

// ---- moves that never lose a file ----

TEST(ArchiveMoves, AMoveNeverReplacesAFileOrMovesAFolder) {
    TempCwd cwd;
    TempCwd::Write("a/file.wav", "mine");
    TempCwd::Write("b/file.wav", "earlier");
    // Both helpers report TargetExists and leave both files unchanged.
    EXPECT_EQ(MoveFileNoReplace("a/file.wav", "b/file.wav"), MoveOutcome::TargetExists);
    EXPECT_EQ(MoveFileByCopy("a/file.wav", "b/file.wav"), MoveOutcome::TargetExists);
    EXPECT_EQ(TempCwd::Read("a/file.wav"), "mine");
    EXPECT_EQ(TempCwd::Read("b/file.wav"), "earlier");
    QDir().mkpath("a/folder.doc/inside");
    // A folder is not moved even with a file-like name; a missing source fails as well.
    EXPECT_EQ(MoveFileNoReplace("a/folder.doc", "b/folder.doc"), MoveOutcome::Failed);
    EXPECT_EQ(MoveFileNoReplace("a/missing.wav", "b/missing.wav"), MoveOutcome::Failed);
    EXPECT_EQ(Tree("."), QStringList({"a/file.wav", "a/folder.doc/inside/", "b/file.wav"}));
}

// While it applies, no file of this process may grow beyond `bytes`: a write
// past it fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // SIGXFSZ would otherwise end the process on a write past the limit. Ignored, the write
        // fails with an error instead.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered; the hard limit is kept, so the destructor can raise it
        // back.
        const rlimit limit{bytes, m_old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit is restored before the handler. Reversed, a write between the two steps could
        // meet the small limit with the default action, which ends the process.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    // The limits and signal disposition in force before construction, restored by the destructor.
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST(ArchiveMoves, ACopyThatDoesNotFitLeavesTheSourceAlone) {
    TempCwd cwd;
    // 256 KiB, four times the 64 KiB limit used below.
    const QByteArray data(256 * 1024, 'v');
    // A time with seconds, to check that the move keeps it.
    TempCwd::Write("data/type3/job.wav", data, At(2024, 2, 3, 4, 5, 6));
    QDir().mkpath("archive/2024/type3");
    {
        // The scope ends the limit before the second attempt.
        FileSizeLimit full(64 * 1024);
        EXPECT_EQ(MoveFileByCopy("data/type3/job.wav", "archive/2024/type3/job.wav"),
                  MoveOutcome::Failed);
    }
    EXPECT_EQ(TempCwd::Read("data/type3/job.wav"), data);
    // No partial copy is left at the destination.
    EXPECT_EQ(Tree("archive"), QStringList{"2024/type3/"});  // no copy, no scrap

    EXPECT_EQ(MoveFileByCopy("data/type3/job.wav", "archive/2024/type3/job.wav"),
              MoveOutcome::Moved);
    EXPECT_EQ(TempCwd::Read("archive/2024/type3/job.wav"), data);
    EXPECT_EQ(QFileInfo("archive/2024/type3/job.wav").lastModified(), At(2024, 2, 3, 4, 5, 6));
    // The source file is gone while its folder stays.
    EXPECT_EQ(Tree("data"), QStringList{"type3/"});
}

// An archive on another file system (a memory file system beside the disk).
TEST(ArchiveMoves, TheMaintenanceCopiesAcrossFileSystems) {
    TempCwd cwd;
    // Lives in /dev/shm; the test is skipped unless it is valid and on a device other than the
    // working folder's.
    QTemporaryDir other(QStringLiteral("/dev/shm/telvanto-archive-XXXXXX"));
    struct stat here {
    }, there{};
    if (!other.isValid() || ::stat(".", &here) != 0 ||
        ::stat(QFile::encodeName(other.path()).constData(), &there) != 0 ||
        here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system for the archive";
    const QDateTime old = At(2024, 1, 15);
    // 100000 bytes is over the 1000-byte limit below; the 6-byte header and the ReadMe fit under
    // it.
    TempCwd::Write("Type2/U 03121234_0012322222.wav", QByteArray(100000, 'v'), old);
    TempCwd::Write("Headers/_ 03121234_0012300456.hdr", "header", old);
    AppSettings s;
    s.ArchiveDir = other.path();
    // 1 January 2025 minus 120 days is 3 September 2024, so both files from 15 January 2024 are
    // old and go to 2024.
    s.ArchiveDays = 120;
    s.TypeFolderCount = 9;
    {
        // The disk of the archive is full: nothing moves, nothing is lost.
        FileSizeLimit full(1000);
        // Under the limit only the header moves; the voice copy fails and the original stays.
        EXPECT_EQ(ArchiveOldFiles(s, At(2025, 1, 1)), 1);  // only the small header fits
    }
    EXPECT_EQ(TempCwd::Read("Type2/U 03121234_0012322222.wav"), QByteArray(100000, 'v'));
    // The next start moves the voice file. It counts 1 because the header has already gone.
    EXPECT_EQ(ArchiveOldFiles(s, At(2025, 1, 1)), 1);
    EXPECT_EQ(Tree(other.path()),
              QStringList({"2024/Headers/_ 03121234_0012300456.hdr",
                           "2024/type2/U 03121234_0012322222.wav", "ReadMe.txt"}));
    EXPECT_EQ(TempCwd::Read(other.path() + "/2024/type2/U 03121234_0012322222.wav"),
              QByteArray(100000, 'v'));
    EXPECT_EQ(QFileInfo(other.path() + "/2024/type2/U 03121234_0012322222.wav").lastModified(),
              old);
    // Only empty folders remain in the data folder.
    EXPECT_EQ(Tree("."), QStringList({"Headers/", "Type2/"}));
}

// ---- the start-up maintenance ----

class Maintenance : public ::testing::Test {
protected:
    void SetUp() override {
        s.ArchiveDir = "Archive";
        s.ArchiveDays = 120;
        s.TypeFolderCount = 9;
    }
    TempCwd cwd;
    AppSettings s;
    // 1 March 2025 with 120 days: files from before 1 November 2024, noon.
    const QDateTime now = At(2025, 3, 1);
    const QDateTime cutOff = At(2024, 11, 1);
};

TEST_F(Maintenance, OldFilesGoToTheYearOfTheCutOff) {
    struct Case {
        const char* path;
        QDateTime modified;
        const char* archived;  // where it ends up; nullptr: where it was
    };
    const Case cases[] = {
        {"Type3/U 03121234_0012322222.wav", cutOff.addSecs(-1),
         "Archive/2024/type3/U 03121234_0012322222.wav"},
        {"Type3/U 03121235_0012322222.wav", cutOff, nullptr},
        {"Type3/N 03121236_0012322222.wav", At(2023, 5, 5),
         "Archive/2024/type3/N 03121236_0012322222.wav"},  // any flag, any age
        {"type9/D 03121237_0012322222.wav", At(2024, 1, 1),
         "Archive/2024/type9/D 03121237_0012322222.wav"},
        {"Type10/D 03121238_0012322222.wav", At(2024, 1, 1), nullptr},  // beyond TypeFolderCount
        {"Headers/_ 03121234_0012300456.hdr", At(2024, 1, 1),
         "Archive/2024/Headers/_ 03121234_0012300456.hdr"},
        {"Documents/U 03121234_0012300456 a.doc", At(2024, 1, 1),
         "Archive/2024/Documents/U 03121234_0012300456 a.doc"},
        {"Documents/U 03121234_0012300456 a.docx", At(2024, 1, 1), nullptr},  // not "*.???"
        {"Documents/notes", At(2024, 1, 1), "Archive/2024/Documents/notes"},
        {"Documents/Done/U 03121234_0012300456 b.doc", At(2024, 1, 1),
         "Archive/2024/Documents/Done/U 03121234_0012300456 b.doc"},
        {"Templates/Discharge.doc", At(2024, 1, 1), nullptr},
        {"Voice/U 03121234_0012322222.wav", At(2024, 1, 1), nullptr},
        {"log.txt", At(2024, 1, 1), nullptr},
    };
    // Expected because this run creates the 2024 year folder.
    QStringList expected = {"Archive/ReadMe.txt"};
    for (const Case& c : cases) {
        // Each file holds its own path, so the reads below prove which file landed where.
        TempCwd::Write(c.path, c.path, c.modified);
        expected << (c.archived ? c.archived : c.path);
    }
    // The folder "Documents/Done" is old too, but folders stay where they are.
    SetModified("Documents/Done", At(2020, 1, 1));
    expected.sort();

    // Seven cases have an archive place.
    EXPECT_EQ(ArchiveOldFiles(s, now), 7);
    // Empty folders are left out because emptied ones such as type9 and Headers stay behind.
    EXPECT_EQ(Tree(".", false), expected);
    EXPECT_TRUE(QFileInfo("Documents/Done").isDir());
    for (const Case& c : cases) {
        if (c.archived) {
            EXPECT_EQ(TempCwd::Read(c.archived), c.path);
        }
    }
    EXPECT_EQ(TempCwd::Read("Archive/ReadMe.txt"), "Archive folder for Telvanto.\r\n");
}

TEST_F(Maintenance, TheReadMeIsWrittenWhenTheYearFolderIsMade) {
    TempCwd::Write("Archive/ReadMe.txt", "kept");
    // The cut-off year folder exists, so the ReadMe is not touched.
    QDir().mkpath("Archive/2024");
    EXPECT_EQ(ArchiveOldFiles(s, now), 0);
    EXPECT_EQ(TempCwd::Read("Archive/ReadMe.txt"), "kept");

    s.ArchiveDays = 500;  // the cut-off falls in 2023: a new year folder
    // 500 days before 1 March 2025 is 18 October 2023, so 2023 is a new year folder.
    EXPECT_EQ(ArchiveOldFiles(s, now), 0);
    EXPECT_TRUE(QFileInfo("Archive/2023").isDir());
    EXPECT_EQ(TempCwd::Read("Archive/ReadMe.txt"), "Archive folder for Telvanto.\r\n");

    // A link under the name is replaced, its target left alone.
    QFile::remove("Archive/ReadMe.txt");
    TempCwd::Write("elsewhere.txt", "elsewhere");
    QFile::link("../elsewhere.txt", "Archive/ReadMe.txt");
    // 900 days back falls in 2022, another new year folder, so the ReadMe is written again over
    // the link.
    s.ArchiveDays = 900;
    ArchiveOldFiles(s, now);
    EXPECT_FALSE(QFileInfo("Archive/ReadMe.txt").isSymLink());
    EXPECT_EQ(TempCwd::Read("elsewhere.txt"), "elsewhere");
}

TEST_F(Maintenance, AtMostOneHundredAndOneFilesMovePerStart) {
    struct Case {
        const char* what;
        QList<int> perFolder;  // old files in type1, type2, ...
        QList<int> perStart;   // moves at each start
    };
    // The limit is 101 moves per call, counted across folders. For {100, 5}, the first start takes
    // type1's 100 and one from type2, and the next start takes the other 4.
    const Case cases[] = {
        {"150 in one folder", {150}, {101, 49, 0}},
        {"the limit reached in the middle of a folder", {100, 5}, {101, 4, 0}},
        {"the limit reached at the end of a folder", {101, 5}, {101, 5, 0}},
        {"fewer than the limit", {30, 30}, {60, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EmptyFolder(".");
        int total = 0;
        // `total` numbers the files across folders, so names never repeat. In {100, 5}, type2's
        // first file is "Type2/U 00000100_0012322222.wav".
        for (int folder = 0; folder < c.perFolder.size(); ++folder)
            for (int i = 0; i < c.perFolder[folder]; ++i, ++total)
                TempCwd::Write(QStringLiteral("Type%1/U %2_0012322222.wav")
                                   .arg(folder + 1)
                                   .arg(total, 8, 10, QChar(u'0')),
                               "v", At(2024, 1, 1));
        QList<int> moves;
        // Each call stands for one start.
        for (int start = 0; start < c.perStart.size(); ++start) moves << ArchiveOldFiles(s, now);
        EXPECT_EQ(moves, c.perStart);
        // The first folder is emptied first.
        EXPECT_EQ(QDir("Archive/2024/type1").entryList(QDir::Files).size(), c.perFolder[0]);
        // The archive holds no empty folders, so the tree size equals the file count.
        EXPECT_EQ(Tree("Archive/2024").size(), total);
    }
}

TEST_F(Maintenance, AFileWhoseArchivePlaceIsTakenStays) {
    TempCwd::Write("Type3/U 03121234_0012322222.wav", "mine", At(2024, 1, 1));
    TempCwd::Write("Type3/U 03121235_0012322222.wav", "next", At(2024, 1, 1));
    TempCwd::Write("Archive/2024/type3/U 03121234_0012322222.wav", "earlier");
    // Only the second file is moved and counted.
    EXPECT_EQ(ArchiveOldFiles(s, now), 1);
    EXPECT_EQ(TempCwd::Read("Type3/U 03121234_0012322222.wav"), "mine");
    EXPECT_EQ(TempCwd::Read("Archive/2024/type3/U 03121234_0012322222.wav"), "earlier");
    EXPECT_EQ(TempCwd::Read("Archive/2024/type3/U 03121235_0012322222.wav"), "next");
    // And at the next start it is still skipped, not counted.
    EXPECT_EQ(ArchiveOldFiles(s, now), 0);
}

TEST_F(Maintenance, WithoutAnArchiveFolderNothingMoves) {
    TempCwd::Write("Type3/U 03121234_0012322222.wav", "mine", At(2024, 1, 1));
    s.ArchiveDir.clear();
    EXPECT_EQ(ArchiveOldFiles(s, now), 0);
    // An empty ArchiveDir must not become a year folder at the file system root.
    EXPECT_FALSE(QFileInfo::exists("/2024"));
    EXPECT_EQ(Tree("."), QStringList{"Type3/U 03121234_0012322222.wav"});
}

// Start-up runs the maintenance before it loads the local list.
TEST(MaintenanceAtStartup, OldFilesAreArchivedBeforeTheListIsLoaded) {
    TempCwd cwd;
    const QString data = cwd.Path() + "/data/";
    // Sixty days old, against ArchiveDays of 30 in the settings below.
    const QDateTime old = QDateTime::currentDateTime().addDays(-60);
    TempCwd::Write(data + "qorv.ini",
                   "[Startup]\r\nArchiveDays=30\r\nFilterDays=36500\r\nArchiveDir=" +
                       QFile::encodeName(cwd.Path()) + "/archive\r\n");
    TempCwd::Write(data + "type2/D 03121234_0012300456.wav", "old", old);
    TempCwd::Write(data + "type2/D 03121235_0012300456.wav", "new");
    PerUserStore store(cwd.Path() + "/store.ini");
    // The per-user store points AppDataDir at the data folder.
    store.WriteString("Settings", "AppDataDir", data);
    AppSettings settings;
    JobListModel list(LocalListColumns());
    UserDirectory users;
    FakeMainView view;
    FakeBusyView busy;
    FakeDialogs dialogs;
    StartupContext ctx{{store, cwd.Path(), QString()}, settings, list, users, view, busy, dialogs};
    // The hook runs the maintenance at the real current time.
    ctx.archiveOldFiles = [](const AppSettings& s) {
        ArchiveOldFiles(s, QDateTime::currentDateTime());
    };
    ASSERT_TRUE(RunStartup(ctx));
    // Only the new file is listed, so the archiving ran before the list was built.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Row(0).caption, "D 03121235_0012300456.wav");
    // The archive year is that of today minus 30 days, the cut-off's year.
    EXPECT_EQ(
        TempCwd::Read(cwd.Path() + QStringLiteral("/archive/%1/type2/D 03121234_0012300456.wav")
                                       .arg(QDate::currentDate().addDays(-30).year())),
        "old");
}

}  // namespace
}  // namespace telvanto
