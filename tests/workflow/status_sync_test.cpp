/*
 * Checks the status sync in two ways. SyncJobNames is compared with PairwiseSync, a plain loop
 * over every pair of local and remote rows, on hand-picked and seeded random lists under both key
 * modes; ListRenames stands in for the file renames, and both the trail of attempts and the final
 * captions must agree. ServerFixture then starts a local FTP server, writes jobs on both sides and
 * runs SyncAndSummarize, ResetJobToNew and ChangeLocalFlag against real files. Those tests check
 * names, contents, rows, log lines and dialogs. The last tests cover flag changes that differ only
 * in case and the summary that StatusSummaryOf keeps for each state.
 */
#include "workflow/status_sync.h"
#include "jobs/job_file_name.h"
#include "jobs/local_jobs.h"
#include "support/fakes.h"
#include "support/ftp_servers.h"
#include "support/qt_printing.h"
#include "workflow/workflow_fakes.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using namespace test;

// ---- the rule itself, against the pairwise reading of it ----

// Renames on two lists that only change captions: a local change fails when
// its name is in `blocked`, a remote one when its target is. Every attempt is
// recorded.
class ListRenames : public SyncRenames {
public:
    // Both lists are held by reference, so the renames change the very models the sync pass is
    // reading.
    ListRenames(JobListModel& local, JobListModel& remote, QSet<QString> blocked)
        : m_local(local), m_remote(remote), m_blocked(std::move(blocked)) {}
    bool ChangeLocal(int row, QChar flag) override {
        // The attempt is recorded before the rename, so blocked changes appear in the trail as
        // well.
        const QString to = WithFlag(m_local.Row(row).caption, flag);
        trail << QStringLiteral("local %1 %2 -> %3").arg(row).arg(m_local.Row(row).caption, to);
        return Rename(m_local, row, to);
    }
    // Records the remote row, the local row it answers and both names, then renames the row to the
    // target exactly as given.
    bool RenameRemote(int row, int localRow, const QString& target) override {
        trail << QStringLiteral("remote %1 (for %2) %3 -> %4")
                     .arg(row)
                     .arg(localRow)
                     .arg(m_remote.Row(row).caption, target);
        return Rename(m_remote, row, target);
    }
    void TakenByOther(int localRow, int remoteRow) override {
        trail << QStringLiteral("taken %1 %2").arg(localRow).arg(remoteRow);
    }
    QStringList trail;

private:
    bool Rename(JobListModel& list, int row, const QString& to) {
        // Both kinds of rename fail on the new name. On success only the caption changes and the
        // other columns stay.
        if (m_blocked.contains(to)) return false;
        JobRow r = list.Row(row);
        r.caption = to;
        list.ReplaceRow(row, r);
        return true;
    }
    JobListModel& m_local;
    JobListModel& m_remote;
    QSet<QString> m_blocked;
};

// The transcriptionist the lists belong to.
const QString kMe = QStringLiteral("00456");

// Every local row against every remote row, as the rule reads.
void PairwiseSync(const JobListModel& local, const JobListModel& remote, const JobRules& rules,
                  SyncRenames& renames) {
    // The order of checks is the rule. Rows must be the same job and the same job type. Then Q
    // against U makes the local row U, Q against R does nothing, and a remote E is copied locally.
    // A remote L, D, T, A or M held by another transcriptionist is reported as taken. Only
    // otherwise does the remote copy take the local stem with its own extension.
    for (int i = 0; i < local.Count(); ++i) {
        for (int j = 0; j < remote.Count(); ++j) {
            // Captions are read afresh for each pair, so a rename earlier in the pass is seen by
            // every later pair.
            const QString l = local.Row(i).caption;
            const QString r = remote.Row(j).caption;
            if (!SameJob(l, r, rules)) continue;
            // Text(3) is the job type column, the one the colleague test changes to set rows of
            // two folders apart.
            if (local.Row(i).Text(3).compare(remote.Row(j).Text(3), Qt::CaseInsensitive) != 0)
                continue;
            if (l[0] == u'Q' && r[0] == u'U') {
                renames.ChangeLocal(i, u'U');
                continue;
            }
            if (l[0] == u'Q' && r[0] == u'R') continue;
            if (r[0] == u'E') {
                renames.ChangeLocal(i, u'E');
                continue;
            }
            // Characters 16 to 20 are the transcriptionist. "L 03121236_0012300456.wav" gives
            // 00456, which is kMe, so that row falls through to the rename.
            if (QStringLiteral("LDTAM").contains(r[0]) && r.mid(16, 5) != kMe) {
                renames.TakenByOther(i, j);
                continue;
            }
            // Example: local "U 03121240_0012300456.wav" against remote "D
            // 03121240_0012300456.wa_" gives the target "U 03121240_0012300456.wa_", which keeps
            // the server's extension.
            if (JobFileName(l).Stem() != JobFileName(r).Stem())
                renames.RenameRemote(j, i, JobFileName(l).Stem() + JobFileName(r).Extension());
        }
    }
}

// Only captions are set, so the rows can differ by name alone.
std::unique_ptr<JobListModel> ListOf(const QStringList& names) {
    auto list = std::make_unique<JobListModel>(RemoteListColumns());
    for (const QString& n : names) {
        JobRow r;
        r.caption = n;
        list->AddRow(r);
    }
    return list;
}

QStringList CaptionsOf(const JobListModel& list) {
    QStringList out;
    for (const JobRow& r : list.Rows()) out << r.caption;
    return out;
}

// Names from a small alphabet, so that jobs meet often: several flags, two
// job numbers, two dictators, two transcriptionists, tails of several
// lengths (none, a location, a location and more), two extensions, and
// names too short to hold every field.
QString RandomName(QRandomGenerator& g) {
    static const QStringList flags = {"N~", "N ", "D ", "Q ", "U ", "R ", "E ", "M ", "C~", "e "};
    static const QStringList jobs = {"03121234", "03121235"};
    static const QStringList dictators = {"00123", "00777"};
    static const QStringList trans = {"00456", "00999"};
    static const QStringList tails = {"", "", "01", "02", "01A", "01 x"};
    static const QStringList exts = {".wav", ".wa_", ""};
    // One name in twenty stops after the job number, with no underscore or later fields.
    if (g.bounded(20) == 0) return flags[g.bounded(flags.size())] + jobs[g.bounded(jobs.size())];
    return flags[g.bounded(flags.size())] + jobs[g.bounded(jobs.size())] + u'_' +
           dictators[g.bounded(dictators.size())] + trans[g.bounded(trans.size())] +
           tails[g.bounded(tails.size())] + exts[g.bounded(exts.size())];
}

TEST(StatusSync, TheIndexedPassDoesWhatThePairwiseRuleDoes) {
    struct Case {
        const char* what;
        QStringList local, remote;
        QSet<QString> blocked;
    };
    const QList<Case> cases = {
        {"server copy reset to new by someone else",
         {"D 03121234_0012300456.wav"},
         {"N~03121234_0012300999.wav"},
         {}},
        {"sent for QA: finished and under review",
         {"Q 03121234_0012300456.wav", "Q 03121235_0012300456.wav"},
         {"U 03121234_0012300999.wav", "R 03121235_0012300999.wav"},
         {}},
        {"taken over from the server, then the next remote row sees the new name",
         {"Q 03121234_0012300456.wav"},
         {"U 03121234_0012300999.wav", "N 03121234_0012300999.wa_"},
         {}},
        {"signed on the server", {"D 03121234_0012300456.wav"}, {"E 03121234_0012300999.wav"}, {}},
        {"a local tail longer than the remote one is another job",
         {"D 03121234_001230045601.wav"},
         {"N 03121234_0012300999.wav", "N 03121234_001230099902.wav"},
         {}},
        {"a shorter local name matches any tail",
         {"D 03121234_0012300456.wav"},
         {"N 03121234_001230099901 x.wav"},
         {}},
        {"a failed rename changes nothing and the pass goes on",
         {"D 03121234_0012300456.wav", "C 03121235_0012300456.wav"},
         {"N 03121234_0012300999.wav", "N 03121235_0012300999.wav"},
         {"D 03121234_0012300456.wav"}},
        {"taken by a colleague after a reset: locked, downloaded, attached",
         {"D 03121234_0012300456.wav", "A 03121235_0012300456.wav", "M 03121234_0012300456.wav"},
         {"L 03121234_0012300999.wav", "D 03121235_0012300999.wav", "A 03121234_0012300999.wav"},
         {}},
        {"several local rows of one job rename the server copy in turn",
         {"D 03121234_0012300456.wav", "C 03121234_0012300456.wav"},
         {"N 03121234_0012300999.wav"},
         {}},
    };
    // A host containing shortkey turns on ShortKeys, under which the tail after the
    // transcriptionist no longer keeps jobs apart.
    for (const bool shortKeys : {false, true}) {
        JobRules rules;
        rules.host = shortKeys ? "ftp.shortkey.example.com" : "ftp.example.com";
        ASSERT_EQ(rules.ShortKeys(), shortKeys);
        QList<Case> all = cases;
        // A fixed seed gives both key modes the same 300 random cases on every run, so any failure
        // can be repeated.
        QRandomGenerator g(20261213);
        for (int k = 0; k < 300; ++k) {
            Case c{"random lists", {}, {}, {}};
            for (int n = g.bounded(1, 12); n > 0; --n) c.local << RandomName(g);
            for (int n = g.bounded(1, 12); n > 0; --n) c.remote << RandomName(g);
            for (int n = g.bounded(3); n > 0; --n) c.blocked << RandomName(g);
            all << c;
        }
        for (const Case& c : all) {
            // Each side gets its own copies of the lists, so both passes start from the same
            // captions.
            auto l1 = ListOf(c.local), r1 = ListOf(c.remote);
            auto l2 = ListOf(c.local), r2 = ListOf(c.remote);
            ListRenames indexed(*l1, *r1, c.blocked), pairwise(*l2, *r2, c.blocked);
            SyncJobNames(*l1, *r1, rules, kMe, indexed);
            PairwiseSync(*l2, *r2, rules, pairwise);
            const std::string why = std::string(c.what) + (shortKeys ? " (short keys)" : "") +
                                    "\nlocal: " + c.local.join(" | ").toStdString() +
                                    "\nremote: " + c.remote.join(" | ").toStdString();
            // The trails must match entry for entry, so order, taken reports and failed attempts
            // all count, not just the final names.
            ASSERT_EQ(indexed.trail, pairwise.trail) << why;
            ASSERT_EQ(CaptionsOf(*l1), CaptionsOf(*l2)) << why;
            ASSERT_EQ(CaptionsOf(*r1), CaptionsOf(*r2)) << why;
        }
    }
}

TEST(StatusSync, ShortKeyHostsIgnoreTheTail) {
    JobRules rules;
    // Upper-case letters in the host still make it a short-key host.
    rules.host = "FTP.ShortKey.example.com";
    // Local tail 01 against remote tail 02. With short keys the remote copy takes the local name;
    // on the other host the two are different jobs and nothing is tried.
    auto local = ListOf({"D 03121234_001230045601.wav"});
    auto remote = ListOf({"N 03121234_001230099902.wav"});
    ListRenames renames(*local, *remote, {});
    SyncJobNames(*local, *remote, rules, kMe, renames);
    EXPECT_EQ(CaptionsOf(*remote), QStringList({"D 03121234_001230045601.wav"}));
    rules.host = "ftp.example.com";
    auto remote2 = ListOf({"N 03121234_001230099902.wav"});
    ListRenames renames2(*local, *remote2, {});
    SyncJobNames(*local, *remote2, rules, kMe, renames2);
    EXPECT_TRUE(renames2.trail.isEmpty());
}

// A server job held by another transcriptionist is theirs, whatever the
// local copy says; only a job given back as new, or finished, follows it.
// Rows of different job folders are different jobs.
TEST(StatusSync, ColleaguesJobsAndOtherFoldersAreLeftAlone) {
    const JobRules rules;
    auto local = ListOf({"D 03121234_0012300456.wav", "D 03121235_0012300456.wav",
                         "D 03121236_0012300456.wav", "D 03121237_0012300456.wav"});
    auto remote = ListOf({"D 03121234_0012300999.wav", "N 03121235_0012300999.wav",
                          "L 03121236_0012300456.wav", "N 03121237_0012300999.wav"});
    // Row 3 gets the job type type2 while the local rows have none set, so it pairs with nothing.
    JobRow other = remote->Row(3);
    SetRowText(other, 3, "type2");
    remote->ReplaceRow(3, other);
    ListRenames renames(*local, *remote, {});
    SyncJobNames(*local, *remote, rules, kMe, renames);
    // Traced: remote row 0 is D held by 00999, so it is reported as taken. Row 1 is N and is
    // renamed. Row 2 is L but held by 00456, so it is renamed to the local D name. Row 3 is
    // skipped.
    EXPECT_EQ(renames.trail, QStringList({"taken 0 0",
                                          "remote 1 (for 1) N 03121235_0012300999.wav -> D "
                                          "03121235_0012300456.wav",
                                          "remote 2 (for 2) L 03121236_0012300456.wav -> D "
                                          "03121236_0012300456.wav"}));
}

// ---- against a real server ----

class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // The reason the server could not start is passed to TELVANTO_MISSING.
        server = FtpServer::Start({}, &why);
        if (!server) TELVANTO_MISSING(why);
        state.AttachViews(main, busy, progress, dialogs);
        AppSettings& s = state.settings;
        // The settings point at the local server in passive mode, with 00456 as the own ID, the
        // same as kMe.
        s.Host = "127.0.0.1";
        s.FTPPort = server->Port();
        s.UserName = QString::fromStdString(server->User());
        s.Password = QString::fromStdString(server->Password());
        s.PassiveMode = true;
        s.WinInet = false;
        s.TransID = "00456";
        // Fixed-width user records: a five-digit ID, then the name. They supply the
        // transcriptionist name a renamed row shows.
        state.users.SetRecords({"00456Pat Typist                01000000000000Y",
                                "00123Dr. Alice Morgan          01000000000000Y"});
    }
    WorkflowContext Context() { return {state, main, busy, progress, dialogs, shell}; }
    QString ServerPath(const QString& name) const {
        // The server's directory on disk, so tests put and read files directly rather than through
        // FTP.
        return QString::fromStdString(server->LocalDir()) + u'/' + name;
    }
    void PutOnServer(const QString& name, const QByteArray& data = "voice") {
        TempCwd::Write(ServerPath(name), data);
    }
    QStringList OnServer(const QString& folder) const {
        return QDir(ServerPath(folder)).entryList(QDir::Files, QDir::Name);
    }
    QStringList Local(const QString& folder) const {
        return QDir(cwd.Path() + u'/' + folder).entryList(QDir::Files, QDir::Name);
    }
    // Connects, lists the folders and loads the local list, as a connect does.
    void Connect(const QStringList& folders) {
        const QString dir = QString::fromStdString(server->RemoteDir());
        ASSERT_TRUE(state.Transfer().FtpLogon([&] { return state.Transfer().FtpSetDir(dir); }));
        for (const QString& f : folders) ASSERT_TRUE(state.Transfer().FtpListFolder(f));
        // Rules are read once the settings are in place, and the local list is loaded with them.
        rules = state.Rules();
        LoadLocalJobs({state.local, rules, state.users, 9, main, busy, {}});
    }
    // The ASSERT_GE checks below treat a negative result as not found.
    int RemoteRow(const QString& name) const { return state.remote.FindCaption(name); }
    QByteArray Log() const { return TempCwd::Read("log.txt"); }

    TempCwd cwd;
    std::unique_ptr<FtpServer> server;
    FakeMainView main;
    FakeBusyView busy;
    FakeProgressView progress;
    FakeDialogs dialogs;
    FakeShell shell;
    AppState state;
    StatusSummary summary;
    JobRules rules;
};

TEST_F(ServerFixture, SyncBringsTheServerNamesInLineWithTheLocalJobs) {
    struct Job {
        const char* local;   // in type3
        const char* remote;  // in type3 on the server
    };
    const QList<Job> jobs = {
        {"D 03121234_0012300456.wav", "N~03121234_0012399999.wav"},      // reset by another user
        {"Q 03121235_0012300456.wav", "U 03121235_0012300777.wav"},      // the reviewer finished
        {"Q 03121236_0012300456.wav", "R 03121236_0012300777.wav"},      // under review
        {"D 03121237_0012300456.wav", "E 03121237_0012300777.wav"},      // signed on the server
        {"M 03121238_0012300456.wav", "D 03121238_0012300456.wav"},      // marked for QA here
        {"U 03121240_0012300456.wav", "D 03121240_0012300456.wa_"},      // kept encrypted there
        {"D 03121241_001230045601.wav", "N 03121241_001239999902.wav"},  // another location
        {"C 03121239_0012300456.wav", "D 03121239_0012300456.wav"},      // target taken, below
    };
    // Each server file holds its own original name as content, so the contents show where a
    // renamed file came from.
    for (const Job& j : jobs) {
        TempCwd::Write(QStringLiteral("type3/") + j.local, "local");
        PutOnServer(QStringLiteral("type3/") + j.remote, j.remote);
    }
    // Another file with the name the last job would get: it must survive.
    PutOnServer("type3/C 03121239_0012300456.wav", "the other copy");
    PutOnServer("type3/U 03121238_00123ABCDE Report.docx", "doc");
    Connect({"type3"});
    ASSERT_EQ(state.remote.Count(), 9);

    WorkflowContext ctx = Context();
    SyncAndSummarize(ctx, summary);

    // Traced: the N~ copy, the D copy that becomes M and the .wa_ copy take the local names. The
    // U, R and E copies stay, as does the N copy at another location. D 03121239 stays because C
    // 03121239 already exists.
    EXPECT_EQ(OnServer("type3"), QStringList({
                                     "C 03121239_0012300456.wav",
                                     "D 03121234_0012300456.wav",
                                     "D 03121239_0012300456.wav",
                                     "E 03121237_0012300777.wav",
                                     "M 03121238_0012300456.wav",
                                     "N 03121241_001239999902.wav",
                                     "R 03121236_0012300777.wav",
                                     "U 03121235_0012300777.wav",
                                     "U 03121238_00123ABCDE Report.docx",
                                     "U 03121240_0012300456.wa_",
                                 }));
    // Neither file at the blocked name was overwritten; each keeps its own content.
    EXPECT_EQ(TempCwd::Read(ServerPath("type3/C 03121239_0012300456.wav")), "the other copy");
    EXPECT_EQ(TempCwd::Read(ServerPath("type3/D 03121239_0012300456.wav")),
              "D 03121239_0012300456.wav");
    EXPECT_EQ(TempCwd::Read(ServerPath("type3/D 03121234_0012300456.wav")),
              "N~03121234_0012399999.wav");
    // Locally, Q against U became U and D against E became E, while Q against R stayed Q and the
    // rest are unchanged.
    EXPECT_EQ(Local("type3"), QStringList({
                                  "C 03121239_0012300456.wav",
                                  "D 03121234_0012300456.wav",
                                  "D 03121241_001230045601.wav",
                                  "E 03121237_0012300456.wav",
                                  "M 03121238_0012300456.wav",
                                  "Q 03121236_0012300456.wav",
                                  "U 03121235_0012300456.wav",
                                  "U 03121240_0012300456.wav",
                              }));
    EXPECT_TRUE(Log().contains("Rename failed: type3/C 03121239_0012300456.wav exists"));

    // The rows follow the files.
    const int renamed = RemoteRow("D 03121234_0012300456.wav");
    ASSERT_GE(renamed, 0);
    // The renamed row's status text, its transcriptionist name from the user records and its icon
    // all follow the new name.
    EXPECT_EQ(state.remote.Row(renamed).Text(1), "Downloaded");
    EXPECT_EQ(state.remote.Row(renamed).Text(5), "Pat Typist");
    EXPECT_EQ(state.remote.Row(renamed).smallIcon, 2);
    const int marked = RemoteRow("M 03121238_0012300456.wav");
    ASSERT_GE(marked, 0);
    EXPECT_EQ(state.remote.Row(marked).Text(1), "Marked for QA");
    EXPECT_EQ(state.remote.Row(marked).stateIcon, 2);  // its document, for a job marked for QA
    const int taken = state.local.FindCaption("U 03121235_0012300456.wav");
    ASSERT_GE(taken, 0);
    EXPECT_EQ(state.local.Row(taken).Text(1), "Uploaded");
    EXPECT_EQ(state.local.Row(taken).smallIcon, 3);
    // The pass pumps the main view at least once while it works.
    EXPECT_GT(main.pumps, 0);

    // The summary counts the rows as they are now.
    EXPECT_EQ(summary.panels[0], "Total Records:  9");
    QStringList flags;
    for (const SummaryRow& r : summary.List(SummaryTab::Status).rows) flags << r.caption;
    // Nine rows in seven flag groups, in the Status tab's descending order.
    EXPECT_EQ(flags, QStringList({"U ", "R ", "N ", "M ", "E ", "D ", "C "}));

    // A second pass finds nothing more to do.
    SyncAndSummarize(ctx, summary);
    // There are ten files as before, and only the blocked rename is tried again, which puts the
    // second failure in the log.
    EXPECT_EQ(OnServer("type3").size(), 10);
    EXPECT_EQ(Log().count("Rename failed"), 2);  // only the taken name, tried again
}

// A job reset to new, then taken by a colleague: the old holder's connect
// leaves it with the colleague and says so; the local files stay as they are.
TEST_F(ServerFixture, AJobAColleagueHoldsStaysTheirs) {
    struct Job {
        const char* local;   // in type3
        const char* remote;  // on the server
        const char* after;   // on the server afterwards
    };
    // The first three jobs are held by 00202 with L, D or M flags, so they stay theirs. The N job
    // follows the local job, and the type4 copy is another job.
    const QList<Job> jobs = {
        {"D 03121250_0012300456.wav", "type3/D 03121250_0012300202.wav",
         "type3/D 03121250_0012300202.wav"},
        {"A 03121251_0012300456.wav", "type3/L 03121251_0012300202.wav",
         "type3/L 03121251_0012300202.wav"},
        {"D 03121252_0012300456.wav", "type3/M 03121252_0012300202.wav",
         "type3/M 03121252_0012300202.wav"},
        // Given back as new: the local job decides, as always.
        {"D 03121253_0012300456.wav", "type3/N 03121253_0012300202.wav",
         "type3/D 03121253_0012300456.wav"},
        // The same job key in another job folder is another job.
        {"D 03121254_0012300456.wav", "type4/N 03121254_0012300999.wav",
         "type4/N 03121254_0012300999.wav"},
    };
    for (const Job& j : jobs) {
        TempCwd::Write(QStringLiteral("type3/") + j.local, "local");
        PutOnServer(j.remote, j.remote);
    }
    Connect({"type3", "type4"});
    WorkflowContext ctx = Context();

    SyncAndSummarize(ctx, summary);

    for (const Job& j : jobs) {
        // Every server file is at its expected name with its original content, and no local file
        // was touched.
        EXPECT_EQ(TempCwd::Read(ServerPath(j.after)), j.remote) << j.after;
        EXPECT_EQ(TempCwd::Read(QStringLiteral("type3/") + j.local), "local") << j.local;
    }
    // No file was added or lost on the server.
    EXPECT_EQ(OnServer("type3").size() + OnServer("type4").size(), jobs.size());
    const QByteArray log = Log();
    for (const char* line :
         {"Taken by 00202 on the server, not by you (00456): type3/D 03121250_0012300202.wav",
          "Taken by 00202 on the server, not by you (00456): type3/L 03121251_0012300202.wav",
          "Taken by 00202 on the server, not by you (00456): type3/M 03121252_0012300202.wav"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.toStdString();
    const int taken = state.local.FindCaption("D 03121250_0012300456.wav");
    ASSERT_GE(taken, 0);
    // The local row of a taken job shows who holds it, while the reset job reads Downloaded.
    EXPECT_EQ(state.local.Row(taken).Text(1), "Taken by 00202");
    const int reset = state.local.FindCaption("D 03121253_0012300456.wav");
    ASSERT_GE(reset, 0);
    EXPECT_EQ(state.local.Row(reset).Text(1), "Downloaded");
}

TEST_F(ServerFixture, ChangeStatusToNewRenamesTheFirstSelectedJob) {
    PutOnServer("type3/D~03121234_0012300456.wav");
    PutOnServer("type3/D 03121235_0012300777.wav");
    Connect({"type3"});
    WorkflowContext ctx = Context();

    // With nothing selected yet, the fake dialogs show the no-selection message.
    ResetJobToNew(ctx);
    EXPECT_EQ(dialogs.shown.last().text, "No jobs have been selected.");
    EXPECT_EQ(dialogs.shown.last().caption, "Telvanto");

    // Both selected: only the first (in list order) is asked about and reset.
    state.remote.SelectAllRows();
    const QString first = state.remote.Row(0).caption;
    const QString second = state.remote.Row(1).caption;
    // Answering No makes the call return false and leaves the server unchanged.
    dialogs.answers = {MsgAnswer::No};
    EXPECT_FALSE(ResetJobToNew(ctx));
    EXPECT_EQ(OnServer("type3").size(), 2);
    EXPECT_TRUE(OnServer("type3").contains(first));

    // This time the reset goes ahead, on the first row only.
    EXPECT_TRUE(ResetJobToNew(ctx));
    const QString question = dialogs.shown.last().text;
    EXPECT_EQ(dialogs.shown.last().icon, MsgIcon::Question);
    EXPECT_EQ(dialogs.shown.last().buttons, MsgButtons::YesNo);
    // Only the first character is replaced, so "D~03121234_0012300456.wav" becomes
    // "N~03121234_0012300456.wav".
    const QString reset = QStringLiteral("N") + first.mid(1);
    EXPECT_TRUE(OnServer("type3").contains(reset));
    EXPECT_TRUE(OnServer("type3").contains(second));
    EXPECT_EQ(state.remote.Row(0).caption, reset);
    EXPECT_EQ(state.remote.Row(0).Text(1), "New");
    EXPECT_EQ(state.remote.Row(0).smallIcon, 1);  // even for a STAT job, until the next listing
    EXPECT_EQ(main.ftpPanels[2], "Status:  Renamed " + reset);
    // The row order after listing is not fixed here, so the question is checked for either row.
    // The warning form appears when characters 16 to 20 are not 00456.
    if (first.mid(16, 5) == "00456")
        EXPECT_EQ(question, "Do you wish to change the status of " + first + " to New?");
    else
        EXPECT_EQ(question,
                  "This file was accessed by a user with a different user ID.  Are you sure you "
                  "wish to change the status of " +
                      first + " to New?");
}

TEST_F(ServerFixture, ChangeStatusToNewAsksByIdAndReportsAFailedRename) {
    PutOnServer("type3/D~03121234_0012300456.wav");
    PutOnServer("type3/D 03121235_0012300777.wav");
    PutOnServer("type3/N 03121235_0012300777.wav", "already new");
    Connect({"type3"});
    WorkflowContext ctx = Context();
    const int own = RemoteRow("D~03121234_0012300456.wav");
    const int other = RemoteRow("D 03121235_0012300777.wav");
    ASSERT_GE(own, 0);
    ASSERT_GE(other, 0);

    state.remote.SetSelected(own, true);
    ResetJobToNew(ctx);
    EXPECT_EQ(dialogs.shown.last().text,
              "Do you wish to change the status of D~03121234_0012300456.wav to New?");
    // An own job is asked about without the warning and is renamed.
    EXPECT_TRUE(OnServer("type3").contains("N~03121234_0012300456.wav"));

    // Another user's job whose new name is taken on the server.
    state.remote.ClearSelection();
    state.remote.SetSelected(other, true);
    // The target N name already exists, so the rename fails, the existing file keeps its content
    // and the row keeps its caption.
    EXPECT_FALSE(ResetJobToNew(ctx));
    ASSERT_GE(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[dialogs.shown.size() - 2].text,
              "This file was accessed by a user with a different user ID.  Are you sure you wish "
              "to change the status of D 03121235_0012300777.wav to New?");
    EXPECT_EQ(dialogs.shown.last().text,
              "Could not rename D 03121235_0012300777.wav.  Please check connection and "
              "permissions.");
    EXPECT_EQ(dialogs.shown.last().icon, MsgIcon::Information);
    EXPECT_EQ(TempCwd::Read(ServerPath("type3/N 03121235_0012300777.wav")), "already new");
    EXPECT_EQ(state.remote.Row(other).caption, "D 03121235_0012300777.wav");

    // Gone from the server meanwhile: the facade's failure, the same message.
    QFile::remove(ServerPath("type3/N~03121234_0012300456.wav"));
    state.remote.ClearSelection();
    state.remote.SetSelected(own, true);
    const int shownBefore = dialogs.shown.size();
    EXPECT_FALSE(ResetJobToNew(ctx));  // N~ to N~: the server has no such file
    // The call adds two dialogs: the question and the failure message.
    EXPECT_EQ(dialogs.shown.size(), shownBefore + 2);
    EXPECT_TRUE(
        dialogs.shown.last().text.startsWith("Could not rename N~03121234_0012300456.wav."));
}

TEST_F(ServerFixture, ChangeStatusToNewWaitsForARunningBatch) {
    Connect({});
    WorkflowContext ctx = Context();
    // A visible progress view means a batch is running, so the reset only raises that view and
    // shows no dialog.
    progress.visible = true;
    ResetJobToNew(ctx);
    EXPECT_EQ(progress.raises, 1);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST(StatusSync, ALocalChangeNeverReplacesAnotherFile) {
    WorkflowFakes f;
    AppState& state = f.state;
    WorkflowContext ctx = f.Context();
    TempCwd::Write("Type3/Q 03121235_0012300456.wav", "mine");
    TempCwd::Write("Type3/u 03121235_0012300456.wav", "other");  // the same name to its users
    JobRow row;
    row.caption = "Q 03121235_0012300456.wav";
    row.columns = {"Sent for QA", "03121235", "type3"};
    state.local.AddRow(row);

    // The change is refused because a file whose name differs only in case already holds the
    // target name. The unchanged row, the untouched other file and a log line naming the row's
    // lower-case folder all show it.
    EXPECT_FALSE(ChangeLocalFlag(ctx, 0, u'U'));
    EXPECT_EQ(state.local.Row(0).caption, "Q 03121235_0012300456.wav");
    EXPECT_EQ(TempCwd::Read("Type3/u 03121235_0012300456.wav"), "other");
    EXPECT_TRUE(TempCwd::Read("log.txt").contains(
        "Error changeing status: type3/Q 03121235_0012300456.wav"));

    // A change of the flag's case is a rename of the file itself.
    QFile::remove("Type3/u 03121235_0012300456.wav");
    TempCwd::Write("Type3/e 03121236_0012300456.wav", "pending");
    row.caption = "e 03121236_0012300456.wav";
    state.local.AddRow(row);
    // Changing only the case of the flag renames the file itself, keeps its content and updates
    // the status text.
    EXPECT_TRUE(ChangeLocalFlag(ctx, 1, u'E'));
    EXPECT_EQ(state.local.Row(1).caption, "E 03121236_0012300456.wav");
    EXPECT_EQ(state.local.Row(1).Text(1), "Signed Electronically");
    EXPECT_EQ(TempCwd::Read("Type3/E 03121236_0012300456.wav"), "pending");
}

TEST(StatusSync, TheSummaryStaysWithItsStateBetweenPasses) {
    WorkflowFakes f;
    AppState& state = f.state;
    WorkflowContext ctx = f.Context();
    JobRow row;
    row.caption = "N 03121235_0012300456.wav";
    row.columns = {"New", "03121235", "type3", "", "", "", "60KB", "1.00min"};
    state.remote.AddRow(row);
    // The sort is set on the summary StatusSummaryOf holds, before any pass runs.
    SummaryColumnClick(StatusSummaryOf(state), SummaryTab::JobType, 2);
    SyncAndSummarize(ctx);  // not connected: nothing to rename, the summary is made
    StatusSummary& kept = StatusSummaryOf(state);
    // Each call returns the same object, so the clicked sort column survives the pass.
    EXPECT_EQ(&kept, &StatusSummaryOf(state));
    EXPECT_EQ(kept.panels[0], "Total Records:  1");
    EXPECT_EQ(kept.List(SummaryTab::JobType).sortColumn, 2);
    EXPECT_EQ(kept.List(SummaryTab::Status).rows.size(), 1);
}

}  // namespace
}  // namespace telvanto
