/*
 * Keeps a job's document files in the data folder's "Documents" folder and its "Done" subfolder:
 * it lists them, attaches picked or dropped files under names built from the job's name, opens,
 * prints, deletes and shows them, and moves a job's status on once its documents are reviewed.
 * ListAttachments produces the captions (a plain name, or "done/" and a name) that the window
 * hands back to EditAttachment, DeleteAttachment, PrintAttachment and ShowAttachmentInFolder. Each
 * of these first checks the caption with SafeCaption and only then resolves it through
 * CaptionPath. Shared state is ctx.state.settings (MarkQA, TransID, DocumentDir) and the local job
 * list. Every status change runs ChangeLocalStatus, then RefreshJobRow, ShowListTotals and
 * SyncAfterStatusChange, so the row, the totals and the server agree.
 */
#include "workflow/attachments.h"

#include "jobs/job_file_name.h"
#include "jobs/local_jobs.h"
#include "platform/file_system.h"
#include "platform/ini_profile.h"
#include "workflow/local_ops.h"
#include "workflow/new_document.h"
#include "workflow/status_sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>

namespace telvanto {

namespace {

// Used only by AttachExternalDocument, where it replaces the configured voice extensions, so these
// sound formats are refused there whatever the rules hold.
const QString kBuiltInVoiceExts = QStringLiteral(".wav.vox.dss.ds2.mp3.msv.dvf.m4a.mp4.mpg.wma");
// Five characters long, which is why captions are cut with mid(5) and left(5) below; changing this
// text means changing those counts too.
const QString kDonePrefix = QStringLiteral("done/");

QString Caption() {
    return Dialogs::ProductCaption();
}

QString DocumentsFolder() {
    return ResolveFixedName({}, QStringLiteral("Documents"));
}

// "Documents/" + caption as the disk spells it.
QString CaptionPath(const QString& caption) {
    return ResolvePath(QStringLiteral("Documents/") + caption);
}

// A caption of this window: a plain name, or "done/" and a plain name.
bool SafeCaption(const QString& caption) {
    // The "done/" prefix is stripped case-insensitively before the test, so "done/" alone leaves
    // an empty name and is refused. The remaining name must come back unchanged from SafeNamePart
    // and must not be "." or "..", so a caption can only name a file directly in Documents or
    // Documents/Done.
    const QString name =
        caption.startsWith(kDonePrefix, Qt::CaseInsensitive) ? caption.mid(5) : caption;
    return !name.isEmpty() && name != u"." && name != u".." && SafeNamePart(name) == name;
}

// The same test without the prefix, applied to names that files are written under, so a target
// always sits directly in Documents.
bool IsPlainFileName(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && SafeNamePart(name) == name;
}

QChar JobFlag(const QString& jobName) {
    return JobFileName(jobName).Flag();
}

QString Ext(const QString& name) {
    return JobFileName(name).Extension();
}

// Copies `source` over `target`; a failed copy leaves an existing target as it was.
bool CopyOver(const QString& source, const QString& target) {
    return CopyFileOver(source, target);
}

// A job whose flag is 'E' is signed: the user is warned and true tells the caller to stop.
bool SignedJob(WorkflowContext& ctx, const QString& jobName) {
    if (JobFlag(jobName) != u'E') return false;
    ctx.dialogs.Message(QStringLiteral("This file has been electronically signed.  New documents "
                                       "cannot be attached."),
                        Caption(), MsgIcon::Warning, MsgButtons::Ok);
    return true;
}

// The extension is lowercased before the test; the rules passed in decide which extensions count
// as voice files.
bool RefuseVoiceFile(WorkflowContext& ctx, const QString& picked, const JobRules& rules) {
    const QString ext = Ext(QFileInfo(picked).fileName()).toLower();
    if (!IsVoiceExt(ext, rules)) return false;
    ctx.dialogs.Message(
        QStringLiteral("Cannot attach a file with a ") + ext + QStringLiteral(" extension."),
        QStringLiteral("Error Attaching File"), MsgIcon::Information, MsgButtons::Ok);
    return true;
}

// Copies the picked file to "Documents/" + prefix + its name, asking before
// an existing file is replaced. True when copied.
bool AttachAs(WorkflowContext& ctx, const QString& picked, const QString& prefix) {
    const QString name = QFileInfo(picked).fileName();
    const QString targetName = prefix + name;
    if (!IsPlainFileName(targetName)) {
        ctx.dialogs.Message(QStringLiteral("Failed to attach file."), Caption(),
                            MsgIcon::Information, MsgButtons::Ok);
        return false;
    }
    MakeDir(DocumentsFolder());
    const QString target = ResolveFixedName(DocumentsFolder(), targetName);
    const QString shown = QStringLiteral("Documents/") + targetName;
    if (FileExists(target) &&
        ctx.dialogs.MessageWithDefault(
            QStringLiteral("File ") + shown +
                QStringLiteral(" already exists.  Do you wish to overwrite this file?"),
            QStringLiteral("Attach File"), MsgIcon::Warning, MsgButtons::YesNo,
            MsgAnswer::No) != MsgAnswer::Yes)
        return false;
    if (!CopyOver(picked, target)) {
        ctx.dialogs.Message(QStringLiteral("Failed to attach file."), Caption(),
                            MsgIcon::Information, MsgButtons::Ok);
        return false;
    }
    return true;
}

}  // namespace

QList<AttachmentItem> ListAttachments(const QString& jobName, const JobRules& rules) {
    QList<AttachmentItem> items;
    // Two wildcard characters (the status letter and the character after it) and then the job's
    // key, so every status of the same job is matched.
    const QString mask = QStringLiteral("/??") + JobKey(jobName, rules) + QStringLiteral("*.*");
    // Files in Done always get Document or PlainFile, even when their names begin with 'P' or 'S'.
    const auto iconOf = [&](const QString& name, bool done) {
        if (!done && name.startsWith(u'P')) return AttachmentIcon::Pending;
        if (!done && name.startsWith(u'S')) return AttachmentIcon::Signed;
        return IsDocExt(Ext(name), rules) ? AttachmentIcon::Document : AttachmentIcon::PlainFile;
    };
    const QString done = ResolvePath(QStringLiteral("Documents/Done"));
    // The finished documents are appended first, so they head the window's list.
    for (const DirEntry& e : FindFiles(done + mask))
        if (!e.isDir && !e.name.startsWith(QStringLiteral("~$")))
            items.append({kDonePrefix + e.name, iconOf(e.name, true)});
    for (const DirEntry& e : FindFiles(DocumentsFolder() + mask))
        if (!e.isDir && !e.name.startsWith(QStringLiteral("~$")))
            items.append({e.name, iconOf(e.name, false)});
    return items;
}

QString AttachmentStatusText(const QString& caption) {
    // An unsafe caption gives an empty text and the file is never touched.
    if (!SafeCaption(caption)) return {};
    const QFileInfo fi(CaptionPath(caption));
    // The prefix test looks at the caption's first character, so a "done/" caption always starts
    // with 'd' and gets the plain "Size: ". The size is divided by 1024 in whole numbers: 1500
    // bytes shows as 1KB, and anything under 1024 bytes as 0KB.
    QString prefix = QStringLiteral("Size: ");
    if (caption.startsWith(u'P')) prefix = QStringLiteral("Pending upload  Size: ");
    if (caption.startsWith(u'S')) prefix = QStringLiteral("Signed document  Size: ");
    return prefix + QString::number(fi.size() / 1024) + QStringLiteral("KB  Date: ") +
           QLocale::system().toString(fi.lastModified(), QLocale::ShortFormat);
}

QString AttachmentsRestingText() {
    return QStringLiteral("You can drag & drop files from the file manager");
}

QString AttachmentPrefix(const QString& jobName, bool markQA, const QString& transID,
                         bool keepStat) {
    // The flag becomes 'P' for QA or 'U' otherwise, and the formatted transcriptionist ID is
    // written in.
    QString name =
        WithTransID(WithFlag(jobName, markQA ? u'P' : u'U'), AppSettings::FormatTransID(transID));
    // Index 1 is the second character; it is blanked only when keepStat is false.
    if (!keepStat && name.size() > 1) name[1] = u' ';
    // Drops the last four characters, the voice file's extension; a name shorter than that becomes
    // empty.
    name.chop(4);
    return name;
}

void RememberDocumentFolder(AppSettings& settings, const QString& picked) {
    const QFileInfo fi(picked);
    // Only a file that exists changes the setting, and the stored path is cut to 99 characters.
    if (fi.exists()) settings.DocumentDir = fi.absolutePath().left(99);
}

bool MayAttach(WorkflowContext& ctx, const QString& jobName) {
    return !SignedJob(ctx, jobName);
}

bool AddAttachment(WorkflowContext& ctx, const QString& jobName, const QString& picked) {
    if (picked.isEmpty()) return false;
    AppSettings& s = ctx.state.settings;
    // The folder is remembered before the voice check, so even a refused pick updates DocumentDir.
    RememberDocumentFolder(s, picked);
    if (RefuseVoiceFile(ctx, picked, ctx.state.Rules())) return false;
    return AttachAs(ctx, picked, AttachmentPrefix(jobName, s.MarkQA, s.TransID, false));
}

bool ConfirmImport(WorkflowContext& ctx, const QString& jobName) {
    if (SignedJob(ctx, jobName)) return false;
    return ctx.dialogs.Message(QStringLiteral("Do you wish to import attachments?"),
                               QStringLiteral("Import Files"), MsgIcon::Question,
                               MsgButtons::YesNo) == MsgAnswer::Yes;
}

int ImportDroppedFiles(WorkflowContext& ctx, const QString& jobName, const QStringList& paths,
                       const std::function<void(const QString&)>& showFile) {
    const AppSettings& s = ctx.state.settings;
    const JobRules rules = ctx.state.Rules();
    MakeDir(DocumentsFolder());
    // Taken after MakeDir so the canonical path exists. Comparing canonical paths resolves links,
    // so a link that leads into Documents is caught as well.
    const QString documents = QFileInfo(DocumentsFolder()).canonicalFilePath();
    int imported = 0;
    for (const QString& path : paths) {
        const QFileInfo source(path);
        const QString name = source.fileName();
        // Sound files are refused before showFile is called, so the pause window never names them.
        if (IsVoiceExt(Ext(name), rules)) {
            ctx.dialogs.Message(QStringLiteral("File \"") + source.absoluteFilePath() +
                                    QStringLiteral("\" cannot be imported as an attachment "
                                                   "because it is a sound file."),
                                Caption(), MsgIcon::Information, MsgButtons::Ok);
            continue;
        }
        if (showFile) showFile(QStringLiteral("File:  ") + name);
        const QString canonical = source.canonicalFilePath();
        // The added '/' keeps a sibling folder such as "Documents2" from matching. If the
        // canonical path could not be found, this check is skipped.
        if (!documents.isEmpty() && canonical.startsWith(documents + u'/')) {
            ctx.dialogs.Message(QStringLiteral("File \"") + name +
                                    QStringLiteral("\" cannot be imported.  The file already "
                                                   "exists in the Documents folder."),
                                Caption(), MsgIcon::Warning, MsgButtons::Ok);
            // Unlike the other refusals this ends the whole import: later paths are not imported
            // and only the count so far is returned.
            break;
        }
        if (!IsPlainFileName(name) || !source.isFile()) {
            ctx.dialogs.Message(QStringLiteral("File \"") + name +
                                    QStringLiteral("\" cannot be imported.  It is not a plain "
                                                   "file with a plain name."),
                                Caption(), MsgIcon::Warning, MsgButtons::Ok);
            continue;
        }
        const QString targetName = JobCompanionName(jobName, false, s.MarkQA, s.TransID, name, {});
        const QString target = ResolveFixedName(DocumentsFolder(), targetName);
        if (FileExists(target) &&
            ctx.dialogs.Message(QStringLiteral("File \"Documents/") + targetName +
                                    QStringLiteral("\" already exists.  Do you wish to overwrite?"),
                                Caption(), MsgIcon::Information,
                                MsgButtons::YesNo) != MsgAnswer::Yes)
            continue;
        // Only successful copies are counted; a declined overwrite or a failed copy is skipped
        // silently.
        if (CopyOver(path, target)) ++imported;
        // Lets the window repaint between files of a long drop.
        ctx.main.ProcessEvents();
    }
    return imported;
}

QString ImportedMessage(int count) {
    return QString::number(count) + QStringLiteral(" files imported.");
}

QString EditAttachment(WorkflowContext& ctx, WordProcessor& wp, const QString& jobName,
                       const QString& caption,
                       const std::function<void(const QString&)>& setStatus) {
    if (caption.isEmpty()) {
        ctx.dialogs.Message(QStringLiteral("No jobs have been selected."), Caption(),
                            MsgIcon::Information, MsgButtons::Ok);
        return {};
    }
    // An unsafe caption is handed back unchanged and nothing is opened.
    if (!SafeCaption(caption)) return caption;
    QString current = caption;
    const bool done = caption.startsWith(kDonePrefix, Qt::CaseInsensitive);
    const QString fileName = done ? caption.mid(5) : caption;
    if (fileName.startsWith(u'P')) {
        // Opening a pending document counts as its review.
        const QString edited =
            WithTransID(WithFlag(fileName, u'U'), JobFileName(jobName).TransID());
        // The renamed file stays in the same folder, so a document in Done stays there. If the
        // target exists or the rename fails, the old caption is kept.
        const QString from = CaptionPath(caption);
        const QString to = QFileInfo(from).path() + u'/' + edited;
        if (!FileExists(to) && QFile::rename(from, to))
            current = (done ? caption.left(5) : QString()) + edited;
    }
    const QString full = QFileInfo(CaptionPath(current)).absoluteFilePath();
    QString error;
    // Documents go to the word processor. Other files go to the editor named under
    // Startup/TextEditor in pagewright.ini, read up to 255 characters.
    if (IsDocExt(Ext(current), ctx.state.Rules())) {
        if (setStatus) setStatus(QStringLiteral("Opening the word processor.  Please wait ..."));
        const bool ok = wp.OpenForEditing(full, &error);
        if (setStatus) setStatus(AttachmentsRestingText());
        if (!ok) ctx.dialogs.Message(error, Caption(), MsgIcon::Warning, MsgButtons::Ok);
        // The caller gets the possibly renamed caption so it can update its row.
        return current;
    }
    const QString editor = IniProfile::ReadString(
        ResolveFixedName({}, QStringLiteral("pagewright.ini")), QStringLiteral("Startup"),
        QStringLiteral("TextEditor"), QStringLiteral("Write.exe"), 255);
    // "Write.exe" is the old system's default: here the desktop's own choice.
    if (editor.isEmpty() || editor.compare(QStringLiteral("Write.exe"), Qt::CaseInsensitive) == 0)
        ctx.shell.OpenPath(full);
    else
        ctx.shell.StartProgram(editor, {full});
    if (setStatus) setStatus(AttachmentsRestingText());
    return current;
}

void ChooseTextEditor(Dialogs& dialogs) {
    const QString ini = ResolveFixedName({}, QStringLiteral("pagewright.ini"));
    QString current = IniProfile::ReadString(ini, QStringLiteral("Startup"),
                                             QStringLiteral("TextEditor"), QString(), 255);
    // "Write.exe" is the old system's default, which stands for the
    // desktop's own choice here: the field shows that as empty.
    if (current.compare(QStringLiteral("Write.exe"), Qt::CaseInsensitive) == 0) current.clear();
    const auto answer = dialogs.Input(
        QStringLiteral("Select text editor"),
        QStringLiteral("Select alternate text editor to open documents (empty: the desktop's "
                       "default application)"),
        current);
    // A cancelled box leaves the ini file unchanged. A trimmed empty answer is written as it is,
    // and EditAttachment then opens files with the desktop's default.
    if (!answer) return;
    IniProfile::WriteString(ini, QStringLiteral("Startup"), QStringLiteral("TextEditor"),
                            answer->trimmed());
}

DeleteOutcome DeleteAttachment(WorkflowContext& ctx, const QString& caption) {
    if (caption.isEmpty()) {
        ctx.dialogs.Message(QStringLiteral("Please select a file to delete."), Caption(),
                            MsgIcon::Warning, MsgButtons::Ok);
        return DeleteOutcome::Nothing;
    }
    const QString shown = QStringLiteral("Documents/") + caption;
    // An unsafe caption, or one whose file is gone, gives CloseWindow rather than Nothing.
    if (!SafeCaption(caption) || !FileExists(CaptionPath(caption))) {
        ctx.dialogs.Message(QStringLiteral("Word document not found."), Caption(),
                            MsgIcon::Information, MsgButtons::Ok);
        return DeleteOutcome::CloseWindow;
    }
    if (ctx.dialogs.MessageWithDefault(
            QStringLiteral("Do you wish to delete the selected file \"") + shown +
                QStringLiteral("\"?"),
            Caption(), MsgIcon::Warning, MsgButtons::YesNo, MsgAnswer::No) != MsgAnswer::Yes)
        return DeleteOutcome::Nothing;
    // Deleted is returned even when the removal failed, after the message, so the caller reloads
    // its list either way.
    if (!RemoveJobFile(ctx, CaptionPath(caption)))
        ctx.dialogs.Message(QStringLiteral("Error deleting file: ") + shown, Caption(),
                            MsgIcon::Information, MsgButtons::Ok);
    return DeleteOutcome::Deleted;
}

void PrintAttachment(WorkflowContext& ctx, WordProcessor& wp, const QString& caption) {
    if (caption.isEmpty()) {
        ctx.dialogs.Message(QStringLiteral("No jobs have been selected."), Caption(),
                            MsgIcon::Information, MsgButtons::Ok);
        return;
    }
    if (!SafeCaption(caption)) return;
    const QString full = QFileInfo(CaptionPath(caption)).absoluteFilePath();
    // A file that is not a document is not printed; its full path is shown in a message instead.
    if (!IsDocExt(Ext(caption), ctx.state.Rules())) {
        ctx.dialogs.Message(full, QStringLiteral("Attachment"), MsgIcon::None, MsgButtons::Ok);
        return;
    }
    QString error;
    if (!wp.Print(full, &error))
        ctx.dialogs.Message(error, Caption(), MsgIcon::Warning, MsgButtons::Ok);
}

void ShowAttachmentInFolder(WorkflowContext& ctx, const QString& caption) {
    if (caption.isEmpty()) {
        ctx.dialogs.Message(QStringLiteral("Please select a file to view."),
                            QStringLiteral("Show in Folder"), MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    if (SafeCaption(caption))
        ctx.shell.ShowInFolder(QFileInfo(CaptionPath(caption)).absoluteFilePath());
}

void CloseAttachments(WorkflowContext& ctx, int localRow, const QStringList& captions) {
    JobListModel& local = ctx.state.local;
    // An out-of-range row ends here without refreshing anything.
    if (localRow < 0 || localRow >= local.Count()) return;
    const QString jobName = local.Row(localRow).caption;
    const QChar flag = JobFlag(jobName);
    if (flag != u'E') {
        // Counts captions starting with a capital 'U', captions in Done, and captions containing
        // "_wav.txt". With three captions and two counted, the user is warned; with none counted,
        // nothing is said.
        const auto reviewed = std::count_if(captions.begin(), captions.end(), [](const QString& c) {
            return c.startsWith(u'U') || c.startsWith(kDonePrefix, Qt::CaseInsensitive) ||
                   c.contains(QStringLiteral("_wav.txt"));
        });
        const AppSettings& s = ctx.state.settings;
        // An empty list counts as neither all nor some reviewed. Only a downloaded job ('D')
        // changes status; the others are just refreshed.
        if (!captions.isEmpty() && reviewed == captions.size()) {
            if (flag == u'D') {
                ChangeLocalStatus(ctx, localRow, s.MarkQA ? u'M' : u'A',
                                  AppSettings::FormatTransID(s.TransID));
                ShowListTotals(local, ctx.main);
                SyncAfterStatusChange(ctx);
            }
        } else if (reviewed > 0) {
            ctx.dialogs.Message(QStringLiteral("Not all attached documents have been reviewed or "
                                               "edited.  This file will not be marked for upload "
                                               "until all attachments have been reviewed."),
                                Caption(), MsgIcon::Warning, MsgButtons::Ok);
        }
    }
    // Runs for signed jobs too, so the row's icons always match the files.
    RefreshJobRow(ctx, localRow);
}

void AttachExternalDocument(WorkflowContext& ctx,
                            const std::function<QString(const QString&, const QString&)>& pick) {
    JobListModel& local = ctx.state.local;
    // Only the first selected row is used, even when several are selected.
    const int row = local.FirstSelected();
    if (row < 0) {
        ctx.dialogs.Message(QStringLiteral("No file has been selected."), Caption(),
                            MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    AppSettings& s = ctx.state.settings;
    const QString picked = pick(QStringLiteral("Attach File"), s.DocumentDir);
    if (picked.isEmpty()) return;
    RememberDocumentFolder(s, picked);
    JobRules voiceRules = ctx.state.Rules();
    voiceRules.voiceExts = kBuiltInVoiceExts;
    if (RefuseVoiceFile(ctx, picked, voiceRules)) return;
    const QString jobName = local.Row(row).caption;
    // Asks before adding a second document, so a job with one is not given another unnoticed.
    const QString existing = FirstNonVoiceAttachment(jobName, ctx.state.Rules());
    if (!existing.isEmpty() &&
        ctx.dialogs.Message(
            QStringLiteral("File already has attachment \"") + QFileInfo(existing).fileName() +
                QStringLiteral("\".\nDo you wish to add an additional attachment "
                               "with \"") +
                QFileInfo(picked).fileName() + QStringLiteral("\"?"),
            QStringLiteral("Attach File"), MsgIcon::Question, MsgButtons::YesNo) != MsgAnswer::Yes)
        return;
    // keepStat true keeps the name's second character. The status changes only once the copy
    // succeeded, and the row is refreshed after the change so it shows the new status.
    if (!AttachAs(ctx, picked, AttachmentPrefix(jobName, s.MarkQA, s.TransID, true))) return;
    ChangeLocalStatus(ctx, row, s.MarkQA ? u'M' : u'A', AppSettings::FormatTransID(s.TransID));
    RefreshJobRow(ctx, row);
    ShowListTotals(local, ctx.main);
    SyncAfterStatusChange(ctx);
}

void MarkAttachmentsForQA(WorkflowContext& ctx) {
    JobListModel& local = ctx.state.local;
    if (local.FirstSelected() < 0) {
        ctx.dialogs.Message(QStringLiteral("No jobs have been selected."), Caption(),
                            MsgIcon::Information, MsgButtons::Ok);
        return;
    }
    if (ctx.dialogs.Message(QStringLiteral("Do you wish to mark the selected files for QA?"),
                            Caption(), MsgIcon::Question, MsgButtons::YesNo) != MsgAnswer::Yes)
        return;
    const JobRules rules = ctx.state.Rules();
    // Each selected row is marked 'M' whether or not its document was renamed. Totals and sync run
    // once after the loop instead of per row.
    for (int row : local.SelectedRows()) {
        const QString jobName = local.Row(row).caption;
        const QString document = FirstNonVoiceAttachment(jobName, rules);
        if (document.isEmpty()) {
            ctx.dialogs.Message(QStringLiteral("Could not find attachment for ") + jobName,
                                Caption(), MsgIcon::Information, MsgButtons::Ok);
            continue;
        }
        const QFileInfo fi(document);
        const QString marked = fi.path() + u'/' + WithFlag(fi.fileName(), u'P');
        // Renames only when the flag actually changes and no file already has the new name.
        if (marked != document && !FileExists(marked)) QFile::rename(document, marked);
        ChangeLocalStatus(ctx, row, u'M');
        RefreshJobRow(ctx, row);
    }
    ShowListTotals(local, ctx.main);
    SyncAfterStatusChange(ctx);
}

void ViewDocumentFolder(WorkflowContext& ctx) {
    ctx.shell.OpenPath(QFileInfo(DocumentsFolder()).absoluteFilePath());
}

void OpenDocumentManager(WorkflowContext& ctx, PerUserStore& store) {
    const AppSettings& s = ctx.state.settings;
    if (s.UseInstallDir)
        store.WriteString(QStringLiteral("Settings"), QStringLiteral("AppDataDir"), s.DataFolder);
    ctx.shell.StartProgram(QStringLiteral("Pagewright"), {});
}

}  // namespace telvanto
