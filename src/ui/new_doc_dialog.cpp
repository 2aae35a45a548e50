/*
 * Builds and runs the job header dialog, used both to create a document for a selected local job
 * and to show that job's properties. Prepare fills every field from PrepareNewDoc and records a
 * trimmed snapshot of what was shown. OK passes the current Values() and that snapshot to
 * NewDocOk, which decides whether the dialog closes. When focus leaves the account box or a
 * physician box, the user is offered to add an unknown name. The Edit List buttons open a settings
 * tab and then reload the matching list. ShowFor refreshes the job's row once the dialog ends,
 * whatever its result.
 */
#include "ui/new_doc_dialog.h"

#include "jobs/header_file.h"
#include "workflow/templates_and_lists.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace telvanto {

// The physician and account lists start as the built-in ones. Prepare replaces them with whatever
// PrepareNewDoc returns.
TfrmNewDoc::TfrmNewDoc(WorkflowContext ctx, DocumentServices services, QWidget* parent)
    : QDialog(parent),
      m_ctx(ctx),
      m_services(std::move(services)),
      m_physicians(Physicians().builtIn),
      m_accounts(Accounts().builtIn) {
    setObjectName(QStringLiteral("frmNewDoc"));
    auto* grid = new QGridLayout;
    // Editable boxes use NoInsert, so typing never adds an item on its own. The filter is
    // installed on every combo, but only the account and physician boxes act on focus loss.
    const auto combo = [this](const char* name, bool editable) {
        auto* c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        c->setEditable(editable);
        if (editable) c->setInsertPolicy(QComboBox::NoInsert);
        c->installEventFilter(this);
        return c;
    };
    const auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    // autoDefault is off so that Enter in a field never presses an Edit List button.
    const auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    cboAccount = combo("cboAccount", true);
    cboReportType = combo("cboReportType", false);
    txtPatientFirstName = edit("txtPatientFirstName");
    txtPatientLastName = edit("txtPatientLastName");
    txtMedRecNo = edit("txtMedRecNo");
    txtPatientNo = edit("txtPatientNo");
    cboDictatingPhysician = combo("cboDictatingPhysician", true);
    cboAttendingPhysician = combo("cboAttendingPhysician", true);
    txtVisitDate = edit("txtVisitDate");
    txtMiscField1 = edit("txtMiscField1");
    txtMiscField2 = edit("txtMiscField2");
    txtTransInitials = edit("txtTransInitials");
    lblReportDate = new QLabel(this);
    lblVoiceFileName = new QLabel(this);
    lblVoiceFileSize = new QLabel(this);
    lblDateOfDictation = new QLabel(this);
    btnEditAccounts = button("btnEditAccounts", QStringLiteral("Edit List"));
    btnEditTemplates = button("btnEditTemplates", QStringLiteral("Edit List"));
    btnEditDocs = button("btnEditDocs", QStringLiteral("Edit List"));
    btnEditDocs2 = button("btnEditDocs2", QStringLiteral("Edit List"));

    // Rows in tab order; the report date sits among them, read-only.
    const std::array<std::pair<HeaderField, QWidget*>, 13> rows = {{
        {hfAccount, cboAccount},
        {hfReportType, cboReportType},
        {hfPatientFirstName, txtPatientFirstName},
        {hfPatientLastName, txtPatientLastName},
        {hfMedRecNo, txtMedRecNo},
        {hfPatientNo, txtPatientNo},
        {hfDictatingPhysician, cboDictatingPhysician},
        {hfAttendingPhysician, cboAttendingPhysician},
        {hfVisitDate, txtVisitDate},
        {hfReportDate, lblReportDate},
        {hfMiscField1, txtMiscField1},
        {hfMiscField2, txtMiscField2},
        {hfTransInitials, txtTransInitials},
    }};
    int r = 0;
    for (const auto& [field, widget] : rows) {
        // m_labels is indexed by HeaderField. Each label's buddy is its field, so a mnemonic in
        // the caption set by Prepare moves focus there.
        m_labels[field] = new QLabel(this);
        m_labels[field]->setBuddy(widget);
        grid->addWidget(m_labels[field], r, 0);
        grid->addWidget(widget, r, 1);
        ++r;
    }
    grid->addWidget(btnEditAccounts, 0, 2);
    grid->addWidget(btnEditTemplates, 1, 2);
    grid->addWidget(btnEditDocs, 6, 2);
    grid->addWidget(btnEditDocs2, 7, 2);
    // After the 13 header rows r is 13, so these three read-only lines fill rows 13 to 15 and keep
    // fixed captions.
    for (const auto& [caption, label] :
         {std::pair{QStringLiteral("Voice File Name:"), lblVoiceFileName},
          std::pair{QStringLiteral("Voice File Size:"), lblVoiceFileSize},
          std::pair{QStringLiteral("Date of Dictation::"), lblDateOfDictation}}) {
        grid->addWidget(new QLabel(caption, this), r, 0);
        grid->addWidget(label, r, 1);
        ++r;
    }

    // OK is the dialog's only default button, so Enter in a field presses OK.
    btnOK = button("btnOK", QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnOK->setAutoDefault(true);
    btnCancel = button("btnCancel", QStringLiteral("Cancel"));
    btnHints = button("btnHints", QStringLiteral("Hints"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnHints);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &TfrmNewDoc::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHints, &QPushButton::clicked, this, &TfrmNewDoc::btnHintsClick);
    connect(btnEditAccounts, &QPushButton::clicked, this,
            [this] { EditList(SettingsTab::Accounts); });
    connect(btnEditTemplates, &QPushButton::clicked, this,
            [this] { EditList(SettingsTab::Templates); });
    connect(btnEditDocs, &QPushButton::clicked, this,
            [this] { EditList(SettingsTab::Physicians); });
    connect(btnEditDocs2, &QPushButton::clicked, this,
            [this] { EditList(SettingsTab::Physicians); });
}

// An editable box keeps any text, even one missing from the list. A non-editable box selects the
// matching item, or none at all (index -1) when the text is empty or findText finds no match.
void TfrmNewDoc::SetItems(QComboBox* box, const QStringList& items, const QString& text) {
    box->clear();
    box->addItems(items);
    if (box->isEditable()) {
        box->setEditText(text);
    } else {
        box->setCurrentIndex(text.isEmpty() ? -1 : box->findText(text));
    }
}

void TfrmNewDoc::Prepare(int localRow, NewDocMode mode) {
    m_mode = mode;
    // Resetting m_result keeps an earlier run's outcome from surviving into this one.
    m_result = {};
    m_job = JobOfRow(m_ctx.state.local, localRow);
    // PrepareNewDoc is given the current lists and layout flag and returns updated ones, which are
    // kept for the next run.
    const NewDocSetup s = PrepareNewDoc(m_ctx.state.settings, m_ctx.state.users, m_job, mode,
                                        m_physicians, m_accounts, m_specialLayout);
    m_specialLayout = s.specialLayout;
    m_physicians = s.physicians;
    m_accounts = s.accounts;
    setWindowTitle(s.caption);
    // The loop reads s.labels by index, so it needs at least as many captions as there are labels.
    for (size_t k = 0; k < m_labels.size(); ++k) m_labels[k]->setText(s.labels[k]);
    QStringList reportTypes = s.reportTypes;
    // Only the report types are sorted; accounts and physicians keep their stored order.
    SortNames(reportTypes);
    SetItems(cboAccount, m_accounts, s.values[hfAccount]);
    SetItems(cboReportType, reportTypes, s.values[hfReportType]);
    SetItems(cboDictatingPhysician, m_physicians, s.values[hfDictatingPhysician]);
    SetItems(cboAttendingPhysician, m_physicians, s.values[hfAttendingPhysician]);
    txtPatientFirstName->setText(s.values[hfPatientFirstName]);
    txtPatientLastName->setText(s.values[hfPatientLastName]);
    txtMedRecNo->setText(s.values[hfMedRecNo]);
    txtPatientNo->setText(s.values[hfPatientNo]);
    txtVisitDate->setText(s.values[hfVisitDate]);
    lblReportDate->setText(s.values[hfReportDate]);
    txtMiscField1->setText(s.values[hfMiscField1]);
    txtMiscField2->setText(s.values[hfMiscField2]);
    txtTransInitials->setText(s.values[hfTransInitials]);
    lblVoiceFileName->setText(s.voiceFileName);
    lblVoiceFileSize->setText(s.voiceFileSize);
    lblDateOfDictation->setText(s.dateOfDictation);
    // The snapshot is read back from the widgets, not from s.values, so it holds what they really
    // show. For example, a report type missing from the list reads back as empty.
    const HeaderRecord shown = Values();
    for (size_t k = 0; k < shown.size(); ++k) m_snapshot.values[k] = shown[k].trimmed();
    cboAccount->setFocus();
}

int TfrmNewDoc::ShowFor(int localRow, NewDocMode mode) {
    Prepare(localRow, mode);
    // exec() runs the dialog modally. The row is refreshed after OK and after Cancel alike.
    const int result = exec();
    RefreshJobRow(m_ctx, localRow);
    return result;
}

// The values are read untrimmed, and the report date comes from its read-only label.
HeaderRecord TfrmNewDoc::Values() const {
    HeaderRecord v;
    v[hfAccount] = cboAccount->currentText();
    v[hfReportType] = cboReportType->currentText();
    v[hfPatientFirstName] = txtPatientFirstName->text();
    v[hfPatientLastName] = txtPatientLastName->text();
    v[hfMedRecNo] = txtMedRecNo->text();
    v[hfPatientNo] = txtPatientNo->text();
    v[hfDictatingPhysician] = cboDictatingPhysician->currentText();
    v[hfAttendingPhysician] = cboAttendingPhysician->currentText();
    v[hfVisitDate] = txtVisitDate->text();
    v[hfReportDate] = lblReportDate->text();
    v[hfMiscField1] = txtMiscField1->text();
    v[hfMiscField2] = txtMiscField2->text();
    v[hfTransInitials] = txtTransInitials->text();
    return v;
}

QString TfrmNewDoc::LabelText(HeaderField f) const {
    return m_labels[f]->text();
}

void TfrmNewDoc::btnOKClick() {
    // Without a word processor, OK does nothing and the dialog stays open.
    if (!m_services.wp) return;
    m_result =
        NewDocOk(m_ctx, *m_services.wp, m_job, m_mode, Values(), m_snapshot, m_specialLayout);
    // When NewDocOk does not ask to close, the dialog stays open with the user's input.
    if (!m_result.close) return;
    accept();
    // The new document is what the user works on next: the program steps
    // aside, once the word processor really has it.
    if (m_result.opened && parentWidget()) parentWidget()->window()->showMinimized();
}

void TfrmNewDoc::btnHintsClick() {
    m_ctx.dialogs.Message(NewDocHints(), Dialogs::ProductCaption(), MsgIcon::Information,
                          MsgButtons::Ok);
}

void TfrmNewDoc::cboAccountExit() {
    const QString text = cboAccount->currentText();
    // When OfferNewAccount returns true, the box is refilled from m_accounts and keeps the typed
    // text.
    if (OfferNewAccount(text, m_accounts, m_ctx.dialogs)) SetItems(cboAccount, m_accounts, text);
}

void TfrmNewDoc::cboPhysicianExit(QComboBox* box) {
    const QString text = box->currentText();
    if (!OfferNewPhysician(text, m_physicians, m_ctx.dialogs)) return;
    // Both boxes share m_physicians, so both are refilled. The other box's text is read first
    // because SetItems clears it.
    const QString other =
        (box == cboDictatingPhysician ? cboAttendingPhysician : cboDictatingPhysician)
            ->currentText();
    SetItems(box, m_physicians, text);
    SetItems(box == cboDictatingPhysician ? cboAttendingPhysician : cboDictatingPhysician,
             m_physicians, other);
}

bool TfrmNewDoc::eventFilter(QObject* watched, QEvent* event) {
    // A question box takes the focus too: ask once per leaving.
    if (event->type() == QEvent::FocusOut && !m_asking && isVisible()) {
        m_asking = true;
        if (watched == cboAccount)
            cboAccountExit();
        else if (watched == cboDictatingPhysician || watched == cboAttendingPhysician)
            cboPhysicianExit(static_cast<QComboBox*>(watched));
        m_asking = false;
    }
    // The event still goes on to the base filter, so the combo box handles its focus change as
    // usual.
    return QDialog::eventFilter(watched, event);
}

void TfrmNewDoc::EditList(SettingsTab tab) {
    // openSettings may be unset. The lists are reloaded either way.
    if (m_services.openSettings) m_services.openSettings(tab);
    switch (tab) {
        case SettingsTab::Templates: {
            QStringList types = RefreshReportTypes();
            SortNames(types);
            SetItems(cboReportType, types, cboReportType->currentText());
            break;
        }
        case SettingsTab::Physicians:
            // When ReadNames gives no value, the current list is kept. Each box keeps the text it
            // showed before the reload.
            m_physicians = ReadNames(Physicians()).value_or(m_physicians);
            SetItems(cboDictatingPhysician, m_physicians, cboDictatingPhysician->currentText());
            SetItems(cboAttendingPhysician, m_physicians, cboAttendingPhysician->currentText());
            break;
        case SettingsTab::Accounts:
            m_accounts = ReadNames(Accounts()).value_or(m_accounts);
            SetItems(cboAccount, m_accounts, cboAccount->currentText());
            break;
        default:
            break;
    }
}

void CreateNewDocument(TfrmNewDoc& dialog, WorkflowContext ctx) {
    // A negative row means nothing is selected in the local list.
    const int row = ctx.state.local.FirstSelected();
    if (row < 0) {
        ctx.dialogs.Message(QStringLiteral("No file has been selected."), Dialogs::ProductCaption(),
                            MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    dialog.ShowFor(row, NewDocMode::Create);
    // AfterNewDocument runs once the dialog ends, whether it was accepted or cancelled.
    AfterNewDocument(ctx, row);
}

void ShowJobProperties(TfrmNewDoc& dialog, WorkflowContext ctx) {
    const int row = ctx.state.local.FirstSelected();
    if (row < 0) {
        ctx.dialogs.Message(QStringLiteral("Please select a file to view."),
                            QStringLiteral("Properties"), MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    // Properties uses the same dialog but has no follow-up step.
    dialog.ShowFor(row, NewDocMode::Properties);
}

}  // namespace telvanto
