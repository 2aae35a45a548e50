/*
 * Sorts the entries of one listed server folder into job rows, attachment entries, template names
 * and refused names, and later matches a row to its attachments. `ListingRules` is built from the
 * settings. `RemoteListingBuilder` takes it and sets up per-folder values once. Each `Add` call
 * then filters one entry by name safety, age, location and kind. `RemoteJobAttachments` and
 * `RemoteStateIcon` work on the attachment list that the builder collected.
 */
#include "remote_listing.h"

#include "jobs/job_file_name.h"
#include "jobs/job_row.h"

namespace telvanto {

namespace {

QString Shortened(const QString& ext) {
    // Replaces the last character with an underscore, so ".mp3" becomes ".mp_"; an empty extension
    // stays empty.
    return ext.isEmpty() ? ext : ext.left(ext.size() - 1) + u'_';
}

// Expects an already lowercased extension; the underscored form is matched too.
bool IsHeaderExt(const QString& lowerExt) {
    return lowerExt == u".hdr" || lowerExt == u".hdr_";
}

}  // namespace

ListingRules ListingRules::From(const AppSettings& settings, EngineKind engine,
                                const QDateTime& now) {
    ListingRules r;
    r.jobs = settings.ToJobRules();
    r.timeZone = settings.TimeZone;
    r.locFilter = settings.LocFilter;
    r.location = settings.Location;
    r.hideComp = settings.HideComp;
    r.engine = engine;
    r.now = now;
    return r;
}

// The result is one lowercased string; callers test an extension with a substring search on it.
QString ListingRules::VoiceExts() const {
    // The server side knows the standard voice formats whatever the local
    // list is set to show, and their encrypted forms.
    return (JobRules().voiceExts + jobs.addlExt1 + jobs.addlExt2 + EncryptedVoiceExts() +
            Shortened(jobs.addlExt1) + Shortened(jobs.addlExt2))
        .toLower();
}

// Refuses names with control characters, DEL, either slash, or two dots in a row: "a..b" is
// refused. The names "." and ".." are skipped by Add before this check.
bool UnsafeRemoteName(const QString& name) {
    // One pass: every listed name comes through here.
    char16_t previous = 0;
    for (const QChar qc : name) {
        const char16_t c = qc.unicode();
        if (c < 32 || c == 127 || c == u'/' || c == u'\\' || (c == u'.' && previous == u'.'))
            return true;
        previous = c;
    }
    return false;
}

RemoteListingBuilder::RemoteListingBuilder(const QString& folder, ListingRules rules,
                                           const UserDirectory& users)
    : m_rules(std::move(rules)), m_users(users) {
    // Only the last path segment counts; with no slash the whole folder string is the name.
    m_folderName = folder.mid(folder.lastIndexOf(u'/') + 1);
    // Characters 4 and 5 of the folder name give the job type, e.g. "abcd07x" gives 7; anything
    // non-numeric gives 0.
    m_jobType = m_folderName.mid(4, 2).toInt();
    m_templatesFolder = m_rules.engine == EngineKind::WinInet
                            ? m_folderName.toLower() == u"templates"
                            : m_folderName == u"templates";
    m_voiceExts = m_rules.VoiceExts();
    m_docExts = m_rules.jobs.docExts.toLower();
    // An entry whose shifted date is earlier than this is too old.
    m_cutoff = m_rules.now.addDays(-m_rules.jobs.filterDays);
}

ListedAs RemoteListingBuilder::Add(const QString& name, QDateTime date, qint64 size) {
    if (name == u"." || name == u"..") return ListedAs::Skipped;
    if (UnsafeRemoteName(name)) {
        m_refused.append(name);
        return ListedAs::Refused;
    }
    const bool winInet = m_rules.engine == EngineKind::WinInet;
    const QString ext = JobFileName(name).Extension().toLower();
    auto addTemplate = [&] {
        if (ext.isEmpty() || !m_docExts.contains(ext)) return ListedAs::Skipped;
        m_templates.append(name);
        return ListedAs::Template;
    };
    if (m_templatesFolder && !winInet) return addTemplate();
    // Recomputes only when the date differs from the previous entry's date, so runs of equal
    // timestamps reuse the cached instant and verdict.
    if (date.isValid() &&
        (!m_lastValid || date.date() != m_lastDate || date.time() != m_lastTime)) {
        m_lastDate = date.date();
        m_lastTime = date.time();
        m_lastValid = true;
        // A timeZone of 2 adds 7200 seconds before the comparison with the cutoff.
        const QDateTime shifted = date.addSecs(static_cast<qint64>(m_rules.timeZone) * 3600);
        m_lastInstant = shifted.toUTC();
        m_lastTooOld = shifted < m_cutoff;
    }
    if (date.isValid()) date = m_lastInstant;
    // With WinInet, old entries whose names start with "N" or "S" are kept.
    const bool keepNew = winInet && (name.startsWith(u'N') || name.startsWith(u'S'));
    if (date.isValid() && m_lastTooOld && !keepNew) return ListedAs::Skipped;
    if (m_templatesFolder) return addTemplate();
    // Characters 21 and 22 of the name must equal the configured location number.
    if (m_rules.locFilter && name.mid(21, 2).toInt() != m_rules.location) return ListedAs::Skipped;
    // Names starting with U, C or E are hidden unless their extension contains ".doc".
    if (m_rules.hideComp && !ext.contains(QLatin1String(".doc")) &&
        (name.startsWith(u'U') || name.startsWith(u'C') || name.startsWith(u'E')))
        return ListedAs::Skipped;
    // Anything whose extension is not in the voice list becomes an attachment tagged with this
    // folder's job type.
    if (ext.isEmpty() || !m_voiceExts.contains(ext)) {
        m_attachments.append({name, m_jobType});
        return ListedAs::Attachment;
    }
    m_rows.append(MakeRemoteRow(name, m_folderName, size, date, m_users, m_rules.jobs));
    return ListedAs::Row;
}

QStringList RemoteJobAttachments(const JobRow& row, const QList<RemoteAttachmentEntry>& attachments,
                                 const JobRules& rules) {
    QStringList names;
    // A row matches a folder only when this text equals "type" plus that folder's job type, e.g.
    // "type7".
    const QString type = row.Text(3).toLower();
    // Called for every row against every entry of a server: the tests run
    // cheapest first. Two names are never the same job unless characters
    // 3-16 agree, which is compared in place (two of them first); a folder's
    // entries share their job type, so its text is made once for a run of
    // them.
    const QStringView key = QStringView(row.caption).mid(2, 14);
    // The last two digits of the job number tell most jobs apart at a glance.
    const bool glance = row.caption.size() >= 16;
    int lastJobType = 0;
    bool lastTypeMatches = false;
    bool typeKnown = false;
    for (const RemoteAttachmentEntry& a : attachments) {
        if (glance && a.name.size() >= 16 &&
            (a.name[9] != row.caption[9] || a.name[8] != row.caption[8]))
            continue;
        if (QStringView(a.name).mid(2, 14) != key) continue;
        // Recomputes the type comparison only when the job type changes from the previous entry.
        if (!typeKnown || a.jobType != lastJobType) {
            lastJobType = a.jobType;
            lastTypeMatches = QStringLiteral("type%1").arg(a.jobType) == type;
            typeKnown = true;
        }
        if (!lastTypeMatches) continue;
        // Header files never count as attachments.
        if (IsHeaderExt(JobFileName(a.name).Extension().toLower())) continue;
        if (SameJob(row.caption, a.name, rules)) names.append(a.name);
    }
    return names;
}

int RemoteStateIcon(const JobRow& row, const QList<RemoteAttachmentEntry>& attachments,
                    const JobRules& rules) {
    const QStringList names = RemoteJobAttachments(row, attachments, rules);
    // Set only when the single attachment has a document extension.
    const bool oneDocument =
        names.size() == 1 && IsDocExt(JobFileName(names.first()).Extension(), rules);
    return AttachmentStateIcon(static_cast<int>(names.size()), oneDocument,
                               JobFileName(row.caption).Flag());
}

}  // namespace telvanto
