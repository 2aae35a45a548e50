#pragma once

#include "jobs/header_file.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <optional>

namespace telvanto {

struct JobRules;
class UserDirectory;

// How the Size column turns a file's bytes into whole kilobytes. The two job
// lists have always differed here and users compare them: the local list
// rounds to the nearest kilobyte (1,536 bytes show as 2KB; halves go up), the
// remote list cuts the fraction off (1,023 bytes show as 0KB).
enum class SizeRounding {
    Nearest,     // local list
    TowardZero,  // remote list
};

// What one row of a job list is made from, kept as it was read: the voice
// file's name, folder, size and times, the names of its users and, for the
// local list, the job's header values. Rows hold it instead of their texts:
// a list of thousands of jobs shows a few dozen, so each text is made only
// when it is read (JobRecord::Text), and sorting reads the numbers it needs.
struct JobRecord {
    QString name;              // the voice file's name, the row's caption
    QString type;              // column 3: "type3"
    QString dictator;          // column 4: the dictator's user name
    QString transcriptionist;  // column 5
    qint64 size = 0;           // bytes
    double minutes = 0;        // column 8: minutes of dictation
    SizeRounding rounding = SizeRounding::Nearest;
    QDateTime modified;  // column 9, shown in local time; invalid shows ""
    // A local row also has columns 10-23.
    bool local = false;
    QDateTime created;    // column 10, shown in local time
    HeaderValues header;  // columns 11-23: the header file's values

    // Texts of columns 1..ColumnCount().
    int ColumnCount() const { return local ? 23 : 9; }
    // The number the Size column shows.
    qint64 Kilobytes() const;
    // The text of column 1..ColumnCount() (column 0 is the caption); "" outside.
    QString Text(int column) const;
};

// The texts of columns 1..n of a row (index 0 is column 1), read like a
// QStringList. A row made from a record makes each text when it is read; a
// row given its texts keeps them. Changing a text through the non-const
// operator[] first turns a record's texts into kept texts.
class JobColumns {
public:
    JobColumns() = default;
    JobColumns(QStringList texts) : m_texts(std::move(texts)) {}
    JobColumns(std::initializer_list<QString> texts) : m_texts(texts) {}
    explicit JobColumns(std::shared_ptr<const JobRecord> record) : m_record(std::move(record)) {}

    qsizetype size() const { return m_record ? m_record->ColumnCount() : m_texts.size(); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    // The text at `i` (column i + 1); "" outside.
    QString at(qsizetype i) const;
    QString operator[](qsizetype i) const { return at(i); }
    QString& operator[](qsizetype i);
    QString value(qsizetype i) const { return at(i); }
    QStringList mid(qsizetype pos, qsizetype len = -1) const;
    QStringList ToList() const;

    // The record the texts are made from; null for kept texts.
    const JobRecord* Record() const { return m_record.get(); }
    // Columns 11-23 become `values`; a row with only its first ten (or nine)
    // columns gets them appended after column 10.
    void SetHeaderValues(const HeaderValues& values);
    void SetHeaderValues(const QStringList& values) { SetHeaderValues(HeaderValues(values)); }

    friend bool operator==(const JobColumns& a, const QStringList& b) { return a.ToList() == b; }
    friend bool operator==(const JobColumns& a, const JobColumns& b) {
        return a.ToList() == b.ToList();
    }

private:
    void Keep();  // record texts become kept texts

    std::shared_ptr<const JobRecord> m_record;
    QStringList m_texts;
};

// One row of a job list: the file name as caption, the texts of columns
// 1..n (columns[0] is column 1), the status icon and the attachment
// indicator (image indices, -1 for none).
struct JobRow {
    QString caption;
    JobColumns columns;
    int smallIcon = -1;
    int stateIcon = -1;
    bool selected = false;
    // Seconds since the epoch of the two date columns (9 and 10) as their texts
    // show them, for rows given kept texts, so sorting need not read the texts
    // back; rows made from a record take them from it; rows with neither are
    // read back from the text.
    std::optional<qint64> dateKeys[2];

    QString Text(int column) const { return column == 0 ? caption : columns.at(column - 1); }
    // The number the Size column (7) shows, in KB.
    double SizeKilobytes() const;
    // The sort key of date column 9 or 10, when known without reading the text.
    std::optional<qint64> DateKey(int column) const;
};

// Sets the text of `column` (1-based) of a row, adding empty columns before
// it where the row has fewer.
void SetRowText(JobRow& row, int column, const QString& text);

// The part of a row that both job lists share: caption, status icon and
// columns 1-9 (Status, Job, Type, Dictator, Transcriptionist, Location, Size,
// Length, Date Modified) of one voice file. `typeFolder` is the Type text as
// the list shows it ("type3"); `modified` is shown in local time (an invalid
// date shows nothing); user names come from `users`, the minutes from the
// per-minute sizes of `rules`.
JobRecord MakeJobRecord(const QString& name, const QString& typeFolder, qint64 size,
                        const QDateTime& modified, const UserDirectory& users,
                        const JobRules& rules, SizeRounding rounding);
// A row showing `record`: its caption, status icon and texts.
JobRow RowFromRecord(std::shared_ptr<const JobRecord> record);
// The row of one entry of a server folder listing, in the remote list's form
// (nine columns; the size truncated to whole kilobytes). The caller sets the
// attachment indicator.
JobRow MakeRemoteRow(const QString& name, const QString& typeFolder, qint64 size,
                     const QDateTime& modified, const UserDirectory& users, const JobRules& rules);

}  // namespace telvanto
