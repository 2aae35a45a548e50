#include "app/activity_log.h"
#include "support/fakes.h"

#include <QFile>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::FakeBusyView;
using test::FakeDialogs;
using test::FakeMainView;
using test::TempCwd;

class ActivityLogTest : public ::testing::Test {
protected:
    ActivityLogTest() {
        log.SetClock([] { return QDateTime(QDate(2026, 12, 13), QTime(9, 8, 7)); });
    }
    TempCwd cwd;
    FakeMainView view;
    FakeDialogs dialogs;
    FakeBusyView busy;
    ActivityLog log{view, dialogs};
};

TEST_F(ActivityLogTest, WritesFormattedLinesAndShowsThemInTheStatusBar) {
    log.LogLine("Deleted: type1/x.wav");
    log.LogLine("Downloaded enc.prm to x");  // never written or shown
    log.LogLine(QString(150, 'm'));
    const QString stamp = ActivityLog::FormatEntry(QDateTime(QDate(2026, 12, 13), QTime(9, 8, 7)), "");
    const QByteArray want = (stamp + "Deleted: type1/x.wav\r\n" + stamp + QString(110, 'm') + "\r\n").toUtf8();
    EXPECT_EQ(TempCwd::Read("log.txt"), want);
    EXPECT_TRUE(stamp.startsWith("12/13/2026 9:08:07"));
    EXPECT_LE(stamp.size(), 24 + 2);
    EXPECT_EQ(view.ftpPanels[2], QString(150, 'm'));
}

TEST_F(ActivityLogTest, UnwritableLogShowsTheErrorBoxAndGoesOn) {
    ActivityLog bad(view, dialogs, cwd.Path() + "/no/such/folder/log.txt");
    bad.LogLine("x");
    bad.LogLine("y");
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[0].text, "Error opening file");
    EXPECT_EQ(dialogs.shown[0].caption, "FTP Error");
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::None);
}

QByteArray Lines(int count, int width, int from = 0) {
    QByteArray out;
    for (int i = from; i < from + count; ++i) {
        QByteArray l = QByteArray::number(i);
        out += l + QByteArray(width - l.size(), '.') + "\r\n";
    }
    return out;
}

TEST_F(ActivityLogTest, CleanLogKeepsTheTailAndCutsLongLogs) {
    // 400,000 bytes of 100-byte lines: the last 300,000 bytes hold 3,000 whole lines.
    TempCwd::Write("log.txt", Lines(4000, 98));
    log.CleanLog(busy);
    QByteArray after = TempCwd::Read("log.txt");
    EXPECT_EQ(after, Lines(2999, 98, 1001));  // the partial first line is dropped
    EXPECT_FALSE(QFile::exists("log.tmp"));
    EXPECT_FALSE(busy.visible);

    // 9,000 short lines: more than 6,000, so only the last 2,000 stay.
    TempCwd::Write("log.txt", Lines(9000, 20));
    log.CleanLog(busy);
    EXPECT_EQ(TempCwd::Read("log.txt"), Lines(2000, 20, 7000));

    // 5,000 lines and 200,000 bytes only lose the empty lines; lone CR and LF end lines too.
    QByteArray mixed = Lines(5000, 38);
    mixed.replace(0, 2, "0\n\r\n");
    TempCwd::Write("log.txt", mixed + "\r\n\r\nlast\rtail");
    log.CleanLog(busy);
    after = TempCwd::Read("log.txt");
    EXPECT_TRUE(after.startsWith("0\r\n......"));
    EXPECT_TRUE(after.endsWith("4999" + QByteArray(34, '.') + "\r\nlast\r\ntail\r\n"));
}

TEST_F(ActivityLogTest, LeftoverTmpIsReadInsteadOfTheLog) {
    TempCwd::Write("log.txt", "current\r\n");
    TempCwd::Write("log.tmp", "from tmp\r\n");
    log.CleanLog(busy);
    EXPECT_EQ(TempCwd::Read("log.txt"), "from tmp\r\n");
    EXPECT_FALSE(QFile::exists("log.tmp"));
}

TEST_F(ActivityLogTest, TailWithoutLineFeedIsKeptWhole) {
    TempCwd::Write("log.txt", QByteArray(400000, 'x'));
    log.CleanLog(busy);
    EXPECT_EQ(TempCwd::Read("log.txt"), QByteArray(300000, 'x') + "\r\n");
}

TEST_F(ActivityLogTest, ClearLogAsksFirst) {
    TempCwd::Write("log.txt", "keep\r\n");
    dialogs.answers = {MsgAnswer::No};
    EXPECT_FALSE(log.ClearLog());
    EXPECT_EQ(TempCwd::Read("log.txt"), "keep\r\n");
    EXPECT_EQ(dialogs.shown[0].text, "Do you wish to clear the log?");
    EXPECT_EQ(dialogs.shown[0].caption, "FTP Log");
    EXPECT_EQ(dialogs.shown[0].buttons, MsgButtons::YesNo);
    dialogs.answers = {MsgAnswer::Yes};
    EXPECT_TRUE(log.ClearLog());
    EXPECT_EQ(TempCwd::Read("log.txt"), "");
}

}  // namespace
}  // namespace telvanto
