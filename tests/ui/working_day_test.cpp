// A transcriptionist's whole working day through the real main window against
// a real FTP server: start, connect, download, transcribe, attach, mark for
// QA, upload, summarise, report, purge, disconnect, close and start again.
// Each step is checked by the files it leaves on the server and on disk, not
// only by what the window says.
#include "app/job_crypto.h"
#include "crypto/rijndael.h"
#include "support/docx_fixtures.h"
#include "support/fakes.h"
#include "support/ftp_servers.h"
#include "ui/main_window.h"
#include "ui/new_doc_dialog.h"
#include "ui/status_form.h"
#include "workflow/connect_fixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace telvanto {
namespace {

using namespace test;

// Sorted names of plain files only, with subfolders left out, so a folder's contents can be
// compared as a list.
QStringList Names(const QString& dir) {
    QStringList names = QDir(dir).entryList(QDir::Files);
    names.sort();
    return names;
}

// Runs the same working day against each FTP server kind given as the parameter. Every run gets
// its own working folder, settings store, fake dialogs, fake shell and server.
class WorkingDayTest : public ::testing::TestWithParam<FtpServer::Kind> {
protected:
    // Writes everything a first start reads: the data folder in the per-user store, the ini with
    // the server's address and account, the permissions file on the server, and a template with
    // one merge field.
    void SetUp() override {
        data = cwd.Path() + "/data";
        QDir().mkpath(data);
        local = data + "/Type1";
        store.WriteString("Settings", "AppDataDir", data);
        // Playing goes to the desktop's application: the fake shell records it.
        store.WriteString("Player", "UseDesktopPlayer", "1");
        FtpServer::Options o;
        o.kind = GetParam();
        std::string why;
        server = FtpServer::Start(o, &why);
        // Without a server the day cannot run, so TELVANTO_MISSING gets the reason Start reported.
        if (!server) TELVANTO_MISSING(why);
        serverDir = QString::fromStdString(server->LocalDir()) + "/type1";
        QDir().mkpath(serverDir);
        // The server may run as another user: renames need a folder it can write.
        QFile::setPermissions(serverDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                             QFileDevice::WriteOther | QFileDevice::ExeOther);
        // The administrators' permissions: the dictator, and this
        // transcriptionist with the one job type the day works in.
        WritePermissionsFile(QString::fromStdString(server->LocalDir()) + "/enc.prm",
                             PermText({PermRecord("00123", "Dr. Alice Morgan", {}, "01"),
                                       PermRecord("00456", "Tess Ng", {"01"})}));
        // TransID 00456 matches the transcriptionist record in the permissions file, so claimed
        // names end in _00123 followed by 00456. PurgeDays=0 makes the uploaded job old enough for
        // the purge step later in the day.
        TempCwd::Write(
            data + "/qorv.ini",
            QStringLiteral(
                "[Startup]\r\nShowTips=0\r\nHost=127.0.0.1\r\nFTPPort=%1\r\nUserName=%2\r\n"
                "Password=%3\r\nPassiveMode=1\r\nInitDir=%4\r\nUserType=1\r\nTransID=00456\r\n"
                "PurgeDays=0\r\nMarkQA=0\r\nEncryptFiles=0\r\nDefaultTemplate=Consult.docx\r\n")
                .arg(server->Port())
                .arg(QString::fromStdString(server->User()),
                     QString::fromStdString(server->Password()),
                     QString::fromStdString(server->RemoteDir()))
                .toUtf8());
        QDir().mkpath(data + "/Templates");
        DocxParts parts;
        parts.kind = DocxParts::Kind::Template;
        // The body is "Patient " followed by the last-name merge field, so the merged document
        // reads "Patient Lee" once the dialog below enters that name.
        parts.body = Para(TextRun("Patient ") + SimpleField(" MERGEFIELD PatientLastName ", "«L»"));
        ASSERT_TRUE(WriteDocx(data + "/Templates/Consult.docx", parts));
    }
    // Each call makes a fresh AppState, so the second start sees only what the first left on disk
    // and in the store. The fakes and the store are fixture members, so they outlive the window.
    std::unique_ptr<TfrmMainForm> Open() {
        state = std::make_unique<AppState>();
        auto w = std::make_unique<TfrmMainForm>(
            *state,
            TfrmMainForm::Services{&dialogs, &shell, &store, cwd.Path() + "/prog", QString()});
        w->show();
        return w;
    }
    // The selection is cleared first, so each command acts on exactly one job.
    void SelectLocal(TfrmMainForm& w, const QString& caption) {
        w.LocalModel().ClearSelection();
        const int row = w.LocalModel().FindCaption(caption);
        ASSERT_GE(row, 0) << caption.toStdString();
        w.LocalModel().SetSelected(row, true);
    }
    // Sorted so the result can be compared directly with Names() of the job folder.
    QStringList LocalCaptions(TfrmMainForm& w) {
        QStringList out;
        for (const JobRow& r : w.LocalModel().Rows()) out << r.caption;
        out.sort();
        return out;
    }
    QStringList RemoteCaptions(TfrmMainForm& w) {
        QStringList out;
        for (const JobRow& r : w.RemoteModel().Rows()) out << r.caption;
        out.sort();
        return out;
    }
    QStringList Messages() const {
        QStringList out;
        for (const auto& m : dialogs.shown) out << m.text;
        return out;
    }

    TempCwd cwd;
    QString data;
    // Kept in the working folder, so the first window's changes are still there when the second
    // window starts.
    PerUserStore store{cwd.Path() + "/store.ini"};
    FakeDialogs dialogs;
    FakeShell shell;
    std::unique_ptr<AppState> state;
    std::unique_ptr<FtpServer> server;
    QString serverDir;
    // Made by the first download, named as the job-type setting names it.
    QString local;
};

TEST_P(WorkingDayTest, FromConnectToTheNextStart) {
    // Different sizes and fill bytes let each file's content show which job it came from.
    const QByteArray voicePlain(61440, 'p'), voiceStat(4096, 's'), voiceSecret(8192, 'e');
    // When a job is claimed, its last five digits, 00000, are replaced by the transcriptionist ID.
    // The job with "~" after the letter is the one later listed as "Stat Downloaded".
    TempCwd::Write(serverDir + "/N 03121250_0012300000.wav", voicePlain);
    TempCwd::Write(serverDir + "/N~03121251_0012300000.wav", voiceStat);

    auto w = Open();
    {
        SCOPED_TRACE("start");
        ASSERT_TRUE(w->StartupDone());
        // Startup makes the data folder named in the store the working folder.
        EXPECT_EQ(QDir::currentPath(), data);
        EXPECT_EQ(w->LocalModel().Count(), 0);
        EXPECT_EQ(w->Settings().PurgeDays, 0);
        // Another client uploaded this one encrypted, with the shared pass phrase.
        TempCwd::Write(cwd.Path() + "/plain.bin", voiceSecret);
        TRijndael rijndael;
        // Encrypts with the settings the window uses. The download step checks that the .wa_ name
        // stays on the server and becomes .wav locally. The assertion below makes sure the bytes
        // really changed.
        JobFileCipher cipher(rijndael, state->settings, state->Log(), dialogs, *w);
        cipher.EncryptJobFile(cwd.Path() + "/plain.bin", serverDir + "/N 03121252_0012300000.wa_");
        QFile::remove(cwd.Path() + "/plain.bin");
        ASSERT_NE(TempCwd::Read(serverDir + "/N 03121252_0012300000.wa_"), voiceSecret);
    }
    {
        SCOPED_TRACE("connect");
        w->Action("ConnectButton")->trigger();
        EXPECT_EQ(w->Action("mnuConnectToFTP")->text(), "Disconnect from &FTP");
        // The folders listed are the job types granted to TransID 00456 in the permissions file.
        EXPECT_EQ(w->FtpPanelText(1), "Admin granted access to folders:   01");
        ASSERT_EQ(w->RemoteModel().Count(), 3);
    }
    {
        SCOPED_TRACE("download all new jobs");
        dialogs.shown.clear();
        w->Action("mnuDnldAllNew")->trigger();
        // Only the confirmation may appear; any error message would make this list longer.
        EXPECT_EQ(Messages(), QStringList{"Do you wish to download all new jobs?"});
        // Claimed on the server with this transcriptionist's ID.
        EXPECT_EQ(Names(serverDir),
                  (QStringList{"D 03121250_0012300456.wav", "D 03121252_0012300456.wa_",
                               "D~03121251_0012300456.wav"}));
        // Stored here decrypted, under the local names.
        EXPECT_EQ(Names(local),
                  (QStringList{"D 03121250_0012300456.wav", "D 03121252_0012300456.wav",
                               "D~03121251_0012300456.wav"}));
        // Byte-for-byte equality shows the encrypted job was decrypted on the way down and the
        // plain jobs were left unchanged.
        EXPECT_EQ(TempCwd::Read(local + "/D 03121250_0012300456.wav"), voicePlain);
        EXPECT_EQ(TempCwd::Read(local + "/D~03121251_0012300456.wav"), voiceStat);
        EXPECT_EQ(TempCwd::Read(local + "/D 03121252_0012300456.wav"), voiceSecret);
        EXPECT_EQ(LocalCaptions(*w), Names(local));
        // The server list shows the claims, named from the permissions file.
        const int claimed = w->RemoteModel().FindCaption("D~03121251_0012300456.wav");
        ASSERT_GE(claimed, 0);
        // Column 5 holds the name that the permissions file gives for ID 00456.
        EXPECT_EQ(w->RemoteModel().Row(claimed).Text(1), "Stat Downloaded");
        EXPECT_EQ(w->RemoteModel().Row(claimed).Text(5), "Tess Ng");
    }
    {
        SCOPED_TRACE("transcribe");
        SelectLocal(*w, "D 03121250_0012300456.wav");
        bool answered = false;
        // The create dialog is modal: filled in and confirmed once it shows.
        QTimer::singleShot(0, w.get(), [&] {
            auto* dialog = qobject_cast<TfrmNewDoc*>(QApplication::activeModalWidget());
            if (!dialog) return;
            answered = true;
            QTest::keyClicks(dialog->txtPatientFirstName, "Ann");
            QTest::keyClicks(dialog->txtPatientLastName, "Lee");
            QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
        });
        shell.opened.clear();
        shell.started.clear();
        w->Action("mnuTranscribe")->trigger();
        ASSERT_TRUE(answered);
        // The document name is U, the job number, then the patient's last name, a comma and the
        // first name.
        const QString doc = data + "/Documents/U 03121250_0012300456 Lee, Ann.docx";
        ASSERT_TRUE(QFileInfo::exists(doc)) << Names(data + "/Documents").join('|').toStdString();
        EXPECT_EQ(VisibleText(ReadZipEntry(doc, "word/document.xml").value_or("")), "Patient Lee");
        EXPECT_TRUE(shell.opened.contains(QFileInfo(doc).absoluteFilePath()))
            << shell.opened.join('|').toStdString();
        // The voice file was played first.
        EXPECT_EQ(shell.started.size() + shell.opened.size(), 2);
        // After transcribing, the local voice file carries A instead of D.
        EXPECT_TRUE(QFileInfo::exists(local + "/A 03121250_0012300456.wav"))
            << Names(local).join('|').toStdString();
        EXPECT_GE(w->LocalModel().FindCaption("A 03121250_0012300456.wav"), 0);
    }
    {
        SCOPED_TRACE("attach an external file to the STAT job");
        TempCwd::Write(cwd.Path() + "/outside/letter.txt", "typed elsewhere");
        SelectLocal(*w, "D~03121251_0012300456.wav");
        bool answered = false;
        // Uses the same timer pattern for the file picker: selectFile and accept() stand in for
        // the user's choice.
        QTimer::singleShot(0, w.get(), [&] {
            auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!picker) return;
            answered = true;
            picker->selectFile(cwd.Path() + "/outside/letter.txt");
            static_cast<QDialog*>(picker)->accept();
        });
        w->Action("pmnuAttachExternal")->trigger();
        ASSERT_TRUE(answered);
        // Attaching moves the STAT job from D~ to A~; the picked file is only copied, as the next
        // check shows.
        EXPECT_TRUE(QFileInfo::exists(local + "/A~03121251_0012300456.wav"))
            << Names(local).join('|').toStdString();
        EXPECT_EQ(TempCwd::Read(cwd.Path() + "/outside/letter.txt"), "typed elsewhere");
    }
    {
        SCOPED_TRACE("mark the STAT job for QA");
        SelectLocal(*w, "A~03121251_0012300456.wav");
        dialogs.shown.clear();
        w->Action("pmnuMarkQA")->trigger();
        EXPECT_EQ(Messages(), QStringList{"Do you wish to mark the selected files for QA?"});
        // Marking renames the job from A~ to M~ locally.
        EXPECT_TRUE(QFileInfo::exists(local + "/M~03121251_0012300456.wav"))
            << Names(local).join('|').toStdString();
    }
    // Taken before the upload so the server's copies can be compared with the local documents
    // afterwards.
    const QStringList documentsBeforeUpload = Names(data + "/Documents");
    {
        SCOPED_TRACE("upload all");
        w->Action("btnUploadAll")->trigger();
        // Only the encrypted job nobody touched keeps its D name; the other two change their
        // prefixes on upload.
        EXPECT_EQ(Names(local),
                  (QStringList{"D 03121252_0012300456.wav", "Q~03121251_0012300456.wav",
                               "U 03121250_0012300456.wav"}));
        const QStringList onServer = Names(serverDir);
        // The voice files carry the flags, the documents and the header went
        // beside them, and the job nobody touched stays claimed and encrypted.
        EXPECT_EQ(onServer,
                  (QStringList{"D 03121252_0012300456.wa_", "P~03121251_0012300456letter.txt",
                               "Q~03121251_0012300456.wav", "U 03121250_0012300456 Lee, Ann.docx",
                               "U 03121250_0012300456.wav", "_ 03121250_0012300456 Lee, Ann.hdr"}));
        // The attachment was already named P~ locally before the upload: the picked name follows
        // the job number directly, with no space.
        EXPECT_EQ(documentsBeforeUpload, (QStringList{"P~03121251_0012300456letter.txt",
                                                      "U 03121250_0012300456 Lee, Ann.docx"}));
        for (const QString& name : documentsBeforeUpload)
            EXPECT_EQ(TempCwd::Read(serverDir + "/" + name),
                      TempCwd::Read(data + "/Documents/" + name))
                << name.toStdString();
        EXPECT_EQ(TempCwd::Read(serverDir + "/P~03121251_0012300456letter.txt"), "typed elsewhere");
        const QString header = "_ 03121250_0012300456 Lee, Ann.hdr";
        EXPECT_EQ(TempCwd::Read(serverDir + "/" + header),
                  TempCwd::Read(data + "/Headers/" + header));
        // The plain jobs arrive unchanged, and the encrypted job on the server still differs from
        // its plain content.
        EXPECT_EQ(TempCwd::Read(serverDir + "/U 03121250_0012300456.wav"), voicePlain);
        EXPECT_EQ(TempCwd::Read(serverDir + "/Q~03121251_0012300456.wav"), voiceStat);
        EXPECT_NE(TempCwd::Read(serverDir + "/D 03121252_0012300456.wa_"), voiceSecret);
        // The server list shows only the three voice files, never documents or headers.
        EXPECT_EQ(RemoteCaptions(*w),
                  (QStringList{"D 03121252_0012300456.wa_", "Q~03121251_0012300456.wav",
                               "U 03121250_0012300456.wav"}));
    }
    {
        SCOPED_TRACE("status summary");
        w->Action("mnuStatusSummary")->trigger();
        int shown = 0;
        // The command does not return its form, so the form is looked up among the top-level
        // widgets. Exactly one visible form must exist.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<TfrmStatus*>(top); form && form->isVisible()) {
                ++shown;
                QStringList flags;
                for (int i = 0; i < form->ListViews[0]->topLevelItemCount(); ++i)
                    flags << form->ListViews[0]->topLevelItem(i)->text(0);
                EXPECT_EQ(flags, (QStringList{"U ", "Q~", "D "}));
                EXPECT_EQ(form->StatusBar1[0]->text(), "Total Records:  3");
            }
        EXPECT_EQ(shown, 1);
    }
    {
        SCOPED_TRACE("quick report");
        w->LocalModel().ClearSelection();
        // Every local job is selected, so the report must name all three.
        for (int i = 0; i < w->LocalModel().Count(); ++i) w->LocalModel().SetSelected(i, true);
        shell.opened.clear();
        w->Action("btnQuickReport")->trigger();
        const QString summary = data + "/summary.txt";
        ASSERT_TRUE(QFileInfo::exists(summary));
        const QByteArray text = TempCwd::Read(summary);
        for (const char* job : {"D 03121252_0012300456.wav", "Q~03121251_0012300456.wav",
                                "U 03121250_0012300456.wav"})
            EXPECT_TRUE(text.contains(job)) << job << "\n" << text.toStdString();
        ASSERT_EQ(shell.opened.size(), 1);
        EXPECT_EQ(QFileInfo(shell.opened[0]).absoluteFilePath(),
                  QFileInfo(summary).absoluteFilePath());
    }
    {
        SCOPED_TRACE("purge");
        dialogs.shown.clear();
        w->Action("PurgeButton")->trigger();
        // The purge question quotes the PurgeDays value, 0.
        ASSERT_FALSE(dialogs.shown.isEmpty());
        EXPECT_TRUE(dialogs.shown[0].text.endsWith("older than 0 days?"))
            << dialogs.shown[0].text.toStdString();
        // Only the uploaded job went, with its documents and header.
        EXPECT_EQ(Names(local),
                  (QStringList{"D 03121252_0012300456.wav", "Q~03121251_0012300456.wav"}));
        // Documents and headers that contain the purged job's number, 03121250, must be gone as
        // well.
        for (const QString& name : Names(data + "/Documents"))
            EXPECT_FALSE(name.contains("03121250")) << name.toStdString();
        for (const QString& name : Names(data + "/Headers"))
            EXPECT_FALSE(name.contains("03121250")) << name.toStdString();
        EXPECT_EQ(LocalCaptions(*w), Names(local));
        // The server keeps its copies.
        EXPECT_TRUE(Names(serverDir).contains("U 03121250_0012300456.wav"));
    }
    {
        SCOPED_TRACE("disconnect and close");
        w->Action("ConnectButton")->trigger();
        EXPECT_EQ(w->Action("mnuConnectToFTP")->text(), "Connect to &FTP");
        EXPECT_EQ(w->RemoteModel().Count(), 0);
        // Open status forms are closed first. Then close() must succeed, and reset() destroys the
        // window before the next start opens a new one.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("telvanto::TfrmStatus")) top->close();
        ASSERT_TRUE(w->close());
        w.reset();
    }
    {
        SCOPED_TRACE("the next start");
        // The log of the whole first run must contain no "Error".
        const QByteArray log = TempCwd::Read(data + "/log.txt");
        EXPECT_FALSE(log.contains("Error")) << log.toStdString();
        // A new window over a new AppState reads only the ini, the store and the folders the first
        // run left behind.
        auto again = Open();
        ASSERT_TRUE(again->StartupDone());
        EXPECT_EQ(LocalCaptions(*again),
                  (QStringList{"D 03121252_0012300456.wav", "Q~03121251_0012300456.wav"}));
        EXPECT_EQ(again->Settings().PurgeDays, 0);
        // The folder the attached file was picked from, remembered over the close.
        EXPECT_EQ(QDir(again->Settings().DocumentDir).absolutePath(), cwd.Path() + "/outside");
        EXPECT_EQ(again->Settings().TransID, "00456");
        EXPECT_EQ(again->Settings().FTPPort, server->Port());
        // The tooltip is built from the Host value in the ini.
        EXPECT_EQ(again->Action("ConnectButton")->toolTip(), "Connect to 127.0.0.1");
        EXPECT_TRUE(again->close());
    }
}

// Gives each instance a readable name suffix; any kind other than Vsftpd gets the second name.
std::string ServerName(const ::testing::TestParamInfo<FtpServer::Kind>& param) {
    return param.param == FtpServer::Kind::Vsftpd ? "vsftpd" : "pyftpdlib";
}

// Runs the whole day once for each server kind.
INSTANTIATE_TEST_SUITE_P(Servers, WorkingDayTest,
                         ::testing::Values(FtpServer::Kind::Pyftpdlib, FtpServer::Kind::Vsftpd),
                         ServerName);

}  // namespace
}  // namespace telvanto
