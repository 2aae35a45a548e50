#pragma once

#include "documents/word_processor.h"
#include "jobs/job_rules.h"
#include "platform/per_user_store.h"
#include "workflow/workflow_context.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace telvanto {

// A job's documents are plain files in "Documents/" (finished ones in
// "Documents/Done/") whose names begin with a status letter and the job's
// voice file name. This is the logic of the attachments window and of the
// main window's document commands. Files only ever come into "Documents/"
// under a name made here from the job's name and a plain file name; a name
// that would lead elsewhere is refused.

enum class AttachmentIcon { Pending, Signed, Document, PlainFile };

struct AttachmentItem {
    QString caption;  // the file name, "done/" + name for a finished one
    AttachmentIcon icon;
};

// The window's rows: the finished documents first, then the others; the
// word processor's lock files ("~$...") are left out.
QList<AttachmentItem> ListAttachments(const QString& jobName, const JobRules& rules);

// The status bar text for a row: its state, size in whole KB and last write.
QString AttachmentStatusText(const QString& caption);
// The resting text of the window's status bar.
QString AttachmentsRestingText();

// The start of an attached file's name: the voice file name with "P"
// (`markQA`) or "U" in front, the transcriptionist ID at 17-21 and without
// its four-character extension; `keepStat` false puts a blank at 2.
QString AttachmentPrefix(const QString& jobName, bool markQA, const QString& transID,
                         bool keepStat);

// The folder of a picked file becomes the remembered document folder.
void RememberDocumentFolder(AppSettings& settings, const QString& picked);

// "Add External Document" of the window. False when nothing was attached.
// MayAttach refuses a signed job ("E") with a message.
bool MayAttach(WorkflowContext& ctx, const QString& jobName);
bool AddAttachment(WorkflowContext& ctx, const QString& jobName, const QString& picked);

// Drop: asks whether to import (false: nothing to do), then ImportDroppedFiles.
bool ConfirmImport(WorkflowContext& ctx, const QString& jobName);
// Imports `paths` in order, calling `showFile` with the pause window's text
// before each, and returns how many were imported. The caller shows the count.
int ImportDroppedFiles(WorkflowContext& ctx, const QString& jobName, const QStringList& paths,
                       const std::function<void(const QString&)>& showFile);
QString ImportedMessage(int count);

// "Edit Document": a pending document ("P") is renamed as edited first. The
// new caption (or the old one), "" when nothing is selected. `setStatus`
// shows the window's status text while the document opens.
QString EditAttachment(WorkflowContext& ctx, WordProcessor& wp, const QString& jobName,
                       const QString& caption,
                       const std::function<void(const QString&)>& setStatus);
// "Settings": the program other files open with.
void ChooseTextEditor(Dialogs& dialogs);

enum class DeleteOutcome { Nothing, Deleted, CloseWindow };
DeleteOutcome DeleteAttachment(WorkflowContext& ctx, const QString& caption);
void PrintAttachment(WorkflowContext& ctx, WordProcessor& wp, const QString& caption);
// "Show in Folder".
void ShowAttachmentInFolder(WorkflowContext& ctx, const QString& caption);

// Closing the window for the local row `localRow`: when every document has
// been reviewed a downloaded job becomes "M" or "A"; when only some have,
// the user is told. The row's icons are read again.
void CloseAttachments(WorkflowContext& ctx, int localRow, const QStringList& captions);

// Main window "Attach External Document": `pick` asks for a file (title,
// start folder) and gives "" when cancelled.
void AttachExternalDocument(WorkflowContext& ctx,
                            const std::function<QString(const QString&, const QString&)>& pick);
// Main window "Mark Attachment for QA".
void MarkAttachmentsForQA(WorkflowContext& ctx);

// Tools "View Document Folder": the file manager on the data folder's "Documents".
void ViewDocumentFolder(WorkflowContext& ctx);
// Tools "Document Manager": with UseInstallDir the data folder is first
// written to the per-user store ("Settings", "AppDataDir"), where the document
// manager looks for it; then the document manager starts. A manager that
// cannot be started is not reported.
void OpenDocumentManager(WorkflowContext& ctx, PerUserStore& store);

}  // namespace telvanto
