/*
 * Builds and reads the rows of the job lists. A JobRecord keeps one voice file's raw facts, and
 * JobRecord::Text makes a column's text only when it is asked for. JobColumns holds either a
 * shared read-only record or a list of kept texts behind one QStringList-like interface. Writing a
 * text turns a record-backed row into kept texts, and setting header values copies the record, so
 * rows sharing one record never see each other's changes.
 */
#include "job_row.h"

#include "jobs/job_file_name.h"
#include "jobs/user_directory.h"
#include "platform/locale_text.h"

#include <QLocale>

namespace telvanto {

namespace {

// Whole kilobytes without thousands separators, in the locale's digits.
QString KilobyteText(qint64 kb) {
    QLocale loc;
    loc.setNumberOptions(loc.numberOptions() | QLocale::OmitGroupSeparator);
    return loc.toString(kb) + QStringLiteral("KB");
}

}  // namespace

qint64 JobRecord::Kilobytes() const {
    // Integer division truncates toward zero, so 1,023 bytes give 0.
    if (rounding == SizeRounding::TowardZero) return size / 1024;
    // Halves away from zero, as the fixed-point format shows them.
    return size >= 0 ? (size + 512) / 1024 : -((512 - size) / 1024);
}

QString JobRecord::Text(int column) const {
    switch (column) {
        case 1:
            return StatusText(QStringView(name).left(2));
        case 2:
            return JobFileName(name).JobNumber();
        case 3:
            return type;
        case 4:
            return dictator;
        case 5:
            return transcriptionist;
        case 6:
            return JobFileName(name).Location();
        case 7:
            return KilobyteText(Kilobytes());
        case 8:
            return FixedNumberText(minutes, 2) + QStringLiteral("min");
        case 9:
            return modified.isValid() ? DateTimeText(modified.toLocalTime()) : QString();
        default:
            break;
    }
    // Columns 10 and above exist only for local records, so a remote row returns an empty text for
    // them.
    if (!local) return {};
    if (column == 10) return created.isValid() ? DateTimeText(created.toLocalTime()) : QString();
    // Columns 11-23 map to header indices 0-12, so column 11 reads header.at(0).
    const int h = column - 11;
    return column <= ColumnCount() ? header.at(h) : QString();
}

QString JobColumns::at(qsizetype i) const {
    if (m_record) return m_record->Text(static_cast<int>(i) + 1);
    return i >= 0 && i < m_texts.size() ? m_texts[i] : QString();
}

void JobColumns::Keep() {
    if (!m_record) return;
    // ToList must run while m_record is still set, because it reads every text from the record.
    m_texts = ToList();
    m_record.reset();
}

QString& JobColumns::operator[](qsizetype i) {
    Keep();
    return m_texts[i];
}

QStringList JobColumns::mid(qsizetype pos, qsizetype len) const {
    // For a record, this repeats QStringList::mid's clamping: with size 9, pos -2 and len 5 become
    // pos 0 and len 3, giving columns 1-3. A negative len, or one that runs past the end, stops at
    // size().
    if (!m_record) return m_texts.mid(pos, len);
    const qsizetype n = size();
    if (pos < 0) {
        if (len >= 0) len += pos;
        pos = 0;
    }
    const qsizetype end = len < 0 || pos + len > n ? n : pos + len;
    QStringList out;
    for (qsizetype i = pos; i < end; ++i) out.append(at(i));
    return out;
}

QStringList JobColumns::ToList() const {
    return mid(0);
}

void JobColumns::SetHeaderValues(const HeaderValues& values) {
    if (m_record) {
        // The record is shared and const, so a changed copy replaces only this row's pointer.
        auto changed = std::make_shared<JobRecord>(*m_record);
        changed->local = true;
        changed->header = values;
        changed->header.Resize(kHeaderFieldCount);
        m_record = std::move(changed);
        return;
    }
    // Kept texts are cut or padded to exactly ten entries, so the values start at column 11.
    m_texts.resize(10);
    m_texts.append(values.ToList());
}

double JobRow::SizeKilobytes() const {
    if (const JobRecord* r = columns.Record()) return static_cast<double>(r->Kilobytes());
    const QString t = Text(7);
    // Kept texts end in the two letters "KB", which are dropped before parsing.
    return ParseFixedNumber(t.left(t.size() - 2));
}

std::optional<qint64> JobRow::DateKey(int column) const {
    if (column != 9 && column != 10) return std::nullopt;
    if (const JobRecord* r = columns.Record()) {
        const QDateTime& when = column == 9 ? r->modified : r->created;
        // A remote record has no Date Created column, so column 10 gives no key for it.
        if (!when.isValid() || (column == 10 && !r->local)) return std::nullopt;
        return when.toSecsSinceEpoch();
    }
    return dateKeys[column - 9];
}

JobRecord MakeJobRecord(const QString& name, const QString& typeFolder, qint64 size,
                        const QDateTime& modified, const UserDirectory& users,
                        const JobRules& rules, SizeRounding rounding) {
    const JobFileName job(name);
    JobRecord r;
    r.name = name;
    r.type = typeFolder;
    r.dictator = users.LookupUserName(job.DictatorID());
    r.transcriptionist = users.LookupUserName(job.TransID());
    r.size = size;
    r.minutes = Minutes(size, job.Extension(), rules);
    r.rounding = rounding;
    r.modified = modified;
    return r;
}

JobRow RowFromRecord(std::shared_ptr<const JobRecord> record) {
    JobRow row;
    row.caption = record->name;
    row.smallIcon = StatusIcon(QStringView(record->name).left(2));
    // The record is moved only after the caption and icon are read from it, because the move
    // empties the pointer.
    row.columns = JobColumns(std::move(record));
    return row;
}

void SetRowText(JobRow& row, int column, const QString& text) {
    // Copies every text out, so the row stops being backed by its record.
    QStringList texts = row.columns.ToList();
    while (texts.size() < column) texts.append(QString());
    texts[column - 1] = text;
    row.columns = texts;
}

JobRow MakeRemoteRow(const QString& name, const QString& typeFolder, qint64 size,
                     const QDateTime& modified, const UserDirectory& users, const JobRules& rules) {
    return RowFromRecord(std::make_shared<const JobRecord>(
        MakeJobRecord(name, typeFolder, size, modified, users, rules, SizeRounding::TowardZero)));
}

}  // namespace telvanto
