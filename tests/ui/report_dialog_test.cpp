// The custom-report dialog offscreen, through its widgets.
#include "ui/report_dialog.h"
#include "reports/report_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using namespace test;

// A fixed clock handed to the dialog, so the default dates are known: the "after" picker starts
// one month back (13 Nov 2026) and the "before" picker on the day itself.
const QDateTime kNow(QDate(2026, 12, 13), QTime(8, 30));

// Gathers every item text of a combo box in order, blank entries included, so a whole list can be
// compared in one check.
QStringList Items(QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}

// Make is the only member declared here; Env(), dialogs and shell come from ReportFixture, and
// TempCwd writes into the working directory the dialog reads its lists from.
class ReportDialogTest : public ::testing::Test, protected ReportFixture {
protected:
    // Each test gets a fresh parentless dialog that reads the time only through the kNow lambda.
    std::unique_ptr<TfrmReport> Make() {
        return std::make_unique<TfrmReport>(Env(), nullptr, [] { return kNow; });
    }
};

TEST_F(ReportDialogTest, ListsDatesAndFormatsAsMade) {
    TempCwd::Write("Templates/Discharge.docx");
    TempCwd::Write("Templates/.Hidden.doc.docx");
    TempCwd::Write("Templates/Consult.dotx");
    TempCwd::Write("DocList.txt", "Dr. Zed\r\nDr. Alice Morgan\r\n");
    auto form = Make();
    // The dot-prefixed file is left out and a .dotx counts as a template; the list is sorted after
    // a leading blank entry that means "any type".
    EXPECT_EQ(Items(form->cboReportType), QStringList({"", "Consult.dotx", "Discharge.docx"}));
    // The CRLF lines of DocList.txt give two names, sorted, but here the blank entry comes last
    // rather than first.
    EXPECT_EQ(Items(form->cboDictPhys), QStringList({"Dr. Alice Morgan", "Dr. Zed", ""}));
    EXPECT_EQ(Items(form->cboAttendPhys), Items(form->cboDictPhys));
    // No account list: the blank entry only.
    EXPECT_EQ(Items(form->cboAccount), QStringList({""}));
    // Seven formats, with "Standard" selected when the dialog opens.
    EXPECT_EQ(form->cboFormat->count(), 7);
    EXPECT_EQ(form->cboFormat->currentText(), "Standard");
    EXPECT_EQ(form->cboFormat->itemText(6), "Turn Around Time by Job Type (Detail)");
    EXPECT_EQ(form->dtpGreaterThan->date(), QDate(2026, 11, 13));
    EXPECT_EQ(form->dtpLessThan->date(), QDate(2026, 12, 13));
    EXPECT_FALSE(form->chkGreaterThan->isChecked());
    EXPECT_FALSE(form->chkLessThan->isChecked());
    // With both ticks off the criteria carry no date bounds, whatever the pickers show.
    const ReportCriteria none = form->Criteria();
    EXPECT_FALSE(none.after || none.before);

    // Ticked, the bounds cover whole days: after starts at 00:00 and before ends at 23:59:59, so a
    // job at 08:30 on 13 Dec still falls inside.
    form->chkGreaterThan->setChecked(true);
    form->chkLessThan->setChecked(true);
    // Index 2 is Discharge.docx (after the blank and Consult.dotx); the criterion keeps the name
    // without its extension.
    form->cboReportType->setCurrentIndex(2);
    const ReportCriteria c = form->Criteria();
    EXPECT_EQ(c.after, QDateTime(QDate(2026, 11, 13), QTime(0, 0)));
    EXPECT_EQ(c.before, QDateTime(QDate(2026, 12, 13), QTime(23, 59, 59)));
    EXPECT_EQ(c.reportType, "Discharge");
}

// The [Startup] keys of ftp.ini set the two statistics boxes; Cancel writes them back, changing
// only IncSpaces while the unrelated key and the CRLF endings stay.
TEST_F(ReportDialogTest, StatisticsBoxesComeFromFtpIniFollowTheFormatAndGoBackOnClose) {
    TempCwd::Write("ftp.ini", "[Startup]\r\nWordStats=1\r\nIncSpaces=0\r\nOther=x\r\n");
    auto form = Make();
    // Shown so that isVisible can report the boxes being hidden and shown by the format choice.
    form->show();
    EXPECT_TRUE(form->chkStats->isChecked());
    EXPECT_FALSE(form->chkSpaces->isChecked());
    EXPECT_TRUE(form->chkSpaces->isEnabled());
    form->chkStats->setChecked(false);
    // The spaces option is enabled only while statistics is ticked.
    EXPECT_FALSE(form->chkSpaces->isEnabled());
    form->cboFormat->setCurrentIndex(3);
    EXPECT_FALSE(form->chkStats->isVisible());
    EXPECT_FALSE(form->chkSpaces->isVisible());
    form->cboFormat->setCurrentIndex(0);
    EXPECT_TRUE(form->chkStats->isVisible());
    form->chkStats->setChecked(true);
    form->chkSpaces->setChecked(true);
    // Closing through Cancel still saves the two boxes: WordStats stays 1 and IncSpaces goes from
    // 0 to 1.
    QTest::mouseClick(form->btnCancel, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(TempCwd::Read("ftp.ini"), "[Startup]\r\nWordStats=1\r\nIncSpaces=1\r\nOther=x\r\n");
}

TEST_F(ReportDialogTest, ClearFormAndHints) {
    auto form = Make();
    form->edtLastName->setText("smi");
    form->edtFileName->setText("0077");
    // The account box is editable, so free text counts as an account until Clear.
    form->cboAccount->setEditText("General");
    form->chkGreaterThan->setChecked(true);
    form->chkLessThan->setChecked(true);
    QTest::mouseClick(form->btnClear, Qt::LeftButton);
    const ReportCriteria c = form->Criteria();
    EXPECT_TRUE(c.lastName.isEmpty() && c.fileNameContains.isEmpty() && c.account.isEmpty());
    EXPECT_FALSE(c.after || c.before);

    // Hints goes through the recording dialog service as one Information message whose paragraphs
    // are split by a blank line.
    QTest::mouseClick(form->btnHints, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Information);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith("You can change the font size"));
    EXPECT_TRUE(dialogs.shown[0].text.contains(".\n\nChoose the Statistics option"));
}

TEST_F(ReportDialogTest, CreateWritesTheChosenFormatAndStaysOpen) {
    auto form = Make();
    form->show();
    // With statistics unticked the report's last line is the totals line checked below.
    form->chkStats->setChecked(false);
    form->edtLastName->setText("SMI");
    QTest::mouseClick(form->btnCreate, Qt::LeftButton);
    EXPECT_TRUE(form->isVisible());
    QByteArray text = TempCwd::Read("report1.txt");
    EXPECT_TRUE(text.contains("Custom Report")) << text.data();
    // The fixture's jobs matching last name "SMI" give three jobs and 1,038 minutes in the
    // standard format.
    EXPECT_TRUE(text.endsWith("Total Jobs:  3       Total Length:  1,038 min\r\n")) << text.data();
    ASSERT_EQ(shell.opened.size(), 1);

    // Format 4 writes to the same report1.txt, so this read sees the second report only.
    form->cboFormat->setCurrentIndex(4);
    QTest::mouseClick(form->btnCreate, Qt::LeftButton);
    text = TempCwd::Read("report1.txt");
    EXPECT_TRUE(text.contains("Turn Around Time by Dictator Detail Report")) << text.data();
    EXPECT_TRUE(text.contains("Total Jobs:  2 ")) << text.data();

    // CSV: the path asked for, nothing opened; a cancelled question writes nothing.
    form->askCsvPath = [] { return QString(); };
    // An empty path from askCsvPath counts as cancelled: no file is written.
    QTest::mouseClick(form->btnCsv, Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists("jobs.csv"));
    form->askCsvPath = [] { return QStringLiteral("jobs.csv"); };
    QTest::mouseClick(form->btnCsv, Qt::LeftButton);
    EXPECT_TRUE(TempCwd::Read("jobs.csv").startsWith("File Name,Job,Stat,Type,"));
    // The two opens come from the two Create clicks; neither CSV click opens anything.
    EXPECT_EQ(shell.opened.size(), 2);
}

}  // namespace
}  // namespace telvanto
