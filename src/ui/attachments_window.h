#pragma once

#include "ui/new_doc_dialog.h"
#include "workflow/attachments.h"
#include "workflow/workflow_context.h"

#include <QDialog>

class QAction;
class QLabel;
class QListWidget;
class QProgressBar;

namespace telvanto {

// "File Transfer": shown while files dropped from the desktop are imported.
class TfrmPause : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPause(QWidget* parent = nullptr);
    void SetFileText(const QString& text);

    QLabel* lblFile;
    QLabel* lblText;
    QProgressBar* animation;  // runs without an end while files are copied
};

// "Attachments for <job>": the documents of the job selected in the local
// list, with the commands on them. Files dropped from the file manager
// (text/uri-list) are imported. A thin window over attachments.h.
class TfrmAttachments : public QDialog {
    Q_OBJECT
public:
    TfrmAttachments(WorkflowContext ctx, TfrmNewDoc& newDoc, DocumentServices services,
                    QWidget* parent = nullptr);

    // Fills the window for the local row; ShowFor also runs it modally.
    void Prepare(int localRow);
    int ShowFor(int localRow);
    void FillList();
    QStringList Captions() const;
    QString StatusText() const;
    // Imports dropped local files (what a drop of file URLs hands over).
    void ImportFiles(const QStringList& paths);

    QListWidget* lstAttachments;
    QLabel* StatusBar1;
    QAction *actAdd, *actNew, *actEdit, *actDelete, *actPrint, *actProperties, *actPlay;
    QAction *actShowInFolder, *actSettings, *actClose;

public slots:
    void btnAddClick();
    void btnNewClick();
    void btnEditClick();
    void btnDeleteClick();
    void btnPrintClick();
    void btnPropertiesClick();
    void btnPlayClick();
    void pmnuShowInFolderClick();
    void btnSettingsClick();
    void done(int r) override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QString Selected() const;
    QString JobName() const;
    void SetStatus(const QString& text);

    WorkflowContext m_ctx;
    TfrmNewDoc& m_newDoc;
    DocumentServices m_services;
    int m_row = -1;
    bool m_closing = false;
};

// "View Attached Documents": the window for the selected job.
void ViewAttachedDocuments(TfrmAttachments& window, WorkflowContext ctx);

// "Transcribe": plays the voice file of a downloaded job and opens what the
// job needs next (new document, attachments, properties).
void TranscribeSelected(TfrmNewDoc& newDoc, TfrmAttachments& attachments, WorkflowContext ctx,
                        const DocumentServices& services);

// "Attach External Document" of the local list.
void AttachExternal(WorkflowContext ctx, const DocumentServices& services);

}  // namespace telvanto
