#pragma once

#include "app/app_settings.h"
#include "jobs/job_list_model.h"
#include "jobs/job_rules.h"
#include "jobs/user_directory.h"
#include "transfer/transfer_engine.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace telvanto {

// A file of a server job folder that is not a voice file.
struct RemoteAttachmentEntry {
    QString name;
    int jobType = 0;
};

// What a folder listing is judged by, made once per listing from the settings.
struct ListingRules {
    JobRules jobs;
    int timeZone = 0;  // whole hours added to every date
    bool locFilter = false;
    int location = 0;
    bool hideComp = false;
    // The engines have always differed in small ways: the libcurl engine
    // compares the templates folder case-insensitively, filters templates by
    // age, and keeps old entries whose names start with "N" or "S".
    EngineKind engine = EngineKind::Component;
    QDateTime now;

    static ListingRules From(const AppSettings& settings, EngineKind engine, const QDateTime& now);
    // Extensions that make a listed file a voice file, plain or encrypted.
    QString VoiceExts() const;
};

enum class ListedAs { Skipped, Row, Attachment, Template, Refused };

// Turns the entries of one listed server folder into rows of the remote job
// list, remote attachment entries and template names. No I/O: the entries
// come in as (name, date, size) and the results are read back.
class RemoteListingBuilder {
public:
    RemoteListingBuilder(const QString& folder, ListingRules rules, const UserDirectory& users);

    ListedAs Add(const QString& name, QDateTime date, qint64 size);

    const QString& FolderName() const { return m_folderName; }
    int JobType() const { return m_jobType; }
    QList<JobRow>& Rows() { return m_rows; }
    QList<RemoteAttachmentEntry>& Attachments() { return m_attachments; }
    QStringList& Templates() { return m_templates; }
    // Names that would become local paths somewhere else than meant.
    QStringList& Refused() { return m_refused; }

private:
    ListingRules m_rules;
    const UserDirectory& m_users;
    QString m_folderName;
    int m_jobType = 0;
    bool m_templatesFolder = false;
    QString m_voiceExts;
    QString m_docExts;
    QList<JobRow> m_rows;
    QList<RemoteAttachmentEntry> m_attachments;
    QStringList m_templates;
    QStringList m_refused;
    QDateTime m_cutoff;  // older entries are filtered out
    // Listings repeat few distinct times: each is shifted, judged against
    // the cutoff and made a UTC instant once (local-time arithmetic asks the
    // time-zone database every time).
    QDate m_lastDate;
    QTime m_lastTime;
    bool m_lastValid = false;
    QDateTime m_lastInstant;
    bool m_lastTooOld = false;
};

// True for a name that must never become a row or a local path.
bool UnsafeRemoteName(const QString& name);

// The attachments of a remote row: entries of the same job in the row's type
// folder, header files left out.
QStringList RemoteJobAttachments(const JobRow& row, const QList<RemoteAttachmentEntry>& attachments,
                                 const JobRules& rules);
// The attachment indicator of a remote row.
int RemoteStateIcon(const JobRow& row, const QList<RemoteAttachmentEntry>& attachments,
                    const JobRules& rules);

}  // namespace telvanto
