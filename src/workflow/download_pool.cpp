// A download batch over the connection pool: several jobs at once, each
// with the same steps in the same order as the batch that goes job by job,
// its server steps on one connection and everything else here on the main
// thread.
#include "crypto/rijndael.h"
#include "jobs/job_file_name.h"
#include "workflow/download_internal.h"
#include "workflow/status_sync.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace telvanto::download_detail {

namespace {

using PoolJob = TfrmComFunc::PoolJob;

// What the jobs of one batch share.
struct PoolBatch {
    WorkflowContext& ctx;
    const DownloadBatch& batch;
    // No more job starts: one could not be locked, as the batch that goes
    // job by job stops there too.
    bool stopped = false;
    // The job's place in the batch and its name as listed, once downloaded.
    std::vector<std::pair<int, QString>> downloaded;
};

// The facade's download, as a step: the size first, for the progress dialog.
EngineStep FetchStep(const QString& remote, const QString& local) {
    return [remote, local](TransferEngine& e) {
        e.RemoteSize(remote);
        return e.Download(remote, local);
    };
}

// The facade's rename, as a step; `result` tells the main thread afterwards
// whether the target was there.
EngineStep RenameStep(const QString& from, const QString& to, RenameResult* result) {
    return [from, to, result](TransferEngine& e) {
        *result = RenameUnlessTaken(e, from, to);
        return *result == RenameResult::Renamed;
    };
}

class PoolDownload : public PoolJob {
public:
    PoolDownload(PoolBatch& b, const ChosenRow& chosen, int jobNumber)
        : m_b(b),
          m_ctx(b.ctx),
          m_caption(chosen.caption),
          m_type(chosen.type),
          m_cipher(m_rijndael, b.ctx.state.settings, b.ctx.state.Log(), b.ctx.dialogs, b.ctx.main),
          m_store{b.ctx, m_cipher} {
        m_batch = b.batch;
        m_batch.jobNumber = jobNumber;
        // Each job in hand has a temporary file of its own.
        m_batch.tempFile = b.batch.tempFile + QStringLiteral(".%1").arg(jobNumber);
    }
    ~PoolDownload() override { RemoveName(m_batch.tempFile); }

    std::optional<EngineStep> Next(StepResult last) override {
        switch (std::exchange(m_stage, Stage::Over)) {
            case Stage::Start:
                return Begin();
            case Stage::Attachment:
                return AfterAttachment(last);
            case Stage::Lock:
                return AfterLock(last);
            case Stage::Voice:
                return AfterVoice(last);
            case Stage::Final:
                AfterFinal(last);
                break;
            case Stage::HandBack:
                AfterHandBack(last);
                break;
            case Stage::Over:
                break;
        }
        return std::nullopt;
    }

private:
    enum class Stage { Start, Attachment, Lock, Voice, Final, HandBack, Over };

    // The job's row as it stands now, -1 when the list lost it.
    int Row() const { return FindChosen(m_ctx.state.remote, {m_caption, m_type}); }
    QString OnServer(const QString& name) const { return m_claim.folder + u'/' + name; }
    void LogExists(const QString& target) {
        if (m_rename == RenameResult::TargetExists)
            m_ctx.state.Log().LogLine(QStringLiteral("Rename failed: ") + target +
                                      QStringLiteral(" exists"));
    }
    std::optional<EngineStep> Step(Stage stage, EngineStep step) {
        m_stage = stage;
        return step;
    }

    std::optional<EngineStep> Begin() {
        const int i = Row();
        if (i < 0) return std::nullopt;
        m_listedRow = m_ctx.state.remote.Row(i);
        m_attachments = JobAttachments(m_ctx, m_listedRow);
        return NextAttachment();
    }

    std::optional<EngineStep> NextAttachment() {
        if (m_next >= m_attachments.size()) return Lock();
        const JobAttachment& a = m_attachments[m_next];
        if (!PrepareAttachment(m_ctx, m_batch, a)) {
            StoreAttachment(m_ctx, m_batch, m_listedRow, a, false, m_store);
            return std::nullopt;
        }
        return Step(Stage::Attachment, FetchStep(a.remote, m_batch.tempFile));
    }

    std::optional<EngineStep> AfterAttachment(const StepResult& last) {
        const JobAttachment& a = m_attachments[m_next++];
        if (!StoreAttachment(m_ctx, m_batch, m_listedRow, a, last.ok, m_store))
            return std::nullopt;  // the job is left alone on the server
        return NextAttachment();
    }

    std::optional<EngineStep> Lock() {
        const int i = Row();
        if (i < 0) return std::nullopt;
        m_claim = ClaimOf(m_ctx, m_ctx.state.remote.Row(i));
        m_batch.claimed = m_claim.claimed;
        if (!MayLock(m_ctx, m_claim)) {
            CouldNotLock(m_ctx, m_claim);
            m_ctx.state.Log().LogLine(ErrorLine(m_caption));
            m_b.stopped = true;
            return std::nullopt;
        }
        return Step(Stage::Lock,
                    RenameStep(OnServer(m_claim.listed), OnServer(m_claim.locked), &m_rename));
    }

    std::optional<EngineStep> AfterLock(const StepResult& last) {
        LogExists(OnServer(m_claim.locked));
        if (!last.ok) {
            CouldNotLock(m_ctx, m_claim);
            m_ctx.state.Log().LogLine(ErrorLine(m_caption));
            // Another user was first: the batch stops, as it does job by
            // job. A lost connection fails only its own job.
            if (last.alive) m_b.stopped = true;
            return std::nullopt;
        }
        const int i = Row();
        if (i < 0) return std::nullopt;
        ShowLocked(m_ctx, m_batch, i, m_claim);
        m_caption = m_claim.locked;
        // The bytes the batch expects: the voice file's as listed.
        const JobRecord* listed = m_listedRow.columns.Record();
        m_ctx.state.Transfer().AddPoolBytes(
            listed ? listed->size : static_cast<qint64>(m_listedRow.SizeKilobytes() * 1024));
        return Step(Stage::Voice, FetchStep(OnServer(m_claim.locked), m_batch.tempFile));
    }

    std::optional<EngineStep> AfterVoice(const StepResult& last) {
        if (!last.ok) {
            // The job stays locked by this user, who is offered it again.
            m_ctx.state.Log().LogLine(ErrorLine(m_caption));
            if (last.alive) m_b.stopped = true;
            return std::nullopt;
        }
        m_localName = StoreVoice(m_ctx, m_batch, m_claim.folder);
        if (m_localName.isEmpty()) {
            // Fetched but not stored (unreadable, no room): the job goes back
            // on the server to the name it was listed under.
            m_ctx.state.Log().LogLine(ErrorLine(m_caption));
            if (!MayRenameOnServer(m_ctx, m_claim.folder, m_claim.locked, m_claim.listed))
                return std::nullopt;
            return Step(Stage::HandBack,
                        RenameStep(OnServer(m_claim.locked), OnServer(m_claim.listed), &m_rename));
        }
        // The server keeps its own, possibly encrypted, extension.
        m_final = WithExtensionOf(m_localName, m_claim.claimed);
        if (!MayRenameOnServer(m_ctx, m_claim.folder, m_claim.locked, m_final)) {
            RenameFileFailed(m_ctx);
            return std::nullopt;
        }
        return Step(Stage::Final,
                    RenameStep(OnServer(m_claim.locked), OnServer(m_final), &m_rename));
    }

    void AfterFinal(const StepResult& last) {
        LogExists(OnServer(m_final));
        const int i = Row();
        // A failed final rename leaves the job stored here but locked there.
        if (!last.ok || i < 0) {
            RenameFileFailed(m_ctx);
            return;
        }
        ShowDownloaded(m_ctx, i, m_final, m_localName);
        m_caption = m_final;
        m_b.downloaded.emplace_back(m_batch.jobNumber, m_listedRow.caption);
    }

    void AfterHandBack(const StepResult& last) {
        LogExists(OnServer(m_claim.listed));
        const int i = Row();
        if (!last.ok || i < 0) return;
        ShowHandedBack(m_ctx, i, m_listedRow);
        m_caption = m_listedRow.caption;
    }

    PoolBatch& m_b;
    WorkflowContext& m_ctx;
    DownloadBatch m_batch;
    // The row's name on the server as it is now, and its folder.
    QString m_caption;
    const QString m_type;
    TRijndael m_rijndael;
    JobFileCipher m_cipher;
    Store m_store;
    Stage m_stage = Stage::Start;
    JobRow m_listedRow;
    QList<JobAttachment> m_attachments;
    qsizetype m_next = 0;
    Claim m_claim;
    QString m_localName;
    QString m_final;
    // Written by a rename step on the job's connection, read here after it.
    RenameResult m_rename = RenameResult::Failed;
};

}  // namespace

void DownloadOnPool(WorkflowContext& ctx, const DownloadBatch& batch,
                    const QList<ChosenRow>& chosen, int limit, LocalJobIndex& localJobs,
                    DownloadOutcome& outcome) {
    PoolBatch b{ctx, batch, false, {}};
    const JobListModel& remote = ctx.state.remote;
    qsizetype next = 0;
    // Jobs start in the order chosen, on whichever connection is free, with
    // the checks the batch that goes job by job makes before each.
    ctx.state.Transfer().FtpRunJobs([&](int inHand, bool& later) -> std::unique_ptr<PoolJob> {
        while (!b.stopped && !ctx.progress.TransferCancelRequested() && next < chosen.size()) {
            const ChosenRow& job = chosen[next];
            const int i = FindChosen(remote, job);
            if (i >= 0 && limit > 0 && CountDownloadedLocal(ctx.state.local) + inHand >= limit) {
                // The jobs in hand may end without a download: their end decides.
                if (inHand > 0) {
                    later = true;
                    return nullptr;
                }
                LimitReached(ctx, limit);
                b.stopped = true;
                break;
            }
            ++next;
            if (i < 0 || !KeptApart(ctx, localJobs, remote.Row(i))) continue;
            // Held from the start: a job of the same key in another folder,
            // in hand at the same time, would overwrite its header.
            localJobs.Add(job.type, DownloadedLocalName(ClaimOf(ctx, remote.Row(i)).claimed,
                                                        ctx.state.Rules()));
            return std::make_unique<PoolDownload>(b, job, static_cast<int>(next));
        }
        return nullptr;
    });
    std::sort(b.downloaded.begin(), b.downloaded.end());
    for (const auto& [number, listed] : b.downloaded) outcome.downloaded.append(listed);
}

}  // namespace telvanto::download_detail
