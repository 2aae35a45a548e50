#include "app/activity_log.h"
#include "support/fakes.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMap>

#include <sys/stat.h>

#include <cstdio>
#include <functional>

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
    const QString stamp =
        ActivityLog::FormatEntry(QDateTime(QDate(2026, 12, 13), QTime(9, 8, 7)), "");
    const QByteArray want =
        (stamp + "Deleted: type1/x.wav\r\n" + stamp + QString(110, 'm') + "\r\n").toUtf8();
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

// The log stays open between entries; whatever happens to "log.txt" between
// two of them, the second goes, whole, to the file the name leads to now.
TEST_F(ActivityLogTest, EachEntryGoesToTheFileTheNameLeadsToNow) {
    const QDateTime at(QDate(2026, 12, 13), QTime(9, 8, 7));
    const QByteArray first = (ActivityLog::FormatEntry(at, "first") + "\r\n").toUtf8();
    const QByteArray second = (ActivityLog::FormatEntry(at, "second") + "\r\n").toUtf8();
    struct Case {
        const char* what;
        QByteArray before;  // "Log.txt" from a Windows installation, when not empty
        std::function<void(ActivityLog&)> between;
        QMap<QString, QByteArray> after;  // file -> content
    };
    const QList<Case> cases = {
        {"deleted", {}, [](ActivityLog&) { QFile::remove("log.txt"); }, {{"log.txt", second}}},
        // Appending goes on at the new end: no gap of zeros where the old lines were.
        {"cleared by the Tools menu",
         {},
         [this](ActivityLog& l) {
             dialogs.answers = {MsgAnswer::Yes};
             l.ClearLog();
         },
         {{"log.txt", second}}},
        {"cut back at shutdown (a new file under the name)",
         {},
         [this](ActivityLog& l) { l.CleanLog(busy); },
         {{"log.txt", first + second}}},
        {"saved over by an editor",
         {},
         [](ActivityLog&) {
             TempCwd::Write("edited", "edited\r\n");
             ::rename("edited", "log.txt");
         },
         {{"log.txt", "edited\r\n" + second}}},
        {"renamed away",
         {},
         [](ActivityLog&) { QFile::rename("log.txt", "old.txt"); },
         {{"old.txt", first}, {"log.txt", second}}},
        {"the exact name appears beside another letter case",
         "old\r\n",
         [](ActivityLog&) { TempCwd::Write("log.txt", ""); },
         {{"Log.txt", "old\r\n" + first}, {"log.txt", second}}},
        {"another folder becomes the data folder",
         {},
         [](ActivityLog&) {
             QDir().mkdir("other");
             QDir::setCurrent("other");
         },
         {{"log.txt", first}, {"other/log.txt", second}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const QString dir = cwd.Path() + "/" + k.what;
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_TRUE(QDir::setCurrent(dir));
        if (!k.before.isEmpty()) TempCwd::Write("Log.txt", k.before);
        ActivityLog l{view, dialogs};
        l.SetClock([at] { return at; });
        l.LogLine("first");
        k.between(l);
        l.LogLine("second");
        ASSERT_TRUE(QDir::setCurrent(dir));
        QMap<QString, QByteArray> found;
        for (const QString& name : QDir(".").entryList(QDir::Files))
            found.insert(name, TempCwd::Read(name));
        if (QFile::exists("other/log.txt"))
            found.insert("other/log.txt", TempCwd::Read("other/log.txt"));
        EXPECT_EQ(found, k.after);
    }
    for (const auto& shown : dialogs.shown) EXPECT_NE(shown.text, "Error opening file");
}

// The time text is made once a second, yet every entry carries its own
// second in the locale of its moment.
TEST_F(ActivityLogTest, EveryEntryShowsItsOwnSecondAndLocale) {
    struct Step {
        QTime time;
        QLocale locale;
    };
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    const QList<Step> steps = {{QTime(9, 8, 7, 100), us}, {QTime(9, 8, 7, 900), us},
                               {QTime(9, 8, 8, 0), us},   {QTime(9, 8, 8, 0), de},
                               {QTime(9, 8, 8, 0), us},   {QTime(21, 8, 8, 0), us}};
    QDateTime now;
    log.SetClock([&now] { return now; });
    QByteArray want;
    for (const Step& s : steps) {
        now = QDateTime(QDate(2026, 12, 13), s.time);
        QLocale::setDefault(s.locale);
        log.LogLine("entry");
        want += (ActivityLog::FormatEntry(now, "entry") + "\r\n").toUtf8();
    }
    QLocale::setDefault(us);
    EXPECT_EQ(TempCwd::Read("log.txt"), want);
    EXPECT_TRUE(want.contains("9:08:07 AM: entry\r\n12/13/2026 9:08:08 AM:"));
    EXPECT_TRUE(want.contains("13.12.2026 09:08:08: entry")) << want.toStdString();

    // The system's clock: the entry carries the second it was written in.
    ActivityLog system{view, dialogs, "system.txt"};
    const QDateTime before = QDateTime::currentDateTime();
    system.LogLine("now");
    const QDateTime after = QDateTime::currentDateTime();
    const QByteArray line = TempCwd::Read("system.txt");
    EXPECT_TRUE(line == (ActivityLog::FormatEntry(before, "now") + "\r\n").toUtf8() ||
                line == (ActivityLog::FormatEntry(after, "now") + "\r\n").toUtf8())
        << line.toStdString();
}

// Only a regular file of the name is the log: a link is not followed (even
// one put in place of the open log, and not by "Clear Log") and a FIFO does
// not hang the program.
TEST_F(ActivityLogTest, NeverWritesThroughALinkOrIntoAFifo) {
    TempCwd::Write("outside.txt", "keep\r\n");
    ASSERT_TRUE(QFile::link("outside.txt", "log.txt"));
    log.LogLine("through the link");
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "Error opening file");

    QFile::remove("log.txt");
    log.LogLine("own file");
    EXPECT_EQ(dialogs.shown.size(), 1);
    QFile::remove("log.txt");
    ASSERT_TRUE(QFile::link("outside.txt", "log.txt"));
    log.LogLine("after the swap");
    EXPECT_EQ(dialogs.shown.size(), 2);
    // Nor does "Clear Log" empty what the link points at.
    dialogs.answers = {MsgAnswer::Yes};
    EXPECT_FALSE(log.ClearLog());
    EXPECT_EQ(dialogs.shown.size(), 4);
    EXPECT_EQ(dialogs.shown.back().text, "Error opening file");
    EXPECT_EQ(TempCwd::Read("outside.txt"), "keep\r\n");

    QFile::remove("log.txt");
    ASSERT_EQ(::mkfifo("log.txt", 0600), 0);
    log.LogLine("into the fifo");
    EXPECT_EQ(dialogs.shown.size(), 5);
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
