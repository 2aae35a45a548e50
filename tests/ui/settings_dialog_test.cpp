/*
 * Drives the settings dialog offscreen through its widgets: what each field shows, which entries
 * OK refuses, what OK writes to qorv.ini and the keyring, and how the folder, list and template
 * buttons behave. SetUp loads AppSettings from the profile, pins a known set of values and writes
 * a small qorv.ini holding a comment and a ShowTips key, so tests can check that saving keeps
 * both. Open builds the dialog over Context() and a SettingsServices bundle (per-user store,
 * program folder, data home, keyring) and shows it. The fakes record every message, prompt and
 * opened file, and answer questions and input boxes from queues, so each test checks what the user
 * would have seen.
 */
#include "ui/settings_dialog.h"
#include "documents/docx_package.h"
#include "workflow/workflow_fakes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using namespace test;

// A keyring that records what it was given.
class FakeSecrets : public SecretStore {
public:
    // A plain flag, so a test can switch the keyring off between hide and show and see the dialog
    // react.
    bool Usable() const override { return usable; }
    QString Problem() const override { return usable ? QString() : "no keyring service"; }
    // Reading never yields a stored secret: NotFound while usable, NoKeyring otherwise.
    SecretResult Read(const QString&, const QString&) override {
        return {usable ? SecretStatus::NotFound : SecretStatus::NoKeyring, {}, {}};
    }
    // Each accepted write is logged as "folder|key=value", which lets tests check both the data
    // folder the secret is filed under and the order of writes; while unusable nothing is logged
    // and the Problem() text is returned.
    SecretResult Write(const QString& folder, const QString& key, const QString& value) override {
        if (!usable) return {SecretStatus::NoKeyring, {}, Problem()};
        writes.append(folder + u'|' + key + u'=' + value);
        return {SecretStatus::Ok, {}, {}};
    }
    bool usable = true;
    QStringList writes;
};

// The comment line and the ShowTips key have no dialog field; the full-file check after OK shows
// both kept in place.
const QByteArray kIni = "; site settings\r\n[Startup]\r\nHost=old.example\r\nShowTips=0\r\n";

class SettingsDialogTest : public ::testing::Test, protected WorkflowFakes {
protected:
    void SetUp() override {
        // Ends with "/" because edtAppData and the keyring folder keys are compared against it
        // with the trailing slash.
        data = cwd.Path() + "/";
        AppSettings& s = state.settings;
        // Loaded first so every value not pinned below keeps the profile's default, such as port
        // 21 and three connections.
        s = LoadAppSettings(IniProfile(), data);
        s.DataFolder = data;
        s.Host = "old.example";
        s.TransID = "0042 ";
        // Shown padded to two digits, "05".
        s.Location = 5;
        // -1 shows as an empty field and an empty field saves back as -1.
        s.DefaultVisitDate = -1;
        // WinInet on shows the SSL box unticked.
        s.WinInet = true;
        s.DoArchive = false;
        s.ArchiveDir = data + "Archive";
        // Rewritten for each test, so refused saves can be compared byte for byte against kIni.
        TempCwd::Write("qorv.ini", kIni);
    }
    // Uses the fixture's services unless another bundle is given, and shows the dialog because
    // visibility checks and the re-masking on hide depend on it.
    std::unique_ptr<TfrmSettings> Open(const SettingsServices* with = nullptr) {
        auto d = std::make_unique<TfrmSettings>(Context(), with ? *with : services);
        d->show();
        return d;
    }
    // Clears, then types key by key, so the field receives the same editing signals as from a
    // keyboard; setText does not emit textEdited.
    static void Type(QLineEdit* e, const QString& text) {
        e->clear();
        QTest::keyClicks(e, text);
    }
    // The texts of all recorded messages, in the order shown.
    QStringList Texts() const {
        QStringList t;
        for (const auto& m : dialogs.shown) t << m.text;
        return t;
    }

    QString data;
    PerUserStore store{cwd.Path() + "/store.ini"};
    FakeSecrets secrets;
    // Program folder and data home point inside the temporary directory, so "Set Default" and the
    // template master resolve there.
    SettingsServices services{store, cwd.Path() + "/prog", cwd.Path() + "/xdg", secrets};
};

TEST_F(SettingsDialogTest, EveryFieldShowsTheSettings) {
    TempCwd::Write("Templates/Op Note.docx");
    TempCwd::Write("Templates/.hidden");
    TempCwd::Write("Templates/discharge.doc");
    TempCwd::Write("AcctList.txt", "Zeta Clinic\r\nalpha Care\r\n");
    state.settings.DefaultAccount = "Zeta Clinic";
    state.settings.DefaultTemplate = "Op Note.docx";
    auto d = Open();

    EXPECT_EQ(d->windowTitle(), "Settings");
    QStringList tabs;
    // Tab order matters: the command test below expects the Physicians tab at index 4.
    for (int i = 0; i < d->PageControl1->count(); ++i) tabs << d->PageControl1->tabText(i);
    EXPECT_EQ(tabs,
              QStringList({"FTP", "General", "Advanced", "Templates", "Physicians", "Accounts"}));
    EXPECT_EQ(d->PageControl1->currentIndex(), 0);
    EXPECT_EQ(d->edtHost->text(), "old.example");
    // Filled from the loaded settings, and masked.
    EXPECT_EQ(d->edtPassword->text(), "ravine");
    EXPECT_EQ(d->edtPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d->edtEncryptPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d->edtTransID->text(), "0042 ");
    EXPECT_EQ(d->edtLocation->text(), "05");
    EXPECT_EQ(d->edtFtpPort->text(), "21");
    EXPECT_EQ(d->edtMaxConnections->text(), "3");
    EXPECT_EQ(d->edtFilterDays->text(), "120");
    EXPECT_EQ(d->edtDefVisitDate->text(), "");
    EXPECT_EQ(d->edtJobRange->text(), "1");
    EXPECT_EQ(d->edtAppData->text(), data);
    EXPECT_TRUE(d->edtAppData->isReadOnly());
    EXPECT_FALSE(d->chkEnableSSL->isChecked());  // WinInet on
    EXPECT_TRUE(d->chkCreateNewDoc->isChecked());
    // With a usable keyring the choice to store passwords in the file is not offered.
    EXPECT_FALSE(d->chkStorePasswords->isVisible());  // a keyring is there
    EXPECT_TRUE(d->btnOK->isDefault());

    auto names = [](QListWidget* box) {
        QStringList n;
        for (int i = 0; i < box->count(); ++i) n << box->item(i)->text();
        return n;
    };
    // The dot file is skipped, .doc and .docx both listed, sorted without regard to case:
    // "discharge.doc" precedes "Op Note.docx" although 'd' sorts after 'O' by code.
    EXPECT_EQ(names(d->lstTemplates), QStringList({"discharge.doc", "Op Note.docx"}));
    EXPECT_EQ(d->lblDefaultTemplate->text(), "Default: Op Note.docx");
    // Same case-blind order: "alpha Care" before "Zeta Clinic".
    EXPECT_EQ(names(d->lstAccounts), QStringList({"alpha Care", "Zeta Clinic"}));
    EXPECT_EQ(d->lblDefaultAccount->text(), "Default: Zeta Clinic");
    EXPECT_EQ(names(d->lstPhysicians).size(), 9);  // built in while DocList.txt is missing
    EXPECT_EQ(names(d->lstPhysicians).first(), "Ann Smith, RN");

    // Without a keyring the choice to keep passwords in clear is offered, unticked.
    d->hide();
    // Usability is asked again each time the dialog is shown, so the box appears after this hide
    // and show.
    secrets.usable = false;
    d->show();
    EXPECT_TRUE(d->chkStorePasswords->isVisible());
    EXPECT_FALSE(d->chkStorePasswords->isChecked());
    EXPECT_EQ(d->chkStorePasswords->text(), "Store passwords in qorv.ini (not recommended)");
}

TEST_F(SettingsDialogTest, RefusedFieldsKeepTheDialogOpenAndChangeNothing) {
    struct Case {
        // A pointer to member, so one loop can type into a different line edit per case.
        QLineEdit* TfrmSettings::*field;
        const char* text;
        const char* message;
    } cases[] = {
        {&TfrmSettings::edtTransID, "123", "Transcription ID must be 4 or 5 numeric digits."},
        {&TfrmSettings::edtTransID, "123456", "Transcription ID must be 4 or 5 numeric digits."},
        {&TfrmSettings::edtUserType, "0",
         "User's Job Type is invalid.  Please enter a valid "
         "integer."},
        {&TfrmSettings::edtUserType, "abc",
         "User's Job Type is invalid.  Please enter a valid "
         "integer."},
        {&TfrmSettings::edtUserType, "100",
         "User's Job Type is invalid.  Please enter a valid "
         "integer."},
        {&TfrmSettings::edtWavSize, "6o", "'6o' is not a valid integer value"},
        {&TfrmSettings::edtPurgeDays, "", "'' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        dialogs.shown.clear();
        // A fresh dialog per case, since a refused OK leaves the previous one open.
        auto d = Open();
        Type(d->edtHost, "changed.example");
        Type((*d).*c.field, c.text);
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
        // Exactly one message: validation stops at the first bad field, before anything is
        // written, which is why Host and the file stay unchanged.
        EXPECT_EQ(Texts(), QStringList({c.message})) << c.text;
        EXPECT_EQ(dialogs.shown.value(0).caption, "Telvanto");
        EXPECT_TRUE(d->isVisible()) << c.text;
        EXPECT_EQ(state.settings.Host, "old.example") << c.text;
        EXPECT_EQ(TempCwd::Read("qorv.ini"), kIni) << c.text;
    }
}

// SFTP is chosen in the FTP tab; the port follows the choice while it is
// still a default, and the key file is kept beside it.
TEST_F(SettingsDialogTest, TheProtocolChoiceIsShownAndSavedWithItsKeyFile) {
    state.settings.Protocol = "SFTP";
    state.settings.KeyFile = "/home/ann/.ssh/id_ed25519";
    state.settings.FTPPort = 2222;
    auto d = Open();
    QStringList items;
    for (int i = 0; i < d->cmbProtocol->count(); ++i) items << d->cmbProtocol->itemText(i);
    // SFTP is the second entry, so the loaded "SFTP" selects index 1.
    EXPECT_EQ(items, QStringList({"FTP/FTPS (by port)", "SFTP"}));
    EXPECT_EQ(d->cmbProtocol->currentIndex(), 1);
    EXPECT_EQ(d->edtKeyFile->text(), "/home/ann/.ssh/id_ed25519");
    EXPECT_EQ(d->Form().protocol, "SFTP");
    d->cmbProtocol->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
    // emits it to run the port logic.
    emit d->cmbProtocol->activated(0);
    EXPECT_EQ(d->edtFtpPort->text(), "2222");  // chosen by the user: it stays
    Type(d->edtFtpPort, "990");
    // 990 counts as a default port, so choosing SFTP replaces it with 22, unlike the 2222 above.
    d->cmbProtocol->setCurrentIndex(1);
    emit d->cmbProtocol->activated(1);
    EXPECT_EQ(d->edtFtpPort->text(), "22");
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
    EXPECT_TRUE(state.settings.UsesSftp());
    EXPECT_EQ(state.settings.FTPPort, 22);
    const QByteArray ini = TempCwd::Read("qorv.ini");
    // Protocol and KeyFile are written next to each other.
    EXPECT_TRUE(ini.contains("\r\nProtocol=SFTP\r\nKeyFile=/home/ann/.ssh/id_ed25519\r\n"))
        << ini.constData();
}

TEST_F(SettingsDialogTest, OkWritesEveryKeyInTheDialogsOrderAndThePasswordsToTheKeyring) {
    TempCwd::Write("Templates/Op Note.docx");
    auto d = Open();
    Type(d->edtHost, "ftp.clinic.example");
    Type(d->edtUserName, "ann");
    Type(d->edtPassword, "s3cret");
    Type(d->edtInitDir, "/jobs");
    Type(d->edtTransID, "1234");
    // Surrounding spaces are trimmed on save: " 3,5-8 " becomes "3,5-8".
    Type(d->edtUserType, " 3,5-8 ");
    Type(d->edtFtpPort, "2500");
    Type(d->edtMaxConnections, "40");  // more than servers allow: 10
    // Only the leading digits count: "7x" saves as 7.
    Type(d->edtLocation, "7x");
    // Likewise "30 days" saves FilterDays=30.
    Type(d->edtFilterDays, "30 days");
    Type(d->edtEncryptPassword, "phrase");
    d->chkEncryptFiles->setChecked(true);
    d->chkEnableSSL->setChecked(false);
    Type(d->edtTimeZone, "-5");
    Type(d->edtArchiveDays, "abc");  // not a number: 120
    Type(d->edtAddlExt1, "AIF");
    QFocusEvent out(QEvent::FocusOut);
    // Focus-out normalises "AIF" to ".aif" before OK reads it.
    QApplication::sendEvent(d->edtAddlExt1, &out);
    // Blank text saves as -1, shown below.
    Type(d->edtDefVisitDate, "  ");
    Type(d->edtMiscFld1, "Ward");
    d->chkCreateNewDoc->setChecked(false);
    QTest::mouseClick(d->btnOK, Qt::LeftButton);

    EXPECT_TRUE(dialogs.shown.isEmpty()) << Texts().join('\n').toStdString();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // A four-digit ID is padded with a trailing space to "1234 ", in the field and in the file.
    EXPECT_EQ(d->edtTransID->text(), "1234 ");
    const AppSettings& s = state.settings;
    EXPECT_EQ(s.UserType, "3,5-8");
    EXPECT_EQ(s.Location, 7);
    EXPECT_EQ(s.DefaultVisitDate, -1);
    EXPECT_EQ(s.DefaultTemplate, "Op Note.docx");  // the old default is no template here
    EXPECT_EQ(s.DefaultAccount, "University Hospital");
    // The first misc field's text becomes the caption of column 21 of the local job list.
    EXPECT_EQ(state.local.Columns()[21].caption, "Ward");
    // Keys already present keep their place (Host rewritten, ShowTips and the comment untouched);
    // all others are appended in the dialog's order with CRLF endings, and neither password
    // appears because the keyring took them.
    EXPECT_EQ(TempCwd::Read("qorv.ini"),
              "; site settings\r\n[Startup]\r\nHost=ftp.clinic.example\r\nShowTips=0\r\n"
              "UserName=ann\r\nInitDir=/jobs\r\nUserType=3,5-8\r\nTransID=1234 \r\n"
              "Location=7\r\nFTPPort=2500\r\nEncryptFiles=1\r\nLocFilter=0\r\nHideComp=0\r\n"
              "WinInet=1\r\nProtocol=FTP\r\nKeyFile=\r\nMaxConnections=10\r\nFilterDays="
              "30\r\nPassiveMode="
              "0\r\nArchiveDays=120\r\nTimeZone=-5\r\n"
              "WavSize=60\r\nDssSize=102\r\nMp3Size=350\r\nVoxSize=180\r\nPurgeDays=2\r\n"
              "MarkQA=0\r\nAddlExt1=.aif\r\nAddlExt2=.wma\r\nCreateNewDoc=0\r\n"
              "TransInitials=XYZ\r\nDefaultTemplate=Op Note.docx\r\n"
              "DefaultAccount=University Hospital\r\nDefaultVisitDate=-1\r\nMiscField1=Ward\r\n"
              "MiscField2=Misc Field 2\r\nDoArchive=0\r\nArchiveDir=" +
                  (data + "Archive").toUtf8() + "\r\n");
    // Three keyring writes under the data folder, the update password empty since it was never
    // set.
    EXPECT_EQ(secrets.writes,
              QStringList({data + "|Password=s3cret", data + "|EncryptPassword=phrase",
                           data + "|UpdatePassword="}));

    // After closing: port 2500 turns the WinInet engine off in memory only,
    // and job types up to 8 need no new folders.
    WorkflowContext ctx = Context();
    // Runs the after-close rules as if OK had been pressed.
    AfterSettingsClose(ctx, true);
    EXPECT_FALSE(s.WinInet);
    EXPECT_EQ(s.TypeFolderCount, 9);
    EXPECT_TRUE(TempCwd::Read("qorv.ini").contains("WinInet=1"));
}

TEST_F(SettingsDialogTest, WithoutAKeyringOnlyTheExplicitChoiceWritesPasswordsInClear) {
    SessionOnlySecretStore none;
    // A store with no keyring, so the dialog offers the clear-text box.
    const SettingsServices noKeyring{store, services.programDir, services.xdgDataHome, none};
    for (bool chosen : {false, true}) {
        // Reset each pass so the second result does not inherit the first pass's file.
        TempCwd::Write("qorv.ini", kIni);
        auto d = Open(&noKeyring);
        EXPECT_TRUE(d->chkStorePasswords->isVisible());
        Type(d->edtPassword, "s3cret");
        d->chkStorePasswords->setChecked(chosen);
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
        const QByteArray file = TempCwd::Read("qorv.ini");
        // Password lands right after UserName only when the box is ticked.
        EXPECT_EQ(file.contains("UserName=sample\r\nPassword=s3cret\r\nInitDir="), chosen);
        // The loaded encryption password follows the same rule.
        EXPECT_EQ(file.contains("FTPPort=21\r\nEncryptPassword=tumbrels\r\n"), chosen);
        EXPECT_EQ(state.settings.Password, "s3cret");  // kept for the session either way
    }
}

TEST_F(SettingsDialogTest, SmallBehavioursOfTheFields) {
    auto d = Open();
    // The job-type fields mirror each other.
    Type(d->edtUserType, "1,12");
    // Typing in either job-type field copies the text to the other.
    EXPECT_EQ(d->edtJobRange->text(), "1,12");
    Type(d->edtJobRange, "4-6");
    EXPECT_EQ(d->edtUserType->text(), "4-6");

    // Leaving an extension field gives it its dot, in lower case.
    struct Ext {
        const char* typed;
        const char* shown;
    } exts[] = {{"AIF", ".aif"}, {".MP4", ".mp4"}, {"ogg", ".ogg"}, {"", ""}};
    for (const Ext& e : exts) {
        Type(d->edtAddlExt2, e.typed);
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(d->edtAddlExt2, &out);
        EXPECT_EQ(d->edtAddlExt2->text(), e.shown) << e.typed;
    }

    // A password shows as asterisks, whatever the style's own mask is.
    for (QLineEdit* e : {d->edtPassword, d->edtEncryptPassword}) {
        Type(e, "s3cret");
        EXPECT_EQ(e->displayText(), "******") << e->objectName().toStdString();
    }
    // A double-click shows a password; hiding the dialog masks both again.
    QTest::mouseDClick(d->edtPassword, Qt::LeftButton);
    // A double-click unmasks only the field clicked; the other stays masked.
    EXPECT_EQ(d->edtPassword->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(d->edtEncryptPassword->echoMode(), QLineEdit::Password);
    QTest::mouseDClick(d->edtEncryptPassword, Qt::LeftButton);
    EXPECT_EQ(d->edtEncryptPassword->echoMode(), QLineEdit::Normal);
    // A second double-click masks the field again.
    QTest::mouseDClick(d->edtEncryptPassword, Qt::LeftButton);
    EXPECT_EQ(d->edtEncryptPassword->echoMode(), QLineEdit::Password);
    d->hide();
    EXPECT_EQ(d->edtPassword->echoMode(), QLineEdit::Password);

    // The folder buttons.
    QStringList asked;
    QString answer;
    // Replaces the folder picker: records "title|start folder" and returns answer, where an empty
    // answer means cancelled.
    d->chooseFolder = [&](const QString& title, const QString& start) {
        asked << title + u'|' + start;
        return answer;
    };
    // Shown again, because it was hidden above.
    d->show();
    d->chkUseInstallDir->setChecked(true);
    // Called directly rather than by click; cancelling leaves both the path and the install-folder
    // tick as they were.
    d->btnChangeDataDirClick();  // cancelled
    EXPECT_EQ(d->edtAppData->text(), data);
    EXPECT_TRUE(d->chkUseInstallDir->isChecked());
    answer = "/srv/telvanto";
    // A chosen folder replaces the path and unticks "use install folder".
    QTest::mouseClick(d->btnChangeDataDir, Qt::LeftButton);
    EXPECT_EQ(d->edtAppData->text(), "/srv/telvanto");
    EXPECT_FALSE(d->chkUseInstallDir->isChecked());
    answer = "/srv/archive";
    QTest::mouseClick(d->btnArchiveDir, Qt::LeftButton);
    EXPECT_EQ(d->edtArchiveDir->text(), "/srv/archive");
    // The data picker starts from the saved data folder both times, not from the path typed since;
    // the archive picker starts from the archive field.
    EXPECT_EQ(asked, QStringList({"Select Data Folder!|" + data, "Select Data Folder!|" + data,
                                  "Select Archive Directory!|" + data + "Archive"}));
    // Opens the folder now in the field, which is not yet saved.
    QTest::mouseClick(d->btnViewDataDir, Qt::LeftButton);
    EXPECT_EQ(shell.opened, QStringList({"/srv/telvanto"}));

    // "Set Default": the folder in the data home, made once the user agrees.
    const QString home = cwd.Path() + "/xdg/Orrindel/Telvanto Transcriptionist/";
    // The first click is answered No and leaves the field alone.
    dialogs.answers = {MsgAnswer::No};
    QTest::mouseClick(d->btnDefaultDataDir, Qt::LeftButton);
    EXPECT_EQ(d->edtAppData->text(), "/srv/telvanto");
    d->chkUseInstallDir->setChecked(true);
    // The second question is accepted: the folder is made on disk and the tick is cleared.
    QTest::mouseClick(d->btnDefaultDataDir, Qt::LeftButton);
    EXPECT_EQ(d->edtAppData->text(), home);
    EXPECT_FALSE(d->chkUseInstallDir->isChecked());
    EXPECT_TRUE(QDir(home).exists());
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[1].text,
              "Do you wish to change the location of the data folder to \"" + home + "\"?");
    EXPECT_EQ(dialogs.shown[1].icon, MsgIcon::Information);
    QTest::mouseClick(d->btnDefaultDataDir, Qt::LeftButton);  // already shown: no question
    EXPECT_EQ(dialogs.shown.size(), 2);
}

TEST_F(SettingsDialogTest, MovingTheDataFolderAsksAndThenClosesTheProgram) {
    const QString moved = cwd.Path() + "/moved";
    TempCwd::Write("AcctList.txt", "Mine\r\n");
    TempCwd::Write("DocList.txt", "Old Doc\r\n");
    // The new folder already has its own physician list.
    TempCwd::Write(moved + "/DocList.txt", "Kept\r\n");
    const QString question =
        "You are about to change the location of the data folder to \"" + moved +
        "\".  All data in the previous location will not be visible and some settings will be "
        "lost and must be reentered.  The application will close and need to be restarted.  Do "
        "you with to proceed?";
    auto d = Open();
    d->chooseFolder = [&](const QString&, const QString&) { return moved; };
    d->btnChangeDataDirClick();
    Type(d->edtHost, "new.example");

    // No: every key is written to the present folder, and the dialog stays.
    dialogs.answers = {MsgAnswer::No};
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
    EXPECT_EQ(Texts(), QStringList({question}));
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Warning);
    EXPECT_EQ(dialogs.shown[0].buttons, MsgButtons::YesNo);
    EXPECT_TRUE(d->isVisible());
    // Even with No, every key is saved in the present folder before the question ends the OK.
    EXPECT_TRUE(TempCwd::Read(data + "qorv.ini").contains("Host=new.example\r\n"));
    EXPECT_EQ(QDir::currentPath() + "/", data);

    // Yes: the store names the new folder, the lists come along unless it
    // has its own, the settings go there and the program is to close.
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(d->CloseProgramRequested());
    // The per-user store now records the new folder, with its trailing slash, and install folder
    // off.
    EXPECT_EQ(store.ReadString("Settings", "AppDataDir"), moved + "/");
    EXPECT_EQ(store.ReadString("Settings", "UseInstallDir"), "0");
    EXPECT_EQ(state.settings.DataFolder, moved + "/");
    // The working directory moves too, so later relative paths resolve in the new folder.
    EXPECT_EQ(QDir::currentPath(), moved);
    // The account list is copied over; the existing physician list there is kept, not overwritten.
    EXPECT_EQ(TempCwd::Read(moved + "/AcctList.txt"), "Mine\r\n");
    EXPECT_EQ(TempCwd::Read(moved + "/DocList.txt"), "Kept\r\n");
    // The new qorv.ini is written fresh with LF endings, not a copy of the old CRLF file.
    EXPECT_TRUE(TempCwd::Read(moved + "/qorv.ini").startsWith("[Startup]\nHost=new.example\n"));
    // Secrets are filed again under the new folder's key.
    EXPECT_TRUE(secrets.writes.contains(moved + "/|EncryptPassword=tumbrels"));
    EXPECT_TRUE(secrets.writes.contains(moved + "/|UpdatePassword="));

    // Only "Use install folder" changed: the same question.
    dialogs.shown.clear();
    dialogs.answers = {MsgAnswer::No};
    d = Open();
    // Ticking "use install folder" alone counts as a move and asks the same question.
    d->chkUseInstallDir->setChecked(true);
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith("You are about to change the location"));
}

TEST_F(SettingsDialogTest, TheArchiveFolderIsCheckedAfterEverythingIsWritten) {
    const QString invalid = "Archive folder is invalid.  Please enter a valid archive folder.";
    const QString missing = cwd.Path() + "/no/such/archive";
    const QString create =
        "The archive folder does not exist.  Do you wish to create folder \"" + missing + "\"?";
    struct Case {
        QString folder;
        std::deque<MsgAnswer> answers;
        QStringList said;
        bool open;
    } cases[] = {
        {"", {}, {invalid}, true},
        {missing, {MsgAnswer::No}, {create, invalid}, true},
        {missing, {MsgAnswer::Yes}, {create}, false},
        {data, {}, {}, false},
    };
    for (const Case& c : cases) {
        dialogs.shown.clear();
        dialogs.answers = c.answers;
        TempCwd::Write("qorv.ini", kIni);
        auto d = Open();
        d->chkArchive->setChecked(true);
        Type(d->edtArchiveDir, c.folder);
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
        EXPECT_EQ(Texts(), c.said) << c.folder.toStdString();
        EXPECT_EQ(d->isVisible(), c.open) << c.folder.toStdString();
        // DoArchive=1 reaches the file in every case, even when the folder is refused, since the
        // check runs after the write.
        EXPECT_TRUE(TempCwd::Read("qorv.ini").contains("DoArchive=1\r\n"));
        if (c.said.size() == 2) {
            // The create question defaults to No and uses the Question icon.
            EXPECT_EQ(dialogs.shown[0].defaultButton, MsgAnswer::No);
            EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Question);
        }
    }
    // Left over from the Yes case, which created the folder.
    EXPECT_TRUE(QDir(missing).exists());
}

// The command: the dialog, modal, then the rules after it closes.
TEST_F(SettingsDialogTest, TheCommandRunsTheAfterCloseRulesWhateverTheResult) {
    struct Case {
        const char* userType;
        bool ok;
        int count;
    } cases[] = {{"1,12", true, 12}, {"1,12", false, 9}, {"3,5-8", true, 9}, {"2,123", true, 12}};
    for (const Case& c : cases) {
        state.settings.TypeFolderCount = 9;
        state.settings.UserType = "1";
        // A zero timer fires once RunSettingsDialog's modal loop processes events, so the edits
        // and click happen inside the running dialog.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TfrmSettings*>(w); d && d->isVisible()) {
                    // Opened on the tab requested, Physicians.
                    EXPECT_EQ(d->PageControl1->currentIndex(), 4);
                    Type(d->edtUserType, c.userType);
                    // Once accepted, this host ends with port 990, checked below.
                    Type(d->edtHost, MainServerHost());
                    QTest::mouseClick(c.ok ? d->btnOK : d->btnCancel, Qt::LeftButton);
                }
        });
        const QByteArray before = TempCwd::Read("qorv.ini");
        const SettingsOutcome out =
            RunSettingsDialog(Context(), services, SettingsTab::Physicians, nullptr);
        EXPECT_EQ(out.accepted, c.ok);
        EXPECT_FALSE(out.closeProgram);
        EXPECT_EQ(state.settings.TypeFolderCount, c.count) << c.userType;
        // A Type12 folder appears only when the count reaches 12.
        EXPECT_EQ(QDir("Type12").exists(), c.count == 12) << c.userType;
        EXPECT_EQ(state.settings.FTPPort, c.ok ? 990 : 21) << c.userType;
        // The hint names the saved host, or the old one after Cancel.
        EXPECT_EQ(out.connectHint,
                  c.ok ? "Connect to " + MainServerHost() : QString("Connect to old.example"));
        if (!c.ok) {
            // Cancel writes nothing to the file.
            EXPECT_EQ(TempCwd::Read("qorv.ini"), before);
        }
        // Removes the folders and restores host and port so each case starts from the same state.
        QDir("Type10").removeRecursively();
        QDir("Type11").removeRecursively();
        QDir("Type12").removeRecursively();
        state.settings.Host = "old.example";
        state.settings.FTPPort = 21;
    }
}

TEST_F(SettingsDialogTest, ThePhysicianAccountAndTemplateLists) {
    TempCwd::Write("Templates/a.doc");
    TempCwd::Write("Templates/b.doc");
    auto d = Open();
    auto select = [](QListWidget* box, const QString& name) {
        box->clearSelection();
        const auto found = box->findItems(name, Qt::MatchExactly);
        if (!found.isEmpty()) found.first()->setSelected(true);
    };

    // Physicians: a name that differs only in case adds nothing; the file follows each change.
    dialogs.inputs = {QString("ann smith, rn"), QString("Zed Young, M.D.")};
    QTest::mouseClick(d->btnAddPhysician, Qt::LeftButton);
    EXPECT_FALSE(QFile::exists("DocList.txt"));
    QTest::mouseClick(d->btnAddPhysician, Qt::LeftButton);
    EXPECT_EQ(d->lstPhysicians->count(), 10);
    // The file holds the whole sorted list, the new name last.
    EXPECT_TRUE(
        TempCwd::Read("DocList.txt").endsWith("William Smith, M.D.\r\nZed Young, M.D.\r\n"));
    d->lstPhysicians->clearSelection();
    // With nothing selected, Edit only shows "Please select name to edit."
    QTest::mouseClick(d->btnEditPhysician, Qt::LeftButton);
    select(d->lstPhysicians, "Zed Young, M.D.");
    dialogs.inputs = {QString("Abe Ames, M.D.")};
    QTest::mouseClick(d->btnEditPhysician, Qt::LeftButton);
    // The renamed entry re-sorts to the top.
    EXPECT_EQ(d->lstPhysicians->item(0)->text(), "Abe Ames, M.D.");
    // Prompts are recorded as "title|text".
    EXPECT_EQ(dialogs.prompts.last(), "Edit Physician Name|Change \"Zed Young, M.D.\" to ");
    select(d->lstPhysicians, "Abe Ames, M.D.");
    // Deletion asks for confirmation first, then the count drops back to 9.
    QTest::mouseClick(d->btnDeletePhysician, Qt::LeftButton);
    EXPECT_EQ(d->lstPhysicians->count(), 9);
    EXPECT_EQ(Texts(), QStringList({"Please select name to edit.",
                                    "Do you wish to delete \"Abe Ames, M.D.\" from the Physician "
                                    "List?"}));

    // Accounts keep at least one entry; Set Default takes effect at once.
    dialogs.shown.clear();
    // After these two, the remaining account is the last one, which cannot be deleted.
    for (const char* name : {"Baptist Medical Center", "ENT Associates"}) {
        select(d->lstAccounts, name);
        QTest::mouseClick(d->btnDeleteAccount, Qt::LeftButton);
    }
    select(d->lstAccounts, "University Hospital");
    QTest::mouseClick(d->btnDeleteAccount, Qt::LeftButton);
    EXPECT_EQ(Texts().last(),
              "Cannot delete this account.  You must have at least one account "
              "in the account list.");
    // Set Default uses the selection still on the remaining account and updates the label at once;
    // the file now holds that single account.
    QTest::mouseClick(d->btnDefaultAccount, Qt::LeftButton);
    EXPECT_EQ(d->lblDefaultAccount->text(), "Default: University Hospital");
    EXPECT_EQ(TempCwd::Read("AcctList.txt"), "University Hospital\r\n");

    // Templates: names stay inside the templates folder.
    dialogs.shown.clear();
    select(d->lstTemplates, "a.doc");
    // A name with a parent-folder step is turned down without creating a file; the second answer
    // renames a.doc to c.doc.
    dialogs.inputs = {QString("../escaped.doc"), QString("c.doc")};
    QTest::mouseClick(d->btnRenameTemplate, Qt::LeftButton);
    EXPECT_FALSE(QFile::exists("escaped.doc"));
    QTest::mouseClick(d->btnRenameTemplate, Qt::LeftButton);
    EXPECT_TRUE(QFile::exists("Templates/c.doc"));
    EXPECT_FALSE(QFile::exists("Templates/a.doc"));
    select(d->lstTemplates, "b.doc");
    // b.doc goes after its question; c.doc is then the last template and is refused.
    QTest::mouseClick(d->btnDeleteTemplate, Qt::LeftButton);
    select(d->lstTemplates, "c.doc");
    QTest::mouseClick(d->btnDeleteTemplate, Qt::LeftButton);
    EXPECT_EQ(Texts(), QStringList({"Do you wish to delete \"b.doc\"?",
                                    "Cannot delete this template.  You must have at least one "
                                    "template in the template list."}));
    QTest::mouseClick(d->btnDefaultTemplate, Qt::LeftButton);
    // Set Default changes the settings immediately, without OK.
    EXPECT_EQ(state.settings.DefaultTemplate, "c.doc");
    EXPECT_EQ(d->lblDefaultTemplate->text(), "Default: c.doc");

    // The server's shared folder needs a connection.
    dialogs.shown.clear();
    // Each of the three server buttons shows the same message while not connected.
    for (QPushButton* b : {d->btnDownloadTemplate, d->btnUploadPhysicians, d->btnDownloadAccounts})
        QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(Texts(), QStringList(3,
                                   "You must be connected to the FTP site in order to use this "
                                   "function."));
}

// Edit (the button or a double-click) opens the template in the word
// processor, the desktop's application for it; Add makes a new template
// from the blank master the program is built with.
TEST_F(SettingsDialogTest, TemplatesAreEditedInTheWordProcessorAndAddedFromTheMaster) {
    TempCwd::Write("Templates/Op Note.docx", "template");
    TempCwd::Write("Templates/Gone.docx", "template");
    SettingsServices built = services;
    built.programDir = TELVANTO_PROGRAM_DIR;  // where the build put the program
    auto d = Open(&built);
    auto select = [&](const QString& name) {
        d->lstTemplates->clearSelection();
        const auto found = d->lstTemplates->findItems(name, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << name.toStdString();
        found.first()->setSelected(true);
    };
    ASSERT_TRUE(d->btnEditTemplate->isEnabled());
    // No selection: only the "select template" message, nothing opened.
    d->lstTemplates->clearSelection();
    QTest::mouseClick(d->btnEditTemplate, Qt::LeftButton);
    select("Gone.docx");
    // Removed after selecting, so the list still names it and Edit reports the missing absolute
    // path.
    QFile::remove("Templates/Gone.docx");
    QTest::mouseClick(d->btnEditTemplate, Qt::LeftButton);
    select("Op Note.docx");
    QTest::mouseClick(d->btnEditTemplate, Qt::LeftButton);
    // The shell receives the absolute path of the template.
    const QString opNote = QDir::current().absoluteFilePath("Templates/Op Note.docx");
    EXPECT_EQ(shell.opened, QStringList{opNote});
    // A double-click on the item does the same as the Edit button.
    emit d->lstTemplates->itemDoubleClicked(
        d->lstTemplates->findItems("Op Note.docx", Qt::MatchExactly).first());
    EXPECT_EQ(shell.opened, QStringList(2, opNote));
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(Texts()[0], "Please select template to edit.");
    EXPECT_TRUE(Texts()[1].startsWith("File \"")) << Texts()[1].toStdString();
    EXPECT_TRUE(Texts()[1].endsWith("Templates/Gone.docx\" not found."))
        << Texts()[1].toStdString();

    // Add: the master, a document package, copied under the name chosen.
    dialogs.shown.clear();
    // Replaces the save dialog with one returning a path inside the templates folder; no messages
    // follow, the list gains the name, and the copy opens as a valid document package.
    d->chooseNewTemplate = [](const QString& folder) { return folder + "/Discharge.docx"; };
    QTest::mouseClick(d->btnAddTemplate, Qt::LeftButton);
    EXPECT_EQ(Texts(), QStringList{});
    EXPECT_FALSE(d->lstTemplates->findItems("Discharge.docx", Qt::MatchExactly).isEmpty());
    QString error;
    EXPECT_NE(DocxPackage::Open("Templates/Discharge.docx", DocxPackage::Mode::Read, &error),
              nullptr)
        << error.toStdString();
}

}  // namespace
}  // namespace telvanto
