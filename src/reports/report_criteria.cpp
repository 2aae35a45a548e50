/*
 * Turns report criteria into the form that is compared, tests local rows against them, and reads a
 * row's date, size and length columns as values. Normalised() must run first, because MatchesTexts
 * compares each criterion unchanged with a row value that is cut and lower-cased.
 */
#include "report_criteria.h"

#include "jobs/job_file_name.h"
#include "platform/locale_text.h"

namespace telvanto {

namespace {

// The longest text each criterion compares; values of rows are cut alike.
constexpr int kAccount = 40, kReportType = 40, kFirstName = 25, kLastName = 30, kMedRec = 25,
              kPatientNo = 25, kPhysician = 40, kMisc = 40, kInitials = 10, kJobType = 7,
              kFileName = 50;

// Cut before trimming, so leading blanks use up the length: "  Smith" at length 3 becomes "  S",
// then "s".
QString Norm(const QString& text, int length) {
    return text.left(length).trimmed().toLower();
}

// A non-empty criterion must begin the row's value.
bool Starts(const QString& criterion, const JobRow& row, int column, int length) {
    // The row's value is cut and lower-cased but not trimmed, so criterion "sm" passes "Smith" but
    // not " Smith".
    if (criterion.isEmpty()) return true;
    return row.Text(column).left(length).toLower().startsWith(criterion);
}

std::optional<double> NumberBefore(const QString& text, int unitLength) {
    // The text must be longer than its unit: "KB" alone gives nothing, "12KB" passes "12" to the
    // parser.
    if (text.size() <= unitLength) return std::nullopt;
    bool ok = false;
    const double v = ParseFixedNumber(text.left(text.size() - unitLength), &ok);
    if (!ok) return std::nullopt;
    return v;
}

}  // namespace

ReportCriteria ReportCriteria::Normalised() const {
    ReportCriteria n = *this;
    n.account = Norm(account, kAccount);
    n.reportType = Norm(reportType, kReportType);
    n.firstName = Norm(firstName, kFirstName);
    n.lastName = Norm(lastName, kLastName);
    n.medRecNo = Norm(medRecNo, kMedRec);
    n.patientNo = Norm(patientNo, kPatientNo);
    n.dictatingPhysician = Norm(dictatingPhysician, kPhysician);
    n.attendingPhysician = Norm(attendingPhysician, kPhysician);
    n.miscField1 = Norm(miscField1, kMisc);
    n.miscField2 = Norm(miscField2, kMisc);
    n.transInitials = Norm(transInitials, kInitials);
    n.jobType = Norm(jobType, kJobType);
    n.fileNameContains = Norm(fileNameContains, kFileName);
    return n;
}

bool ReportCriteria::MatchesTexts(const JobRow& row) const {
    return Starts(account, row, 11, kAccount) && Starts(reportType, row, 12, kReportType) &&
           Starts(firstName, row, 13, kFirstName) && Starts(lastName, row, 14, kLastName) &&
           Starts(medRecNo, row, 15, kMedRec) && Starts(patientNo, row, 16, kPatientNo) &&
           Starts(dictatingPhysician, row, 17, kPhysician) &&
           Starts(attendingPhysician, row, 18, kPhysician) && Starts(miscField1, row, 21, kMisc) &&
           Starts(miscField2, row, 22, kMisc) && Starts(transInitials, row, 23, kInitials) &&
           Starts(jobType, row, 3, kJobType) &&
           (fileNameContains.isEmpty() || row.caption.toLower().contains(fileNameContains));
}

bool ReportCriteria::MatchesDate(const QDateTime& modified) const {
    // Both bounds are inclusive; a date equal to either passes.
    if (after && modified < *after) return false;
    if (before && modified > *before) return false;
    return true;
}

QDateTime RowModified(const JobRow& row) {
    // A stored date key, in seconds since the epoch, is preferred to the shown text.
    if (const std::optional<qint64> key = row.DateKey(9))
        return QDateTime::fromSecsSinceEpoch(*key).toLocalTime();
    return ParseDateTimeText(row.Text(9));
}

std::optional<double> RowSizeKB(const JobRow& row) {
    // A row with a job record takes its size from the record; otherwise the Size text less its
    // two-character unit is read.
    if (const JobRecord* r = row.columns.Record()) return static_cast<double>(r->Kilobytes());
    return NumberBefore(row.Text(7), 2);
}

std::optional<double> RowLengthMinutes(const JobRow& row) {
    return NumberBefore(row.Text(8), 3);
}

double ReportMinutes(const JobRow& row, double sizeKB, const JobRules& rules) {
    const int rate = SizePerMinute(JobFileName(row.caption).Extension().toLower(), rules);
    // Checking the rate avoids dividing by zero: 600 KB at a rate of 60 gives 10 minutes, a rate
    // of 0 gives 0.
    return rate > 0 ? sizeKB / rate : 0.0;
}

}  // namespace telvanto
