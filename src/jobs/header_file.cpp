#include "header_file.h"

#include "jobs/job_file_name.h"
#include "platform/ini_profile.h"

#include <QFile>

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

// The folder as the data folder spells it, so that the returned path opens
// without another look-up; the caller's spelling when it does not exist.
QString Spelled(const QString& folder, const CompanionFolders* folders) {
    if (folders && folder == kHeaders) return folders->headersPath;
    if (folders && folder == kDocuments) return folders->documentsPath;
    return ResolvePath(folder);
}
}  // namespace

QStringList HeaderFieldNames() {
    return {"Account",          "ReportType",         "PatientFirstName",   "PatientLastName",
            "MedRecNo",         "PatientNo",          "DictatingPhysician", "AttendingPhysician",
            "VisitDate",        "ReportDate",         "MiscField1",         "MiscField2",
            "TransInitials"};
}

QStringList ParseValueLine(QStringView line) {
    // The line ends at a NUL character, as the reader of the writer's era did.
    if (const qsizetype nul = line.indexOf(QChar(0)); nul >= 0) line = line.left(nul);
    QStringList values;
    qsizetype i = 0;
    const qsizetype n = line.size();
    auto skipControls = [&] {
        while (i < n && line[i].unicode() <= 32) ++i;
    };
    skipControls();
    while (i < n) {
        QString value;
        if (line[i] == u'"') {
            ++i;
            while (i < n) {
                if (line[i] == u'"') {
                    if (i + 1 < n && line[i + 1] == u'"') {
                        value += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += line[i++];
            }
        } else {
            // Two commas in a row come here with an empty value.
            const qsizetype start = i;
            while (i < n && line[i] != u',' && line[i].unicode() > 32) ++i;
            value = line.mid(start, i - start).toString();
        }
        values.append(value);
        skipControls();
        if (i < n && line[i] == u',') {
            ++i;
            skipControls();
        }
    }
    return values;
}

QStringList ReadHeaderValues(const QString& path) {
    QStringList values(kHeaderFieldCount);
    const std::optional<QByteArray> bytes = ReadSmallFile(path, kMaxHeaderBytes);
    if (!bytes) return values;
    const QString text = DecodeText(*bytes);
    // Lines end at CR LF, LF or CR; a final line break does not start a line.
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            lines.append(text.mid(start, i - start));
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) lines.append(text.mid(start));
    if (lines.size() != 2 || !lines[0].startsWith(u'"')) return values;
    const QStringList parsed = ParseValueLine(lines[1]);
    for (int k = 0; k < kHeaderFieldCount && k < parsed.size(); ++k) values[k] = parsed[k];
    return values;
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
    const QString key = JobKey(jobName, rules);
    if (ext.compare(u".hdr", Qt::CaseInsensitive) == 0) {
        for (const QString& name :
             Matches(kHeaders, QStringLiteral("_?") + key + QStringLiteral("*.hdr"), folders ? &folders->headers : nullptr))
            if (!name.startsWith(u'~')) return Spelled(kHeaders, folders) + u'/' + name;
        return {};
    }
    const bool anyDocument = ext == u".*";
    for (const QString& name :
         Matches(kDocuments, QStringLiteral("??") + key + u'*' + ext, folders ? &folders->documents : nullptr)) {
        if (name.startsWith(u'~')) continue;
        if (anyDocument && !IsDocExt(JobFileName(name).Extension(), rules)) continue;
        return Spelled(kDocuments, folders) + u'/' + name;
    }
    return {};
}

AttachmentCount CountLocalAttachments(const QString& jobName, const JobRules& rules,
                                      const CompanionFolders* folders) {
    AttachmentCount count;
    const QString mask = QStringLiteral("??") + JobKey(jobName, rules) + QStringLiteral("*.*");
    const auto tally = [&](const QString& folder, const DirectoryListing* listing) {
        for (const QString& name : Matches(folder, mask, listing)) {
            if (name.startsWith(u'~')) continue;
            ++count.files;
            if (IsDocExt(JobFileName(name).Extension(), rules)) count.anyDocument = true;
        }
    };
    tally(kDocuments, folders ? &folders->documents : nullptr);
    tally(kDocumentsDone, folders ? &folders->documentsDone : nullptr);
    return count;
}

}  // namespace telvanto
