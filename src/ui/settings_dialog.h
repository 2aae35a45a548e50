#pragma once

#include "workflow/settings_apply.h"
#include "workflow/templates_and_lists.h"
#include "workflow/workflow_context.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace telvanto {

enum class SettingsTab { FTP, General, Advanced, Templates, Physicians, Accounts };

// "Settings": the user's settings on six pages. A thin window: the fields are
// filled from the settings at every showing, and OK hands them to the logic
// (ApplySettingsOk), which checks, takes over and writes them.
class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    TfrmSettings(WorkflowContext ctx, const SettingsServices& services, QWidget* parent = nullptr);
    ~TfrmSettings() override;

    void ShowTab(SettingsTab tab);
    // OK moved the data folder: the program is to close.
    bool CloseProgramRequested() const { return m_closeProgram; }
    // The fields as they stand.
    SettingsForm Form() const;

    // The system's folder and file choosers, and the import dialog; tests
    // answer them instead. An empty answer means cancelled.
    std::function<QString(const QString& title, const QString& start)> chooseFolder;
    std::function<QString(const QString& folder)> chooseNewTemplate;
    std::function<QString(const QString& start)> chooseImport;
    std::function<void(const QStringList& serverTemplates)> showImportDialog;

    QTabWidget* PageControl1;
    // "FTP"
    QLineEdit *edtHost, *edtUserName, *edtPassword, *edtInitDir, *edtTransID, *edtUserType;
    QLineEdit *edtFtpPort, *edtLocation, *edtFilterDays, *edtEncryptPassword;
    QCheckBox *chkEncryptFiles, *chkPassive, *chkLocFilter, *chkEnableSSL, *chkHideComp;
    // "FTP/FTPS (by port)" or "SFTP", and the SFTP key file.
    QComboBox* cmbProtocol;
    QLineEdit* edtKeyFile;
    QLineEdit* edtMaxConnections;
    // Shown only when no keyring can be reached.
    QCheckBox* chkStorePasswords;
    // "General"
    QLineEdit *edtTransInit, *edtMiscFld1, *edtMiscFld2, *edtDefVisitDate;
    QLineEdit *edtWavSize, *edtDssSize, *edtMp3Size, *edtVoxSize, *edtPurgeDays;
    QLineEdit *edtAddlExt1, *edtAddlExt2, *edtTimeZone;
    QCheckBox *chkCreateNewDoc, *chkMarkQA;
    // "Advanced"
    QLineEdit *edtJobRange, *edtAppData, *edtArchiveDir, *edtArchiveDays;
    QPushButton *btnChangeDataDir, *btnViewDataDir, *btnDefaultDataDir, *btnArchiveDir;
    QCheckBox *chkUseInstallDir, *chkArchive;
    // "Templates"
    QListWidget* lstTemplates;
    QLabel* lblDefaultTemplate;
    QPushButton *btnAddTemplate, *btnEditTemplate, *btnRenameTemplate, *btnCopyTemplate;
    QPushButton *btnDeleteTemplate, *btnDefaultTemplate, *btnImportTemplate;
    QPushButton *btnUploadTemplate, *btnDownloadTemplate;
    // "Physicians"
    QListWidget* lstPhysicians;
    QPushButton *btnAddPhysician, *btnEditPhysician, *btnDeletePhysician;
    QPushButton *btnUploadPhysicians, *btnDownloadPhysicians;
    // "Accounts"
    QListWidget* lstAccounts;
    QLabel* lblDefaultAccount;
    QPushButton *btnAddAccount, *btnEditAccount, *btnDeleteAccount, *btnDefaultAccount;
    QPushButton *btnUploadAccounts, *btnDownloadAccounts;
    QPushButton *btnOK, *btnCancel;

public slots:
    void btnOKClick();
    void btnChangeDataDirClick();
    void btnViewDataDirClick();
    void btnDefaultDataDirClick();
    void btnArchiveDirClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildFtpPage();
    QWidget* BuildGeneralPage();
    QWidget* BuildAdvancedPage();
    QWidget* BuildTemplatesPage();
    QWidget* BuildNamePage(const NameList& list, QListWidget*& listBox, QLabel** defaultLabel,
                           QList<QPushButton*> buttons);
    void FillFields();
    void FillLists();
    // The names of a list box and its selected row.
    static QStringList Names(const QListWidget* box);
    static void ShowNames(QListWidget* box, const QStringList& names, const QString& select = {});
    void RunOnList(QListWidget* box, const std::function<bool(QStringList&, int)>& command);

    WorkflowContext m_ctx;
    SettingsServices m_services;
    bool m_closeProgram = false;
};

// "Templates": the templates on the server's shared folder, to download or
// delete. Made for each use by the templates page's "Download".
class TfrmImportTemplate : public QDialog {
    Q_OBJECT
public:
    TfrmImportTemplate(WorkflowContext ctx, const QStringList& names, QWidget* parent = nullptr);

    QListWidget* lstTemplates;
    QPushButton *btnDownload, *btnDownloadAll, *btnDelete, *btnClose;

public slots:
    void btnDownloadClick();
    void btnDownloadAllClick();
    void btnDeleteClick();

private:
    QString Selected() const;
    WorkflowContext m_ctx;
};

// What the "Settings" command leaves for the main window.
struct SettingsOutcome {
    bool accepted = false;
    // The data folder moved: close the main window (the normal shutdown).
    bool closeProgram = false;
    // The connect button's hint: "Connect to " + the host.
    QString connectHint;
};

// The "Settings" command after its guard: the dialog, modal, on `tab`, then
// the after-close rules (unless the program is closing).
SettingsOutcome RunSettingsDialog(WorkflowContext ctx, const SettingsServices& services,
                                  SettingsTab tab, QWidget* parent);

}  // namespace telvanto
