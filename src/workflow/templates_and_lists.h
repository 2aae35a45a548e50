#pragma once

#include "platform/ui_seam.h"
#include "workflow/workflow_context.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace telvanto {

class WordProcessor;

// The lists the settings dialog keeps on its "Templates", "Physicians" and
// "Accounts" pages, in the data folder: every file of "Templates/" whose name
// does not begin with "."; "DocList.txt" and "AcctList.txt", one name per
// line, written whole and sorted. The pages show them sorted without regard
// to case, and compare names for duplicates the same way.

// Sorts as the pages show the names.
void SortNames(QStringList& names);

// The template names, sorted.
QStringList TemplateNames();

// One of the two name lists, with its file, its built-in names (used while
// the file is missing) and the texts of its page.
struct NameList {
    QString file;
    QStringList builtIn;
    QString addCaption, addPrompt;
    QString noneToEdit, editCaption;
    QString noneToDelete, deleteListName;
    // Shown instead of deleting the last name; empty: the list may become empty.
    QString lastOneWarning;
    QString noneToSetDefault;
    // For the server exchange: "physician list", and how the progress
    // window names the file.
    QString noun, progressName;
};
const NameList& Physicians();
const NameList& Accounts();

// The names of the list's file, sorted; nothing when the file is missing.
std::optional<QStringList> ReadNames(const NameList& list);
// Writes the whole list, one name a line with CR LF. False when it cannot.
bool SaveNames(const NameList& list, const QStringList& names);

// The page's commands. Each change is saved at once; `row` is the selected
// entry (-1 for none). True when the list changed.
bool AddName(const NameList& list, QStringList& names, Dialogs& dialogs);
bool EditName(const NameList& list, QStringList& names, int row, Dialogs& dialogs);
bool DeleteName(const NameList& list, QStringList& names, int row, Dialogs& dialogs);

// Template commands on "Templates/"; `row` indexes `names`. A name typed by
// the user that is no plain file name ("../x", "a/b") is refused as a failed
// rename or copy would be: the templates never leave their folder.
bool RenameTemplate(QStringList& names, int row, Dialogs& dialogs);
bool CopyTemplate(QStringList& names, int row, Dialogs& dialogs);
bool DeleteTemplate(QStringList& names, int row, Dialogs& dialogs);
// "Edit" (and a double-click on the list): the selected template opened for
// editing by the word processor (the desktop's application for its type, or
// the program the user set). True when it was opened; the user is told why
// not otherwise.
bool EditTemplate(const QStringList& names, int row, Dialogs& dialogs, WordProcessor& words);
// The program's blank master template, "Master.Doc" (a document package the
// build makes): beside the program, as in the build tree, or where an
// installation keeps the program's data ("../share/telvanto-transcriptionist"
// from the program's folder). "" when neither has it.
QString MasterTemplatePath(const QString& programDir);
// A new blank template: the master template copied under `fileName` (only
// its file name counts).
bool AddTemplate(QStringList& names, const QString& programDir, const QString& fileName,
                 Dialogs& dialogs);
// A document picked by the user copied into "Templates/".
bool ImportTemplate(QStringList& names, const QString& picked, Dialogs& dialogs);

// The exchange with the server's "templates" folder through the transfer
// facade. Each first checks the connection and tells the user when there is
// none; questions come before any transfer, and each transfer shows the
// progress window for its one file.
//
// Download: the server's list merged into the local one (nothing local is
// removed) and saved. True when the list changed.
bool DownloadNames(WorkflowContext& ctx, const NameList& list, QStringList& names);
void UploadNames(WorkflowContext& ctx, const NameList& list);
void UploadTemplate(WorkflowContext& ctx, const QStringList& names, int row);
// The templates on the server, for the import dialog; nothing when there is
// no connection or none was found (the user has been told).
std::optional<QStringList> ListServerTemplates(WorkflowContext& ctx);
// The import dialog's commands on one server template (empty: none selected).
// DeleteServerTemplate is true when the template is gone from the server.
void DownloadServerTemplate(WorkflowContext& ctx, const QString& name);
bool DeleteServerTemplate(WorkflowContext& ctx, const QString& name);
// "Download All": every template the server lists, after one question; a
// template of the same name here is replaced, as by one download. Tells how
// many came and names those that did not. The number downloaded.
int DownloadAllServerTemplates(WorkflowContext& ctx, const QStringList& names);

}  // namespace telvanto
