// Reading the permissions file at connect, against a real server.
#include "workflow/permissions.h"
#include "app/data_folder.h"
#include "connect_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using namespace test;

// Mixing the gtest base with ConnectFixture gives each test direct access to state, ctx, dialogs
// and the server helpers.
class PermissionsTest : public ::testing::Test, public ConnectFixture {
protected:
    void SetUp() override { TELVANTO_NEED_SERVER(*this); }
    // Logs on and runs LoadPermissions as the connect sequence does, in the
    // start folder.
    int Load() {
        // 99 matches no result a test expects, so a logon whose callback never ran fails the
        // comparison as well as the EXPECT_TRUE below.
        int result = 99;
        const bool ok = state.Transfer().FtpLogon([&] {
            // Returning false on a failed folder change makes FtpLogon report failure, leaving
            // result at 99.
            if (!state.Transfer().FtpSetDir(state.settings.InitDir)) return false;
            result = LoadPermissions(ctx, state.settings.TransID);
            return true;
        });
        EXPECT_TRUE(ok);
        // Logging off after each load lets loops call Load again on a fresh logon.
        state.Transfer().FtpLogoff();
        return result;
    }
};

TEST_F(PermissionsTest, TheUsersOwnRecordGrantsAndEveryRecordNamesAUser) {
    const QString reviewer = PermRecord("00456", "Reviewing Self", {"07"}, "02");
    const QString first = PermRecord("00456", "Old Entry", {"02"});
    // Only this record passes "05" and u'Y', which the DownloadLimit of 5 and the QA permission
    // below are checked against.
    const QString mine = PermRecord("00456", "Tess Ng", {"01", "03"}, "00", "05", u'Y');
    const QString doctor = PermRecord("00123", "Dr. Alice Morgan", {}, "01");
    // mine is written last, after first, so it is the later of the two records for user 00456 that
    // could be chosen.
    PutRecords({reviewer, first, doctor, mine});
    // A left-over local copy in another letter case is replaced, not read.
    TempCwd::Write("ENC.PRM", "stale");

    EXPECT_EQ(Load(), PermissionsResult::kGranted);
    // A later own record replaces an earlier one; another role never counts.
    EXPECT_EQ(state.permission.Field(1, 45), mine);
    EXPECT_EQ(state.permission.UserName(), "Tess Ng");
    EXPECT_EQ(state.permission.DownloadLimit(), 5);
    EXPECT_TRUE(state.permission.MayTakeOthersQA());
    // Every record is kept in file order, the ones that grant nothing included.
    EXPECT_EQ(state.users.Records(), (QStringList{reviewer, first, doctor, mine}));
    EXPECT_EQ(state.users.LookupUserName("00123"), "Dr. Alice Morgan");
    EXPECT_EQ(main.localPanels[3], "User 00456 validated, permissions set");
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // Both files stay in the data folder; start-up reads the plain one.
    EXPECT_EQ(TempCwd::Read("perm.dat"), PermText({reviewer, first, doctor, mine}));
    EXPECT_TRUE(QFile::exists("ENC.PRM") || QFile::exists("enc.prm"));
    // DataFile names where the copy is read from; its content must differ from the stale text
    // written before the load.
    EXPECT_NE(TempCwd::Read(DataFile("enc.prm")), "stale");
    EXPECT_FALSE(LogText().contains("enc.prm"));
}

// In each case the list stops at the first break, so a matching record after a missing key or
// after the default record is never seen and the load is denied.
TEST_F(PermissionsTest, RecordsEndAtTheFirstAbsentKeyOrDefaultRecord) {
    const QString a = PermRecord("00111", "Ann", {"01"});
    const QString b = PermRecord("00222", "Bob", {"01"});
    const QString me = PermRecord("00456", "Tess Ng", {"01"});
    struct Case {
        const char* what;
        QByteArray text;
        int result;
        QStringList records;
    } cases[] = {
        {"gap after U1",
         "[Startup]\nU0=" + a.toLatin1() + "\nU1=" + b.toLatin1() + "\nU3=" + me.toLatin1() + "\n",
         PermissionsResult::kDenied,
         {a, b}},
        {"default record at U1",
         "[Startup]\nU0=" + a.toLatin1() + "\nU1=" + UserDirectory::DefaultRecord().toLatin1() +
             "\nU2=" + me.toLatin1() + "\n",
         PermissionsResult::kDenied,
         {a}},
        {"own record listed but not chosen",
         PermText({a, PermRecord("00456", "Tess Reviewing", {"01"}, "03")}),
         PermissionsResult::kDenied,
         {a, PermRecord("00456", "Tess Reviewing", {"01"}, "03")}},
        {"own record after the others",
         PermText({a, b, me}),
         PermissionsResult::kGranted,
         {a, b, me}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutPermissions(c.text);
        EXPECT_EQ(Load(), c.result);
        // A record that is listed but does not grant is still kept among the user records.
        EXPECT_EQ(state.users.Records(), c.records);
    }
    // After the loop this name comes from the last, granted case.
    EXPECT_EQ(state.users.LookupUserName("00456"), "Tess Ng");
}

TEST_F(PermissionsTest, NoFileOnTheServerEmptiesTheRecordWithoutAWord) {
    PutRecords({PermRecord("00456", "Tess Ng", {"01"}, "00", "03", u'Y')});
    ASSERT_EQ(Load(), PermissionsResult::kGranted);
    QFile::remove(Root() + "/enc.prm");
    TempCwd::Write("enc.prm", "left from the last connect");

    // Removing the server's file and leaving an old local copy makes the load report kNoFile; the
    // local copy is deleted and no dialog is shown.
    EXPECT_EQ(Load(), PermissionsResult::kNoFile);
    EXPECT_TRUE(state.permission.Empty());
    EXPECT_EQ(state.permission.DownloadLimit(), 3);   // only the first byte goes...
    EXPECT_TRUE(state.permission.MayTakeOthersQA());  // ...so the QA mark stays
    EXPECT_FALSE(QFile::exists("enc.prm"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // The names of the last good file still show.
    EXPECT_EQ(state.users.LookupUserName("00456"), "Tess Ng");
}

TEST_F(PermissionsTest, AnotherKeyWordDeniesAndKeepsTheLastGoodFile) {
    const QString mine = PermRecord("00456", "Tess Ng", {"01"});
    PutRecords({mine});
    ASSERT_EQ(Load(), PermissionsResult::kGranted);
    // The plain file from the granted load, compared after the denied one to show it was not
    // rewritten.
    const QByteArray good = TempCwd::Read("perm.dat");

    PutPermissions(PermText({PermRecord("00456", "Someone Else", {"02"})}), "wrong words");
    EXPECT_EQ(Load(), PermissionsResult::kDenied);
    EXPECT_EQ(state.permission.UserName(), "Tess Ng");
    // A denied load leaves both the chosen record and perm.dat as they were, and shows no dialog.
    EXPECT_EQ(TempCwd::Read("perm.dat"), good);
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // The same when the program's key word is the one that differs.
    PutRecords({mine});
    // The program's key word now differs from the one the records were written with.
    state.settings.PermissionsKeyWord = "not the site's word";
    EXPECT_EQ(Load(), PermissionsResult::kDenied);
}

TEST_F(PermissionsTest, AFileThatCannotBeDecryptedIsReportedAndAsksToClose) {
    PutRecords({PermRecord("00456", "Tess Ng", {"01"})});
    ASSERT_EQ(Load(), PermissionsResult::kGranted);
    const QByteArray good = TempCwd::Read("perm.dat");

    // A 17-byte file of junk and an empty file each give kUnreadable; shown is cleared every
    // round, so each must produce exactly one warning.
    for (const QByteArray& damaged : {QByteArray(17, 'x'), QByteArray()}) {
        SCOPED_TRACE(damaged.size());
        dialogs.shown.clear();
        Put("enc.prm", damaged);
        EXPECT_EQ(Load(), PermissionsResult::kUnreadable);
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown[0].text,
                  "Error reading permissions.  Contact the administrator to check permissions.");
        EXPECT_EQ(dialogs.shown[0].caption, "Telvanto Error");
        EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Warning);
        // The last good plain file and user name survive an unreadable download.
        EXPECT_EQ(TempCwd::Read("perm.dat"), good);
        EXPECT_EQ(state.permission.UserName(), "Tess Ng");
    }
}

}  // namespace
}  // namespace telvanto
