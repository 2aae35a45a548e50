// An upload batch over the connection pool: several jobs at once, each with
// the same steps in the same order as the batch that goes job by job (its
// header, its documents, each followed by the deletion of the copies it
// supersedes, then its voice file when the server has none), its server
// steps on one connection and everything else here on the main thread.
#include "app/job_crypto.h"
#include "jobs/header_file.h"
#include "jobs/job_file_name.h"
#include "platform/file_system.h"
#include "workflow/upload_internal.h"

#include <QFileInfo>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

namespace telvanto::upload_detail {

namespace {

using PoolJob = TfrmComFunc::PoolJob;

// What the jobs of one batch share.
struct PoolBatch {
    WorkflowContext& ctx;
    // No more job starts: the user said no to a folder that was not listed.
    bool stopped = false;
    // The job's place in the batch, its name before and after.
    std::vector<std::tuple<int, QString, QString>> finished;
};

// What an upload step found: whether the server took the file, and the size
// it reports of it afterwards.
struct Sent {
    bool uploaded = false;
    qint64 stored = 0;
};

// The facade's whole-file upload, as a step.
EngineStep UploadStep(const QString& temp, const QString& remote, qint64 size, Sent* sent) {
    return [temp, remote, size, sent](TransferEngine& e) {
        sent->uploaded = e.Upload(temp, remote);
        if (!sent->uploaded) return false;
        sent->stored = e.RemoteSize(remote);
        return sent->stored == size;
    };
}

class PoolUpload : public PoolJob {
public:
    PoolUpload(PoolBatch& b, const UploadBatch& batch, int jobNumber, int index, QString caption)
        : m_b(b), m_ctx(b.ctx), m_index(index), m_caption(std::move(caption)) {
        m_batch = batch;
        m_batch.jobNumber = jobNumber;
        // Each job in hand has a temporary file of its own.
        m_temp = JobFileCipher::ChooseTempFile() + QStringLiteral(".%1").arg(jobNumber);
    }
    ~PoolUpload() override { RemoveName(m_temp); }

    std::optional<EngineStep> Next(StepResult last) override {
        switch (std::exchange(m_stage, Stage::Over)) {
            case Stage::Start:
                return Begin();
            case Stage::File:
                return AfterFile(last);
            case Stage::Delete:
                if (last.ok) AfterDelete(m_ctx, m_row, m_deletes.front());
                m_deletes.pop_front();
                return NextDelete();
            case Stage::Over:
                break;
        }
        return std::nullopt;
    }

private:
    enum class Stage { Start, File, Delete, Over };
    struct File {
        QString path;    // local
        QString remote;  // folder + "/" + name
        bool voice = false;
        bool header = false;
    };

    std::optional<EngineStep> Step(Stage stage, EngineStep step) {
        m_stage = stage;
        return step;
    }

    std::optional<EngineStep> Begin() {
        const int row = FindRow(m_ctx.state.local, m_index, m_caption);
        if (row < 0) return std::nullopt;
        m_row = m_ctx.state.local.Row(row);
        const JobOutcome start = StartUploadJob(m_ctx, m_row, &m_matched);
        if (start == JobOutcome::EndBatch) m_b.stopped = true;
        if (start != JobOutcome::Done) return std::nullopt;
        const JobRules rules = m_ctx.state.Rules();
        const bool encrypt = m_ctx.state.settings.EncryptFiles;
        const QString folder = m_row.Text(kTypeColumn).toLower();
        const QString header = FindCompanionFile(m_caption, QStringLiteral(".hdr"), rules);
        if (!header.isEmpty())
            m_files.push_back({header,
                               folder + u'/' +
                                   UploadRemoteName(header.mid(header.lastIndexOf(u'/') + 1), false,
                                                    encrypt, rules),
                               false, true});
        const QString documents = ResolvePath(QStringLiteral("Documents"));
        for (const QString& doc : JobDocuments(m_caption, rules))
            m_files.push_back({documents + u'/' + doc,
                               folder + u'/' + UploadRemoteName(doc, false, encrypt, rules), false,
                               false});
        m_flag = UploadedFlag(m_caption);
        return NextFile();
    }

    std::optional<EngineStep> NextFile() {
        while (m_next < m_files.size()) {
            const File& f = m_files[m_next];
            // A merge text that an earlier file of the job superseded is gone.
            if (f.header || Exists(f.path)) break;
            ++m_next;
        }
        if (m_next == m_files.size() && !m_voiceQueued && !m_matched) {
            // The voice file goes under the flag the job is about to take, so
            // the server never shows it uploaded before the local job is.
            m_voiceQueued = true;
            const JobRules rules = m_ctx.state.Rules();
            const QString serverName = m_sentAttachment ? WithFlag(m_caption, m_flag) : m_caption;
            m_files.push_back(
                {m_row.Text(kTypeColumn) + u'/' + m_caption,
                 m_row.Text(kTypeColumn).toLower() + u'/' +
                     UploadRemoteName(serverName, true, m_ctx.state.settings.EncryptFiles, rules),
                 true, false});
        }
        if (m_next == m_files.size()) {
            Finish();
            return std::nullopt;
        }
        const File& f = m_files[m_next];
        if (!PrepareUpload(m_ctx, m_batch, f.path, f.remote, m_temp)) {
            m_ctx.state.Log().LogLine(ErrorLine(f.header ? f.path : m_caption));
            return std::nullopt;
        }
        const qint64 size = QFileInfo(m_temp).size();
        m_ctx.state.Transfer().AddPoolBytes(size);
        return Step(Stage::File, UploadStep(m_temp, f.remote, size, &m_sent));
    }

    std::optional<EngineStep> AfterFile(const StepResult& last) {
        // The temporary file may hold a plain copy of a patient's document.
        const qint64 size = QFileInfo(m_temp).size();
        RemoveName(m_temp);
        const File f = m_files[m_next++];
        if (!last.ok) {
            if (m_sent.uploaded)
                m_ctx.state.Log().LogLine(
                    QStringLiteral("Upload failed: %1: the server reports %2 of %3 bytes")
                        .arg(f.remote)
                        .arg(m_sent.stored)
                        .arg(size));
            m_ctx.state.Log().LogLine(ErrorLine(f.header ? f.path : m_caption));
            return std::nullopt;
        }
        const QString remoteName = f.remote.mid(f.remote.lastIndexOf(u'/') + 1);
        if (f.voice) {
            AfterVoiceUpload(m_ctx, m_row, remoteName);
            return NextFile();
        }
        m_sentAttachment = true;
        m_lastName = remoteName;
        const QList<Superseded> deletes =
            LogAndFindSuperseded(m_ctx, m_row, remoteName, &m_lastListed);
        m_deletes.assign(deletes.begin(), deletes.end());
        return NextDelete();
    }

    std::optional<EngineStep> NextDelete() {
        if (m_deletes.empty()) {
            NoteAttachment(m_ctx, m_row, m_lastName, m_lastListed);
            return NextFile();
        }
        // A copy the server still holds stays listed, and so does its local
        // counterpart.
        return Step(Stage::Delete, [remote = m_deletes.front().remote](TransferEngine& e) {
            return e.Delete(remote);
        });
    }

    void Finish() {
        QString nowName = m_caption;
        if (m_sentAttachment) {
            const int now = FindRow(m_ctx.state.local, m_index, m_caption);
            if (now >= 0 && ChangeLocalFlag(m_ctx, now, m_flag))
                nowName = WithFlag(m_caption, m_flag);
        }
        m_b.finished.emplace_back(m_batch.jobNumber, m_caption, nowName);
    }

    PoolBatch& m_b;
    WorkflowContext& m_ctx;
    UploadBatch m_batch;
    const int m_index;
    const QString m_caption;
    QString m_temp;
    Stage m_stage = Stage::Start;
    JobRow m_row;
    bool m_matched = false;
    QChar m_flag;
    std::vector<File> m_files;
    std::size_t m_next = 0;
    bool m_voiceQueued = false;
    bool m_sentAttachment = false;
    // Written by an upload step on the job's connection, read here after it.
    Sent m_sent;
    std::deque<Superseded> m_deletes;
    QString m_lastName;
    bool m_lastListed = false;
};

}  // namespace

void UploadOnPool(WorkflowContext& ctx, const UploadBatch& batch, const QList<int>& selected,
                  const QStringList& captions, UploadOutcome& outcome, QStringList& finishedNow) {
    PoolBatch b{ctx, false, {}};
    qsizetype next = 0;
    ctx.state.Transfer().FtpRunJobs([&](int, bool&) -> std::unique_ptr<PoolJob> {
        if (b.stopped || ctx.progress.TransferCancelRequested() || next >= selected.size())
            return nullptr;
        const qsizetype k = next++;
        return std::make_unique<PoolUpload>(b, batch, static_cast<int>(k + 1), selected[k],
                                            captions[k]);
    });
    std::sort(b.finished.begin(), b.finished.end());
    for (const auto& [number, before, after] : b.finished) {
        outcome.finished.append(before);
        finishedNow.append(after);
    }
}

}  // namespace telvanto::upload_detail
