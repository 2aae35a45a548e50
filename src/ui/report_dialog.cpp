/*
 * Builds the "Custom Report" dialog in code and fills its lists from the template, physician and
 * account names. It turns the form into a ReportCriteria for one of two report writers. Create and
 * Save as CSV both go through Run, which picks CustomReport for format index 0 and TatReport for
 * indexes 1 to 6; an empty CSV path means the plain report. The two statistics boxes are loaded
 * once, at the first showing, from the options file in the data folder. done() saves them only if
 * they were loaded, so a dialog that never showed writes nothing.
 */
#include "report_dialog.h"

#include "app/data_folder.h"
#include "platform/ini_profile.h"
#include "reports/custom_report.h"
#include "reports/tat_report.h"
#include "workflow/templates_and_lists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace telvanto {

namespace {

// Read at the first showing and written in done(), in the "Startup" section under the keys
// WordStats and IncSpaces.
const QString kOptionsFile = QStringLiteral("ftp.ini");
const QString kSection = QStringLiteral("Startup");

QLineEdit* Edit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

// Editable so that a name not in the list can be typed. NoInsert keeps typed text out of the list,
// so it stays as read from the file.
QComboBox* Combo(QWidget* parent, const char* name) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    return c;
}

// Uses the calendar popup and the locale's short date format.
QDateEdit* DateBox(QWidget* parent, const char* name, const QDate& date) {
    auto* d = new QDateEdit(date, parent);
    d->setObjectName(QString::fromLatin1(name));
    d->setCalendarPopup(true);
    d->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    return d;
}

}  // namespace

TfrmReport::TfrmReport(ReportEnv env, QWidget* parent, std::function<QDateTime()> now)
    : QDialog(parent), m_env(std::move(env)) {
    setObjectName(QStringLiteral("frmReport"));
    setWindowTitle(QStringLiteral("Custom Report"));
    auto* layout = new QVBoxLayout(this);

    grpSearch = new QGroupBox(QStringLiteral("Search Criteria"), this);
    auto* form = new QFormLayout(grpSearch);
    cboAccount = Combo(grpSearch, "cboAccount");
    cboReportType = Combo(grpSearch, "cboReportType");
    // The report type can only be picked from the templates, never typed.
    cboReportType->setEditable(false);
    edtFirstName = Edit(grpSearch, "edtFirstName");
    edtLastName = Edit(grpSearch, "edtLastName");
    edtMedRecNo = Edit(grpSearch, "edtMedRecNo");
    edtPatientNo = Edit(grpSearch, "edtPatientNo");
    cboDictPhys = Combo(grpSearch, "cboDictPhys");
    cboAttendPhys = Combo(grpSearch, "cboAttendPhys");
    edtMisc1 = Edit(grpSearch, "edtMisc1");
    edtMisc2 = Edit(grpSearch, "edtMisc2");
    edtTransInitials = Edit(grpSearch, "edtTransInitials");
    edtJobType = Edit(grpSearch, "edtJobType");
    edtFileName = Edit(grpSearch, "edtFileName");
    form->addRow(QStringLiteral("Account:"), cboAccount);
    form->addRow(QStringLiteral("Report Type:"), cboReportType);
    form->addRow(QStringLiteral("Patient First Name:"), edtFirstName);
    form->addRow(QStringLiteral("Patient Last Name:"), edtLastName);
    form->addRow(QStringLiteral("Med Rec No.:"), edtMedRecNo);
    form->addRow(QStringLiteral("Patient No.:"), edtPatientNo);
    form->addRow(QStringLiteral("Dictating Physician:"), cboDictPhys);
    form->addRow(QStringLiteral("Attending Physician:"), cboAttendPhys);
    form->addRow(QStringLiteral("Misc Field 1:"), edtMisc1);
    form->addRow(QStringLiteral("Misc Field 2:"), edtMisc2);
    form->addRow(QStringLiteral("Trans. Initials:"), edtTransInitials);
    form->addRow(QStringLiteral("Job Type:"), edtJobType);
    form->addRow(QStringLiteral("File Name Contains:"), edtFileName);

    // `now` sets only the two date defaults, 30 days before today and today. Both date boxes start
    // unticked, so the search has no date limit until one is ticked.
    const QDate today = now().date();
    auto* dates = new QGridLayout;
    chkGreaterThan = new QCheckBox(QStringLiteral("Greater Than"), grpSearch);
    chkGreaterThan->setObjectName(QStringLiteral("chkGreaterThan"));
    dtpGreaterThan = DateBox(grpSearch, "dtpGreaterThan", today.addDays(-30));
    chkLessThan = new QCheckBox(QStringLiteral("Less Than"), grpSearch);
    chkLessThan->setObjectName(QStringLiteral("chkLessThan"));
    dtpLessThan = DateBox(grpSearch, "dtpLessThan", today);
    dates->addWidget(chkGreaterThan, 0, 0);
    dates->addWidget(dtpGreaterThan, 0, 1);
    dates->addWidget(chkLessThan, 1, 0);
    dates->addWidget(dtpLessThan, 1, 1);
    form->addRow(QStringLiteral("Dictate Date:"), dates);
    layout->addWidget(grpSearch);

    chkStats = new QCheckBox(
        QStringLiteral("Include word processor statistics (line, page, word counts)"), this);
    chkStats->setObjectName(QStringLiteral("chkStats"));
    chkSpaces = new QCheckBox(QStringLiteral("Include spaces in character counts"), this);
    chkSpaces->setObjectName(QStringLiteral("chkSpaces"));
    layout->addWidget(chkStats);
    layout->addWidget(chkSpaces);

    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(new QLabel(QStringLiteral("Report Format:"), this));
    cboFormat = new QComboBox(this);
    cboFormat->setObjectName(QStringLiteral("cboFormat"));
    cboFormat->addItem(QStringLiteral("Standard"));
    // Run casts the combo index straight to TatFormat, so these six entries must stay in this
    // order right after "Standard" (index 1 is the first here). Inserting an entry would shift
    // every turn-around-time format.
    cboFormat->addItems({QStringLiteral("Turn Around Time by Transcriptionist (Summary)"),
                         QStringLiteral("Turn Around Time by Transcriptionist (Detail)"),
                         QStringLiteral("Turn Around Time by Dictator (Summary)"),
                         QStringLiteral("Turn Around Time by Dictator (Detail)"),
                         QStringLiteral("Turn Around Time by Job Type (Summary)"),
                         QStringLiteral("Turn Around Time by Job Type (Detail)")});
    cboFormat->setCurrentIndex(0);
    formatRow->addWidget(cboFormat, 1);
    layout->addLayout(formatRow);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // autoDefault off so that Enter in a search field does not press Create or any other
        // button.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    btnCreate = button("btnCreate", QStringLiteral("Create"));
    btnCsv = button("btnCsv", QStringLiteral("Save as CSV..."));
    btnClear = button("btnClear", QStringLiteral("Clear Form"));
    btnHints = button("btnHints", QStringLiteral("Hints"));
    btnCancel = button("btnCancel", QStringLiteral("Cancel"));
    layout->addLayout(buttons);

    connect(btnCreate, &QPushButton::clicked, this, &TfrmReport::btnCreateClick);
    connect(btnCsv, &QPushButton::clicked, this, &TfrmReport::btnCsvClick);
    connect(btnClear, &QPushButton::clicked, this, &TfrmReport::btnClearClick);
    connect(btnHints, &QPushButton::clicked, this, &TfrmReport::btnHintsClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(chkStats, &QCheckBox::toggled, this, &TfrmReport::UpdateStatisticsBoxes);
    connect(cboFormat, &QComboBox::currentIndexChanged, this, &TfrmReport::UpdateStatisticsBoxes);

    // The lists: templates (as headers name them, without the extension
    // added back here: the criterion strips it), physicians and accounts.
    cboReportType->addItem(QString());
    // The blank first entry stands for "any report type" and is selected below.
    cboReportType->addItems(TemplateNames());
    // When a name list cannot be read, its boxes get only the blank entry added below.
    if (const auto doctors = ReadNames(Physicians())) {
        cboDictPhys->addItems(*doctors);
        cboAttendPhys->addItems(*doctors);
    }
    if (const auto accounts = ReadNames(Accounts())) cboAccount->addItems(*accounts);
    // A blank entry is appended last and selected, so the account and physician boxes start empty
    // while their names stay in the list.
    for (QComboBox* c : {cboAccount, cboDictPhys, cboAttendPhys}) {
        c->addItem(QString());
        c->setCurrentIndex(c->count() - 1);
    }
    cboReportType->setCurrentIndex(0);

    // The default asks with a file dialog that suggests "report1.csv"; cancelling gives "".
    askCsvPath = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save as CSV"),
                                            QStringLiteral("report1.csv"),
                                            QStringLiteral("CSV files (*.csv)"));
    };
    // Sets the boxes for the default format now; showEvent calls it again once the saved options
    // are in.
    UpdateStatisticsBoxes();
}

ReportCriteria TfrmReport::Criteria() const {
    ReportCriteria c;
    c.account = cboAccount->currentText();
    c.reportType = QFileInfo(cboReportType->currentText()).completeBaseName();
    c.firstName = edtFirstName->text();
    c.lastName = edtLastName->text();
    c.medRecNo = edtMedRecNo->text();
    c.patientNo = edtPatientNo->text();
    c.dictatingPhysician = cboDictPhys->currentText();
    c.attendingPhysician = cboAttendPhys->currentText();
    c.miscField1 = edtMisc1->text();
    c.miscField2 = edtMisc2->text();
    c.transInitials = edtTransInitials->text();
    c.jobType = edtJobType->text();
    c.fileNameContains = edtFileName->text();
    // The lower bound starts at midnight and the upper bound ends at 23:59:59, so both chosen days
    // count in full. Ticking both with the same day covers exactly that day; an unticked box
    // leaves its bound at ReportCriteria's default.
    if (chkGreaterThan->isChecked()) c.after = QDateTime(dtpGreaterThan->date(), QTime(0, 0));
    if (chkLessThan->isChecked()) c.before = QDateTime(dtpLessThan->date(), QTime(23, 59, 59));
    return c;
}

void TfrmReport::showEvent(QShowEvent* event) {
    // Read only at the first showing, so hiding and showing again keeps what the user ticked
    // meanwhile. Missing keys read as false.
    if (!m_optionsRead) {
        const IniProfile options(DataFile(kOptionsFile));
        chkStats->setChecked(options.ReadBool(kSection, QStringLiteral("WordStats"), false));
        chkSpaces->setChecked(options.ReadBool(kSection, QStringLiteral("IncSpaces"), false));
        m_optionsRead = true;
        // Called directly because setChecked emits toggled only when the state actually changes.
        UpdateStatisticsBoxes();
    }
    QDialog::showEvent(event);
}

void TfrmReport::done(int result) {
    // done() runs for accept and reject alike, so Cancel also saves the boxes. The guard keeps a
    // dialog that never showed from overwriting the file with its defaults.
    if (m_optionsRead) {
        const QString path = DataFile(kOptionsFile);
        IniProfile::WriteString(path, kSection, QStringLiteral("WordStats"),
                                chkStats->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        IniProfile::WriteString(path, kSection, QStringLiteral("IncSpaces"),
                                chkSpaces->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    }
    QDialog::done(result);
}

void TfrmReport::UpdateStatisticsBoxes() {
    // The statistics options are shown only for the Standard format (index 0). Spaces is enabled
    // only while Stats is ticked, and its ticked state is kept and saved while disabled.
    const bool standard = cboFormat->currentIndex() == 0;
    chkStats->setVisible(standard);
    chkSpaces->setVisible(standard);
    chkSpaces->setEnabled(chkStats->isChecked());
}

void TfrmReport::btnClearClick() {
    // Clears the text criteria and both date ticks; the dates themselves, the statistics boxes and
    // the format stay as they are.
    for (QLineEdit* e : {edtFirstName, edtLastName, edtMedRecNo, edtPatientNo, edtMisc1, edtMisc2,
                         edtTransInitials, edtJobType, edtFileName})
        e->clear();
    // setEditText clears what is typed in the box and keeps the list's items.
    for (QComboBox* c : {cboAccount, cboDictPhys, cboAttendPhys}) c->setEditText(QString());
    // Index 0 is the blank "any type" entry.
    cboReportType->setCurrentIndex(0);
    chkGreaterThan->setChecked(false);
    chkLessThan->setChecked(false);
}

void TfrmReport::btnHintsClick() {
    m_env.dialogs.Message(
        QStringLiteral("You can change the font size and paper orientation of your report so "
                       "that it will print properly.\n\nChoose the Statistics option to include "
                       "page, line and character lines counts in your report."),
        Dialogs::ProductCaption(), MsgIcon::Information, MsgButtons::Ok);
}

void TfrmReport::btnCreateClick() {
    // An empty CSV path makes the plain report.
    Run(QString());
}

void TfrmReport::btnCsvClick() {
    // A null chooser counts as a cancel; an empty path runs nothing.
    const QString path = askCsvPath ? askCsvPath() : QString();
    if (!path.isEmpty()) Run(path);
}

void TfrmReport::Run(const QString& csvPath) {
    // The criteria are read fresh on each run, so the dialog can stay open for the next report.
    const int format = cboFormat->currentIndex();
    // Index -1 (no current item) also goes to the custom report. Any index from 1 is cast straight
    // to TatFormat, so index 3 gives TatFormat value 3.
    if (format <= 0)
        CustomReport(m_env, {Criteria(), chkStats->isChecked(), chkSpaces->isChecked()}, csvPath);
    else
        TatReport(m_env, static_cast<TatFormat>(format), Criteria(), csvPath);
}

}  // namespace telvanto
