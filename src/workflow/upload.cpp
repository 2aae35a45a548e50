#include "upload.h"

#include "workflow/upload_internal.h"

#include "app/job_crypto.h"
#include "crypto/rijndael.h"
#include "jobs/header_file.h"
#include "jobs/job_file_name.h"
#include "platform/file_system.h"
#include "transfer/remote_listing.h"
#include "workflow/connect.h"
#include "workflow/job_paths.h"
#include "workflow/status_sync.h"

#include <QDateTime>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace telvanto {

namespace upload_detail {

const QString kCaption = QStringLiteral("Upload Files");
constexpr int kSizeColumn = 7;
constexpr int kLengthColumn = 8;

// The extensions that make a file of "Documents" a voice file, never a
// document of the job: the fixed list and the two additional ones.
const QString kUploadVoiceExts = QStringLiteral(".wav.vox.dss.ds2.mp3.msv.dvf.m4a.mp4.mpg.wma");

QString ErrorLine(const QString& what) {
    return QStringLiteral("*** Error:  Upload Failed - ") + what;
}

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// Removes whatever stands at the name (a link itself, never its target).
void RemoveName(const QString& path) {
    ::unlink(Native(path).constData());
}

// Only a regular file is read for an upload: a FIFO or a device would block
// the batch or never end.
bool RegularFile(const QString& path) {
    struct stat st {};
    return ::stat(Native(ResolvePath(path)).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const QString& path) {
    struct stat st {};
    return ::lstat(Native(ResolvePath(path)).constData(), &st) == 0 || errno != ENOENT;
}

// The job type of a folder name: the number in characters 5-6 ("type3" 3).
int FolderJobType(const QString& folder) {
    return folder.mid(4, 2).toInt();
}

// The flag a job takes when its files are on the server.
QChar UploadedFlag(const QString& name) {
    const QChar flag = JobFileName(name).Flag();
    return flag == u'M' || flag == u'Q' ? u'Q' : u'U';
}

// Whether the last connect listed the folder, so that the server list would
// show the job's voice file if the server had it.
bool FolderConnected(const WorkflowContext& ctx, const QString& folder) {
    const int type = FolderJobType(folder);
    const QString text = u' ' + QStringLiteral("%1").arg(type, 2, 10, QChar(u'0'));
    return ctx.state.connect.grantedTypes.contains(text) ||
           type == LeadingInt(ctx.state.settings.UserType);
}

// The job's documents in "Documents", in directory order: every file of the
// job's key but lock files ("~") and voice files.
QStringList JobDocuments(const QString& name, const JobRules& rules) {
    JobRules voice = rules;
    voice.voiceExts = kUploadVoiceExts;
    QStringList out;
    for (const DirEntry& e :
         FindFiles(QStringLiteral("Documents/??") + JobKey(name, rules) + QStringLiteral("*.*"))) {
        if (e.isDir || e.name.startsWith(u'~')) continue;
        if (IsVoiceExt(JobFileName(e.name).Extension(), voice)) continue;
        out.append(e.name);
    }
    return out;
}

// The row `index` still shows `caption`, or where that row went meanwhile
// (the window runs while files travel); -1 when it is gone.
int FindRow(const JobListModel& list, int index, const QString& caption) {
    if (index >= 0 && index < list.Count() && list.Row(index).caption == caption) return index;
    return list.FindCaption(caption);
}

// Asks about a job whose folder the last connect did not list. False ends
// the batch.
bool MayUploadToFolder(WorkflowContext& ctx, const QString& name, const QString& folder) {
    if (FolderConnected(ctx, folder)) return true;
    const QString head = QStringLiteral("File \"") + name +
                         QStringLiteral("\" was downloaded into folder \"") + folder +
                         QStringLiteral("\".  ");
    const QString& setting = ctx.state.settings.UserType;
    if (!setting.contains(u',') && !setting.contains(u'-')) {
        ctx.dialogs.Message(head +
                                QStringLiteral("You are not connected to this folder on the FTP "
                                               "site.  You must connect to \"") +
                                folder +
                                QStringLiteral("\" on the FTP site in order to upload this file."),
                            kCaption, MsgIcon::Warning, MsgButtons::Ok);
        return false;
    }
    return ctx.dialogs.Message(
               head +
                   QStringLiteral("A matching voice file was not found in the FTP folders to "
                                  "which you are connected.  Do you wish to upload this voice "
                                  "file and attachments to folder \"") +
                   folder + QStringLiteral("\" on the FTP site?"),
               kCaption, MsgIcon::Warning, MsgButtons::YesNo) == MsgAnswer::Yes;
}

// One job: its header, its documents and, when the server has no voice file
// of it, its voice file. The local flag changes only when every file went.
// `nowName` gets the job's local name afterwards.
JobOutcome StartUploadJob(WorkflowContext& ctx, const JobRow& row, bool* matched) {
    const JobRules rules = ctx.state.Rules();
    const QString& name = row.caption;
    const QString folder = row.Text(kTypeColumn).toLower();
    *matched = false;
    for (const JobRow& r : ctx.state.remote.Rows())
        if (SameJob(name, r.caption, rules)) {
            *matched = true;
            break;
        }
    if (!*matched && !MayUploadToFolder(ctx, name, folder)) return JobOutcome::EndBatch;
    if (!SafeJobName(name) || !IsTypeFolder(folder)) {
        ctx.state.Log().LogLine(ErrorLine(name));
        return JobOutcome::Failed;
    }
    return JobOutcome::Done;
}

JobOutcome UploadJob(WorkflowContext& ctx, UploadBatch& batch, int localRow, QString* nowName) {
    const JobRules rules = ctx.state.Rules();
    const JobRow row = ctx.state.local.Row(localRow);
    const QString name = row.caption;
    const QString folder = row.Text(kTypeColumn).toLower();
    *nowName = name;
    bool matched = false;
    const JobOutcome start = StartUploadJob(ctx, row, &matched);
    if (start != JobOutcome::Done) return start;

    const bool encrypt = ctx.state.settings.EncryptFiles;
    bool sentAttachment = false;

    const QString header = FindCompanionFile(name, QStringLiteral(".hdr"), rules);
    if (!header.isEmpty()) {
        const QString remoteName =
            UploadRemoteName(header.mid(header.lastIndexOf(u'/') + 1), false, encrypt, rules);
        if (!UploadFile(ctx, batch, header, folder + u'/' + remoteName)) {
            ctx.state.Log().LogLine(ErrorLine(header));
            return JobOutcome::Failed;
        }
        AfterAttachmentUpload(ctx, row, remoteName);
        sentAttachment = true;
    }

    const QString documents = ResolvePath(QStringLiteral("Documents"));
    for (const QString& doc : JobDocuments(name, rules)) {
        const QString path = documents + u'/' + doc;
        // A merge text that an earlier file of the job superseded is gone.
        if (!Exists(path)) continue;
        const QString remoteName = UploadRemoteName(doc, false, encrypt, rules);
        if (!UploadFile(ctx, batch, path, folder + u'/' + remoteName)) {
            ctx.state.Log().LogLine(ErrorLine(name));
            return JobOutcome::Failed;
        }
        AfterAttachmentUpload(ctx, row, remoteName);
        sentAttachment = true;
    }

    // The voice file goes under the flag the job is about to take, so the
    // server never shows it uploaded before the local job is.
    const QChar flag = UploadedFlag(name);
    if (!matched) {
        const QString serverName = sentAttachment ? WithFlag(name, flag) : name;
        const QString remoteName = UploadRemoteName(serverName, true, encrypt, rules);
        if (!UploadFile(ctx, batch, row.Text(kTypeColumn) + u'/' + name,
                        folder + u'/' + remoteName)) {
            ctx.state.Log().LogLine(ErrorLine(name));
            return JobOutcome::Failed;
        }
        AfterVoiceUpload(ctx, row, remoteName);
    }

    if (sentAttachment) {
        const int now = FindRow(ctx.state.local, localRow, name);
        if (now >= 0 && ChangeLocalFlag(ctx, now, flag)) *nowName = WithFlag(name, flag);
    }
    return JobOutcome::Done;
}

// After the closing synchronisation: the jobs (of `before`, whose local names
// are now `now`) whose voice file on the server does not carry the local
// job's name, judged by the lists as they stand. Only the job's own type
// folder counts; a job the server decided for (taken back from QA, signed)
// carries the server's name locally too, and one being reviewed ("R" for a
// job sent for QA) is the reviewer's. A job the server list shows no voice
// file of, or whose local row is gone, cannot be shown to have followed.
QStringList ServerNotFollowing(WorkflowContext& ctx, const QStringList& before,
                               const QStringList& now) {
    const JobRules rules = ctx.state.Rules();
    const JobListModel& local = ctx.state.local;
    const JobListModel& remote = ctx.state.remote;
    QStringList out;
    for (qsizetype k = 0; k < before.size(); ++k) {
        int row = local.FindCaption(now[k]);
        for (int i = 0; row < 0 && i < local.Count(); ++i)
            if (SameJob(now[k], local.Row(i).caption, rules)) row = i;
        bool onServer = false;
        bool followed = row >= 0;
        for (int j = 0; followed && j < remote.Count(); ++j) {
            const JobRow& r = remote.Row(j);
            const QString name = local.Row(row).caption;
            if (r.Text(kTypeColumn)
                        .compare(local.Row(row).Text(kTypeColumn), Qt::CaseInsensitive) != 0 ||
                !SameJob(name, r.caption, rules))
                continue;
            onServer = true;
            const bool reviewing =
                JobFileName(name).Flag() == u'Q' && JobFileName(r.caption).Flag() == u'R';
            followed = reviewing || JobFileName(name).Stem() == JobFileName(r.caption).Stem();
        }
        if (!onServer || !followed) out.append(before[k]);
    }
    return out;
}

// Says which uploaded jobs the server still shows as they were.
void TellServerNotFollowing(WorkflowContext& ctx, const QStringList& jobs) {
    for (const QString& job : jobs)
        ctx.state.Log().LogLine(QStringLiteral("*** Error:  Status not changed on the server - ") +
                                job);
    ctx.dialogs.Message(
        QStringLiteral("The files were uploaded, but the status of these jobs could not be "
                       "changed on the FTP site, which still shows them as not uploaded:\n\n") +
            jobs.join(u'\n'),
        kCaption, MsgIcon::Warning, MsgButtons::Ok);
}

UploadOutcome UploadSelected(WorkflowContext& ctx, bool allNewMode) {
    if (CommandGuard(ctx.progress)) return {};
    if (!RequireConnection(
            ctx, ConnectionCheck::AskServer,
            QStringLiteral("You must be connected to the FTP site to perform this function."),
            AppSettings::WindowTitle(), MsgIcon::Information))
        return {};
    if (!allNewMode &&
        ctx.dialogs.Message(
            QStringLiteral("Do you wish to upload attachments for the selected file(s)?"), kCaption,
            MsgIcon::Question, MsgButtons::YesNo) != MsgAnswer::Yes)
        return {};

    JobListModel& local = ctx.state.local;
    const QList<int> selected = local.SelectedRows();
    for (int i : selected) {
        const QChar flag = JobFileName(local.Row(i).caption).Flag();
        if (flag == u'e' || flag == u'E') {
            ctx.dialogs.Message(
                QStringLiteral("The selected files include jobs that have already been completed "
                               "and digitally signed.  These files cannot be uploaded."),
                kCaption, MsgIcon::Warning, MsgButtons::Ok);
            return {};
        }
    }

    UploadBatch batch;
    batch.batchSize = static_cast<int>(selected.size());
    if (batch.batchSize == 0) return {};
    UploadOutcome outcome;
    outcome.batchSize = batch.batchSize;
    QStringList captions;
    for (int i : selected) captions.append(local.Row(i).caption);
    QStringList finishedNow;  // the finished jobs' local names after the batch

    ctx.progress.ResetAndShowProgress();
    // Several connections move several jobs at once; one goes job by job.
    ctx.state.Transfer().GrowPool();
    const bool pooled = ctx.state.Transfer().PoolSize() > 1;
    if (pooled) UploadOnPool(ctx, batch, selected, captions, outcome, finishedNow);
    for (qsizetype k = 0; !pooled && k < selected.size(); ++k) {
        if (ctx.progress.TransferCancelRequested()) break;
        ++batch.jobNumber;
        const int row = FindRow(local, selected[k], captions[k]);
        if (row < 0) continue;
        QString nowName;
        const JobOutcome job = UploadJob(ctx, batch, row, &nowName);
        if (job == JobOutcome::Done) {
            outcome.finished.append(captions[k]);
            finishedNow.append(nowName);
        }
        if (job == JobOutcome::EndBatch) break;
        // Without a connection every later job would only fail the same way.
        if (job == JobOutcome::Failed && !ctx.state.Transfer().FtpCheckConnection()) break;
    }
    // Cancel ends this batch only: the next one starts afresh.
    ctx.progress.ClearTransferCancel();
    ctx.progress.HideProgress();

    SyncAndSummarize(ctx);
    outcome.serverNotFollowed = ServerNotFollowing(ctx, outcome.finished, finishedNow);
    if (!outcome.serverNotFollowed.isEmpty())
        TellServerNotFollowing(ctx, outcome.serverNotFollowed);
    return outcome;
}

}  // namespace upload_detail

using namespace upload_detail;

QString UploadRemoteName(const QString& localName, bool voice, bool encrypt,
                         const JobRules& rules) {
    if (!encrypt) return localName;
    return voice ? EncryptedName(localName, rules) : localName + u'_';
}

namespace upload_detail {

bool PrepareUpload(WorkflowContext& ctx, const UploadBatch& batch, const QString& localPath,
                   const QString& remoteName, const QString& temp) {
    const QString fileName = remoteName.mid(remoteName.lastIndexOf(u'/') + 1);
    ActivityLog& log = ctx.state.Log();
    // A name that would end the command it travels in never reaches the server.
    if (UnsafeRemoteName(fileName) || fileName.isEmpty()) {
        log.LogLine(QStringLiteral("Upload failed: ") + remoteName);
        return false;
    }

    if (ctx.state.settings.EncryptFiles) {
        bool encrypted = false;
        if (RegularFile(localPath)) {
            TRijndael rijndael;
            JobFileCipher cipher(rijndael, ctx.state.settings, log, ctx.dialogs, ctx.main);
            try {
                cipher.EncryptJobFile(localPath, temp);
                encrypted = true;
            } catch (const std::exception&) {
            }
        }
        if (!encrypted) {
            const QString text = QStringLiteral("Error: Encrypting ") + localPath;
            log.LogLine(text);
            ctx.dialogs.Message(text, Dialogs::ProductCaption(), MsgIcon::Warning, MsgButtons::Ok);
            RemoveName(temp);
            return false;
        }
    } else if (!RegularFile(localPath) || !QFile::copy(ResolvePath(localPath), temp)) {
        ctx.dialogs.Message(QStringLiteral("Copy failed ") + localPath, Dialogs::ProductCaption(),
                            MsgIcon::Information, MsgButtons::Ok);
        log.LogLine(QStringLiteral("Error uploading: Copy failed ") + localPath);
        RemoveName(temp);
        return false;
    }

    ctx.progress.SetProgressFileName(QStringLiteral("FileName:  ") + fileName);
    ctx.progress.SetProgressFileCount(
        QStringLiteral("Transferring File:  %1 of %2").arg(batch.jobNumber).arg(batch.batchSize));
    return true;
}

QList<Superseded> LogAndFindSuperseded(WorkflowContext& ctx, const JobRow& localRow,
                                       const QString& remoteName, bool* listed) {
    const QString& r = remoteName;
    const QString folder = localRow.Text(kTypeColumn).toLower();
    const int jobType = FolderJobType(folder);
    const QString ext = JobFileName(r).Extension().toLower();
    ctx.state.Log().LogLine((ext == u".hdr" || ext == u".hdr_"
                                 ? QStringLiteral("Uploaded: Headers/")
                                 : QStringLiteral("Uploaded: Documents/")) +
                            r);

    const QString rowTransID = JobFileName(localRow.caption).TransID();
    // Deleting lets the window run: the pass works on a copy of the list and
    // takes from the list itself only what it deleted.
    const QList<RemoteAttachmentEntry> entries = ctx.state.RemoteAttachments();
    QList<Superseded> out;
    *listed = false;
    for (const RemoteAttachmentEntry& e : entries) {
        if (e.jobType != jobType) continue;
        if (e.name == r) {
            *listed = true;
            continue;
        }
        const bool twin = SamePlainName(e.name, r) ||
                          (r.startsWith(u'S') && SamePlainName(e.name, WithFlag(r, u'U'))) ||
                          (e.name.startsWith(u'P') &&
                           SamePlainName(r, WithTransID(WithFlag(e.name, u'U'), rowTransID)));
        // The merge text only counts when the name is no copy of this file.
        const bool mergeText = !twin && r.mid(2, 14) == e.name.mid(2, 14) &&
                               e.name.contains(QLatin1String("_wav.txt"));
        if ((twin || mergeText) && !UnsafeRemoteName(e.name))
            out.append({e, folder + u'/' + e.name, mergeText});
    }
    return out;
}

void AfterDelete(WorkflowContext& ctx, const JobRow& localRow, const Superseded& s) {
    QList<RemoteAttachmentEntry>& list = ctx.state.RemoteAttachments();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].name == s.entry.name && list[i].jobType == s.entry.jobType) {
            list.removeAt(i);
            break;
        }
    if (s.mergeText) {
        const QString merge =
            FindCompanionFile(localRow.caption, QStringLiteral("_wav.txt"), ctx.state.Rules());
        if (!merge.isEmpty()) RemoveName(ResolvePath(merge));
    }
}

void NoteAttachment(WorkflowContext& ctx, const JobRow& localRow, const QString& remoteName,
                    bool listed) {
    if (!listed)
        ctx.state.RemoteAttachments().append(
            {remoteName, FolderJobType(localRow.Text(kTypeColumn).toLower())});
}

}  // namespace upload_detail

bool UploadFile(WorkflowContext& ctx, const UploadBatch& batch, const QString& localPath,
                const QString& remoteName) {
    const QString temp = JobFileCipher::ChooseTempFile();
    if (!PrepareUpload(ctx, batch, localPath, remoteName, temp)) return false;
    const bool ok = ctx.state.Transfer().FtpUploadWhole(temp, remoteName);
    // The temporary file may hold a plain copy of a patient's document.
    RemoveName(temp);
    return ok;
}

void AfterAttachmentUpload(WorkflowContext& ctx, const JobRow& localRow,
                           const QString& remoteName) {
    bool listed = false;
    // A copy the server still holds stays listed, and so does its local
    // counterpart.
    for (const Superseded& s : LogAndFindSuperseded(ctx, localRow, remoteName, &listed))
        if (ctx.state.Transfer().FtpDelete(s.remote)) AfterDelete(ctx, localRow, s);
    NoteAttachment(ctx, localRow, remoteName, listed);
}

void AfterVoiceUpload(WorkflowContext& ctx, const JobRow& localRow, const QString& remoteName) {
    ctx.main.SetFtpPanel(2, QStringLiteral("Transfer Complete"));
    const QString type = localRow.Text(kTypeColumn);
    const JobRecord* record = localRow.columns.Record();
    JobRow row = MakeRemoteRow(remoteName, type, record ? record->size : 0,
                               QDateTime::currentDateTime(), ctx.state.users, ctx.state.Rules());
    // The list shows what was sent: the local job's size and length.
    SetRowText(row, kSizeColumn, localRow.Text(kSizeColumn));
    SetRowText(row, kLengthColumn, localRow.Text(kLengthColumn));
    ctx.state.remote.AddRow(std::move(row));
    ctx.state.Log().LogLine(QStringLiteral("Uploaded: ") + type + u'/' + remoteName);
}

UploadOutcome UploadSelectedFiles(WorkflowContext& ctx) {
    return UploadSelected(ctx, false);
}

UploadOutcome UploadAllFiles(WorkflowContext& ctx) {
    if (CommandGuard(ctx.progress)) return {};
    if (ctx.dialogs.Message(QStringLiteral("Do you wish to upload all new attachments?"), kCaption,
                            MsgIcon::Question, MsgButtons::YesNo) != MsgAnswer::Yes)
        return {};
    JobListModel& local = ctx.state.local;
    for (int i = 0; i < local.Count(); ++i) {
        const QChar flag = JobFileName(local.Row(i).caption).Flag();
        local.SetSelected(i, flag == u'A' || flag == u'M');
    }
    return UploadSelected(ctx, true);
}

}  // namespace telvanto
