/*
 * Polls the user's job-type folders on a single-shot timer, lists them again into the remote list,
 * and reports jobs newly flagged "N" or "S" through the notifier. The timer is started again only
 * once a poll has returned, so polls never overlap, and a poll that found the connection in use is
 * retried after kRetryMs. PollNow records keys of the new-flagged and the selected rows before
 * clearing the list. After listing, it compares against those keys to pick out new jobs and to
 * restore the selection.
 */
#include "workflow/new_job_poll.h"

#include "jobs/job_file_name.h"
#include "jobs/job_sort.h"

#include <QSet>

namespace telvanto {

namespace {

bool IsNewFlag(const QString& name) {
    return name.startsWith(u'N') || name.startsWith(u'S');
}

// The status comes from the caption's first two characters.
bool IsStat(const QString& name) {
    return StatusText(QStringView(name).left(2)) == QLatin1String("Stat");
}

}  // namespace

QString NewJobNotice::Summary() const {
    QString text =
        count == 1 ? QStringLiteral("1 new job") : QStringLiteral("%1 new jobs").arg(count);
    if (statCount > 0) text += QStringLiteral(" (%1 STAT)").arg(statCount);
    return text;
}

// Example: 10 lines with maxLines 8 give the first 8 lines, then "... and 2 more".
QString NewJobNotice::Body(int maxLines) const {
    QStringList shown = lines.mid(0, maxLines);
    if (lines.size() > maxLines)
        shown << QStringLiteral("... and %1 more").arg(lines.size() - maxLines);
    return shown.join(u'\n');
}

NewJobPoller::NewJobPoller(WorkflowContext& ctx, const ConnectSession& session,
                           NewJobNotifier& notifier, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_session(session), m_notifier(notifier) {
    // Single-shot, so the next countdown starts in OnTimer after a poll has finished, and a slow
    // poll cannot queue up a second one.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &NewJobPoller::OnTimer);
    SetIntervalMinutes(kDefaultMinutes);
}

void NewJobPoller::SetIntervalMinutes(int minutes) {
    // A negative interval counts as 0, which means off.
    m_minutes = std::max(0, minutes);
    if (m_minutes == 0) {
        m_timer.stop();
        return;
    }
    m_timer.start(m_minutes * 60 * 1000);
}

void NewJobPoller::OnTimer() {
    const Result r = PollNow();
    // The interval may have been set to 0 while the poll ran; the timer then stays stopped.
    if (m_minutes == 0) return;
    m_timer.start(r == Result::InUse ? kRetryMs : m_minutes * 60 * 1000);
}

QStringList NewJobPoller::FoldersOf(const QString& grantedTypes) {
    QStringList folders;
    // Example: " 1, 3,1,x" gives "type1", "type3"; duplicates, non-numbers and zero are dropped.
    for (const QString& part : grantedTypes.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        const QString folder = QStringLiteral("type%1").arg(n);
        if (ok && n > 0 && !folders.contains(folder)) folders << folder;
    }
    return folders;
}

NewJobPoller::Result NewJobPoller::PollNow() {
    TfrmComFunc& ftp = m_ctx.state.Transfer();
    // A poll from inside another poll's waits (the timer fires in the pump) or
    // from inside any other operation would cut into its conversation.
    if (m_polling || ftp.Busy() || m_ctx.progress.ProgressVisible() || m_ctx.busy.BusyVisible() ||
        (m_inUse && m_inUse()))
        return Result::InUse;
    if (!ftp.FtpConnected()) return Result::NotConnected;
    const QStringList folders = FoldersOf(m_session.grantedTypes);
    if (folders.isEmpty()) return Result::NoFolders;
    // Set only after every early return, and cleared before the notifier is called.
    m_polling = true;

    JobListModel& remote = m_ctx.state.remote;
    // Keys join column 3 and the caption, so equal captions in two folders stay apart.
    QSet<QString> before;
    QSet<QString> selected;
    for (const JobRow& row : remote.Rows()) {
        if (IsNewFlag(row.caption)) before.insert(row.Text(3) + u'/' + row.caption);
        if (row.selected) selected.insert(row.Text(3) + u'/' + row.caption);
    }
    // The listing rebuilds the rows and this connect's attachment list, as a
    // connect does.
    remote.Clear();
    m_ctx.state.RemoteAttachments().clear();
    for (const QString& folder : folders) ftp.FtpListFolder(folder);
    // Restores the list's current sort, since listing appends rows folder by folder.
    SortJobList(remote, remote.Ascending(), remote.SortColumn());

    QStringList stat;
    QStringList routine;
    for (int r = 0; r < remote.Count(); ++r) {
        const JobRow& row = remote.Row(r);
        const QString key = row.Text(3) + u'/' + row.caption;
        // A job already flagged new before this poll is not reported again.
        const bool isNew = IsNewFlag(row.caption) && !before.contains(key);
        // Rows are rebuilt, so the old selection is restored by key, not by position.
        if (isNew || selected.contains(key)) remote.SetSelected(r, true);
        if (!isNew) continue;
        const JobFileName name(row.caption);
        const bool isStat = IsStat(row.caption);
        const QString line = QStringLiteral("%1%2  %3  (%4)")
                                 .arg(isStat ? QStringLiteral("STAT  ") : QString(),
                                      name.JobNumber(), row.Text(4), row.Text(3));
        (isStat ? stat : routine) << line;
    }
    m_polling = false;
    if (stat.isEmpty() && routine.isEmpty()) return Result::Polled;
    NewJobNotice notice;
    notice.count = int(stat.size() + routine.size());
    notice.statCount = int(stat.size());
    // STAT lines come first, then routine ones, each in list order.
    notice.lines = stat + routine;
    m_notifier.NewJobsArrived(notice);
    return Result::Polled;
}

}  // namespace telvanto
