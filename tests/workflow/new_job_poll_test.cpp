/*
 * Checks the new-job poller from both ends: the pure helpers that turn a granted folder list into
 * folder names and a notice into its texts, and live polls against a server. RecordingNotifier
 * keeps every notice the poller hands on, so a test sees how often it spoke and what it said. The
 * first poll after connecting only takes stock; later polls report what appeared since. A poll on
 * a busy or closed connection returns InUse or NotConnected and never reaches the server.
 */
#include "workflow/new_job_poll.h"
#include "connect_fixture.h"

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::ConnectFixture;

class RecordingNotifier : public NewJobNotifier {
public:
    // Each call appends a copy, so notices.size() counts how many times the poller announced
    // anything.
    void NewJobsArrived(const NewJobNotice& notice) override { notices.append(notice); }
    QList<NewJobNotice> notices;
};

QStringList SelectedCaptions(const JobListModel& list) {
    QStringList out;
    // Captions come in SelectedRows order, so callers sort before comparing.
    for (int r : list.SelectedRows()) out << list.Row(r).caption;
    return out;
}

// The expected lists show that leading zeros are dropped, a repeated number gives one folder, and
// zero, a non-number or an empty entry gives nothing.
TEST(NewJobPoll, FoldersComeFromWhatTheConnectListed) {
    struct {
        const char* granted;
        QStringList folders;
    } cases[] = {
        {" 1", {"type1"}},
        {" 01, 03", {"type1", "type3"}},
        {" 2, 2, 7", {"type2", "type7"}},
        {"", {}},
        {" 00, x,", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NewJobPoller::FoldersOf(QLatin1String(c.granted)), c.folders) << c.granted;
}

TEST(NewJobPoll, NoticeTextsPutStatFirstAndCount) {
    NewJobNotice n;
    n.count = 1;
    EXPECT_EQ(n.Summary(), QStringLiteral("1 new job"));
    n.count = 12;
    n.statCount = 2;
    for (int i = 0; i < 12; ++i) n.lines << QStringLiteral("job %1").arg(i);
    EXPECT_EQ(n.Summary(), QStringLiteral("12 new jobs (2 STAT)"));
    // With 12 lines only eight are listed, job 0 to job 7, and the other 12 - 8 = 4 are folded
    // into the last line.
    EXPECT_TRUE(n.Body().endsWith(QLatin1String("job 7\n... and 4 more")));
}

// A job dictated between two polls is announced once, STAT jobs first, and
// selected in the server list beside what the user had selected.
TEST(NewJobPoll, AJobAddedBetweenPollsIsAnnouncedOnce) {
    ConnectFixture f;
    TELVANTO_NEED_SERVER(f);
    f.PutJobs({1});
    ASSERT_EQ(f.Connect(), ConnectOutcome::Connected);
    ASSERT_EQ(f.state.remote.Count(), 1);
    f.state.remote.SetSelected(0, true);
    RecordingNotifier notifier;
    NewJobPoller poller(f.ctx, f.session, notifier);
    // A job is already on the server, yet this first poll stays silent: it only records what
    // exists.
    EXPECT_EQ(poller.PollNow(), NewJobPoller::Result::Polled);
    EXPECT_TRUE(notifier.notices.isEmpty());

    f.Put(QStringLiteral("type1/N 03125555_0012300000.wav"));
    f.Put(QStringLiteral("type1/S 03129999_0077700000.wav"));
    f.Put(QStringLiteral("type1/D 03120001_0012300456.wav"));  // not new: taken already
    EXPECT_EQ(poller.PollNow(), NewJobPoller::Result::Polled);
    ASSERT_EQ(notifier.notices.size(), 1);
    const NewJobNotice& n = notifier.notices[0];
    EXPECT_EQ(n.count, 2);
    EXPECT_EQ(n.statCount, 1);
    ASSERT_EQ(n.lines.size(), 2);
    EXPECT_TRUE(n.lines[0].startsWith(QLatin1String("STAT  03129999"))) << n.lines[0].toStdString();
    EXPECT_TRUE(n.lines[1].startsWith(QLatin1String("03125555")));
    // All three new files join the list, the taken one too, although only two were announced.
    EXPECT_EQ(f.state.remote.Count(), 4);
    QStringList selected = SelectedCaptions(f.state.remote);
    selected.sort();
    // The row selected before the poll stays selected, and the two announced jobs are added to it;
    // the taken file is not.
    EXPECT_EQ(selected, (QStringList{"N 03121234_0012300000.wav", "N 03125555_0012300000.wav",
                                     "S 03129999_0077700000.wav"}));

    EXPECT_EQ(poller.PollNow(), NewJobPoller::Result::Polled);
    EXPECT_EQ(notifier.notices.size(), 1);  // nothing new since
}

// The poll never speaks on a connection that is in use: not inside a
// running download, not while a batch shows its progress.
TEST(NewJobPoll, NoPollDuringATransfer) {
    ConnectFixture f;
    TELVANTO_NEED_SERVER(f);
    f.PutJobs({1});
    // The 4 MiB file keeps the download running long enough for events to be processed at least
    // once, which the check that follows the download relies on.
    f.Put(QStringLiteral("type1/big.bin"), QByteArray(4 * 1024 * 1024, 'x'));
    ASSERT_EQ(f.Connect(), ConnectOutcome::Connected);
    RecordingNotifier notifier;
    NewJobPoller poller(f.ctx, f.session, notifier);
    f.Put(QStringLiteral("type1/N 03127777_0012300000.wav"));

    QList<NewJobPoller::Result> during;
    f.main.onProcessEvents = [&] { during.append(poller.PollNow()); };
    ASSERT_TRUE(f.state.Transfer().FtpDownload(QStringLiteral("type1/big.bin"),
                                               f.cwd.Path() + QStringLiteral("/big.bin")));
    // The hook is cleared so polls made after the download are not added to the list.
    f.main.onProcessEvents = nullptr;
    ASSERT_FALSE(during.isEmpty());
    for (auto r : during) EXPECT_EQ(r, NewJobPoller::Result::InUse);
    EXPECT_TRUE(notifier.notices.isEmpty());

    f.progress.visible = true;  // a batch between two of its files
    EXPECT_EQ(poller.PollNow(), NewJobPoller::Result::InUse);
    f.progress.visible = false;
    bool asking = true;  // a command's question is open
    // A caller-supplied check counts as use of the connection just like a transfer does.
    poller.SetInUseCheck([&] { return asking; });
    EXPECT_EQ(poller.PollNow(), NewJobPoller::Result::InUse);
    asking = false;
    EXPECT_EQ(poller.PollNow(), NewJobPoller::Result::Polled);
    ASSERT_EQ(notifier.notices.size(), 1);
    // The job put before the download is still announced once: the refused polls did not use it
    // up.
    EXPECT_EQ(notifier.notices[0].count, 1);

    f.Disconnect();
    EXPECT_EQ(poller.PollNow(), NewJobPoller::Result::NotConnected);
}

}  // namespace
}  // namespace telvanto
