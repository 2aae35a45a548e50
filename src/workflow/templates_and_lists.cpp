/*
 * Keeps the template documents in the data folder's "Templates" folder and the physician and
 * account name lists for the settings pages, and exchanges both with the server's "templates"
 * folder. Each local command takes the page's list and its selected row, asks or tells through
 * Dialogs, changes the file first, and only then updates the in-memory QStringList, which stays
 * sorted without regard to case. A name list is rewritten whole after each change. Each server
 * command first checks the connection, then asks, then runs its transfers through
 * `ctx.state.Transfer()` with the progress window shown around them.
 */
#include "workflow/templates_and_lists.h"

#include "app/data_folder.h"
#include "documents/word_processor.h"
#include "platform/file_system.h"
#include "platform/ini_profile.h"
#include "transfer/transfer_facade.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace telvanto {

namespace {

// Lists of a few hundred names; far more is no list of ours.
constexpr qint64 kMaxListBytes = 4 * 1024 * 1024;

QString TemplatesFolder() {
    return DataFile(QStringLiteral("Templates"));
}

QString TemplatePath(const QString& name) {
    return ResolveFixedName(TemplatesFolder(), name);
}

// Accepts only a single path component: rejects empty, ".", "..", any '/' and NUL, so "../x" and
// "a/b" fail while "Cardio.doc" passes.
bool PlainFileName(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

// The icon defaults to Information, and the only button is OK.
void Tell(Dialogs& dialogs, const QString& text, MsgIcon icon = MsgIcon::Information) {
    dialogs.Message(text, Dialogs::ProductCaption(), icon, MsgButtons::Ok);
}

// Only an explicit Yes counts; any other answer is taken as No.
bool Ask(Dialogs& dialogs, const QString& text) {
    return dialogs.Message(text, Dialogs::ProductCaption(), MsgIcon::Question, MsgButtons::YesNo) ==
           MsgAnswer::Yes;
}

// Row -1 (nothing selected) and an index past the end both fail, and callers then show their
// "Please select ..." text.
bool Selected(const QStringList& names, int row) {
    return row >= 0 && row < names.size();
}

// Copies over an existing file of that name (a link there is replaced, never
// followed).
bool CopyOver(const QString& from, const QString& to) {
    // Only a regular file is copied, so a folder, FIFO or device source fails at once.
    if (!IsRegularFile(from)) return false;
    // A folder standing at the target name is never replaced.
    if (QFileInfo(to).isDir()) return false;
    // The file itself, picked where it already is.
    if (QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath()) return true;
    // Through a temporary file: a failed copy never costs the template there.
    return CopyFileOver(from, to);
}

// The lines of a list file, empty ones left out.
QStringList SplitNames(const QByteArray& bytes) {
    // Splits on CR LF, a lone CR or a lone LF; lines are kept untrimmed, so "A\r\n\r\nB" gives
    // ["A", "B"], and " A" differs from "A".
    QStringList names;
    for (const QString& line : DecodeText(bytes).split(QRegularExpression("\r\n|\r|\n")))
        if (!line.isEmpty()) names.append(line);
    return names;
}

// A name already present ignoring case is not added twice, but the list is sorted either way, so
// after a rename the new name lands in place.
void AddSorted(QStringList& names, const QString& name) {
    if (!names.contains(name, Qt::CaseInsensitive)) names.append(name);
    SortNames(names);
}

}  // namespace

// A stable sort keeps names that differ only in case in their existing order: "b", "A", "a"
// becomes "A", "a", "b".
void SortNames(QStringList& names) {
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
}

QStringList TemplateNames() {
    QStringList names;
    for (const DirEntry& e : FindFiles(TemplatesFolder() + QStringLiteral("/*.*")))
        if (!e.isDir && !e.name.startsWith(u'.')) names.append(e.name);
    SortNames(names);
    return names;
}

// Built once on first call; lastOneWarning and noneToSetDefault are empty, so the physician list
// may be emptied.
const NameList& Physicians() {
    static const NameList list{
        QStringLiteral("DocList.txt"),
        {"Ann Smith, RN", "Bill Palmer, M.D.", "Darryl Evans, M.D.", "James Miller, M.D.",
         "John Doe, M.D.", "Kelly Wilson, M.D.", "Sam Smith, M.D.", "Steve Adams, Ph.D.",
         "William Smith, M.D."},
        QStringLiteral("Add Physician"),
        QStringLiteral("Enter name of physician to add to list."),
        QStringLiteral("Please select name to edit."),
        QStringLiteral("Edit Physician Name"),
        QStringLiteral("Please select name to delete."),
        QStringLiteral("Physician List"),
        QString(),
        QString(),
        QStringLiteral("physician list"),
        QStringLiteral("(Physician List)"),
    };
    return list;
}

// The non-empty lastOneWarning makes DeleteName refuse to remove the only account left.
const NameList& Accounts() {
    static const NameList list{
        QStringLiteral("AcctList.txt"),
        {"Baptist Medical Center", "ENT Associates", "University Hospital"},
        QStringLiteral("Add Account"),
        QStringLiteral("Enter name of account to add to list."),
        QStringLiteral("Please select account to edit."),
        QStringLiteral("Edit Account Name"),
        QStringLiteral("Please select account to delete."),
        QStringLiteral("Account List"),
        QStringLiteral("Cannot delete this account.  You must have at least one account in the "
                       "account list."),
        QStringLiteral("Please select account to set as default."),
        QStringLiteral("accounts list"),
        QStringLiteral("(Accounts List)"),
    };
    return list;
}

std::optional<QStringList> ReadNames(const NameList& list) {
    // Gives nothing whenever ReadSmallFile gives nothing, which includes a file larger than
    // kMaxListBytes; the names come back sorted however the file holds them.
    const std::optional<QByteArray> bytes = ReadSmallFile(DataFile(list.file), kMaxListBytes);
    if (!bytes) return std::nullopt;
    QStringList names = SplitNames(*bytes);
    SortNames(names);
    return names;
}

bool SaveNames(const NameList& list, const QStringList& names) {
    // QSaveFile replaces the file only on commit, so a failed write leaves the earlier list on
    // disk intact.
    QSaveFile out(DataFile(list.file));
    if (!out.open(QIODevice::WriteOnly)) return false;
    // UTF-8 with CR LF per name, which SplitNames reads back line for line.
    for (const QString& name : names) out.write(name.toUtf8() + "\r\n");
    return out.commit();
}

// A list that could not be saved is said so: the change would be gone at the
// next start.
void SaveNamesOrSay(const NameList& list, const QStringList& names, Dialogs& dialogs) {
    if (!SaveNames(list, names))
        Tell(dialogs, QStringLiteral("Unable to save \"") + list.file + QStringLiteral("\"."),
             MsgIcon::Warning);
}

bool AddName(const NameList& list, QStringList& names, Dialogs& dialogs) {
    const std::optional<QString> name = dialogs.Input(list.addCaption, list.addPrompt, QString());
    // Cancel, an empty entry or a name already listed (ignoring case) ends with no change and no
    // save.
    if (!name || name->isEmpty() || names.contains(*name, Qt::CaseInsensitive)) return false;
    AddSorted(names, *name);
    SaveNamesOrSay(list, names, dialogs);
    return true;
}

bool EditName(const NameList& list, QStringList& names, int row, Dialogs& dialogs) {
    if (!Selected(names, row)) {
        Tell(dialogs, list.noneToEdit);
        return false;
    }
    const QString old = names[row];
    const std::optional<QString> name = dialogs.Input(
        list.editCaption, QStringLiteral("Change \"") + old + QStringLiteral("\" to "), old);
    // Only identical text counts as unchanged, so "ann smith" changed to "Ann Smith" is saved.
    if (!name || name->isEmpty() || *name == old) return false;
    names[row] = *name;
    // After sorting, `row` may no longer point at the edited name.
    SortNames(names);
    SaveNamesOrSay(list, names, dialogs);
    return true;
}

bool DeleteName(const NameList& list, QStringList& names, int row, Dialogs& dialogs) {
    if (!Selected(names, row)) {
        Tell(dialogs, list.noneToDelete);
        return false;
    }
    // The last-name check applies only when the list has a warning text, so it guards accounts but
    // not physicians.
    if (!list.lastOneWarning.isEmpty() && names.size() == 1) {
        Tell(dialogs, list.lastOneWarning, MsgIcon::Warning);
        return false;
    }
    if (!Ask(dialogs, QStringLiteral("Do you wish to delete \"") + names[row] +
                          QStringLiteral("\" from the ") + list.deleteListName +
                          QStringLiteral("?")))
        return false;
    // The name leaves memory before the save; if the save fails the user is warned, but the list
    // in memory stays shortened.
    names.removeAt(row);
    SaveNamesOrSay(list, names, dialogs);
    return true;
}

bool RenameTemplate(QStringList& names, int row, Dialogs& dialogs) {
    if (!Selected(names, row)) {
        Tell(dialogs, QStringLiteral("Please select template to rename."));
        return false;
    }
    const QString old = names[row];
    const std::optional<QString> name =
        dialogs.Input(QStringLiteral("Rename File"),
                      QStringLiteral("Rename \"") + old + QStringLiteral("\" as "), old);
    if (!name || name->isEmpty() || *name == old || !PlainFileName(*name)) return false;
    // QFile::rename does not overwrite an existing file, so renaming onto another template's name
    // fails and nothing in the list changes.
    if (!QFile::rename(TemplatePath(old), TemplatesFolder() + u'/' + *name)) return false;
    // The old entry is removed before the new one is inserted sorted, so the list never holds
    // both.
    names.removeAt(row);
    AddSorted(names, *name);
    return true;
}

bool CopyTemplate(QStringList& names, int row, Dialogs& dialogs) {
    if (!Selected(names, row)) {
        Tell(dialogs, QStringLiteral("Please select template to copy."));
        return false;
    }
    const QString old = names[row];
    const std::optional<QString> name =
        dialogs.Input(QStringLiteral("Copy File"),
                      QStringLiteral("Copy \"") + old + QStringLiteral("\" as "), old);
    if (!name || name->isEmpty() || *name == old || !PlainFileName(*name)) return false;
    // CopyOver replaces a template already under the new name, and AddSorted then keeps a single
    // entry for it.
    if (!CopyOver(TemplatePath(old), TemplatesFolder() + u'/' + *name)) return false;
    AddSorted(names, *name);
    return true;
}

bool DeleteTemplate(QStringList& names, int row, Dialogs& dialogs) {
    if (!Selected(names, row)) {
        Tell(dialogs, QStringLiteral("Please select template to delete."));
        return false;
    }
    // At least one template must remain.
    if (names.size() == 1) {
        Tell(dialogs,
             QStringLiteral("Cannot delete this template.  You must have at least one template "
                            "in the template list."),
             MsgIcon::Warning);
        return false;
    }
    const QString path = TemplatePath(names[row]);
    // An entry whose file has vanished or is not a regular file ends quietly, without asking.
    if (!IsRegularFile(path)) return false;
    if (!Ask(dialogs,
             QStringLiteral("Do you wish to delete \"") + names[row] + QStringLiteral("\"?")))
        return false;
    // The list is shortened only once the file is really gone.
    if (!QFile::remove(path)) return false;
    names.removeAt(row);
    return true;
}

bool EditTemplate(const QStringList& names, int row, Dialogs& dialogs, WordProcessor& words) {
    if (!Selected(names, row)) {
        Tell(dialogs, QStringLiteral("Please select template to edit."));
        return false;
    }
    const QString path = TemplatePath(names[row]);
    if (!IsRegularFile(path)) {
        Tell(dialogs, QStringLiteral("File \"") + path + QStringLiteral("\" not found."));
        return false;
    }
    QString error;
    // The word processor gets an absolute path; on failure its own error text is shown as a
    // warning.
    if (words.OpenForEditing(QFileInfo(path).absoluteFilePath(), &error)) return true;
    Tell(dialogs, error, MsgIcon::Warning);
    return false;
}

QString MasterTemplatePath(const QString& programDir) {
    const QString kMaster = QStringLiteral("Master.Doc");
    // The program's folder is tried first: in a build tree holding Master.Doc beside the program,
    // the share folder is never looked at.
    for (const QString& folder :
         {programDir, programDir + QStringLiteral("/../share/telvanto-transcriptionist")}) {
        const QString path = ResolveFixedName(folder, kMaster);
        if (IsRegularFile(path)) return path;
    }
    return {};
}

bool AddTemplate(QStringList& names, const QString& programDir, const QString& fileName,
                 Dialogs& dialogs) {
    // Whatever folder the save dialog ended in, the template goes to "Templates/".
    const QString name = QFileInfo(fileName).fileName();
    // An empty name or "." / ".." ends quietly with no message.
    if (!PlainFileName(name)) return false;
    const QString master = MasterTemplatePath(programDir);
    // A missing master and a failed copy both give the same error.
    if (master.isEmpty() || !CopyOver(master, TemplatesFolder() + u'/' + name)) {
        Tell(dialogs, QStringLiteral("Error creating template."), MsgIcon::Warning);
        return false;
    }
    AddSorted(names, name);
    return true;
}

bool ImportTemplate(QStringList& names, const QString& picked, Dialogs& dialogs) {
    if (!IsRegularFile(picked)) return false;
    // The picked file keeps its own name and replaces any template of that name; picking a file
    // already in "Templates" succeeds without copying.
    const QString name = QFileInfo(picked).fileName();
    if (!CopyOver(picked, TemplatesFolder() + u'/' + name)) {
        Tell(dialogs, QStringLiteral("Error importing template."), MsgIcon::Warning);
        return false;
    }
    AddSorted(names, name);
    Tell(dialogs, QStringLiteral("The template was successfully imported.  Patient fields should "
                                 "be copied and pasted from an existing template into the new "
                                 "template."));
    return true;
}

namespace {

// Every remote path below is "templates/<name>", relative to the server login.
const QString kServerFolder = QStringLiteral("templates");

bool Connected(WorkflowContext& ctx) {
    return RequireConnection(
        ctx, ConnectionCheck::Known,
        QStringLiteral("You must be connected to the FTP site in order to use this function."),
        Dialogs::ProductCaption(), MsgIcon::Information);
}

// Uppercases only the first character: "physician list" becomes "Physician list".
QString Capitalised(const QString& text) {
    return text.left(1).toUpper() + text.mid(1);
}

// One transfer with the progress window.
bool Transfer(WorkflowContext& ctx, const QString& shownName,
              const std::function<bool(TfrmComFunc&)>& run) {
    // The counter always reads 1 of 1, and the window is hidden whether or not the transfer
    // worked.
    ctx.progress.ResetAndShowProgress();
    ctx.progress.SetProgressFileName(QStringLiteral("FileName:  ") + shownName);
    ctx.progress.SetProgressFileCount(QStringLiteral("Tranferring File:  1 of 1"));
    const bool ok = run(ctx.state.Transfer());
    ctx.progress.HideProgress();
    return ok;
}

}  // namespace

bool DownloadNames(WorkflowContext& ctx, const NameList& list, QStringList& names) {
    if (!Connected(ctx)) return false;
    if (!Ask(ctx.dialogs, QStringLiteral("Do you wish to download the ") + list.noun +
                              QStringLiteral(" from the FTP site?")))
        return false;
    // "DocList.txt" downloads to "DocList.tmp" in the data folder, so the saved list is never
    // overwritten by a partial transfer.
    const QString tmp = DataFile(QFileInfo(list.file).completeBaseName() + QStringLiteral(".tmp"));
    const bool ok = Transfer(ctx, list.progressName, [&](TfrmComFunc& ftp) {
        return ftp.FtpDownload(kServerFolder + u'/' + list.file, tmp);
    });
    // The user is told about the transfer before the merge below runs.
    Tell(ctx.dialogs, ok ? Capitalised(list.noun) + QStringLiteral(" successfully downloaded.")
                         : QStringLiteral("Unable to download ") + list.noun + u'.');
    // A failed download may leave no file to merge: the list stays as it was.
    const std::optional<QByteArray> bytes = ReadSmallFile(tmp, kMaxListBytes);
    // The temporary file is removed right after the read, whether or not the read succeeded.
    QFile::remove(tmp);
    if (!bytes) return false;
    const int before = names.size();
    for (const QString& line : SplitNames(*bytes))
        if (!names.contains(line, Qt::CaseInsensitive)) names.append(line);
    SortNames(names);
    SaveNamesOrSay(list, names, ctx.dialogs);
    // With 5 local names and 3 server names of which 2 are new, the list grows to 7 and the result
    // is true; the list is saved even when nothing was added.
    return names.size() != before;
}

void UploadNames(WorkflowContext& ctx, const NameList& list) {
    if (!Connected(ctx)) return;
    if (!Ask(ctx.dialogs, QStringLiteral("Do you wish to upload the ") + list.noun +
                              QStringLiteral(" for others to share?")))
        return;
    const bool ok = Transfer(ctx, list.progressName, [&](TfrmComFunc& ftp) {
        // The result of creating the folder is ignored, since it may already exist; the upload
        // alone decides success.
        ftp.FtpMakeDir(kServerFolder);
        return ftp.FtpUpload(DataFile(list.file), kServerFolder + u'/' + list.file);
    });
    Tell(ctx.dialogs, ok ? Capitalised(list.noun) + QStringLiteral(" successfully uploaded.")
                         : QStringLiteral("Unable to upload ") + list.noun + u'.');
}

void UploadTemplate(WorkflowContext& ctx, const QStringList& names, int row) {
    // The connection is checked before the selection, so without one the user is never asked to
    // select.
    if (!Connected(ctx)) return;
    if (!Selected(names, row)) {
        Tell(ctx.dialogs, QStringLiteral("Please select template to upload."));
        return;
    }
    const QString name = names[row];
    if (!Ask(ctx.dialogs, QStringLiteral("Do you wish to upload \"") + name +
                              QStringLiteral(" for others to share?")))
        return;
    const bool ok = Transfer(ctx, name, [&](TfrmComFunc& ftp) {
        ftp.FtpMakeDir(kServerFolder);
        return ftp.FtpUpload(TemplatePath(name), kServerFolder + u'/' + name);
    });
    ctx.dialogs.Message(ok ? QStringLiteral("Template successfully uploaded.")
                           : QStringLiteral("Unable to upload template."),
                        QStringLiteral("Export Templates"), MsgIcon::Information, MsgButtons::Ok);
}

std::optional<QStringList> ListServerTemplates(WorkflowContext& ctx) {
    if (!Connected(ctx)) return std::nullopt;
    TfrmComFunc& ftp = ctx.state.Transfer();
    // The import list is cleared first so the listing fills it afresh rather than adding to an
    // earlier one.
    ftp.TemplateImportList().clear();
    ftp.FtpMakeDir(kServerFolder);
    ftp.FtpListFolder(kServerFolder);
    QStringList found;
    for (const QString& name : ftp.TemplateImportList())
        if (PlainFileName(name)) found.append(name);
    // An empty result gives a message and nothing, just as no connection does.
    if (found.isEmpty()) {
        ctx.dialogs.Message(QStringLiteral("No templates were found."),
                            QStringLiteral("Import Templates"), MsgIcon::Information,
                            MsgButtons::Ok);
        return std::nullopt;
    }
    return found;
}

void DownloadServerTemplate(WorkflowContext& ctx, const QString& name) {
    const QString caption = QStringLiteral("Download Files");
    if (name.isEmpty()) {
        Tell(ctx.dialogs, QStringLiteral("No files have been selected."));
        return;
    }
    // The question defaults to No.
    if (ctx.dialogs.MessageWithDefault(
            QStringLiteral("Do you wish to download the selected file from the FTP site?"), caption,
            MsgIcon::Question, MsgButtons::YesNo, MsgAnswer::No) != MsgAnswer::Yes)
        return;
    const bool ok =
        PlainFileName(name) && Transfer(ctx, name, [&](TfrmComFunc& ftp) {
            return ftp.FtpDownload(kServerFolder + u'/' + name, TemplatesFolder() + u'/' + name);
        });
    if (ok)
        ctx.dialogs.Message(name + QStringLiteral(" was downloaded."), caption,
                            MsgIcon::Information, MsgButtons::Ok);
    else
        ctx.dialogs.Message(QStringLiteral("Unable to download") + name,
                            QStringLiteral("Error Downloading"), MsgIcon::Warning, MsgButtons::Ok);
}

int DownloadAllServerTemplates(WorkflowContext& ctx, const QStringList& names) {
    const QString caption = QStringLiteral("Download Files");
    // An empty list returns 0 without asking.
    if (names.isEmpty()) return 0;
    if (ctx.dialogs.MessageWithDefault(
            QStringLiteral("Do you wish to download all %1 templates from the FTP site?  "
                           "Templates of the same name here are replaced.")
                .arg(names.size()),
            caption, MsgIcon::Question, MsgButtons::YesNo, MsgAnswer::No) != MsgAnswer::Yes)
        return 0;
    QStringList failed;
    int done = 0;
    ctx.progress.ResetAndShowProgress();
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        ctx.progress.SetProgressFileName(QStringLiteral("FileName:  ") + name);
        ctx.progress.SetProgressFileCount(
            QStringLiteral("Tranferring File:  %1 of %2").arg(i + 1).arg(names.size()));
        // A failed file does not stop the loop: with 4 names of which one fails, the message reads
        // "3 of 4 templates were downloaded.  Not downloaded: x." with a warning icon.
        const bool ok = PlainFileName(name) &&
                        ctx.state.Transfer().FtpDownload(kServerFolder + u'/' + name,
                                                         TemplatesFolder() + u'/' + name);
        if (ok)
            ++done;
        else
            failed.append(name);
    }
    ctx.progress.HideProgress();
    QString text =
        QStringLiteral("%1 of %2 templates were downloaded.").arg(done).arg(names.size());
    if (!failed.isEmpty())
        text += QStringLiteral("  Not downloaded: ") + failed.join(QStringLiteral(", ")) + u'.';
    ctx.dialogs.Message(text, caption, failed.isEmpty() ? MsgIcon::Information : MsgIcon::Warning,
                        MsgButtons::Ok);
    // Only the count is returned; `names` is the server's list, and no local list is changed here.
    return done;
}

bool DeleteServerTemplate(WorkflowContext& ctx, const QString& name) {
    const QString caption = QStringLiteral("Delete Files");
    if (name.isEmpty()) {
        Tell(ctx.dialogs, QStringLiteral("No files have been selected."));
        return false;
    }
    if (ctx.dialogs.MessageWithDefault(QStringLiteral("Do you wish to permanently delete ") + name +
                                           QStringLiteral(" from the FTP site?"),
                                       caption, MsgIcon::Question, MsgButtons::YesNo,
                                       MsgAnswer::No) != MsgAnswer::Yes)
        return false;
    // The file is deleted in one call without the progress window, and the message icon follows
    // its result.
    const bool ok = ctx.state.Transfer().FtpDelete(kServerFolder + u'/' + name);
    ctx.dialogs.Message(
        ok ? QStringLiteral("Template was deleted.") : QStringLiteral("Unable to delete template."),
        caption, ok ? MsgIcon::Information : MsgIcon::Warning, MsgButtons::Ok);
    return ok;
}

}  // namespace telvanto
