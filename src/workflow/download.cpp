#include "download.h"

#include "workflow/download_internal.h"

#include "app/data_folder.h"
#include "app/job_crypto.h"
#include "crypto/rijndael.h"
#include "crypto/streams.h"
#include "jobs/job_file_name.h"
#include "jobs/job_sort.h"
#include "jobs/local_jobs.h"
#include "platform/file_system.h"
#include "transfer/remote_listing.h"
#include "workflow/job_claims.h"
#include "workflow/job_paths.h"
#include "workflow/status_sync.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace telvanto {

namespace download_detail {

const QString kCaption = QStringLiteral("Download Files");
constexpr int kStatusColumn = 1;
constexpr int kTranscriptionistColumn = 5;
constexpr int kLockedIcon = 4;

QString ErrorLine(const QString& name) {
    return QStringLiteral("*** Error:  Download Failed - ") + name;
}

QString UserTransID(const WorkflowContext& ctx) {
    return AppSettings::FormatTransID(ctx.state.settings.TransID);
}

// The Type column of a row ("type3"): the server folder it was listed in,
// and the local folder its voice file goes to.
QString TypeOf(const JobRow& row) {
    return row.Text(3);
}

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// True when nothing is left there.
bool RemoveName(const QString& path) {
    return ::unlink(Native(path).constData()) == 0 || errno == ENOENT;
}

// A folder of the data folder that files may be written into: made when it
// is missing; refused when it is a link or no folder, since files written
// through it would land outside the data folder. Empty when refused.
QString WritableFolder(const QString& name) {
    if (!SafeJobName(name)) return QString();
    const QString path = DataFile(name);
    struct stat st {};
    if (::lstat(Native(path).constData(), &st) != 0) {
        if (!MakeDir(path)) return QString();
        if (::lstat(Native(path).constData(), &st) != 0) return QString();
    }
    return S_ISDIR(st.st_mode) ? path : QString();
}

// Copies the downloaded file to its destination: the new copy takes the
// destination's place only when it is complete, and never through a link.
bool StoreCopy(const QString& source, const QString& dest) {
    try {
        TFileStream in(Native(source).toStdString(), TFileStream::Mode::Read);
        TOutputFile out(Native(dest).toStdString());
        std::array<char, 64 * 1024> buffer;
        for (;;) {
            const std::size_t n = in.Read(buffer.data(), buffer.size());
            if (n == 0) break;
            if (out.Stream().Write(buffer.data(), n) != n) return false;
        }
        out.Commit();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool Store::Put(const QString& temp, const QString& folder, const QString& serverName,
                const QString& plainName, bool keepUnreadable) {
    const QString dest = folder + u'/' + plainName;
    if (!IsEncryptedName(serverName)) {
        if (StoreCopy(temp, DataFile(dest))) return true;
        ctx.state.Log().LogLine(QStringLiteral("Error: Copying ") + dest);
        return false;
    }
    if (cipher.DecryptJobFile(temp, dest)) return true;
    if (keepUnreadable) StoreCopy(temp, DataFile(folder + u'/' + serverName));
    return false;
}

int FindChosen(const JobListModel& remote, const ChosenRow& job) {
    for (int i = 0; i < remote.Count(); ++i)
        if (remote.Row(i).caption == job.caption &&
            TypeOf(remote.Row(i)).compare(job.type, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Both ways round: a short name must not take a longer job of the same
// number for its own.
bool SameJobBothWays(const QString& a, const QString& b, const JobRules& rules) {
    return SameJob(a, b, rules) && SameJob(b, a, rules);
}

QString WithExtensionOf(const QString& name, const QString& other) {
    return JobFileName(name).Stem() + JobFileName(other).Extension();
}

QList<JobAttachment> JobAttachments(WorkflowContext& ctx, const JobRow& row) {
    const JobRules rules = ctx.state.Rules();
    const QString type = TypeOf(row).toLower();
    QList<JobAttachment> out;
    // The list stays as the listing made it while the batch runs; a copy
    // keeps the loop safe from anything the window does meanwhile.
    const QList<RemoteAttachmentEntry> entries = ctx.state.RemoteAttachments();
    for (const RemoteAttachmentEntry& e : entries) {
        const QString folderName = QStringLiteral("type%1").arg(e.jobType);
        if (folderName != type || !SameJob(row.caption, e.name, rules)) continue;
        const QString ext = JobFileName(e.name).Extension().toLower();
        out.append({e.name, folderName + u'/' + e.name,
                    ext == u".hdr" || ext == u".hdr_" ? QStringLiteral("Headers")
                                                      : QStringLiteral("Documents")});
    }
    return out;
}

bool PrepareAttachment(WorkflowContext& ctx, const DownloadBatch& batch, const JobAttachment& a) {
    RemoveName(batch.tempFile);
    ctx.progress.SetProgressFileName(QStringLiteral("File Name:  ") + a.name);
    ctx.progress.SetProgressFileCount(QStringLiteral("Transferring File:  %1 of %2   (Attachment)")
                                          .arg(batch.jobNumber)
                                          .arg(batch.batchSize));
    return SafeJobName(a.name) && !WritableFolder(a.destName).isEmpty();
}

bool StoreAttachment(WorkflowContext& ctx, const DownloadBatch& batch, const JobRow& row,
                     const JobAttachment& a, bool fetched, Store& store) {
    if (!fetched) {
        ctx.state.Log().LogLine(ErrorLine(row.caption));
        RemoveName(batch.tempFile);
        return false;
    }
    const QString plain = IsEncryptedName(a.name) ? a.name.chopped(1) : a.name;
    // A file that cannot be decrypted stays as it came, for the user to see.
    const bool stored = store.Put(batch.tempFile, a.destName, a.name, plain);
    RemoveName(batch.tempFile);
    if (!stored) ctx.state.Log().LogLine(ErrorLine(row.caption));
    return stored;
}

// The other files of the job (header, documents, attachments) into
// Headers/ and Documents/. False when one of them could not be fetched or
// stored readable here (a full or read-only folder, a wrong pass phrase):
// the job is then left alone on the server, since a job claimed without its
// header would be typed without its patient data.
bool DownloadJobFiles(WorkflowContext& ctx, DownloadBatch& batch, const JobRow& row, Store& store) {
    for (const JobAttachment& a : JobAttachments(ctx, row)) {
        const bool fetched = PrepareAttachment(ctx, batch, a) &&
                             ctx.state.Transfer().FtpDownload(a.remote, batch.tempFile);
        if (!StoreAttachment(ctx, batch, row, a, fetched, store)) return false;
    }
    return true;
}

bool KeptApart(WorkflowContext& ctx, const LocalJobIndex& localJobs, const JobRow& row) {
    const QString other = localJobs.InAnotherFolder(TypeOf(row), row.caption);
    if (other.isEmpty()) return true;
    const qsizetype slash = other.indexOf(u'/');
    ctx.state.Log().LogLine(QStringLiteral("Not downloaded: ") + TypeOf(row) + u'/' + row.caption +
                            QStringLiteral(" - same job key as ") + other);
    ctx.dialogs.Message(
        QStringLiteral("%1 in %2 was not downloaded: your job %3 in %4 has the same job key, so "
                       "their headers and documents would overwrite each other.  It stays on the "
                       "server.")
            .arg(row.caption, TypeOf(row), other.mid(slash + 1), other.left(slash)),
        kCaption, MsgIcon::Warning, MsgButtons::Ok);
    return false;
}

void ShowHandedBack(WorkflowContext& ctx, int remoteRow, const JobRow& listedRow) {
    JobListModel& remote = ctx.state.remote;
    const QString folder = TypeOf(remote.Row(remoteRow));
    JobRow restored = listedRow;
    restored.selected = remote.Row(remoteRow).selected;
    remote.ReplaceRow(remoteRow, std::move(restored));
    ctx.state.Log().LogLine(QStringLiteral("Unlocked on the server: ") + folder + u'/' +
                            listedRow.caption);
}

// A voice file locked for this batch that could not be stored here goes
// back on the server to the name it was listed under, so that the job is
// neither held by nobody nor lost from sight; the row shows it so again.
void HandBack(WorkflowContext& ctx, int remoteRow, const JobRow& listedRow) {
    const JobRow& row = ctx.state.remote.Row(remoteRow);
    if (RenameOnServer(ctx, TypeOf(row), row.caption, listedRow.caption))
        ShowHandedBack(ctx, remoteRow, listedRow);
}

void LimitReached(WorkflowContext& ctx, int limit) {
    ctx.dialogs.Message(
        QStringLiteral("Permissions set by the Administrator limit the number of 'Downloaded' "
                       "files on your local computer to %1.  No more files can be downloaded "
                       "until some of these files are completed.")
            .arg(limit),
        QStringLiteral("Maximum Limit Reached"), MsgIcon::Information, MsgButtons::Ok);
}

int CountDownloadedLocal(const JobListModel& local) {
    int count = 0;
    for (const JobRow& row : local.Rows())
        if (row.caption.startsWith(u'D')) ++count;
    return count;
}

bool AnySelected(const JobListModel& list, const QList<int>& rows, const QString& flags) {
    for (int i : rows) {
        const QString& name = list.Row(i).caption;
        if (!name.isEmpty() && flags.contains(name[0])) return true;
    }
    return false;
}

DownloadOutcome EndBatch(WorkflowContext& ctx, const DownloadBatch& batch,
                         DownloadOutcome& outcome) {
    ReportLockedByUser(ctx);
    // Cancel ends this batch only: the next one starts afresh.
    ctx.progress.ClearTransferCancel();
    RemoveName(batch.tempFile);
    ctx.progress.HideProgress();
    return outcome;
}

DownloadOutcome DownloadSelected(WorkflowContext& ctx, bool allNewMode) {
    DownloadOutcome outcome;
    // A running batch owns the temporary file: look first, then choose it.
    if (CommandGuard(ctx.progress)) return outcome;
    DownloadBatch batch;
    batch.tempFile = JobFileCipher::ChooseTempFile();

    TfrmComFunc& ftp = ctx.state.Transfer();
    if (!RequireConnection(
            ctx, ConnectionCheck::AskServer,
            QStringLiteral("You must be connected to the FTP site to perform this function."),
            AppSettings::WindowTitle(), MsgIcon::Information))
        return outcome;
    if (!allNewMode &&
        ctx.dialogs.Message(QStringLiteral("Do you wish to download the selected jobs?"), kCaption,
                            MsgIcon::Question, MsgButtons::YesNo) != MsgAnswer::Yes)
        return outcome;

    JobListModel& remote = ctx.state.remote;
    const QString transID = UserTransID(ctx);
    for (int i : remote.SelectedRows()) {
        const QString& name = remote.Row(i).caption;
        const QChar flag = JobFileName(name).Flag();
        if (!HoldsJobFields(name)) {
            ctx.state.Log().LogLine(QStringLiteral("Not a job: ") + TypeOf(remote.Row(i)) + u'/' +
                                    name);
            remote.SetSelected(i, false);
            continue;
        }
        if (JobFileName(name).TransID() != transID) {
            if (flag == u'A' || flag == u'M' || flag == u'L') {
                remote.SetSelected(i, false);
                continue;
            }
            if ((flag == u'Q' || flag == u'R') && !ctx.state.permission.MayTakeOthersQA()) {
                ctx.dialogs.Message(
                    QStringLiteral("You are not authorized to download files marked for QA or "
                                   "Review.  Check with system administrator for permissions."),
                    kCaption, MsgIcon::Warning, MsgButtons::Ok);
                return outcome;
            }
        }
        if (flag == u'e' || flag == u'E') {
            ctx.dialogs.Message(QStringLiteral("The selected files include jobs that are digitally "
                                               "signed.  These files cannot be downloaded."),
                                kCaption, MsgIcon::Warning, MsgButtons::Ok);
            return outcome;
        }
    }

    const QList<int> selected = remote.SelectedRows();
    QList<ChosenRow> chosen;
    for (int i : selected) chosen.append({remote.Row(i).caption, TypeOf(remote.Row(i))});
    batch.jobNumber = 0;
    batch.batchSize = static_cast<int>(selected.size());
    if (batch.batchSize == 0) return outcome;
    if (AnySelected(remote, selected, QStringLiteral("CUDR")) &&
        ctx.dialogs.MessageWithDefault(
            QStringLiteral("The selected files include jobs that are marked Completed or "
                           "Downloaded.  Do you wish to download and change the status of these "
                           "jobs?"),
            kCaption, MsgIcon::Warning, MsgButtons::YesNo, MsgAnswer::No) != MsgAnswer::Yes)
        return outcome;

    outcome.batchSize = batch.batchSize;
    ctx.progress.ResetAndShowProgress();
    const int limit = ctx.state.permission.Empty() ? 0 : ctx.state.permission.DownloadLimit();
    LocalJobIndex localJobs = LocalJobIndex::Scan(ctx.state.Rules());

    // Several connections move several jobs at once; one goes job by job.
    ftp.GrowPool();
    if (ftp.PoolSize() > 1) {
        DownloadOnPool(ctx, batch, chosen, limit, localJobs, outcome);
        return EndBatch(ctx, batch, outcome);
    }
    for (const ChosenRow& job : chosen) {
        if (ctx.progress.TransferCancelRequested()) break;
        // The questions ran the event loop: the list may have been listed
        // again meanwhile. Only the very job that was chosen is taken.
        const int i = FindChosen(remote, job);
        ++batch.jobNumber;
        if (i < 0) continue;
        if (limit > 0 && CountDownloadedLocal(ctx.state.local) >= limit) {
            LimitReached(ctx, limit);
            break;
        }
        if (!KeptApart(ctx, localJobs, remote.Row(i))) continue;
        TRijndael rijndael;
        JobFileCipher cipher(rijndael, ctx.state.settings, ctx.state.Log(), ctx.dialogs, ctx.main);
        Store store{ctx, cipher};
        if (!DownloadJobFiles(ctx, batch, remote.Row(i), store)) {
            // The job is skipped; without a connection every later job would
            // only fail the same way.
            if (!ftp.FtpCheckConnection()) break;
            continue;
        }
        const JobRow listedRow = remote.Row(i);
        const QString listed = listedRow.caption;
        if (!LockJob(ctx, batch, i)) {
            ctx.state.Log().LogLine(ErrorLine(remote.Row(i).caption));
            break;
        }
        if (!FinishDownload(ctx, batch, i)) {
            // Fetched but not stored (unreadable, no room): the job goes
            // back on the server and the batch goes on.
            ctx.state.Log().LogLine(ErrorLine(remote.Row(i).caption));
            HandBack(ctx, i, listedRow);
            continue;
        }
        localJobs.Add(TypeOf(remote.Row(i)), DownloadedLocalName(batch.claimed, ctx.state.Rules()));
        // A failed final rename leaves the job stored here but locked there.
        if (JobFileName(remote.Row(i).caption).Flag() != u'L') outcome.downloaded.append(listed);
    }
    return EndBatch(ctx, batch, outcome);
}

}  // namespace download_detail

using namespace download_detail;

QString DownloadedLocalName(const QString& claimed, const JobRules& rules) {
    QString local = claimed;
    if (IsEncryptedName(claimed)) {
        // Only the encrypted voice extensions map back; any other name stays.
        const QString ext = JobFileName(claimed).Extension().toLower();
        const QString known = EncryptedVoiceExts() + u'.';
        auto encryptedForm = [](const QString& plain) {
            return plain.size() > 1 ? plain.left(plain.size() - 1).toLower() + u'_' : QString();
        };
        if ((known.contains(ext + u'.') && ext.size() > 1) ||
            ext == encryptedForm(rules.addlExt1) || ext == encryptedForm(rules.addlExt2))
            local = PlainName(claimed, rules);
    }
    if (local.isEmpty()) return local;
    if (claimed.startsWith(u'Q')) {
        local[0] = u'R';
    } else {
        local[0] = u'D';
        if (claimed.startsWith(u'S') && local.size() > 1) local[1] = u'~';
    }
    return local;
}

namespace download_detail {

Claim ClaimOf(WorkflowContext& ctx, const JobRow& row) {
    Claim c;
    c.folder = TypeOf(row);
    c.listed = row.caption;
    c.claimed = c.listed;
    if (c.claimed.startsWith(u'S') && c.claimed.size() > 1) c.claimed[1] = u'~';
    if (!c.claimed.startsWith(u'Q')) c.claimed = WithTransID(c.claimed, UserTransID(ctx));
    c.locked = WithFlag(c.claimed, u'L');
    return c;
}

bool MayLock(WorkflowContext& ctx, const Claim& c) {
    // A name that could not be stored locally is never claimed.
    return IsTypeFolder(c.folder) && SafeJobName(c.listed) && SafeJobName(c.locked) &&
           MayRenameOnServer(ctx, c.folder, c.listed, c.locked);
}

void CouldNotLock(WorkflowContext& ctx, const Claim& c) {
    ctx.dialogs.Message(QStringLiteral("Could not lock ") + c.listed +
                            QStringLiteral(".  Please check connection and permissions."),
                        Dialogs::ProductCaption(), MsgIcon::Information, MsgButtons::Ok);
}

void ShowLocked(WorkflowContext& ctx, const DownloadBatch& batch, int remoteRow, const Claim& c) {
    JobListModel& remote = ctx.state.remote;
    JobRow row = remote.Row(remoteRow);
    const QString transID = UserTransID(ctx);
    row.caption = c.locked;
    row.smallIcon = kLockedIcon;
    SetRowText(row, kStatusColumn, QStringLiteral("Locked"));
    SetRowText(row, kTranscriptionistColumn, ctx.state.users.LookupUserName(transID));
    remote.ReplaceRow(remoteRow, row);
    ctx.main.SetFtpPanel(2, QStringLiteral("Status:  Locked ") + c.locked);

    // The same job's older local copies go; never another job's, and a job
    // of another folder is another job.
    const JobRules rules = ctx.state.Rules();
    JobListModel& local = ctx.state.local;
    for (int i = local.Count() - 1; i >= 0; --i) {
        const JobRow& old = local.Row(i);
        if (!SameJobBothWays(old.caption, c.listed, rules)) continue;
        if (TypeOf(old).compare(c.folder, Qt::CaseInsensitive) != 0) continue;
        if (!SafeJobName(old.caption) || !IsTypeFolder(TypeOf(old))) continue;
        if (RemoveName(DataFile(TypeOf(old) + u'/' + old.caption))) local.RemoveRow(i);
    }

    ctx.progress.SetProgressFileName(QStringLiteral("File Name:  ") + c.claimed);
    ctx.progress.SetProgressFileCount(QStringLiteral("Tranferring File:  %1 of %2  (Voice)")
                                          .arg(batch.jobNumber)
                                          .arg(batch.batchSize));
    RemoveName(batch.tempFile);
}

QString StoreVoice(WorkflowContext& ctx, const DownloadBatch& batch, const QString& folder) {
    const JobRules rules = ctx.state.Rules();
    ctx.main.SetFtpPanel(2, QStringLiteral("Status:  Download Complete"));

    const QString localName = DownloadedLocalName(batch.claimed, rules);
    const QString localFolder = IsTypeFolder(folder) ? WritableFolder(folder) : QString();
    bool stored = false;
    if (!localFolder.isEmpty() && SafeJobName(localName)) {
        TRijndael rijndael;
        JobFileCipher cipher(rijndael, ctx.state.settings, ctx.state.Log(), ctx.dialogs, ctx.main);
        Store store{ctx, cipher};
        // An unreadable voice file is not kept: its job goes back on the
        // server, which still has it.
        stored = store.Put(batch.tempFile, folder, WithExtensionOf(localName, batch.claimed),
                           localName, false);
    }
    RemoveName(batch.tempFile);
    if (!stored) return QString();

    // The file just stored replaces any row of that name.
    const QString path = folder + u'/' + localName;
    JobListModel& local = ctx.state.local;
    for (int i = local.Count() - 1; i >= 0; --i)
        if (local.Row(i).caption == localName &&
            TypeOf(local.Row(i)).compare(folder, Qt::CaseInsensitive) == 0)
            local.RemoveRow(i);
    LoadLocalJobs({local, rules, ctx.state.users, ctx.state.settings.TypeFolderCount, ctx.main,
                   ctx.busy, QDateTime()},
                  path);
    return localName;
}

void RenameFileFailed(WorkflowContext& ctx) {
    ctx.dialogs.Message(QStringLiteral("RenameFile Failed"), Dialogs::ProductCaption(),
                        MsgIcon::Information, MsgButtons::Ok);
}

void ShowDownloaded(WorkflowContext& ctx, int remoteRow, const QString& finalName,
                    const QString& localName) {
    JobListModel& remote = ctx.state.remote;
    JobRow row = remote.Row(remoteRow);
    const QString folder = TypeOf(row);
    row.caption = finalName;
    row.smallIcon = StatusIcon(QStringView(finalName).left(2));
    SetRowText(row, kStatusColumn, StatusText(QStringView(finalName).left(2)));
    SetRowText(row, kTranscriptionistColumn,
               ctx.state.users.LookupUserName(JobFileName(localName).TransID()));
    row.stateIcon = RemoteStateIcon(row, ctx.state.RemoteAttachments(), ctx.state.Rules());
    remote.ReplaceRow(remoteRow, row);
    ctx.state.Log().LogLine(QStringLiteral("Downloaded: ") + folder + u'/' + localName);
}

}  // namespace download_detail

bool LockJob(WorkflowContext& ctx, DownloadBatch& batch, int remoteRow) {
    const Claim c = ClaimOf(ctx, ctx.state.remote.Row(remoteRow));
    batch.claimed = c.claimed;
    if (!MayLock(ctx, c) ||
        !ctx.state.Transfer().FtpRename(c.folder + u'/' + c.listed, c.folder + u'/' + c.locked)) {
        CouldNotLock(ctx, c);
        return false;
    }
    ShowLocked(ctx, batch, remoteRow, c);
    return ctx.state.Transfer().FtpDownload(c.folder + u'/' + c.locked, batch.tempFile);
}

bool FinishDownload(WorkflowContext& ctx, DownloadBatch& batch, int remoteRow) {
    const JobRow row = ctx.state.remote.Row(remoteRow);
    const QString folder = TypeOf(row);
    const QString localName = StoreVoice(ctx, batch, folder);
    if (localName.isEmpty()) return false;
    // The server keeps its own, possibly encrypted, extension.
    const QString finalName = WithExtensionOf(localName, batch.claimed);
    if (!RenameOnServer(ctx, folder, row.caption, finalName)) {
        RenameFileFailed(ctx);
        return true;
    }
    ShowDownloaded(ctx, remoteRow, finalName, localName);
    return true;
}

DownloadOutcome DownloadSelectedFiles(WorkflowContext& ctx) {
    return DownloadSelected(ctx, false);
}

DownloadOutcome DownloadNewFiles(WorkflowContext& ctx) {
    if (CommandGuard(ctx.progress)) return {};
    if (ctx.dialogs.Message(QStringLiteral("Do you wish to download all new jobs?"), kCaption,
                            MsgIcon::Question, MsgButtons::YesNo) != MsgAnswer::Yes)
        return {};
    JobListModel& remote = ctx.state.remote;
    SortJobList(remote, false, kStatusColumn);
    const QString transID = UserTransID(ctx);
    int ownLocks = 0;
    for (int i = 0; i < remote.Count(); ++i) {
        const QString& name = remote.Row(i).caption;
        const QChar flag = JobFileName(name).Flag();
        remote.SetSelected(i, (flag == u'N' || flag == u'S') && HoldsJobFields(name));
        if (LockedByUser(name, transID)) ++ownLocks;
    }
    // Jobs an earlier batch of this user locked and never finished: no one
    // else can take them, so they are offered here.
    if (ownLocks > 0 &&
        ctx.dialogs.Message(
            (ownLocks == 1 ? QStringLiteral("1 job is still locked by you from an earlier "
                                            "download.  Do you wish to download it as well?")
                           : QStringLiteral("%1 jobs are still locked by you from an earlier "
                                            "download.  Do you wish to download them as well?")
                                 .arg(ownLocks)),
            kCaption, MsgIcon::Question, MsgButtons::YesNo) == MsgAnswer::Yes) {
        for (int i = 0; i < remote.Count(); ++i)
            if (LockedByUser(remote.Row(i).caption, transID)) remote.SetSelected(i, true);
    }
    return DownloadSelected(ctx, true);
}

}  // namespace telvanto
