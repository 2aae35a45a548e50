#include "status_sync.h"

#include "jobs/header_file.h"
#include "jobs/job_file_name.h"
#include "platform/file_system.h"
#include "transfer/remote_listing.h"
#include "workflow/job_claims.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSet>

#include <algorithm>
#include <vector>

namespace telvanto {

namespace {

// The part of a name that every file of one job shares whatever the rest of
// the job key says: SameJob never holds for two names that differ here.
QString IndexKey(const QString& name) {
    return name.mid(2, 14);
}

QString Stem(const QString& name) {
    return JobFileName(name).Stem();
}

// Positions (list rows, attachment entries) by the indexed part of their
// names: sorted once, then looked up by halving. A sort rather than a hash
// table: Qt's seeded string hash costs a good part of a microsecond a name on
// the platforms measured, and a sort's cost does not depend on which names
// a server sends.
class KeyIndex {
public:
    void Add(const QString& name, int position) { m_entries.push_back({IndexKey(name), position}); }
    // Positions of one key stay in the order they were added.
    void Seal() {
        std::stable_sort(m_entries.begin(), m_entries.end(),
                         [](const Entry& a, const Entry& b) { return a.key < b.key; });
    }
    // The positions whose names share the indexed part of `name`, in the
    // order added.
    std::vector<int> Find(const QString& name) const {
        const QString key = IndexKey(name);
        auto first = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                      [](const Entry& e, const QString& k) { return e.key < k; });
        std::vector<int> positions;
        for (; first != m_entries.end() && first->key == key; ++first)
            positions.push_back(first->position);
        return positions;
    }

private:
    struct Entry {
        QString key;
        int position;
    };
    std::vector<Entry> m_entries;
};

}  // namespace

bool HeldByAnother(const QString& name, const QString& transID) {
    // Flags of a job someone is working on, whose ID names that someone. A
    // job being reviewed keeps its transcriptionist's ID, so it names no
    // holder; new and finished jobs have none.
    static const QString kInProgress = QStringLiteral("LDTAM");
    const JobFileName job(name);
    return !name.isEmpty() && kInProgress.contains(job.Flag()) && job.TransID() != transID;
}

void SyncJobNames(const JobListModel& local, const JobListModel& remote, const JobRules& rules,
                  const QString& transID, SyncRenames& renames) {
    KeyIndex byKey;
    for (int j = 0; j < remote.Count(); ++j) byKey.Add(remote.Row(j).caption, j);
    byKey.Seal();

    for (int i = 0; i < local.Count(); ++i) {
        // Renames keep the indexed part of both names, so the rows found
        // here are every remote row that can be the same job, in list order.
        const std::vector<int> bucket = byKey.Find(local.Row(i).caption);
        for (const int j : bucket) {
            if (i >= local.Count() || j >= remote.Count()) return;
            const QString localName = local.Row(i).caption;
            const QString remoteName = remote.Row(j).caption;
            if (!SameJob(localName, remoteName, rules)) continue;
            // The same job key in another job folder is another job.
            if (local.Row(i).Text(3).compare(remote.Row(j).Text(3), Qt::CaseInsensitive) != 0)
                continue;
            const QChar localFlag = JobFileName(localName).Flag();
            const QChar remoteFlag = JobFileName(remoteName).Flag();
            if (localFlag == u'Q') {
                // A reviewer finished it ("U") or is at it ("R"): the server wins.
                if (remoteFlag == u'U') {
                    renames.ChangeLocal(i, u'U');
                    continue;
                }
                if (remoteFlag == u'R') continue;
            }
            if (remoteFlag == u'E') {
                renames.ChangeLocal(i, u'E');
                continue;
            }
            // Another transcriptionist took the job after ours was handed
            // back: theirs now, whatever our copy says.
            if (HeldByAnother(remoteName, transID)) {
                renames.TakenByOther(i, j);
                continue;
            }
            if (Stem(localName) == Stem(remoteName)) continue;
            const QString target = Stem(localName) + JobFileName(remoteName).Extension();
            renames.RenameRemote(j, i, target);
            if (!renames.Continue()) return;
        }
    }
}

void UpdateRemoteStateIcons(JobListModel& remote, const QList<RemoteAttachmentEntry>& attachments,
                            const JobRules& rules) {
    // Attachments of one job share the indexed part of its name; each row
    // is judged only against those.
    KeyIndex byKey;
    for (int k = 0; k < attachments.size(); ++k) byKey.Add(attachments[k].name, k);
    byKey.Seal();
    for (int j = 0; j < remote.Count(); ++j) {
        const JobRow& row = remote.Row(j);
        QList<RemoteAttachmentEntry> candidates;
        if (!attachments.isEmpty())
            for (const int k : byKey.Find(row.caption)) candidates.append(attachments[k]);
        const int icon = RemoteStateIcon(row, candidates, rules);
        if (icon == row.stateIcon) continue;
        JobRow changed = row;
        changed.stateIcon = icon;
        remote.ReplaceRow(j, std::move(changed));
    }
}

bool ChangeLocalFlag(WorkflowContext& ctx, int localRow, QChar flag) {
    JobListModel& local = ctx.state.local;
    if (localRow < 0 || localRow >= local.Count()) return false;
    JobRow row = local.Row(localRow);
    const QString folder = row.Text(3);
    const QString oldName = row.caption;
    const QString newName = WithFlag(oldName, flag);
    if (newName != oldName) {
        const QString oldPath = ResolvePath(folder + u'/' + oldName);
        const QString newPath = QFileInfo(oldPath).path() + u'/' + newName;
        // Never over another file: a job's name in another letter case is
        // the same file to the users of this folder, unless it is this one.
        const QString existing = ResolvePath(newPath);
        const bool taken = existing != oldPath && FileExists(existing);
        if (taken || !QFile::rename(oldPath, newPath)) {
            ctx.state.Log().LogLine(QStringLiteral("Error changeing status: ") + folder + u'/' +
                                    oldName);
            return false;
        }
    }
    const JobRules rules = ctx.state.Rules();
    row.caption = newName;
    SetRowText(row, 1, StatusText(QStringView(newName).left(2)));
    SetRowText(row, 5, ctx.state.users.LookupUserName(JobFileName(newName).TransID()));
    row.smallIcon = StatusIcon(QStringView(newName).left(2));
    const AttachmentCount att = CountLocalAttachments(newName, rules);
    row.stateIcon = AttachmentStateIcon(att.files, att.anyDocument, JobFileName(newName).Flag());
    local.ReplaceRow(localRow, std::move(row));
    return true;
}

namespace {

class ServerRenames : public SyncRenames {
public:
    explicit ServerRenames(WorkflowContext& ctx)
        : m_ctx(ctx),
          m_localCount(ctx.state.local.Count()),
          m_remoteCount(ctx.state.remote.Count()) {}

    bool ChangeLocal(int localRow, QChar flag) override {
        return ChangeLocalFlag(m_ctx, localRow, flag);
    }

    bool RenameRemote(int remoteRow, int localRow, const QString& target) override {
        JobListModel& remote = m_ctx.state.remote;
        JobRow row = remote.Row(remoteRow);
        const QString folder = row.Text(3);
        m_ctx.main.SetFtpPanel(2, QStringLiteral("Renaming ") + row.caption);
        if (!RenameOnServer(m_ctx, folder, row.caption, target)) return false;
        const JobRow& localRowData = m_ctx.state.local.Row(localRow);
        row.caption = target;
        row.smallIcon = localRowData.smallIcon;
        row.stateIcon = localRowData.stateIcon;
        SetRowText(row, 1, StatusText(QStringView(target).left(2)));
        SetRowText(row, 5, m_ctx.state.users.LookupUserName(JobFileName(target).TransID()));
        remote.ReplaceRow(remoteRow, std::move(row));
        return true;
    }

    void TakenByOther(int localRow, int remoteRow) override {
        const QString holder = JobFileName(m_ctx.state.remote.Row(remoteRow).caption).TransID();
        const JobRow& remote = m_ctx.state.remote.Row(remoteRow);
        m_ctx.state.Log().LogLine(
            QStringLiteral("Taken by %1 on the server, not by you (%2): %3/%4")
                .arg(holder, AppSettings::FormatTransID(m_ctx.state.settings.TransID),
                     remote.Text(3), remote.caption));
        JobRow row = m_ctx.state.local.Row(localRow);
        SetRowText(row, 1, QStringLiteral("Taken by ") + holder);
        m_ctx.state.local.ReplaceRow(localRow, std::move(row));
    }

    bool Continue() override {
        m_ctx.main.ProcessEvents();
        // A command run meanwhile that rebuilt either list ends the pass;
        // the next one starts from the lists as they are then.
        return m_ctx.state.local.Count() == m_localCount &&
               m_ctx.state.remote.Count() == m_remoteCount;
    }

private:
    WorkflowContext& m_ctx;
    int m_localCount;
    int m_remoteCount;
};

// Keeps the summary with the application state until the state holds one
// itself: a child of the remote list lives exactly as long as the state.
class SummaryHolder : public QObject {
public:
    using QObject::QObject;
    StatusSummary summary;
};

}  // namespace

bool RenameOnServer(WorkflowContext& ctx, const QString& folder, const QString& from,
                    const QString& to) {
    return MayRenameOnServer(ctx, folder, from, to) &&
           ctx.state.Transfer().FtpRename(folder + u'/' + from, folder + u'/' + to);
}

bool MayRenameOnServer(WorkflowContext& ctx, const QString& folder, const QString& from,
                       const QString& to) {
    if (UnsafeRemoteName(folder) || UnsafeRemoteName(from) || UnsafeRemoteName(to)) return false;
    if (to != from) {
        // Files this connect listed there: refused without asking the server
        // (which the facade does too, for files listed by nobody).
        const auto inFolder = [&](const QString& type) {
            return type.compare(folder, Qt::CaseInsensitive) == 0;
        };
        bool known = false;
        for (const JobRow& row : ctx.state.remote.Rows())
            known = known || (row.caption == to && inFolder(row.Text(3)));
        for (const RemoteAttachmentEntry& e : ctx.state.RemoteAttachments())
            known = known || (e.name == to && inFolder(QStringLiteral("type%1").arg(e.jobType)));
        if (known) {
            ctx.state.Log().LogLine(QStringLiteral("Rename failed: ") + folder + u'/' + to +
                                    QStringLiteral(" exists"));
            return false;
        }
    }
    return true;
}

StatusSummary& StatusSummaryOf(AppState& state) {
    for (QObject* child : state.remote.children())
        if (auto* holder = dynamic_cast<SummaryHolder*>(child)) return holder->summary;
    return (new SummaryHolder(&state.remote))->summary;
}

void SyncAndSummarize(WorkflowContext& ctx, StatusSummary& summary) {
    const JobRules rules = ctx.state.Rules();
    if (ctx.state.local.Count() > 0 && ctx.state.remote.Count() > 0) {
        ServerRenames renames(ctx);
        SyncJobNames(ctx.state.local, ctx.state.remote, rules,
                     AppSettings::FormatTransID(ctx.state.settings.TransID), renames);
    }
    MarkLockedByUser(ctx.state.remote, AppSettings::FormatTransID(ctx.state.settings.TransID));
    UpdateRemoteStateIcons(ctx.state.remote, ctx.state.RemoteAttachments(), rules);
    RecomputeSummary(summary, ctx.state.remote);
}

void SyncAndSummarize(WorkflowContext& ctx) {
    SyncAndSummarize(ctx, StatusSummaryOf(ctx.state));
}

bool ResetJobToNew(WorkflowContext& ctx) {
    if (CommandGuard(ctx.progress)) return false;
    JobListModel& remote = ctx.state.remote;
    const int selected = remote.FirstSelected();
    if (selected < 0) {
        ctx.dialogs.Message(QStringLiteral("No jobs have been selected."),
                            Dialogs::ProductCaption(), MsgIcon::Information, MsgButtons::Ok);
        return false;
    }
    const QString name = remote.Row(selected).caption;
    const QString question =
        JobFileName(name).TransID() == ctx.state.settings.TransID
            ? QStringLiteral("Do you wish to change the status of ") + name +
                  QStringLiteral(" to New?")
            : QStringLiteral(
                  "This file was accessed by a user with a different user ID.  Are you sure you "
                  "wish to change the status of ") +
                  name + QStringLiteral(" to New?");
    if (ctx.dialogs.Message(question, Dialogs::ProductCaption(), MsgIcon::Question,
                            MsgButtons::YesNo) != MsgAnswer::Yes)
        return false;
    // The dialog ran the event loop: the row may have moved or gone meanwhile.
    const int row = selected < remote.Count() && remote.Row(selected).caption == name
                        ? selected
                        : remote.FindCaption(name);
    const QString folder = row >= 0 ? remote.Row(row).Text(3) : QString();
    const QString renamed = WithFlag(name, u'N');
    if (row < 0 || !RenameOnServer(ctx, folder, name, renamed)) {
        ctx.dialogs.Message(QStringLiteral("Could not rename ") + name +
                                QStringLiteral(".  Please check connection and permissions."),
                            Dialogs::ProductCaption(), MsgIcon::Information, MsgButtons::Ok);
        return false;
    }
    JobRow changed = remote.Row(row);
    changed.caption = renamed;
    changed.smallIcon = 1;
    SetRowText(changed, 1, QStringLiteral("New"));
    remote.ReplaceRow(row, std::move(changed));
    ctx.main.SetFtpPanel(2, QStringLiteral("Status:  Renamed ") + renamed);
    return true;
}

}  // namespace telvanto
