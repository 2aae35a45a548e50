#include "header_file.h"

#include "jobs/job_file_name.h"
#include "platform/ini_profile.h"

#include <QFile>

#include <algorithm>
#include <functional>

namespace telvanto {

namespace {
// A header is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxHeaderBytes = 1 << 20;

const QString kHeaders = QStringLiteral("Headers");
const QString kDocuments = QStringLiteral("Documents");
const QString kDocumentsDone = QStringLiteral("Documents/Done");

QStringList Matches(const QString& folder, const QString& mask, const DirectoryListing* listing) {
    if (listing) return listing->Match(mask);
    return DirectoryListing(folder).Match(mask);
}

// Hands the matches to `f` until it returns false.
void ForEachMatch(const QString& folder, const QString& mask, const DirectoryListing* listing,
                  const std::function<bool(const QString&)>& f) {
    if (listing) return listing->ForEachMatch(mask, f);
    DirectoryListing(folder).ForEachMatch(mask, f);
}

// The folder as the data folder spells it, so that the returned path opens
// without another look-up; the caller's spelling when it does not exist.
QString Spelled(const QString& folder, const CompanionFolders* folders) {
    if (folders && folder == kHeaders) return folders->headersPath;
    if (folders && folder == kDocuments) return folders->documentsPath;
    return ResolvePath(folder);
}
}  // namespace

QStringList HeaderFieldNames() {
    return {"Account",      "ReportType", "PatientFirstName",   "PatientLastName",
            "MedRecNo",     "PatientNo",  "DictatingPhysician", "AttendingPhysician",
            "VisitDate",    "ReportDate", "MiscField1",         "MiscField2",
            "TransInitials"};
}

HeaderValues::HeaderValues(const QStringList& values) {
    for (const QString& v : values) Append(v);
}

HeaderValues HeaderValues::Blank() {
    HeaderValues h;
    h.Resize(kHeaderFieldCount);
    return h;
}

QString HeaderValues::at(int k) const {
    if (k < 0 || k >= m_count) return {};
    const int begin = k == 0 ? 0 : m_ends[k - 1];
    return m_text.mid(begin, m_ends[k] - begin);
}

QStringList HeaderValues::ToList() const {
    QStringList out;
    out.reserve(m_count);
    for (int k = 0; k < m_count; ++k) out.append(at(k));
    return out;
}

void HeaderValues::Append(QStringView value) {
    if (m_count >= kHeaderFieldCount) return;
    m_text += value;
    m_ends[m_count++] = static_cast<int>(m_text.size());
}

void HeaderValues::Resize(int n) {
    n = std::clamp(n, 0, kHeaderFieldCount);
    while (m_count < n) Append({});
    if (n < m_count) {
        m_count = n;
        m_text.truncate(n == 0 ? 0 : m_ends[n - 1]);
    }
}

namespace {

// Hands each value of a value line to `add` (as a view that lives until
// `add` returns) until the line ends or `add` returns false.
template <typename Add>
void ForEachValue(QStringView line, Add&& add) {
    // The line ends at a NUL character, as the reader of the writer's era did.
    if (const qsizetype nul = line.indexOf(QChar(0)); nul >= 0) line = line.left(nul);
    qsizetype i = 0;
    const qsizetype n = line.size();
    auto skipControls = [&] {
        while (i < n && line[i].unicode() <= 32) ++i;
    };
    skipControls();
    QString assembled;  // a quoted value with doubled quotes in it
    while (i < n) {
        QStringView value;
        if (line[i] == u'"') {
            const qsizetype start = ++i;
            bool pieces = false;
            qsizetype from = start;
            while (i < n) {
                if (line[i] != u'"') {
                    ++i;
                    continue;
                }
                if (i + 1 < n && line[i + 1] == u'"') {
                    if (!pieces) assembled.clear();
                    pieces = true;
                    assembled += line.mid(from, i - from);
                    assembled += u'"';
                    i += 2;
                    from = i;
                    continue;
                }
                break;
            }
            // Up to the closing quote, or to the end of an unclosed value.
            if (pieces) {
                assembled += line.mid(from, i - from);
                value = assembled;
            } else {
                value = line.mid(start, i - start);
            }
            if (i < n) ++i;  // the closing quote
        } else {
            // Two commas in a row come here with an empty value.
            const qsizetype start = i;
            while (i < n && line[i] != u',' && line[i].unicode() > 32) ++i;
            value = line.mid(start, i - start);
        }
        if (!add(value)) return;
        skipControls();
        if (i < n && line[i] == u',') {
            ++i;
            skipControls();
        }
    }
}

}  // namespace

QStringList ParseValueLine(QStringView line) {
    QStringList values;
    ForEachValue(line, [&](QStringView v) {
        values.append(v.toString());
        return true;
    });
    return values;
}

namespace {

// The values of a header file's content (see ReadHeaderValues).
HeaderValues HeaderFromBytes(const std::optional<QByteArray>& bytes) {
    HeaderValues values;
    // No header the program writes holds a NUL: a file with one is not read
    // as a header at all, rather than as values cut short at it.
    if (bytes && !bytes->contains('\0')) {
        const QString text = DecodeText(*bytes);
        // Lines end at CR LF, LF or CR; a final line break does not start a line.
        QStringView lines[2];
        int count = 0;
        qsizetype start = 0;
        const qsizetype n = text.size();
        for (qsizetype i = 0; i <= n && count <= 2; ++i) {
            const bool atEnd = i == n;
            if (!atEnd && text[i] != u'\r' && text[i] != u'\n') continue;
            if (atEnd && start >= n) break;
            if (count < 2) lines[count] = QStringView(text).mid(start, i - start);
            ++count;
            if (!atEnd && text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
            start = i + 1;
        }
        if (count == 2 && lines[0].startsWith(u'"')) {
            values.Reserve(lines[1].size());  // the values are never longer than their line
            ForEachValue(lines[1], [&](QStringView v) {
                values.Append(v);
                return values.size() < kHeaderFieldCount;
            });
        }
    }
    values.Resize(kHeaderFieldCount);
    return values;
}

// The first header in "Headers" of the job with `key`, lock files left out;
// "" when none.
QString HeaderName(const QString& key, const CompanionFolders* folders) {
    QString found;
    ForEachMatch(kHeaders, QStringLiteral("_?") + key + QStringLiteral("*.hdr"),
                 folders ? &folders->headers : nullptr, [&](const QString& name) {
                     if (name.startsWith(u'~')) return true;
                     found = name;
                     return false;
                 });
    return found;
}

HeaderValues ReadHeaderByKey(const QString& key, const CompanionFolders* folders) {
    const QString name = HeaderName(key, folders);
    if (name.isEmpty()) return HeaderValues::Blank();
    if (!folders)
        return HeaderFromBytes(
            ReadSmallFile(Spelled(kHeaders, nullptr) + u'/' + name, kMaxHeaderBytes));
    QByteArray bytes;
    if (folders->headers.ReadFile(name, kMaxHeaderBytes, &bytes) != SmallFileStatus::Read)
        return HeaderValues::Blank();
    return HeaderFromBytes(bytes);
}

AttachmentCount CountByKey(const QString& key, const JobRules& rules,
                           const CompanionFolders* folders) {
    AttachmentCount count;
    const QString mask = QStringLiteral("??") + key + QStringLiteral("*.*");
    const auto tally = [&](const QString& name) {
        if (name.startsWith(u'~')) return true;
        ++count.files;
        if (IsDocExt(JobFileName(name).Extension(), rules)) count.anyDocument = true;
        return true;
    };
    ForEachMatch(kDocuments, mask, folders ? &folders->documents : nullptr, tally);
    ForEachMatch(kDocumentsDone, mask, folders ? &folders->documentsDone : nullptr, tally);
    return count;
}

}  // namespace

HeaderValues ReadHeaderFields(const QString& path) {
    return HeaderFromBytes(ReadSmallFile(path, kMaxHeaderBytes));
}

HeaderValues ReadJobHeader(const QString& jobName, const JobRules& rules,
                           const CompanionFolders* folders) {
    return ReadHeaderByKey(JobKey(jobName, rules), folders);
}

JobCompanions ReadJobCompanions(const QString& jobName, const JobRules& rules,
                                const CompanionFolders* folders) {
    const QString key = JobKey(jobName, rules);
    return {ReadHeaderByKey(key, folders), CountByKey(key, rules, folders)};
}

QStringList ReadHeaderValues(const QString& path) {
    return ReadHeaderFields(path).ToList();
}

CompanionFolders CompanionFolders::Read() {
    CompanionFolders f{DirectoryListing(kHeaders), DirectoryListing(kDocuments),
                       DirectoryListing(kDocumentsDone), ResolvePath(kHeaders),
                       ResolvePath(kDocuments)};
    // Companions are looked up by "_?" or "??" and the job key, whose first
    // 14 characters (job number, separator, dictator ID) are literal.
    constexpr int kKeyOffset = 2, kKeyRun = 14;
    f.headers.PrepareIndex(kKeyOffset, kKeyRun);
    f.documents.PrepareIndex(kKeyOffset, kKeyRun);
    f.documentsDone.PrepareIndex(kKeyOffset, kKeyRun);
    return f;
}

QString FindCompanionFile(const QString& jobName, const QString& ext, const JobRules& rules,
                          const CompanionFolders* folders) {
    if (ext.compare(u".hdr", Qt::CaseInsensitive) == 0) {
        const QString name = HeaderName(JobKey(jobName, rules), folders);
        return name.isEmpty() ? QString() : Spelled(kHeaders, folders) + u'/' + name;
    }
    const QString key = JobKey(jobName, rules);
    const bool anyDocument = ext == u".*";
    for (const QString& name : Matches(kDocuments, QStringLiteral("??") + key + u'*' + ext,
                                       folders ? &folders->documents : nullptr)) {
        if (name.startsWith(u'~')) continue;
        if (anyDocument && !IsDocExt(JobFileName(name).Extension(), rules)) continue;
        return Spelled(kDocuments, folders) + u'/' + name;
    }
    return {};
}

AttachmentCount CountLocalAttachments(const QString& jobName, const JobRules& rules,
                                      const CompanionFolders* folders) {
    return CountByKey(JobKey(jobName, rules), rules, folders);
}

}  // namespace telvanto
