#pragma once

#include "ui/settings_dialog.h"
#include "workflow/new_document.h"
#include "workflow/workflow_context.h"

#include <QDialog>

#include <array>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace telvanto {

// What the document windows need besides the workflow context: the word
// processor, and the main window's own commands they call.
struct DocumentServices {
    WordProcessor* wp = nullptr;
    // Plays the voice file of the local list's selection.
    std::function<void()> playVoice;
    // The settings dialog, modal, on a page (the lists' "Edit List").
    std::function<void(SettingsTab)> openSettings;
    // A file chooser: (title, start folder) -> the picked file, "" when cancelled.
    std::function<QString(const QString&, const QString&)> pickFile;
};

// "Create New Word Document" / "File Properties": the patient and report data
// of a job, kept in its header file; in create mode OK also makes the job's
// document from the chosen template. A thin window over new_document.h. One
// instance lives for the run (the lists and the special layout persist).
class TfrmNewDoc : public QDialog {
    Q_OBJECT
public:
    TfrmNewDoc(WorkflowContext ctx, DocumentServices services, QWidget* parent = nullptr);

    // Fills the dialog for the local row; ShowFor also runs it modally and
    // reads the row's header columns again afterwards.
    void Prepare(int localRow, NewDocMode mode);
    int ShowFor(int localRow, NewDocMode mode);

    // The fields in header order, as entered.
    HeaderRecord Values() const;
    const NewDocResult& Result() const { return m_result; }
    // The label of a field (hfReportDate: the report date's).
    QString LabelText(HeaderField f) const;

    QComboBox *cboAccount, *cboReportType, *cboDictatingPhysician, *cboAttendingPhysician;
    QLineEdit *txtPatientFirstName, *txtPatientLastName, *txtMedRecNo, *txtPatientNo;
    QLineEdit *txtVisitDate, *txtMiscField1, *txtMiscField2, *txtTransInitials;
    QLabel *lblReportDate, *lblVoiceFileName, *lblVoiceFileSize, *lblDateOfDictation;
    QPushButton *btnOK, *btnCancel, *btnHints;
    QPushButton *btnEditAccounts, *btnEditTemplates, *btnEditDocs, *btnEditDocs2;

public slots:
    void btnOKClick();
    void btnHintsClick();
    // Leaving the account or a physician box.
    void cboAccountExit();
    void cboPhysicianExit(QComboBox* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EditList(SettingsTab tab);
    static void SetItems(QComboBox* box, const QStringList& items, const QString& text);

    WorkflowContext m_ctx;
    DocumentServices m_services;
    std::array<QLabel*, 13> m_labels{};
    NewDocMode m_mode = NewDocMode::Create;
    NewDocJob m_job;
    NewDocSnapshot m_snapshot;
    NewDocResult m_result;
    QStringList m_physicians, m_accounts;
    bool m_specialLayout = false;
    bool m_asking = false;
};

// The main window's commands that open the dialog. Create New Document: the
// dialog for the selected job, then the job becomes "A"/"M" when it has a
// document. Properties: the dialog in properties mode.
void CreateNewDocument(TfrmNewDoc& dialog, WorkflowContext ctx);
void ShowJobProperties(TfrmNewDoc& dialog, WorkflowContext ctx);

}  // namespace telvanto
