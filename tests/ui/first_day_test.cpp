// A new transcriptionist's first day, through the real main window and the
// real message boxes, against the demo's own server and jobs: connect over
// explicit FTPS (trusting the demo's certificate), download the new jobs,
// transcribe one, attach a letter, upload, and make the summary and the
// detailed report. Every box is answered as a user would answer it, by
// pressing its buttons; a box nobody expected fails the test.
#include "support/docx_fixtures.h"
#include "support/fakes.h"
#include "support/missing.h"
#include "ui/demo_site.h"
#include "ui/main_window.h"
#include "ui/modal_answers.h"
#include "ui/new_doc_dialog.h"
#include "ui/qt_services.h"
#include "ui/read_only_viewers.h"
#include "ui/report_dialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using namespace test;

QStringList Names(const QString& dir) {
    QStringList names = QDir(dir).entryList(QDir::Files);
    names.sort();
    return names;
}

// Programs and files go nowhere but into the record; reports and the help
// page show as on a desktop without a text editor: in the program's own windows.
class DayShell : public FakeShell {
public:
    bool ShowReadOnly(const QString& path) override {
        viewed.append(QFileInfo(path).fileName());
        return ShowInOwnViewer(path, parent);
    }
    QWidget* parent = nullptr;
    QStringList viewed;
};

// With TELVANTO_PICTURES naming a folder, the windows the README shows are
// saved there as PNG pictures (scripts/readme-pictures).
void SavePicture(QWidget* window, const QString& name) {
    const QString folder = qEnvironmentVariable("TELVANTO_PICTURES");
    if (folder.isEmpty()) return;
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(window->grab().save(folder + "/" + name, "PNG")) << name.toStdString();
}

ReportViewer* ReportWindow(const QString& fileName) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* v = qobject_cast<ReportViewer*>(top);
            v && v->isVisible() && QFileInfo(v->Path()).fileName() == fileName)
            return v;
    return nullptr;
}

TEST(FirstDay, ConnectDownloadTranscribeAttachUploadAndReport) {
    TempCwd cwd;
    std::string why;
    auto site = DemoSite::Start(cwd.Path() + "/demo", &why);
    if (!site) TELVANTO_MISSING(why);
    const QString data = site->DataFolder();
    PerUserStore store(cwd.Path() + "/store.ini");
    store.WriteString("Settings", "AppDataDir", data);
    store.WriteString("Player", "UseDesktopPlayer", "1");

    AppState state;
    QtDialogs dialogs;
    DayShell shell;
    TfrmMainForm w(state, {&dialogs, &shell, &store, cwd.Path() + "/prog", QString()});
    dialogs.SetParent(&w);
    shell.parent = &w;
    ModalAnswers answers;
    w.show();
    ASSERT_TRUE(w.StartupDone());
    EXPECT_EQ(w.LocalModel().Count(), 0);

    {
        SCOPED_TRACE("connect, trusting the demo's certificate");
        answers.Expect(PressButton("Trust this certificate?", "Always trust"));
        w.Action("ConnectButton")->trigger();
        EXPECT_TRUE(answers.AllAnswered() && answers.Unexpected().isEmpty()) << answers.Report();
        EXPECT_EQ(w.Action("mnuConnectToFTP")->text(), "Disconnect from &FTP");
        EXPECT_GT(w.RemoteModel().Count(), 0);
        // Kept: the next connect asks no more.
        EXPECT_FALSE(site->Setting("TrustedCert_127.0.0.1").isEmpty());
    }
    QStringList newJobs;
    for (const JobRow& r : w.RemoteModel().Rows())
        if (r.caption.startsWith(u'N')) newJobs.append(r.caption);
    ASSERT_FALSE(newJobs.isEmpty());
    {
        SCOPED_TRACE("download the new jobs");
        answers.Expect(PressButton("Do you wish to download all new jobs?", "Yes"));
        // The demo's administrator lets each transcriptionist hold five jobs.
        answers.Expect(
            PressButton("limit the number of 'Downloaded' files on your local "
                        "computer to 5",
                        "OK"));
        w.Action("mnuDnldAllNew")->trigger();
        EXPECT_TRUE(answers.AllAnswered() && answers.Unexpected().isEmpty()) << answers.Report();
        // Each new job is here now, claimed: "D" and this transcriptionist's ID.
        ASSERT_EQ(w.LocalModel().Count(), newJobs.size());
        for (const JobRow& r : w.LocalModel().Rows()) {
            EXPECT_TRUE(r.caption.startsWith(u'D')) << r.caption.toStdString();
            EXPECT_EQ(r.caption.mid(16, 5), "00456") << r.caption.toStdString();
        }
    }
    // The demo's consultation for Omar Haddad, dictated by Dr. Ravi Patel
    // at 09:02 and sent encrypted: it came decrypted.
    int row = -1;
    for (int i = 0; i < w.LocalModel().Count(); ++i) {
        const QString c = w.LocalModel().Row(i).caption;
        if (c.mid(6, 4) == "0902" && c.mid(11, 5) == "00789") row = i;
    }
    ASSERT_GE(row, 0);
    const QString job = w.LocalModel().Row(row).caption;
    const QString jobKey = job.mid(2, 14);  // job number, separator, dictator
    QString document;
    HeaderRecord entered;
    QStringList letter;
    {
        SCOPED_TRACE("transcribe " + job.toStdString());
        w.LocalModel().ClearSelection();
        w.LocalModel().SetSelected(row, true);
        answers.Expect({"the new document", [&](QWidget* modal) {
                            auto* dialog = qobject_cast<TfrmNewDoc*>(modal);
                            if (!dialog) return false;
                            // The header's data is there; the user adds what is not.
                            dialog->txtMiscField1->setText("Room 4");
                            dialog->txtMiscField2->setText("Follow-up");
                            if (dialog->txtTransInitials->text().isEmpty())
                                dialog->txtTransInitials->setText("DT");
                            entered = dialog->Values();
                            SavePicture(dialog, "new-document.png");
                            QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
                            return true;
                        }});
        w.Action("mnuTranscribe")->trigger();
        ASSERT_TRUE(answers.AllAnswered() && answers.Unexpected().isEmpty()) << answers.Report();
        // The job's document, named for the job and its patient.
        const QStringList docs =
            QDir(data + "/Documents").entryList({"U " + jobKey + "*.docx"}, QDir::Files);
        ASSERT_EQ(docs.size(), 1) << Names(data + "/Documents").join('|').toStdString();
        document = data + "/Documents/" + docs[0];
        EXPECT_TRUE(
            docs[0].contains(entered[hfPatientLastName] + ", " + entered[hfPatientFirstName]))
            << docs[0].toStdString();
        // Every merge field of the template got the job's value, in the page
        // header too; none is left showing its name.
        const QString body = VisibleText(ReadZipEntry(document, "word/document.xml").value_or(""));
        const QString header = VisibleText(ReadZipEntry(document, "word/header1.xml").value_or(""));
        ASSERT_FALSE(body.isEmpty());
        EXPECT_FALSE((body + header).contains(u'«')) << body.toStdString();
        for (int f = 0; f < static_cast<int>(entered.size()); ++f) {
            SCOPED_TRACE(f);
            EXPECT_FALSE(entered[f].trimmed().isEmpty());
        }
        for (const HeaderField f : {hfAccount, hfPatientFirstName, hfPatientLastName, hfMedRecNo,
                                    hfPatientNo, hfDictatingPhysician, hfAttendingPhysician,
                                    hfVisitDate, hfReportDate, hfMiscField1, hfTransInitials})
            EXPECT_TRUE(body.contains(entered[f])) << entered[f].toStdString();
        EXPECT_TRUE(header.contains(entered[hfPatientLastName]));
        // The word processor was handed the document.
        EXPECT_TRUE(shell.opened.contains(QFileInfo(document).absoluteFilePath()))
            << shell.opened.join('|').toStdString();
        EXPECT_GE(w.LocalModel().FindCaption("A" + job.mid(1)), 0);
    }
    {
        SCOPED_TRACE("attach a letter");
        TempCwd::Write(cwd.Path() + "/letters/referral.txt", "Referral letter");
        w.LocalModel().ClearSelection();
        w.LocalModel().SetSelected(w.LocalModel().FindCaption("A" + job.mid(1)), true);
        answers.Expect({"the file chooser", [&](QWidget* modal) {
                            auto* picker = qobject_cast<QFileDialog*>(modal);
                            if (!picker) return false;
                            // Typed in full, as a user may do, into the name field.
                            auto* name = picker->findChild<QLineEdit*>("fileNameEdit");
                            if (!name) return false;
                            name->setText(cwd.Path() + "/letters/referral.txt");
                            static_cast<QDialog*>(picker)->accept();
                            return true;
                        }});
        answers.Expect(
            PressButton("Do you wish to add an additional attachment with "
                        "\"referral.txt\"?",
                        "Yes"));
        w.Action("pmnuAttachExternal")->trigger();
        EXPECT_TRUE(answers.AllAnswered() && answers.Unexpected().isEmpty()) << answers.Report();
        // Beside the job's own documents, under the job's name.
        letter = QDir(data + "/Documents").entryList({"*" + jobKey + "*referral.txt"}, QDir::Files);
        ASSERT_EQ(letter.size(), 1) << Names(data + "/Documents").join('|').toStdString();
        EXPECT_EQ(TempCwd::Read(data + "/Documents/" + letter[0]), "Referral letter");
    }
    {
        SCOPED_TRACE("upload");
        answers.Expect(PressButton("Do you wish to upload all new attachments?", "Yes"));
        w.Action("btnUploadAll")->trigger();
        EXPECT_TRUE(answers.AllAnswered() && answers.Unexpected().isEmpty()) << answers.Report();
        const QString folder = site->ServerFolderOf(job);
        const QStringList onServer = Names(folder);
        // The voice file says it is done (encrypted again, as the demo's
        // settings ask), and its document and the letter went beside it,
        // byte for byte.
        const QString done = "U" + job.mid(1).chopped(1);
        EXPECT_TRUE(onServer.contains(done + "_"))
            << QDir(folder).entryList({"*" + jobKey + "*"}, QDir::Files).join('|').toStdString();
        const QStringList ours = {QFileInfo(document).fileName(), letter.value(0)};
        for (const QString& name : ours) {
            EXPECT_TRUE(onServer.contains(name)) << name.toStdString();
            EXPECT_EQ(TempCwd::Read(folder + "/" + name),
                      TempCwd::Read(data + "/Documents/" + name));
        }
        EXPECT_GE(w.LocalModel().FindCaption("U" + job.mid(1)), 0);
    }
    {
        SCOPED_TRACE("the summary");
        for (int i = 0; i < w.LocalModel().Count(); ++i) w.LocalModel().SetSelected(i, true);
        w.Action("btnQuickReport")->trigger();
        EXPECT_TRUE(answers.AllAnswered() && answers.Unexpected().isEmpty()) << answers.Report();
        ReportViewer* viewer = ReportWindow("summary.txt");
        ASSERT_NE(viewer, nullptr);
        const QString summary = viewer->txtReport->toPlainText();
        for (const JobRow& r : w.LocalModel().Rows())
            // The report's file name column is 25 characters wide.
            EXPECT_TRUE(summary.contains(r.caption.left(25))) << summary.toStdString();
    }
    {
        SCOPED_TRACE("the detailed report");
        answers.Expect({"the custom report", [&](QWidget* modal) {
                            auto* dialog = qobject_cast<TfrmReport*>(modal);
                            if (!dialog) return false;
                            dialog->btnCreate->click();
                            dialog->btnCancel->click();
                            return true;
                        }});
        w.Action("btnCustomReport")->trigger();
        EXPECT_TRUE(answers.AllAnswered() && answers.Unexpected().isEmpty()) << answers.Report();
        ReportViewer* viewer = ReportWindow("report1.txt");
        ASSERT_NE(viewer, nullptr);
        SavePicture(viewer, "report.png");
        const QString detail = viewer->txtReport->toPlainText();
        // The job with its patient; the file name column is 20 characters wide.
        EXPECT_TRUE(detail.contains("U" + job.mid(1, 19))) << detail.toStdString();
        EXPECT_TRUE(
            detail.contains(entered[hfPatientLastName] + ", " + entered[hfPatientFirstName]))
            << detail.toStdString();
    }
    EXPECT_EQ(shell.viewed, (QStringList{"summary.txt", "report1.txt"}));
    // No box is left open: the day ends where the user can go on.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(answers.Unexpected().isEmpty()) << answers.Report();
    EXPECT_TRUE(w.isEnabled() && w.centralWidget()->isEnabled());
    const QByteArray log = TempCwd::Read(data + "/log.txt");
    EXPECT_FALSE(log.contains("Error")) << log.toStdString();
    w.Action("ConnectButton")->trigger();
    EXPECT_EQ(w.Action("mnuConnectToFTP")->text(), "Connect to &FTP");
    EXPECT_TRUE(w.close());
}

}  // namespace
}  // namespace telvanto
