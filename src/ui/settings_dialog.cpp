/*
 * Builds the Settings dialog's six tabs in code and moves values between the widgets and the
 * application settings through a SettingsForm. Every showing refills fields and lists from
 * m_ctx.state.settings and the name files, so a cancelled edit is gone next time. OK collects the
 * widgets with Form() and hands them to ApplySettingsOk, whose result keeps the dialog open,
 * closes it, or asks for the program to close. The list tabs edit through RunOnList, which gives a
 * command a copy of the names and the selected row and redraws the list only when the command
 * returns true. RunSettingsDialog runs one modal dialog and then the after-close step.
 */
#include "settings_dialog.h"

#include "documents/word_processor.h"
#include "workflow/templates_and_lists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <tuple>

namespace telvanto {

namespace {

QLineEdit* Edit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& text) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // autoDefault off so that Enter in a field reaches the default OK button and not whichever
    // button last had focus.
    b->setAutoDefault(false);
    return b;
}

// A label and its field on one row of a grid.
void Row(QGridLayout* grid, int row, const QString& label, QWidget* field, int span = 1) {
    // The label is parented like its field and made its buddy, so the label's mnemonic focuses the
    // field. `span` lets the field cover several columns; the General page uses 4 so its fields
    // line up with its five-column size row.
    auto* l = new QLabel(label, field->parentWidget());
    l->setBuddy(field);
    grid->addWidget(l, row, 0);
    grid->addWidget(field, row, 1, 1, span);
}

}  // namespace

TfrmSettings::TfrmSettings(WorkflowContext ctx, const SettingsServices& services, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_services(services) {
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    // The choosers are std::function fields so tests can replace them; each default returns ""
    // when the user cancels.
    chooseFolder = [this](const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(this, title, start);
    };
    // A save-mode dialog so that a new file name can be typed. setDefaultSuffix adds ".DOC" when
    // the name has no extension, and the result is the first selected file or "".
    chooseNewTemplate = [this](const QString& folder) {
        QFileDialog d(this, QString(), folder, QStringLiteral("Word Files (*.doc *.docx)"));
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(QStringLiteral("DOC"));
        return d.exec() == QDialog::Accepted ? d.selectedFiles().value(0) : QString();
    };
    chooseImport = [this](const QString& start) {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Attach File"), start,
                                            QStringLiteral("Word Documents (*.doc *.docx)"));
    };
    // Lists the server's templates in a modal TfrmImportTemplate.
    showImportDialog = [this](const QStringList& names) {
        TfrmImportTemplate(m_ctx, names, this).exec();
    };

    // ShowTab casts SettingsTab straight to a tab index, so this tab order must match that enum,
    // from FTP at 0 to Accounts at 5.
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->addTab(BuildFtpPage(), QStringLiteral("FTP"));
    PageControl1->addTab(BuildGeneralPage(), QStringLiteral("General"));
    PageControl1->addTab(BuildAdvancedPage(), QStringLiteral("Advanced"));
    PageControl1->addTab(BuildTemplatesPage(), QStringLiteral("Templates"));
    // The buttons are made here and reparented by BuildNamePage, which relies on their order: Add,
    // Edit and Delete first, then Download and Upload last. The physician page gets no default
    // label, so it has no Set Default button and a double-click edits a name.
    PageControl1->addTab(
        BuildNamePage(Physicians(), lstPhysicians, nullptr,
                      {btnAddPhysician = Button(this, "btnAddPhysician", "Add"),
                       btnEditPhysician = Button(this, "btnEditPhysician", "Edit"),
                       btnDeletePhysician = Button(this, "btnDeletePhysician", "Delete"),
                       btnDownloadPhysicians = Button(this, "btnDownloadPhysicians", "Download"),
                       btnUploadPhysicians = Button(this, "btnUploadPhysicians", "Upload")}),
        QStringLiteral("Physicians"));
    // Accounts add "Set Default" as the fourth button, making six, so Download and Upload sit at
    // indexes 4 and 5.
    PageControl1->addTab(
        BuildNamePage(Accounts(), lstAccounts, &lblDefaultAccount,
                      {btnAddAccount = Button(this, "btnAddAccount", "Add"),
                       btnEditAccount = Button(this, "btnEditAccount", "Edit"),
                       btnDeleteAccount = Button(this, "btnDeleteAccount", "Delete"),
                       btnDefaultAccount = Button(this, "btnDefaultAccount", "Set Default"),
                       btnDownloadAccounts = Button(this, "btnDownloadAccounts", "Download"),
                       btnUploadAccounts = Button(this, "btnUploadAccounts", "Upload")}),
        QStringLiteral("Accounts"));

    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // OK decides itself whether the dialog closes.
    connect(btnOK, &QPushButton::clicked, this, &TfrmSettings::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addWidget(buttons);

    // The two job-type fields mirror each other.
    connect(edtUserType, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (edtJobRange->text() != t) edtJobRange->setText(t);
    });
    connect(edtJobRange, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (edtUserType->text() != t) edtUserType->setText(t);
    });
    // The filter reveals a password on double-click and tidies an extension when its field loses
    // focus; see eventFilter.
    for (QLineEdit* e : {edtPassword, edtEncryptPassword, edtAddlExt1, edtAddlExt2})
        e->installEventFilter(this);
}

TfrmSettings::~TfrmSettings() = default;

QWidget* TfrmSettings::BuildFtpPage() {
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    int r = 0;
    Row(grid, r++, QStringLiteral("Host address:"), edtHost = Edit(page, "edtHost"));
    Row(grid, r++, QStringLiteral("User name:"), edtUserName = Edit(page, "edtUserName"));
    Row(grid, r++, QStringLiteral("Password:"), edtPassword = Edit(page, "edtPassword"));
    Row(grid, r++, QStringLiteral("Root directory:"), edtInitDir = Edit(page, "edtInitDir"));
    Row(grid, r++, QStringLiteral("User's 4-digit ID:  "), edtTransID = Edit(page, "edtTransID"));
    Row(grid, r++, QStringLiteral("User's job type:"), edtUserType = Edit(page, "edtUserType"));
    cmbProtocol = new QComboBox(page);
    cmbProtocol->setObjectName(QStringLiteral("cmbProtocol"));
    cmbProtocol->addItems({QStringLiteral("FTP/FTPS (by port)"), QStringLiteral("SFTP")});
    Row(grid, r++, QStringLiteral("Protocol:"), cmbProtocol);
    Row(grid, r++, QStringLiteral("FTP port: (default = 21)"),
        edtFtpPort = Edit(page, "edtFtpPort"));
    Row(grid, r++, QStringLiteral("SFTP key file:"), edtKeyFile = Edit(page, "edtKeyFile"));
    edtKeyFile->setToolTip(QStringLiteral("A private key to log on with instead of the password"));
    Row(grid, r++, QStringLiteral("Connections at once (1-10):"),
        edtMaxConnections = Edit(page, "edtMaxConnections"));
    edtMaxConnections->setToolTip(
        QStringLiteral("How many jobs a download or upload moves at the same time"));
    // Choosing the protocol by hand moves a default port along with it.
    connect(cmbProtocol, &QComboBox::activated, this, [this](int index) {
        // Connected to activated, which only a user's choice emits, so setting the index in
        // FillFields never rewrites the stored port.
        edtFtpPort->setText(PortForProtocol(index == 1, edtFtpPort->text()));
    });
    Row(grid, r++, QStringLiteral("2-digit location code:"),
        edtLocation = Edit(page, "edtLocation"));
    // Holds the two-digit location code and no more.
    edtLocation->setMaxLength(2);
    auto* days = new QHBoxLayout;
    days->addWidget(new QLabel(QStringLiteral("Display files newer than"), page));
    days->addWidget(edtFilterDays = Edit(page, "edtFilterDays"));
    days->addWidget(new QLabel(QStringLiteral("days "), page));
    grid->addLayout(days, r++, 0, 1, 2);

    auto* encryption = new QGroupBox(QStringLiteral("Encryption"), page);
    auto* eg = new QGridLayout(encryption);
    Row(eg, 0, QStringLiteral("Encryption password:"),
        edtEncryptPassword = Edit(encryption, "edtEncryptPassword"));
    eg->addWidget(chkEncryptFiles =
                      Check(encryption, "chkEncryptFiles", QStringLiteral("Encrypt attachments")),
                  1, 0, 1, 2);
    grid->addWidget(encryption, r++, 0, 1, 2);
    for (QLineEdit* e : {edtPassword, edtEncryptPassword}) {
        e->setEchoMode(QLineEdit::Password);
        // Masked with asterisks, as the program always has, whatever the
        // style's own mask character.
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
        e->setToolTip(QStringLiteral("Double-click to show or hide"));
    }

    grid->addWidget(chkPassive = Check(page, "chkPassive", QStringLiteral("Use passive FTP mode")),
                    r++, 0, 1, 2);
    grid->addWidget(chkLocFilter = Check(page, "chkLocFilter",
                                         QStringLiteral("Display files with user's location only")),
                    r++, 0, 1, 2);
    grid->addWidget(
        chkEnableSSL = Check(page, "chkEnableSSL", QStringLiteral("Enable SSL Compatibility")), r++,
        0, 1, 2);
    grid->addWidget(
        chkHideComp = Check(page, "chkHideComp", QStringLiteral("Hide completed FTP files ")), r++,
        0, 1, 2);
    grid->addWidget(
        chkStorePasswords = Check(page, "chkStorePasswords",
                                  QStringLiteral("Store passwords in qorv.ini (not recommended)")),
        r++, 0, 1, 2);
    // The stretch row below the last field keeps the rows packed at the top.
    grid->setRowStretch(r, 1);
    return page;
}

QWidget* TfrmSettings::BuildGeneralPage() {
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    int r = 0;
    Row(grid, r++, QStringLiteral("Transcriptionist's initials:"),
        edtTransInit = Edit(page, "edtTransInit"), 4);
    Row(grid, r++, QStringLiteral("Misc field1 name:"), edtMiscFld1 = Edit(page, "edtMiscFld1"), 4);
    Row(grid, r++, QStringLiteral("Misc field2 name:"), edtMiscFld2 = Edit(page, "edtMiscFld2"), 4);
    Row(grid, r++, QStringLiteral("Default visit date (today minus number of days):"),
        edtDefVisitDate = Edit(page, "edtDefVisitDate"), 4);
    grid->addWidget(new QLabel(QStringLiteral("Size per minute of file (KB):"), page), r++, 0, 1,
                    5);
    // Each entry pairs a label with the member that receives the new edit. names[] is parallel to
    // this array, so index i gives the label, the field and its object name, and both arrays must
    // keep the same order.
    const std::pair<const char*, QLineEdit**> sizes[] = {{".wav ", &edtWavSize},
                                                         {".dss/.ds2", &edtDssSize},
                                                         {".mp3", &edtMp3Size},
                                                         {"(other)", &edtVoxSize}};
    const char* names[] = {"edtWavSize", "edtDssSize", "edtMp3Size", "edtVoxSize"};
    auto* sizeRow = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        sizeRow->addWidget(new QLabel(QString::fromLatin1(sizes[i].first), page));
        sizeRow->addWidget(*sizes[i].second = Edit(page, names[i]));
    }
    grid->addLayout(sizeRow, r++, 0, 1, 5);
    Row(grid, r++, QStringLiteral("Purge files older than (days):"),
        edtPurgeDays = Edit(page, "edtPurgeDays"), 4);
    auto* exts = new QHBoxLayout;
    exts->addWidget(edtAddlExt1 = Edit(page, "edtAddlExt1"));
    exts->addWidget(edtAddlExt2 = Edit(page, "edtAddlExt2"));
    // The label and the extension fields share row r; r moves on only after the fields are placed.
    grid->addWidget(new QLabel(QStringLiteral("Additional supported sound file extensions:"), page),
                    r, 0);
    grid->addLayout(exts, r++, 1, 1, 4);
    grid->addWidget(
        new QLabel(QStringLiteral("(Other supported formats are wav, vox, dss, mp3, msv and dvf)"),
                   page),
        r++, 0, 1, 5);
    Row(grid, r++, QStringLiteral("Server timezone offset (hours):"),
        edtTimeZone = Edit(page, "edtTimeZone"), 4);
    grid->addWidget(chkCreateNewDoc = Check(page, "chkCreateNewDoc",
                                            QStringLiteral("Create new Word document when "
                                                           "transcribing file")),
                    r++, 0, 1, 5);
    grid->addWidget(chkMarkQA = Check(page, "chkMarkQA",
                                      QStringLiteral("Mark attachments for QA review when "
                                                     "attaching files")),
                    r++, 0, 1, 5);
    grid->setRowStretch(r, 1);
    return page;
}

QWidget* TfrmSettings::BuildAdvancedPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);

    auto* range = new QGroupBox(QStringLiteral("View Range of Job Types"), page);
    auto* rl = new QVBoxLayout(range);
    auto* rangeText = new QLabel(QStringLiteral("Enter job type numbers and/or job ranges "
                                                "separated by commas.  For example:  1,3,5-8  "),
                                 range);
    rangeText->setWordWrap(true);
    rl->addWidget(rangeText);
    rl->addWidget(edtJobRange = Edit(range, "edtJobRange"));
    layout->addWidget(range);

    auto* data = new QGroupBox(QStringLiteral("Data Folder"), page);
    auto* dl = new QGridLayout(data);
    Row(dl, 0, QStringLiteral("Root data folder:"), edtAppData = Edit(data, "edtAppData"), 3);
    // Read-only: the data folder changes only through Change and Set Default.
    edtAppData->setReadOnly(true);
    dl->addWidget(btnChangeDataDir = Button(data, "btnChangeDataDir", "Change"), 1, 1);
    dl->addWidget(btnViewDataDir = Button(data, "btnViewDataDir", "View"), 1, 2);
    dl->addWidget(btnDefaultDataDir = Button(data, "btnDefaultDataDir", "Set Default"), 1, 3);
    dl->addWidget(
        chkUseInstallDir = Check(data, "chkUseInstallDir", QStringLiteral("Use install folder")), 2,
        0, 1, 4);
    layout->addWidget(data);
    connect(btnChangeDataDir, &QPushButton::clicked, this, &TfrmSettings::btnChangeDataDirClick);
    connect(btnViewDataDir, &QPushButton::clicked, this, &TfrmSettings::btnViewDataDirClick);
    connect(btnDefaultDataDir, &QPushButton::clicked, this, &TfrmSettings::btnDefaultDataDirClick);

    auto* archive = new QGroupBox(QStringLiteral("Archive Files"), page);
    auto* al = new QGridLayout(archive);
    al->addWidget(chkArchive = Check(archive, "chkArchive",
                                     QStringLiteral("Archive files instead of deleting.")),
                  0, 0, 1, 3);
    Row(al, 1, QStringLiteral("Archive folder:"), edtArchiveDir = Edit(archive, "edtArchiveDir"));
    al->addWidget(btnArchiveDir = Button(archive, "btnArchiveDir", "..."), 1, 2);
    auto* after = new QHBoxLayout;
    after->addWidget(new QLabel(QStringLiteral("Archive after"), archive));
    after->addWidget(edtArchiveDays = Edit(archive, "edtArchiveDays"));
    after->addWidget(new QLabel(QStringLiteral("days."), archive));
    al->addLayout(after, 2, 0, 1, 3);
    layout->addWidget(archive);
    connect(btnArchiveDir, &QPushButton::clicked, this, &TfrmSettings::btnArchiveDirClick);
    layout->addStretch(1);
    return page;
}

QWidget* TfrmSettings::BuildTemplatesPage() {
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    lstTemplates = new QListWidget(page);
    lstTemplates->setObjectName(QStringLiteral("lstTemplates"));
    lblDefaultTemplate = new QLabel(QStringLiteral("Default:"), page);
    lblDefaultTemplate->setObjectName(QStringLiteral("lblDefaultTemplate"));
    grid->addWidget(lblDefaultTemplate, 0, 0);
    // The list covers rows 1 to 10 of column 0 while the nine buttons fill rows 1 to 9 of column
    // 1.
    grid->addWidget(lstTemplates, 1, 0, 10, 1);
    int r = 1;
    // Each tuple holds the address of the member to set, its object name and its label; the loop
    // stores every new button through that address.
    for (auto [button, name, text] : {std::tuple{&btnAddTemplate, "btnAddTemplate", "Add"},
                                      {&btnEditTemplate, "btnEditTemplate", "Edit"},
                                      {&btnRenameTemplate, "btnRenameTemplate", "Rename"},
                                      {&btnCopyTemplate, "btnCopyTemplate", "Copy"},
                                      {&btnDeleteTemplate, "btnDeleteTemplate", "Delete"},
                                      {&btnDefaultTemplate, "btnDefaultTemplate", "Set Default"},
                                      {&btnImportTemplate, "btnImportTemplate", "Import"},
                                      {&btnUploadTemplate, "btnUploadTemplate", "Upload"},
                                      {&btnDownloadTemplate, "btnDownloadTemplate", "Download"}})
        grid->addWidget(*button = Button(page, name, QString::fromLatin1(text)), r++, 1);
    grid->setRowStretch(r, 1);
    // Opened as documents are: the desktop's application for the file, or
    // the program the user set for editing.
    const auto edit = [this] {
        // A fresh word processor over the shell is made for each edit.
        DesktopWordProcessor words(m_ctx.shell, {});
        RunOnList(lstTemplates, [&](QStringList& names, int row) {
            EditTemplate(names, row, m_ctx.dialogs, words);
            // Editing leaves the names unchanged, so the list is not redrawn and its selection
            // stays.
            return false;  // the list stays as it is
        });
    };
    connect(btnEditTemplate, &QPushButton::clicked, this, edit);
    connect(lstTemplates, &QListWidget::itemDoubleClicked, this, edit);

    connect(btnAddTemplate, &QPushButton::clicked, this, [this] {
        // A relative "Templates" folder resolves against the current working folder.
        const QString file = chooseNewTemplate(QDir(QStringLiteral("Templates")).absolutePath());
        if (file.isEmpty()) return;
        RunOnList(lstTemplates, [&](QStringList& names, int) {
            // The new template is copied next to the program's folder data; whether the list
            // changes is AddTemplate's result.
            return AddTemplate(names, m_services.programDir, file, m_ctx.dialogs);
        });
    });
    connect(btnRenameTemplate, &QPushButton::clicked, this, [this] {
        RunOnList(lstTemplates, [this](QStringList& names, int row) {
            return RenameTemplate(names, row, m_ctx.dialogs);
        });
    });
    connect(btnCopyTemplate, &QPushButton::clicked, this, [this] {
        RunOnList(lstTemplates, [this](QStringList& names, int row) {
            return CopyTemplate(names, row, m_ctx.dialogs);
        });
    });
    connect(btnDeleteTemplate, &QPushButton::clicked, this, [this] {
        RunOnList(lstTemplates, [this](QStringList& names, int row) {
            return DeleteTemplate(names, row, m_ctx.dialogs);
        });
    });
    connect(btnDefaultTemplate, &QPushButton::clicked, this, [this] {
        const QList<QListWidgetItem*> selected = lstTemplates->selectedItems();
        if (selected.isEmpty()) {
            m_ctx.dialogs.Message(QStringLiteral("Please select template to set as default."),
                                  Dialogs::ProductCaption(), MsgIcon::Information, MsgButtons::Ok);
            return;
        }
        // Written into m_ctx.state.settings at once, not through Form(), so it does not wait for
        // OK; the label shows the choice straight away.
        m_ctx.state.settings.DefaultTemplate = selected.first()->text();
        lblDefaultTemplate->setText(QStringLiteral("Default: ") + selected.first()->text());
    });
    connect(btnUploadTemplate, &QPushButton::clicked, this, [this] {
        RunOnList(lstTemplates, [this](QStringList& names, int row) {
            UploadTemplate(m_ctx, names, row);
            return false;
        });
    });
    connect(btnDownloadTemplate, &QPushButton::clicked, this, [this] {
        // When the server listing fails nothing is shown. The local list is refilled either way,
        // picking up whatever the import dialog downloaded.
        if (const std::optional<QStringList> found = ListServerTemplates(m_ctx))
            showImportDialog(*found);
        ShowNames(lstTemplates, TemplateNames());
    });
    connect(btnImportTemplate, &QPushButton::clicked, this, [this] {
        // The picker starts in the user's documents folder from the settings.
        const QString picked = chooseImport(m_ctx.state.settings.DocumentDir);
        if (picked.isEmpty()) return;
        RunOnList(lstTemplates, [&](QStringList& names, int) {
            return ImportTemplate(names, picked, m_ctx.dialogs);
        });
    });
    return page;
}

QWidget* TfrmSettings::BuildNamePage(const NameList& list, QListWidget*& listBox,
                                     QLabel** defaultLabel, QList<QPushButton*> buttons) {
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    listBox = new QListWidget(page);
    // Only the physicians' list file is told apart; any other list gets the accounts' object name.
    listBox->setObjectName(list.file == Physicians().file ? QStringLiteral("lstPhysicians")
                                                          : QStringLiteral("lstAccounts"));
    if (defaultLabel) {
        *defaultLabel = new QLabel(QStringLiteral("Default:"), page);
        (*defaultLabel)->setObjectName(QStringLiteral("lblDefaultAccount"));
        grid->addWidget(*defaultLabel, 0, 0);
    }
    // The list spans one row more than there are buttons, so the stretch row below the buttons has
    // list beside it.
    grid->addWidget(listBox, 1, 0, buttons.size() + 1, 1);
    int r = 1;
    for (QPushButton* b : buttons) {
        // Reparented from the dialog to this page so each button shows on its own tab.
        b->setParent(page);
        grid->addWidget(b, r++, 1);
    }
    grid->setRowStretch(r, 1);

    QListWidget* box = listBox;
    // The lambdas keep `l`, the address of `list`, so `list` must outlive the dialog's
    // connections.
    const NameList* l = &list;
    connect(buttons[0], &QPushButton::clicked, this, [this, box, l] {
        RunOnList(box, [&](QStringList& names, int) { return AddName(*l, names, m_ctx.dialogs); });
    });
    auto edit = [this, box, l] {
        RunOnList(box, [&](QStringList& names, int row) {
            return EditName(*l, names, row, m_ctx.dialogs);
        });
    };
    connect(buttons[1], &QPushButton::clicked, this, edit);
    // Only the page without a default label, the physicians, edits on a double-click.
    if (!defaultLabel) connect(box, &QListWidget::itemDoubleClicked, this, edit);
    connect(buttons[2], &QPushButton::clicked, this, [this, box, l] {
        RunOnList(box, [&](QStringList& names, int row) {
            return DeleteName(*l, names, row, m_ctx.dialogs);
        });
    });
    // The last two: "Download", "Upload".
    connect(buttons[buttons.size() - 2], &QPushButton::clicked, this, [this, box, l] {
        RunOnList(box, [&](QStringList& names, int) { return DownloadNames(m_ctx, *l, names); });
    });
    // Upload sends the list as stored, not what is on screen, and never redraws it.
    connect(buttons.back(), &QPushButton::clicked, this, [this, l] { UploadNames(m_ctx, *l); });
    if (defaultLabel) {
        QLabel* label = *defaultLabel;
        // buttons[3] is "Set Default" and exists only on the accounts page.
        connect(buttons[3], &QPushButton::clicked, this, [this, box, l, label] {
            const QList<QListWidgetItem*> selected = box->selectedItems();
            if (selected.isEmpty()) {
                m_ctx.dialogs.Message(l->noneToSetDefault, Dialogs::ProductCaption(),
                                      MsgIcon::Information, MsgButtons::Ok);
                return;
            }
            // Written straight into the settings, like the default template, without waiting for
            // OK.
            m_ctx.state.settings.DefaultAccount = selected.first()->text();
            label->setText(QStringLiteral("Default: ") + selected.first()->text());
        });
    }
    return page;
}

QStringList TfrmSettings::Names(const QListWidget* box) {
    QStringList names;
    // Keeps the on-screen order.
    for (int i = 0; i < box->count(); ++i) names.append(box->item(i)->text());
    return names;
}

void TfrmSettings::ShowNames(QListWidget* box, const QStringList& names, const QString& select) {
    box->clear();
    box->addItems(names);
    // Reselects an item only when `select` is non-empty and matches one exactly. Otherwise clear()
    // has left no current item.
    if (const QList<QListWidgetItem*> found = box->findItems(select, Qt::MatchExactly);
        !select.isEmpty() && !found.isEmpty())
        box->setCurrentItem(found.first());
}

void TfrmSettings::RunOnList(QListWidget* box,
                             const std::function<bool(QStringList&, int)>& command) {
    QStringList names = Names(box);
    const QList<QListWidgetItem*> selected = box->selectedItems();
    // Gives -1 when nothing is selected, so each command must handle that row; with several
    // selected, the first selected item counts.
    const int row = selected.isEmpty() ? -1 : box->row(selected.first());
    // Only a true result redraws the list from the edited copy; false discards any change the
    // command made to `names`.
    if (command(names, row)) ShowNames(box, names);
}

void TfrmSettings::ShowTab(SettingsTab tab) {
    PageControl1->setCurrentIndex(static_cast<int>(tab));
}

void TfrmSettings::showEvent(QShowEvent* event) {
    // The base handler runs first; then every showing reloads, so values typed before a Cancel are
    // gone.
    QDialog::showEvent(event);
    // Refilled at every showing: cancelled edits are forgotten.
    FillFields();
    FillLists();
}

void TfrmSettings::hideEvent(QHideEvent* event) {
    // Masks both passwords on hiding so that one left revealed is hidden at the next showing.
    edtPassword->setEchoMode(QLineEdit::Password);
    edtEncryptPassword->setEchoMode(QLineEdit::Password);
    QDialog::hideEvent(event);
}

bool TfrmSettings::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit && event->type() == QEvent::MouseButtonDblClick &&
        (edit == edtPassword || edit == edtEncryptPassword)) {
        edit->setEchoMode(edit->echoMode() == QLineEdit::Password ? QLineEdit::Normal
                                                                  : QLineEdit::Password);
        // The double-click is consumed so the field does not also select a word.
        return true;
    }
    if (edit && event->type() == QEvent::FocusOut && (edit == edtAddlExt1 || edit == edtAddlExt2))
        edit->setText(NormaliseExtension(edit->text()));
    return QDialog::eventFilter(watched, event);
}

void TfrmSettings::FillFields() {
    // The pairs point into `f`, which lives until the end of this method.
    const SettingsForm f = FormFromSettings(m_ctx.state.settings);
    const std::pair<QLineEdit*, const QString*> texts[] = {
        {edtHost, &f.host},
        {edtUserName, &f.userName},
        {edtPassword, &f.password},
        {edtInitDir, &f.initDir},
        {edtTransID, &f.transID},
        {edtUserType, &f.userType},
        {edtFtpPort, &f.ftpPort},
        {edtKeyFile, &f.keyFile},
        {edtMaxConnections, &f.maxConnections},
        {edtLocation, &f.location},
        {edtFilterDays, &f.filterDays},
        {edtEncryptPassword, &f.encryptPassword},
        {edtTransInit, &f.transInit},
        {edtMiscFld1, &f.miscFld1},
        {edtMiscFld2, &f.miscFld2},
        {edtDefVisitDate, &f.defVisitDate},
        {edtWavSize, &f.wavSize},
        {edtDssSize, &f.dssSize},
        {edtMp3Size, &f.mp3Size},
        {edtVoxSize, &f.voxSize},
        {edtPurgeDays, &f.purgeDays},
        {edtAddlExt1, &f.addlExt1},
        {edtAddlExt2, &f.addlExt2},
        {edtTimeZone, &f.timeZone},
        {edtAppData, &f.appData},
        {edtArchiveDir, &f.archiveDir},
        {edtArchiveDays, &f.archiveDays},
    };
    for (const auto& [edit, text] : texts) edit->setText(*text);
    // The protocol comes from the settings' own UsesSftp(), not from a form field.
    cmbProtocol->setCurrentIndex(m_ctx.state.settings.UsesSftp() ? 1 : 0);
    const std::pair<QCheckBox*, bool> checks[] = {
        {chkEncryptFiles, f.encryptFiles},
        {chkPassive, f.passive},
        {chkLocFilter, f.locFilter},
        {chkEnableSSL, f.enableSSL},
        {chkHideComp, f.hideComp},
        {chkCreateNewDoc, f.createNewDoc},
        {chkMarkQA, f.markQA},
        {chkUseInstallDir, f.useInstallDir},
        {chkArchive, f.archive},
        {chkStorePasswords, false},
    };
    for (const auto& [box, on] : checks) box->setChecked(on);
    // The choice to keep passwords in clear exists only where no keyring does.
    chkStorePasswords->setVisible(!m_services.secrets.Usable());
}

void TfrmSettings::FillLists() {
    const AppSettings& s = m_ctx.state.settings;
    ShowNames(lstTemplates, TemplateNames());
    lblDefaultTemplate->setText(QStringLiteral("Default: ") + s.DefaultTemplate);
    ShowNames(lstPhysicians, ReadNames(Physicians()).value_or(Physicians().builtIn));
    const std::optional<QStringList> accounts = ReadNames(Accounts());
    ShowNames(lstAccounts, accounts.value_or(Accounts().builtIn));
    lblDefaultAccount->setText(accounts ? QStringLiteral("Default: ") + s.DefaultAccount
                                        : QStringLiteral("Default:"));
}

SettingsForm TfrmSettings::Form() const {
    SettingsForm f;
    f.host = edtHost->text();
    f.userName = edtUserName->text();
    f.password = edtPassword->text();
    f.initDir = edtInitDir->text();
    f.transID = edtTransID->text();
    f.userType = edtUserType->text();
    f.ftpPort = edtFtpPort->text();
    // The protocol goes back as the text "SFTP" for index 1 and "FTP" for anything else.
    f.protocol = cmbProtocol->currentIndex() == 1 ? QStringLiteral("SFTP") : QStringLiteral("FTP");
    f.keyFile = edtKeyFile->text();
    f.maxConnections = edtMaxConnections->text();
    f.location = edtLocation->text();
    f.filterDays = edtFilterDays->text();
    f.encryptPassword = edtEncryptPassword->text();
    f.encryptFiles = chkEncryptFiles->isChecked();
    f.passive = chkPassive->isChecked();
    f.locFilter = chkLocFilter->isChecked();
    f.enableSSL = chkEnableSSL->isChecked();
    f.hideComp = chkHideComp->isChecked();
    f.transInit = edtTransInit->text();
    f.miscFld1 = edtMiscFld1->text();
    f.miscFld2 = edtMiscFld2->text();
    f.defVisitDate = edtDefVisitDate->text();
    f.wavSize = edtWavSize->text();
    f.dssSize = edtDssSize->text();
    f.mp3Size = edtMp3Size->text();
    f.voxSize = edtVoxSize->text();
    f.purgeDays = edtPurgeDays->text();
    f.addlExt1 = edtAddlExt1->text();
    f.addlExt2 = edtAddlExt2->text();
    f.timeZone = edtTimeZone->text();
    f.createNewDoc = chkCreateNewDoc->isChecked();
    f.markQA = chkMarkQA->isChecked();
    f.appData = edtAppData->text();
    f.useInstallDir = chkUseInstallDir->isChecked();
    f.archive = chkArchive->isChecked();
    f.archiveDir = edtArchiveDir->text();
    f.archiveDays = edtArchiveDays->text();
    // True only where no keyring is usable and the box is ticked, so a hidden box always counts as
    // unticked.
    f.storePasswordsInFile = !m_services.secrets.Usable() && chkStorePasswords->isChecked();
    // The template and account lists go back as they stand on screen.
    f.templates = Names(lstTemplates);
    f.accounts = Names(lstAccounts);
    return f;
}

void TfrmSettings::btnOKClick() {
    SettingsForm form = Form();
    // ApplySettingsOk may rewrite form.transID, and the field shows its value even when the dialog
    // stays open.
    const SettingsOkResult result = ApplySettingsOk(m_ctx, m_services, form);
    edtTransID->setText(form.transID);
    // StayOpen returns before accept() so the user can correct the form.
    if (result == SettingsOkResult::StayOpen) return;
    // Read by RunSettingsDialog through CloseProgramRequested() after exec() returns.
    m_closeProgram = result == SettingsOkResult::CloseProgram;
    accept();
}

void TfrmSettings::btnChangeDataDirClick() {
    const QString folder = chooseFolder(QStringLiteral("Select Data Folder!"), edtAppData->text());
    if (folder.isEmpty()) return;
    edtAppData->setText(folder);
    // A folder chosen by hand replaces the install folder, so that box is unticked.
    chkUseInstallDir->setChecked(false);
}

void TfrmSettings::btnArchiveDirClick() {
    const QString folder =
        chooseFolder(QStringLiteral("Select Archive Directory!"), edtArchiveDir->text());
    if (!folder.isEmpty()) edtArchiveDir->setText(folder);
}

void TfrmSettings::btnViewDataDirClick() {
    // Opens whatever folder the field shows now, even one chosen but not yet applied with OK.
    m_ctx.shell.OpenPath(edtAppData->text());
}

void TfrmSettings::btnDefaultDataDirClick() {
    // No folder comes back when the user declines, and then nothing changes.
    if (const std::optional<QString> folder =
            AskDefaultDataFolder(m_services, m_ctx.dialogs, edtAppData->text())) {
        edtAppData->setText(*folder);
        chkUseInstallDir->setChecked(false);
    }
}

TfrmImportTemplate::TfrmImportTemplate(WorkflowContext ctx, const QStringList& names,
                                       QWidget* parent)
    : QDialog(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("frmImportTemplate"));
    setWindowTitle(QStringLiteral("Templates"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("Highlight the template file you wish to download or delete. "), this));
    lstTemplates = new QListWidget(this);
    lstTemplates->setObjectName(QStringLiteral("lstTemplates"));
    lstTemplates->addItems(names);
    layout->addWidget(lstTemplates);
    auto* row = new QHBoxLayout;
    row->addWidget(btnDownload = Button(this, "btnDownload", QStringLiteral("Download")));
    row->addWidget(btnDownloadAll = Button(this, "btnDownloadAll", QStringLiteral("Download All")));
    row->addWidget(btnDelete = Button(this, "btnDelete", QStringLiteral("Delete")));
    row->addWidget(btnClose = Button(this, "btnClose", QStringLiteral("Close")));
    layout->addLayout(row);
    connect(btnDownload, &QPushButton::clicked, this, &TfrmImportTemplate::btnDownloadClick);
    connect(btnDownloadAll, &QPushButton::clicked, this, &TfrmImportTemplate::btnDownloadAllClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmImportTemplate::btnDeleteClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

QString TfrmImportTemplate::Selected() const {
    const QList<QListWidgetItem*> selected = lstTemplates->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

void TfrmImportTemplate::btnDownloadClick() {
    // Passes "" when nothing is selected; DownloadServerTemplate decides what that does.
    DownloadServerTemplate(m_ctx, Selected());
}

void TfrmImportTemplate::btnDownloadAllClick() {
    // Every listed name is downloaded, whatever is selected.
    QStringList names;
    for (int i = 0; i < lstTemplates->count(); ++i) names.append(lstTemplates->item(i)->text());
    DownloadAllServerTemplates(m_ctx, names);
}

void TfrmImportTemplate::btnDeleteClick() {
    const QString name = Selected();
    // The row is removed only when the server delete reports success.
    if (DeleteServerTemplate(m_ctx, name)) delete lstTemplates->selectedItems().first();
}

SettingsOutcome RunSettingsDialog(WorkflowContext ctx, const SettingsServices& services,
                                  SettingsTab tab, QWidget* parent) {
    // Read before the dialog runs so AfterSettingsClose can compare it with the value after OK.
    const bool winInetBefore = ctx.state.settings.WinInet;
    SettingsOutcome outcome;
    {
        // The inner scope destroys the dialog before the after-close step runs.
        TfrmSettings dialog(ctx, services, parent);
        dialog.ShowTab(tab);
        outcome.accepted = dialog.exec() == QDialog::Accepted;
        outcome.closeProgram = dialog.CloseProgramRequested();
    }
    // After a move the program closes; the rules would only touch the new
    // folder for nothing.
    if (!outcome.closeProgram) AfterSettingsClose(ctx, winInetBefore);
    // Built from the host as it stands after the dialog, whether it was accepted or not.
    outcome.connectHint = QStringLiteral("Connect to ") + ctx.state.settings.Host;
    return outcome;
}

}  // namespace telvanto
